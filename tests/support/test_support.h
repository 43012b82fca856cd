#pragma once
// Helpers shared by the test programs.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/archive.h"
#include "platform/system/messages.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Every message box shown since the last Take, oldest first.
std::vector<MessageBoxRequest> TakeMessages();
// The answer the next boxes get (default: each box's default button).
void AnswerMessagesWith(std::function<int(const MessageBoxRequest&)> answer);

// The bytes of an object written through the archive's object form.
std::vector<unsigned char> StoreObject(const CObject* object);

// For its lifetime the process runs in a locale whose decimal separator is
// a comma (de_DE.UTF-8, which scripts/install-deps.sh generates), so that a
// test shows numbers written and read with a point whatever the locale.
// When the locale cannot be set the test fails and active() is false.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale();
  ~DecimalCommaLocale();
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  bool active() const { return m_active; }

 private:
  std::string m_previous;
  bool m_active = false;
};

std::vector<unsigned char> ReadFileBytes(const std::string& path);
// The names in folder that contain part, each followed by a blank; "" when none.
std::string NamesContaining(const std::string& folder, const std::string& part);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace testing_support
