// Settings: the settings helper, the maker's settings with their defaults,
// and writes from many threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/shell/regkey.h"
#include "platform/system/settings.h"
#include "tests/support/test_support.h"

namespace {

TEST(Settings, DefaultsWhenMissingAndTheKeyIsMade) {
  CSettingsStore::Instance().DeleteValue("Software\\Wendmoor", "Language");
  CSettingsStore::Instance().DeleteValue("Software\\Wendmoor", "AutoCheckLastVer");
  EXPECT_EQ(GetLanguageSetting(), 9);
  EXPECT_EQ(GetAutoCheckLastVer(), 1);
  EXPECT_TRUE(CSettingsStore::Instance().KeyExists("Software\\Wendmoor"));
  SetLanguageSetting(17);
  EXPECT_EQ(GetLanguageSetting(), 17);
  SetAutoCheckLastVer(0);
  EXPECT_EQ(GetAutoCheckLastVer(), 0);
  SetAutoCheckLastVer(1);
  SetLanguageSetting(9);
}

TEST(Settings, KeyReadsAndWritesOnlyWhenOpen) {
  CQxRegKey key("Software\\Wendmoor\\Test");
  DWORD number = 0;
  CString text;
  EXPECT_FALSE(key.SetDWord("A", 5));
  EXPECT_FALSE(key.GetDWord("A", number));
  ASSERT_TRUE(key.Open());
  EXPECT_TRUE(key.SetDWord("A", 5));
  EXPECT_TRUE(key.GetDWord("A", number));
  EXPECT_EQ(number, 5u);
  EXPECT_TRUE(key.SetString("B", "value"));
  EXPECT_TRUE(key.GetString("B", text));
  EXPECT_EQ(text, "value");
  EXPECT_FALSE(key.GetString("missing", text));
}

// A text is read into a buffer of 256 bytes with its end: one of 255 bytes
// is read whole; a longer one is not read at all (FALSE, the caller's value
// kept), so that no text is ever cut, nor a character in two.
TEST(Settings, AKeyReadsTextsThatFitTheBufferWholeAndNoOtherText) {
  CQxRegKey key("Software\\Wendmoor\\Test");
  ASSERT_TRUE(key.Open());
  const std::string kana = "\xE3\x81\x82";  // one character of three bytes
  struct Case {
    std::string stored;
    bool read;
  } cases[] = {
      {std::string(255, 'x'), true},
      {std::string(252, 'x') + kana, true},  // 255 bytes
      {std::string(256, 'x'), false},
      {std::string(254, 'x') + kana, false},  // 257 bytes: the character would be cut
      {std::string(1000, 'x'), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(key.SetString("T", c.stored.c_str()));
    CString text("kept");
    EXPECT_EQ(key.GetString("T", text), c.read ? TRUE : FALSE) << c.stored.size();
    EXPECT_EQ(std::string(text.GetString()), c.read ? c.stored : "kept") << c.stored.size();
  }
}

TEST(Settings, TheProgramsKeyFollowsItsNames) {
  EXPECT_EQ(CQxRegKey().GetPath(), "Software\\Wendmoor\\VELQ3\\Settings");
}

// Engine workers and served calls write settings from their own threads:
// every write arrives, none is lost to another.
TEST(Settings, WritesFromManyThreadsAllArrive) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        CQxRegKey key;
        ASSERT_TRUE(key.Open());
        ASSERT_TRUE(key.SetDWord(CString::Formatted("Thread%d_%d", t, i), static_cast<DWORD>(t * 100 + i)));
      }
    });
  for (auto& thread : threads) thread.join();
  CQxRegKey key;
  ASSERT_TRUE(key.Open());
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 20; ++i) {
      DWORD value = 0;
      ASSERT_TRUE(key.GetDWord(CString::Formatted("Thread%d_%d", t, i), value)) << t << " " << i;
      EXPECT_EQ(value, static_cast<DWORD>(t * 100 + i));
    }
}

TEST(Settings, AStoreThatCannotBeWrittenIsReported) {
  testing_support::TempDir dir;
  const std::string saved = CSettingsStore::Instance().GetFilePath();
  // A file where the store's folder should be: nothing can be written.
  testing_support::WriteFileBytes(dir.file("file"), {'x'});
  CSettingsStore::Instance().SetFilePath(dir.file("file") + "/settings.json");
  testing_support::TakeMessages();
  CQxRegKey key("Software\\Wendmoor\\Elsewhere");
  EXPECT_FALSE(key.Open());
  EXPECT_EQ(GetLanguageSetting(), 9);
  const auto messages = testing_support::TakeMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().textId, 12302u);
  CSettingsStore::Instance().SetFilePath(saved);
}

}  // namespace
