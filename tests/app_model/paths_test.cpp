/*
 * Checks the path helpers against real files in temporary folders: splitting, resolving, copying,
 * creating and deleting. Further tests cover version texts, notifications to the client window,
 * string lists and the clipboard. The project file path, the main window, the message poster and
 * the clipboard are shared by the whole process. A test that sets the project path does so through
 * ProjectAt, and the notification test takes its window and poster out again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/model/paths.h"
#include "datacore/stringlist.h"
#include "platform/system/clipboard.h"
#include "platform/system/hostwindow.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary and closes at the end of the statement, so the file is complete on
// return. The folder must exist already, as a failed open goes unnoticed.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Sets the current project file for one test.
class ProjectAt {
 public:
  // The old path is read in the initialiser, before the body overwrites it.
  explicit ProjectAt(const CString& path) : m_previous(GetProjectFilePath()) { SetProjectFilePath(path); }
  // Being a destructor, this also runs when an ASSERT leaves the test early. Declared after the
  // TempDir, the object restores the path before the folder is deleted.
  ~ProjectAt() { SetProjectFilePath(m_previous); }

 private:
  CString m_previous;
};

}  // namespace

// A folder keeps its closing "/", so a file name can be appended directly, and a bare name has an
// empty folder. Without the extension only the part from the last dot is cut, and a dot at the
// very start does not begin an extension.
TEST(PathsTest, PartsOfPaths) {
  EXPECT_EQ(GetFolderOfPath("/m/a.zov"), "/m/");
  EXPECT_EQ(GetFolderOfPath("a.zov"), "");
  EXPECT_EQ(GetFileName("/m/a.b.zov", TRUE), "a.b.zov");
  EXPECT_EQ(GetFileName("/m/a.b.zov", FALSE), "a.b");
  EXPECT_EQ(GetFileName("/m/.hidden", FALSE), ".hidden");
  const CString module = GetModuleFolder();
  EXPECT_EQ(module.Right(1), "/");
  EXPECT_TRUE(FileExists(module));
}

TEST(PathsTest, CompanionPathsAndResolving) {
  testing_support::TempDir project;
  const CString projectFolder = CString(project.path().string()) + "/";
  ProjectAt current(projectFolder + "p.velq");
  EXPECT_EQ(GetProjectFolder(), projectFolder);

  EXPECT_EQ(MakeCompanionPath("/m/a.zov", 2), "/m/[VELQ]a.zov");
  // An unknown mode such as 7 acts like 2 and stays beside the source file; mode 1 goes to the
  // project folder.
  EXPECT_EQ(MakeCompanionPath("/m/a.zov", 7), "/m/[VELQ]a.zov");
  EXPECT_EQ(MakeCompanionPath("/m/a.zov", 1), projectFolder + "[VELQ]a.zov");

  // A moved model is found in the project folder.
  Touch(project.file("a.zov"));
  CString moved("/old/place/a.zov");
  // The argument is changed in place, and only on success: the missing file below keeps its old
  // path.
  EXPECT_TRUE(ResolvePath(moved));
  EXPECT_EQ(moved, projectFolder + "a.zov");
  EXPECT_EQ(MakeCompanionPath("/old/place/a.zov", 0), projectFolder + "a.zov");
  CString missing("/old/place/b.zov");
  EXPECT_FALSE(ResolvePath(missing));
  EXPECT_EQ(missing, "/old/place/b.zov");
  CString empty;
  EXPECT_FALSE(ResolvePath(empty));
}

TEST(PathsTest, StoredPathsWithBackslashesFindTheirFilesBesideTheProject) {
  EXPECT_EQ(GetFolderOfPath("D:\\old\\a.zov"), "D:\\old\\");
  EXPECT_EQ(GetFileName("D:\\old\\a.zov", TRUE), "a.zov");
  EXPECT_EQ(GetFileName("D:\\old\\a.zov", FALSE), "a");
  // Both separators count, and the last of either kind ends the folder.
  EXPECT_EQ(GetFileName("D:\\old/mixed\\b.orvel", TRUE), "b.orvel");
  testing_support::TempDir project;
  const CString projectFolder = CString(project.path().string()) + "/";
  ProjectAt current(projectFolder + "p.velq");
  Touch(project.file("a.zov"));
  CString stored("D:\\old\\a.zov");
  // To the file system here a backslash is an ordinary character, so the name "a.zov" has to be
  // split off by the code before it can be looked for beside the project.
  EXPECT_TRUE(ResolvePath(stored));
  EXPECT_EQ(stored, projectFolder + "a.zov");
  // Paths made here use "/".
  EXPECT_EQ(MakeCompanionPath("D:\\old\\a.zov", 1), projectFolder + "[VELQ]a.zov");
}

TEST(PathsTest, CopyFileReplacesTheTargetOrLeavesIt) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("a")) << "new";
  std::ofstream(dir.file("b")) << "old";
  // TRUE means fail if the target exists; FALSE allows it to be replaced.
  EXPECT_FALSE(CopyFile(dir.file("a").c_str(), dir.file("b").c_str(), TRUE));
  EXPECT_TRUE(CopyFile(dir.file("a").c_str(), dir.file("b").c_str(), FALSE));
  std::string text;
  std::ifstream(dir.file("b")) >> text;
  EXPECT_EQ(text, "new");
  // A missing source must be noticed before the target is touched, so "b" still reads "new".
  EXPECT_FALSE(CopyFile(dir.file("missing").c_str(), dir.file("b").c_str(), FALSE));
  std::ifstream(dir.file("b")) >> text;
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(CopyFile(dir.file("a").c_str(), dir.file("no/such/folder").c_str(), FALSE));
  // No partial copy may be left beside the target, whether the copying worked or failed.
  EXPECT_FALSE(fs::exists(dir.file("b.copying")));
}

TEST(PathsTest, FoldersAreCreatedAndDeletedWithoutFollowingLinks) {
  testing_support::TempDir dir;
  const CString work = CString(dir.file("work"));
  BOOL created = FALSE;
  // The flag tells a folder made by this call from one found there, although both return TRUE.
  EXPECT_TRUE(CreateFolder(work, &created));
  EXPECT_TRUE(created);
  EXPECT_TRUE(CreateFolder(work, &created));
  EXPECT_FALSE(created);  // there before: not this caller's to delete
  Touch(dir.file("plain"));
  // A plain file under that name is a failure, not an existing folder. A missing parent is one
  // too, as just one level is created.
  EXPECT_FALSE(CreateFolder(CString(dir.file("plain"))));
  EXPECT_FALSE(CreateFolder(CString(dir.file("no/parent"))));

  // A link inside the tree to a folder outside it: the link goes, the target stays.
  fs::create_directories(dir.file("keep"));
  Touch(dir.file("keep/precious.txt"));
  fs::create_directories(dir.file("work/sub/deeper"));
  Touch(dir.file("work/sub/f.txt"));
  Touch(dir.file("work/sub/deeper/g.txt"));
  fs::create_directory_symlink(dir.file("keep"), dir.file("work/link"));
  fs::create_directory_symlink(dir.file("keep"), dir.file("work/sub/deeper/link"));
  fs::create_symlink(dir.file("keep/precious.txt"), dir.file("work/sub/file-link"));
  // Links to a folder lie at two depths and one link points to a file. Following any of them could
  // delete precious.txt. A "/" at the end of the path is accepted.
  EXPECT_TRUE(DeleteFolderTree(work + "/"));
  EXPECT_FALSE(FileExists(work));
  EXPECT_TRUE(FileExists(CString(dir.file("keep/precious.txt"))));

  // A link passed as the folder itself is not emptied.
  fs::create_directory_symlink(dir.file("keep"), dir.file("alias"));
  EXPECT_FALSE(DeleteFolderTree(CString(dir.file("alias"))));
  EXPECT_TRUE(FileExists(CString(dir.file("keep/precious.txt"))));
  EXPECT_FALSE(DeleteFolderTree(CString(dir.file("missing"))));
}

// A number missing after the first reads as 0 ("2.3" has patch 0), and a missing build as -1. A
// part that is present but not numeric gives 0, as "x" and "abc" do. A blank text gives -1 for all
// four.
TEST(PathsTest, VersionTexts) {
  struct Case {
    const char* text;
    int major, minor, patch, build;
  };
  const Case cases[] = {
      {"4.3.7 build(10430)", 4, 3, 7, 10430},
      {"2.3 build(2310)", 2, 3, 0, 2310},
      {"3.0.1", 3, 0, 1, -1},
      {"", -1, -1, -1, -1},
      {"   ", -1, -1, -1, -1},
      {"1.2.3   build(77))", 1, 2, 3, 77},
      {"1.x.3 build(abc)", 1, 0, 3, 0},
  };
  for (const Case& c : cases) {
    // Left uninitialised, so the parser has to set all four, even for an empty text.
    int major, minor, patch, build;
    ParseVersionString(c.text, major, minor, patch, build);
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
    EXPECT_EQ(patch, c.patch) << c.text;
    EXPECT_EQ(build, c.build) << c.text;
  }
}

TEST(PathsTest, ClientNotificationsGoToTheRegisteredWindow) {
  // Stands in for the main window; a client handle of 0 means that no client has registered.
  struct MainWindow : IHostWindow {
    LONG client = 0;
    LPARAM SendMessage(UINT, WPARAM, LPARAM) override { return 0; }
    LONG GetClientHWnd() const override { return client; }
  } frame;
  struct Posted {
    LONG window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Posted> posted;
  // The lambda holds a reference to the local list, so the poster must be removed before the test
  // ends.
  SetClientMessagePoster([&](LONG w, UINT m, WPARAM wp, LPARAM lp) {
    posted.push_back({w, m, wp, lp});
    return TRUE;
  });
  EXPECT_FALSE(NotifyClient(NOTIFY_RUN_STARTED));  // no main window
  SetAppMainWindow(&frame);
  EXPECT_FALSE(NotifyClient(NOTIFY_RUN_STARTED));  // no client window yet
  frame.client = 4242;
  EXPECT_TRUE(NotifyClient(NOTIFY_RUN_FINISHED));
  // Both are reset before the first ASSERT, since a failing one would return and leave pointers to
  // dead locals behind.
  SetAppMainWindow(nullptr);
  SetClientMessagePoster(nullptr);
  // One entry proves that the two earlier calls posted nothing, rather than posting to window 0.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].window, 4242);
  EXPECT_EQ(posted[0].message, 0x400u);
  EXPECT_EQ(posted[0].wParam, 9239u);
  // The message carries this process's ID, by which the receiver can tell who sent it.
  EXPECT_EQ(posted[0].lParam, static_cast<LPARAM>(getpid()));
}

// Answers with the index from 0, or -1; upper and lower case differ.
TEST(PathsTest, FindStringInListIsExact) {
  CQxStringList list;
  list.Add("x");
  list.Add("abc");
  EXPECT_EQ(FindStringInList(list, "abc"), 1);
  EXPECT_EQ(FindStringInList(list, "ABC"), -1);
}

TEST(PathsTest, ClipboardTextComesFromThePlatformClipboard) {
  WriteClipboardText("100\t0.5\r\n");
  EXPECT_EQ(GetClipboardText(), "100\t0.5\r\n");
  // Writing an empty text replaces the earlier one and does not leave it in place.
  WriteClipboardText("");
  EXPECT_EQ(GetClipboardText(), "");
}
