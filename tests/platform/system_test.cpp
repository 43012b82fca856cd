/*
 * Covers the settings store, the message texts and boxes, and the disk file classes. The settings
 * test points the one shared store at a temporary file and takes it through writes, deletes, a
 * damaged file and a folder in the file's place. The message test fills the text table by hand and
 * looks at both the finished texts and the boxes that were asked for. The file tests read back
 * bytes that they wrote themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/classlib/file.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"
#include "tests/support/test_support.h"

TEST(SettingsStoreTest, ValuesByKeyPathIgnoringCaseAndPersisted) {
  testing_support::TempDir dir;
  CSettingsStore& store = CSettingsStore::Instance();
  // The store is shared by the whole program, so its path is kept here and put back at the end.
  const std::string previous = store.GetFilePath();
  store.SetFilePath(dir.file("sub/settings.json"));

  CString text;
  DWORD number = 0;
  EXPECT_FALSE(store.KeyExists("Software\\Wendmoor"));
  EXPECT_FALSE(store.ReadDword("Software\\Wendmoor", "Language", number));
  EXPECT_TRUE(store.WriteDword("Software\\Wendmoor", "Language", 17));
  EXPECT_TRUE(store.WriteString("Software\\Wendmoor\\VELQ3\\Settings", "Func_CalcTrimAreaReduction", "0.97"));
  EXPECT_TRUE(store.KeyExists("software\\WENDMOOR"));
  EXPECT_TRUE(store.ReadDword("SOFTWARE\\wendmoor", "language", number));
  EXPECT_EQ(number, 17u);
  // A number can be read as text, 17 as "17", but the text "0.97" cannot be read as a number
  // below.
  EXPECT_TRUE(store.ReadString("Software\\Wendmoor", "Language", text));
  EXPECT_EQ(text, "17");
  EXPECT_TRUE(store.ReadString("Software\\Wendmoor\\VELQ3\\Settings", "Func_CalcTrimAreaReduction", text));
  EXPECT_EQ(text, "0.97");
  EXPECT_FALSE(store.ReadDword("Software\\Wendmoor\\VELQ3\\Settings", "Func_CalcTrimAreaReduction", number));

  // Another process's change is seen; a value keeps the case it was written with.
  store.SetFilePath(dir.file("sub/settings.json"));
  // Other letter case, same value: reading it by the old spelling gives 9.
  EXPECT_TRUE(store.WriteDword("software\\wendmoor", "LANGUAGE", 9));
  EXPECT_TRUE(store.ReadDword("Software\\Wendmoor", "Language", number));
  EXPECT_EQ(number, 9u);
  EXPECT_TRUE(store.DeleteValue("Software\\Wendmoor", "language"));
  EXPECT_FALSE(store.ReadDword("Software\\Wendmoor", "Language", number));
  EXPECT_TRUE(store.CreateKey("Software\\Empty"));
  EXPECT_TRUE(store.KeyExists("Software\\Empty"));

  // A damaged file reads as empty settings instead of failing.
  std::ofstream(dir.file("sub/settings.json")) << "{ not json";
  store.SetFilePath(dir.file("sub/settings.json"));
  EXPECT_FALSE(store.KeyExists("Software\\Wendmoor"));
  // So does a folder where the file should be, and writing there fails.
  store.SetFilePath(dir.file("sub"));
  EXPECT_FALSE(store.ReadDword("Software\\Wendmoor", "Language", number));
  EXPECT_FALSE(store.WriteDword("Software\\Wendmoor", "Language", 17));
  // The refused write must not have removed or replaced the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub")));

  store.SetFilePath(previous);
}

// A text is looked up by its id and its %1 and %2 are filled in. An id without a text still yields
// something readable.
TEST(MessagesTest, TextsByIdAndFormattedArguments) {
  CTextTable::Set(11614, "Failed to load %1.");
  CTextTable::Set(500, "%2 then %1");
  CString out;
  // The argument itself contains %2. It stays as it is, since inserted text is not expanded again.
  AfxFormatString1(out, 11614, "Root %2");
  EXPECT_EQ(out, "Failed to load Root %2.");
  AfxFormatString2(out, 500, "a", "b");
  EXPECT_EQ(out, "b then a");
  EXPECT_EQ(LoadText(424242), "#424242");
  CTextTable::Clear();
  // With the table empty, the id stands for the text and the argument follows it, so the detail is
  // not lost.
  AfxFormatString1(out, 11614, "x");
  EXPECT_EQ(out, "#11614: x");

  testing_support::TakeMessages();
  EXPECT_EQ(AfxMessageBox("Sure?", MB_YESNO), IDYES);
  // With no answer function set, a box answers with its default button: Yes above, No here because
  // the second button is the default.
  EXPECT_EQ(AfxMessageBox("Sure?", MB_YESNO | MB_DEFBUTTON2), IDNO);
  testing_support::AnswerMessagesWith([](const MessageBoxRequest&) { return IDCANCEL; });
  EXPECT_EQ(AfxMessageBox(77u, MB_OKCANCEL), IDCANCEL);
  testing_support::AnswerMessagesWith(nullptr);
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 3u);
  // A box asked for by id keeps the id beside its text, which is "#77" as the table is empty.
  EXPECT_EQ(messages[2].textId, 77u);
  EXPECT_EQ(messages[2].text, "#77");
}

// CR LF and a lone LF both end a line, while a CR inside a line stays. The bytes give "a", an
// empty line, "b\rc", and "last", which is returned although no line end follows it.
TEST(FileTest, TextLinesLoseTheirLineEnds) {
  testing_support::TempDir dir;
  const std::string path = dir.file("lines.txt");
  testing_support::WriteFileBytes(path, {'a', '\r', '\n', '\n', 'b', '\r', 'c', '\n', 'l', 'a', 's', 't'});
  CStdioFile file(path.c_str(), CFile::modeRead);
  std::vector<std::string> lines;
  CString line;
  while (file.ReadString(line)) lines.push_back(line.str());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b\rc", "last"}));
}

TEST(FileTest, DiskFileErrorsAreExceptions) {
  testing_support::TempDir dir;
  CFileException error(CFileException::none, 0, "");
  CFile file;
  EXPECT_FALSE(file.Open(dir.file("missing/x.bin").c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  // Open reports failure through its result; the constructor has none to give, so it throws.
  EXPECT_THROW(CFile(dir.file("missing.bin").c_str(), CFile::modeRead), CFileException);

  CFile out(dir.file("data.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
  out.Write("hello", 5);
  out.Close();
  CFile in(dir.file("data.bin").c_str(), CFile::modeRead);
  EXPECT_EQ(in.GetLength(), 5u);
  char buffer[8] = {};
  // Eight bytes are asked for and five exist. The zeroed buffer ends the string for the comparison
  // below.
  EXPECT_EQ(in.Read(buffer, 8), 5u);
  EXPECT_STREQ(buffer, "hello");
}
