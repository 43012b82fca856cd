#pragma once
// What the outside-program tests share: the calls the programs received,
// as texts; the access code set for both the system and the pre/post
// program's stand-in; copies of the shipped models and sample project; and
// a check that no program was asked for a member it does not serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/callrecorder.h"
#include "tests/support/test_support.h"

namespace enginetest {

// One call as text: the kind ("get", "put", "method"), the member and its
// arguments with their types as sent:
//   method SetVisible(BOOL -1)
//   put WorksheetIndex(I4 0)
//   method ImportORVELFromFile(BSTR "/p.orvel", I4 1, ARRAY I4 lb 0 {0})
std::string Describe(const CRecordedCall& call);

// The access code both the system and the stand-in are given.
inline constexpr const char* kAccessCode = "20250117";
// Sets (or, with nullptr, removes) the code the system sends and the code
// the stand-in expects.
void SetSystemAccessCode(const char* code);
void SetStandInAccessCode(const char* code);

class OutsideProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The calls received since the last Take, as texts; with instanceId, only
  // those of that instance.
  std::vector<std::string> TakeCalls(DWORD instanceId = 0);
  // The instance that served the last call taken.
  DWORD LastInstance() const { return m_lastInstance; }
  // Copies of data/ files in the test's folder.
  std::string CopyOfData(const char* name);
  std::string File(const char* name) const { return m_dir.file(name); }

  testing_support::TempDir m_dir;
  CDispatchCallRecorder m_recorder;
  DWORD m_lastInstance = 0;
};

}  // namespace enginetest
