/*
 * Backs the tests with temporary folders, a message box log, byte-level file access and a locale
 * switch. RecordMessage, once installed as the message box sink, appends to a log that
 * TakeMessages empties, and gets its reply from the function set by AnswerMessagesWith; one mutex
 * guards both log and function. Folders and locale are undone by destructors, so they last as long
 * as their scope.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <utility>
#include <fstream>
#include <mutex>
#include <random>
#include <unistd.h>

namespace testing_support {

namespace {
std::mutex g_mutex;
std::vector<MessageBoxRequest> g_messages;
std::function<int(const MessageBoxRequest&)> g_answer;
std::atomic<int> g_counter{0};
}  // namespace

TempDir::TempDir() {
  std::random_device seed;
  // Process id and counter keep names apart between and within running programs; the random number
  // avoids a folder left by an earlier process with the same id.
  m_path = std::filesystem::temp_directory_path() /
           ("velq-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_counter++) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code form reports failure without throwing, which would end the program from a
  // destructor.
  std::filesystem::remove_all(m_path, error);
}

std::vector<MessageBoxRequest> TakeMessages() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_messages, {});
}

void AnswerMessagesWith(std::function<int(const MessageBoxRequest&)> answer) {
  std::lock_guard lock(g_mutex);
  // The answer stays for later tests until replaced; an empty function brings back the default.
  g_answer = std::move(answer);
}

int RecordMessage(const MessageBoxRequest& request) {
  std::lock_guard lock(g_mutex);
  g_messages.push_back(request);
  // The answer runs with g_mutex held, so it must not call TakeMessages or show another box.
  return g_answer ? g_answer(request) : DefaultMessageBoxAnswer(request.type);
}

std::vector<unsigned char> StoreObject(const CObject* object) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar.WriteObject(object);
  ar.Close();
  return file.Contents();
}

std::string NamesContaining(const std::string& folder, const std::string& part) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) names += name + " ";
  }
  return names;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

DecimalCommaLocale::DecimalCommaLocale() {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because the next setlocale call may overwrite the returned string.
  m_previous = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    ADD_FAILURE() << "the locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    return;
  }
  const char* point = std::localeconv()->decimal_point;
  m_active = point && std::strcmp(point, ",") == 0;
  if (!m_active) ADD_FAILURE() << "de_DE.UTF-8 does not write a decimal comma";
}

DecimalCommaLocale::~DecimalCommaLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }

}  // namespace testing_support
