#include "tests/app_run/run_support.h"

#include <QApplication>
#include <QPixmap>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/system/language.h"

namespace runsupport {

void UseLanguage(int languageId) {
  std::string error;
  auto library = CLanguageLibrary::Load(languageId, &error);
  ASSERT_TRUE(library) << error;
  AfxSetResourceLibrary(std::move(library));
}

std::string PictureFolder() {
  const std::string folder = VELQ_PICTURE_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

bool SavePicture(QWidget* window, const std::string& file) {
  window->adjustSize();
  QApplication::processEvents();
  return window->grab().save(QString::fromStdString(file), "PNG");
}

}  // namespace runsupport
