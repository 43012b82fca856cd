/*
 * Makes a loaded language library current; a failed load fails the test and leaves the previous
 * library set.
 */
#include "tests/app_run/run_support.h"

#include <QPixmap>
#include <gtest/gtest.h>

#include "platform/system/language.h"

namespace runsupport {

void UseLanguage(int languageId) {
  std::string error;
  auto library = CLanguageLibrary::Load(languageId, &error);
  ASSERT_TRUE(library) << error;
  AfxSetResourceLibrary(std::move(library));
}


}  // namespace runsupport
