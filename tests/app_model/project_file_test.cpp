#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/model/paths.h"
#include "tests/app_model/project_fixtures.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace project_fixtures;
using testing_support::ReadFileBytes;
using testing_support::StoreObject;
using testing_support::TakeMessages;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Writes a test file anew (a fresh file, not a truncated one, which the file
// system would flush to the disk on every close).
void WriteFresh(const CString& path, const std::vector<BYTE>& bytes) {
  std::remove(path);
  WriteFileBytes(path.str(), bytes);
}

// The project's bytes as the document would save them, from memory.
std::vector<BYTE> SavedBytes(CVELQDoc& doc) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  doc.Serialize(ar);
  ar.Close();
  return file.Contents();
}

// A document holding the golden project.
class ProjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeMessages();
    doc.OnNewDocument();
    FillGoldenProject(*doc.GetProject());
  }
  void TearDown() override { TakeMessages(); }

  CString PathOf(const char* name) const { return CString(dir.file(name)); }

  ScopedDocHost host;
  TempDir dir;
  CVELQDoc doc;
};

TEST_F(ProjectFileTest, GoldenBytesReadBackEqualAndWriteAgainIdentical) {
  const std::vector<BYTE> golden = GoldenBytes();
  const CString path = PathOf("golden.velq");
  ASSERT_TRUE(doc.DoSave(path));
  EXPECT_EQ(ReadFileBytes(path.str()), golden);
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_EQ(GetProjectFilePath(), path);

  CVELQDoc loaded;
  ASSERT_TRUE(loaded.OnOpenDocument(path)) << (TakeMessages().empty() ? "" : "message");
  const CVELQProject& project = *loaded.GetProject();
  EXPECT_EQ(project.GetFilePath(), path);
  EXPECT_EQ(project.GetProgress(), 1040u);
  EXPECT_EQ(project.GetRunOption(), 1);
  EXPECT_EQ(project.GetBaseModelPath(), "/models/VELQ_BASE_NI.zov");
  EXPECT_EQ(project.GetFrequencyLabels(), doc.GetProject()->GetFrequencyLabels());
  const CVELQInputDataGroup& group = *project.GetInputDataGroup();
  ASSERT_EQ(group.GetItemCount(), 2);
  const CVELQInputData& a = *group.GetItem(0);
  EXPECT_EQ(a.GetOutputName(), "A1");
  EXPECT_EQ(a.GetParent(), &group);
  EXPECT_EQ(a.GetCalcMethod(), 1);
  EXPECT_EQ(a.GetResultMark(), 1);
  ASSERT_EQ(a.GetMaterialCount(), 2);
  EXPECT_EQ(a.GetMaterial(0), MakeRecord(1, "Main", "3 Foam"));
  EXPECT_EQ(a.GetMaterial(1), MakeRecord(2, "Main", "12 Felt"));
  EXPECT_EQ(a.TargetSPL(1)[1], 80.5);
  const CVELQResultDataGroup& results = *a.GetResultGroup();
  EXPECT_EQ(results.GetParent(), &a);
  EXPECT_EQ(results.GetFirstBorderColumn(), 15);
  EXPECT_EQ(results.GetColouredRanges(), (std::vector<ColouredRange>{{160, 3, 173, 15, 38}}));
  EXPECT_EQ(results.GetTable(), doc.GetProject()->GetInputDataGroup()->GetItem(0)->GetResultGroup()->GetTable());
  ASSERT_EQ(results.GetItemCount(), 1);
  EXPECT_EQ(results.GetItem(0)->GetName(), "Calc#1");
  EXPECT_EQ(results.GetItem(0)->GetTable().GetCell(0, 2), "2");
  EXPECT_EQ(group.GetItem(1)->GetMaterial(0), MakeRecord(3, "Other", "Glass"));

  const CString again = PathOf("again.velq");
  ASSERT_TRUE(loaded.DoSave(again));
  EXPECT_EQ(ReadFileBytes(again.str()), golden);
  EXPECT_TRUE(TakeMessages().empty());
}

// A project file written with five-character labels ("  100") keeps them,
// and its cases' band texts, as they stand: loaded and saved again it is the
// same file.
TEST_F(ProjectFileTest, StoredLabelsAndBandTextsAreKept) {
  const std::vector<BYTE> wide = GoldenBytes(kWideLabels);
  const CString path = PathOf("wide.velq");
  WriteFileBytes(path.str(), wide);
  CVELQDoc loaded;
  ASSERT_TRUE(loaded.OnOpenDocument(path));
  const CVELQProject& project = *loaded.GetProject();
  const CStringList& labels = project.GetFrequencyLabels();
  ASSERT_EQ(labels.GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(labels.GetAt(i), kWideLabels.labels[i]);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(project.GetInputDataGroup()->GetItem(c)->GetStartFreq(), kWideLabels.start);
    EXPECT_EQ(project.GetInputDataGroup()->GetItem(c)->GetEndFreq(), kWideLabels.end);
  }
  const CString again = PathOf("wide-again.velq");
  ASSERT_TRUE(loaded.DoSave(again));
  EXPECT_EQ(ReadFileBytes(again.str()), wide);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ProjectFileTest, NewProjectStartedByAutomationRoundTrips) {
  CVELQDoc fresh;
  ASSERT_TRUE(fresh.OnNewDocument());
  EXPECT_EQ(host.host.makeProjectCalls, 0);
  const CString path = PathOf("new.velq");
  ASSERT_TRUE(fresh.DoSave(path));
  CVELQDoc loaded;
  ASSERT_TRUE(loaded.OnOpenDocument(path));
  const CVELQProject& project = *loaded.GetProject();
  ASSERT_EQ(project.GetQxStdDataList()->GetSize(), 1);
  EXPECT_EQ(project.GetProgress(), 0u);
  EXPECT_TRUE(project.GetFrequencyLabels().IsEmpty());
  EXPECT_TRUE(project.GetBaseModelPath().IsEmpty());
  EXPECT_EQ(project.GetInputDataGroup()->GetItemCount(), 0);
}

TEST_F(ProjectFileTest, VersionTextOfAnotherBuildIsIgnored) {
  std::vector<BYTE> bytes = GoldenBytes();
  // "3.0.0 build(1)" becomes "9.9.9 build(9)" of the same length.
  for (const char* p = "9.9.9 build(9)"; *p; ++p) bytes[1 + (p - "9.9.9 build(9)")] = static_cast<BYTE>(*p);
  const CString path = PathOf("other-build.velq");
  WriteFileBytes(path.str(), bytes);
  CVELQDoc loaded;
  EXPECT_TRUE(loaded.OnOpenDocument(path));
  EXPECT_EQ(loaded.GetProject()->GetInputDataGroup()->GetItemCount(), 2);
}

// A file that cannot be read is refused with a message naming it; the open
// project, its path and the document's path stay as they were.
class RefusedFileTest : public ProjectFileTest {
 protected:
  void SetUp() override {
    ProjectFileTest::SetUp();
    original = PathOf("original.velq");
    ASSERT_TRUE(doc.DoSave(original));
    project = doc.GetProject();
    TakeMessages();
  }

  void ExpectRefused(const std::vector<BYTE>& bytes, const char* what) {
    const CString path = PathOf("damaged.velq");
    WriteFresh(path, bytes);
    EXPECT_FALSE(doc.OnOpenDocument(path)) << what;
    ExpectUnchanged(what);
    const std::vector<MessageBoxRequest> messages = TakeMessages();
    ASSERT_FALSE(messages.empty()) << what;
    EXPECT_NE(messages.back().text.Find(path), -1) << what;
  }

  void ExpectUnchanged(const char* what) {
    ASSERT_EQ(doc.GetProject(), project) << what;
    EXPECT_EQ(SavedBytes(doc), GoldenBytes()) << what;
    EXPECT_EQ(doc.GetPathName(), original) << what;
    EXPECT_EQ(project->GetFilePath(), original) << what;
    EXPECT_EQ(GetProjectFilePath(), original) << what;
  }

  CString original;
  CVELQProject* project = nullptr;
};

TEST_F(RefusedFileTest, EveryTruncationIsRefused) {
  const std::vector<BYTE> golden = GoldenBytes();
  for (size_t size = 0; size < golden.size(); ++size) {
    ExpectRefused(std::vector<BYTE>(golden.begin(), golden.begin() + static_cast<long>(size)),
                  ("truncated to " + std::to_string(size)).c_str());
    if (HasFatalFailure()) return;
  }
}

TEST_F(RefusedFileTest, DamagedStructureIsRefused) {
  const std::vector<BYTE> golden = GoldenBytes();
  // Where a class name ends, found by its length word and its text.
  const auto nameEnd = [&](const std::string& name) {
    std::vector<BYTE> pattern = {static_cast<BYTE>(name.size()), 0};
    pattern.insert(pattern.end(), name.begin(), name.end());
    const auto at = std::search(golden.begin(), golden.end(), pattern.begin(), pattern.end());
    return static_cast<size_t>(at - golden.begin()) + pattern.size();
  };
  const size_t projectEnd = nameEnd("CVELQProject");
  const size_t groupEnd = nameEnd("CVELQInputDataGroup");
  const size_t caseEnd = nameEnd("CVELQInputData");
  struct Case {
    const char* what;
    size_t offset;
    std::vector<BYTE> replacement;
  };
  const Case cases[] = {
      // Schemas newer than this program reads.
      {"newer project", projectEnd - 12 - 4, {0x02, 0x00}},
      {"newer case", caseEnd - 14 - 4, {0x06, 0x00}},
      {"newer result group", nameEnd("CVELQResultDataGroup") - 20 - 4, {0x03, 0x00}},
      // The group's child count (behind its name "INPUT Projects" and ID) raised to 2 million.
      {"count beyond the file", groupEnd + 15 + 4, {0x80, 0x84, 0x1E, 0x00}},
      // A coloured range of four values.
      {"incomplete coloured range", nameEnd("CVELQResultDataGroup") + 12, {0x04, 0x00}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = golden;
    std::copy(c.replacement.begin(), c.replacement.end(), bytes.begin() + static_cast<long>(c.offset));
    ExpectRefused(bytes, c.what);
  }
  // A trailing byte after the project.
  std::vector<BYTE> longer = golden;
  longer.push_back(0);
  ExpectRefused(longer, "data after the project");
  // A file that is no project file at all.
  ExpectRefused({'h', 'e', 'l', 'l', 'o'}, "not a project file");
}

// Files of the original program may hold the NULL word in place of the
// list of cases (they were refused): such a file opens as a project without
// cases, and is saved again in the usual form.
TEST_F(ProjectFileTest, ANullListOfCasesOpensAsAProjectWithoutCases) {
  CVELQDoc empty;
  ASSERT_TRUE(empty.OnNewDocument());
  empty.GetProject()->SetProgress(1020);
  const std::vector<BYTE> usual = SavedBytes(empty);
  CVELQInputDataGroup group;
  const std::vector<BYTE> groupBytes = StoreObject(&group);
  const auto at = std::search(usual.begin(), usual.end(), groupBytes.begin(), groupBytes.end());
  ASSERT_NE(at, usual.end());
  std::vector<BYTE> bytes(usual.begin(), at);
  bytes.push_back(0x00);
  bytes.push_back(0x00);
  bytes.insert(bytes.end(), at + static_cast<long>(groupBytes.size()), usual.end());
  const CString path = PathOf("nullgroup.velq");
  WriteFresh(path, bytes);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_TRUE(doc.GetProject()->GetInputDataGroup());
  EXPECT_EQ(doc.GetProject()->GetInputDataGroup()->GetItemCount(), 0);
  EXPECT_EQ(doc.GetProject()->GetInputDataGroup()->GetParent(), doc.GetProject());
  EXPECT_EQ(doc.GetProject()->GetProgress(), 1020u);
  EXPECT_EQ(SavedBytes(doc), usual);
}

TEST_F(RefusedFileTest, RandomCorruptionsFailCleanly) {
  const std::vector<BYTE> golden = GoldenBytes();
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> position(0, golden.size() - 1);
  std::uniform_int_distribution<int> byteValue(0, 255), changes(1, 4);
  const CString path = PathOf("corrupt.velq");
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<BYTE> bytes = golden;
    for (int n = changes(random); n > 0; --n) bytes[position(random)] = static_cast<BYTE>(byteValue(random));
    WriteFresh(path, bytes);
    if (doc.OnOpenDocument(path)) {
      // A change the format cannot tell (a text, a number) reads as a
      // project; it must be whole enough to be written again.
      ++loaded;
      SavedBytes(doc);
      ASSERT_TRUE(doc.OnOpenDocument(original));
      project = doc.GetProject();
      TakeMessages();
      continue;
    }
    ExpectUnchanged(("round " + std::to_string(round)).c_str());
    EXPECT_FALSE(TakeMessages().empty());
    if (HasFailure()) return;
  }
  RecordProperty("loaded", loaded);
}

// ---- saving ----------------------------------------------------------------

class SaveTest : public ProjectFileTest {
 protected:
  void SetUp() override {
    ProjectFileTest::SetUp();
    target = PathOf("project.velq");
    ASSERT_TRUE(doc.DoSave(target));
    before = ReadFileBytes(target.str());
    doc.GetProject()->SetProgress(1060);
    TakeMessages();
  }

  // The old file is untouched, no temporary file is left, the error was shown.
  void ExpectOldFileKept() {
    EXPECT_EQ(ReadFileBytes(target.str()), before);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(target.str()).parent_path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1);
    const std::vector<MessageBoxRequest> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.Find(target), -1);
  }

  CString target;
  std::vector<BYTE> before;
};

TEST_F(SaveTest, WriteErrorMidwayKeepsTheOldFile) {
  // The file-size limit stops the writing after 100 bytes (EFBIG), as a full disk would.
  rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const BOOL saved = doc.DoSave(PathOf("other.velq"));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(FileExists(PathOf("other.velq")));
  EXPECT_EQ(doc.GetPathName(), target);
  EXPECT_EQ(GetProjectFilePath(), target);
  EXPECT_EQ(doc.GetProject()->GetFilePath(), target);
  const std::vector<MessageBoxRequest> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);

  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::signal(SIGXFSZ, SIG_IGN);
  EXPECT_FALSE(doc.OnSaveDocument(target));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ExpectOldFileKept();
}

// No save writes what the loader would refuse: a case list holding anything
// but cases (which no served member lets in) fails the save before a byte
// is written, and the file stays as it was.
TEST_F(SaveTest, AProjectTheLoaderWouldRefuseIsNotSaved) {
  CVELQInputDataGroup* group = doc.GetProject()->GetInputDataGroup();
  auto* stray = new CVELQInputDataGroup;
  group->AddChild(stray);
  EXPECT_FALSE(doc.OnSaveDocument(target));
  group->DeleteChild(stray, TRUE);
  EXPECT_EQ(ReadFileBytes(target.str()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(target.str()).parent_path()), fs::directory_iterator()), 1);
  const std::vector<MessageBoxRequest> messages = TakeMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().text.Find(target), -1) << messages.back().text.GetString();
  EXPECT_TRUE(doc.OnSaveDocument(target));
  CVELQDoc again;
  EXPECT_TRUE(again.OnOpenDocument(target));
}

TEST_F(SaveTest, ReadOnlyFolderKeepsTheOldFile) {
  const std::string folder = fs::path(target.str()).parent_path().string();
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // A privileged user writes into read-only folders; an immutable folder stops it too.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  bool immutable = false;
  if (::geteuid() == 0 && fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    const int set = flags | FS_IMMUTABLE_FL;
    immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
  }
  const int probe = ::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const bool writable = probe >= 0;
  if (writable) {
    ::close(probe);
    ::unlink((folder + "/probe").c_str());
  }
  BOOL saved = TRUE;
  if (!writable) saved = doc.OnSaveDocument(target);
  if (immutable) ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  if (fd >= 0) ::close(fd);
  ::chmod(folder.c_str(), 0755);
  if (writable) GTEST_SKIP() << "no way to make a folder read-only for this user";
  EXPECT_FALSE(saved);
  ExpectOldFileKept();
}

TEST_F(SaveTest, SuccessReplacesTheFileAndKeepsItsPermissionsAndLink) {
  ASSERT_EQ(::chmod(target, 0640), 0);
  const CString link = PathOf("link.velq");
  fs::create_symlink(target.str(), link.str());
  ASSERT_TRUE(doc.DoSave(link));
  EXPECT_TRUE(fs::is_symlink(link.str()));
  EXPECT_NE(ReadFileBytes(target.str()), before);
  EXPECT_EQ(fs::status(target.str()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(doc.GetPathName(), link);
  CVELQDoc loaded;
  ASSERT_TRUE(loaded.OnOpenDocument(target));
  EXPECT_EQ(loaded.GetProject()->GetProgress(), 1060u);
}

}  // namespace
