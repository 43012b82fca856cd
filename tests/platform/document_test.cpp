/*
 * Exercises the class library's files, archives, string lists, threads and documents with real
 * temporary folders, memory files and real threads. The file tests write through an object and
 * then look at the folder on disk, so they check what remains there as well as what the calls
 * return. The document tests use a small document of one number that can be told to fail while it
 * stores. TakeMessages empties the message queue as it returns it, so a count covers only what was
 * shown since the previous call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "platform/classlib/document.h"
#include "platform/classlib/file.h"
#include "platform/classlib/strlist.h"
#include "platform/classlib/thread.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TakeMessages;
using testing_support::TempDir;

namespace {

// Counts the direct entries of the folder, without going into subfolders. The tests use it to
// notice a temporary file left beside the target.
int FilesIn(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

// New bytes go to a second file in the same folder until Close puts them in the target's place.
// Destroying the object without Close drops that second file.
TEST(AtomicFileTest, CloseReplacesAndAbortKeepsTheTarget) {
  TempDir dir;
  const std::string target = dir.file("data.bin");
  testing_support::WriteFileBytes(target, {'o', 'l', 'd'});
  {
    CAtomicFile file;
    ASSERT_TRUE(file.Open(target.c_str(), CFile::modeCreate | CFile::modeWrite));
    file.Write("new", 3);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<unsigned char>{'o', 'l', 'd'}));
    // The target and the file that takes the new bytes. This second entry must be gone again after
    // both the abort and the Close.
    EXPECT_EQ(FilesIn(dir.path()), 2);
  }  // destroyed without Close
  EXPECT_EQ(ReadFileBytes(target), (std::vector<unsigned char>{'o', 'l', 'd'}));
  EXPECT_EQ(FilesIn(dir.path()), 1);

  CAtomicFile file;
  ASSERT_TRUE(file.Open(target.c_str(), CFile::modeCreate | CFile::modeWrite));
  file.Write("new!", 4);
  file.Close();
  EXPECT_EQ(ReadFileBytes(target), (std::vector<unsigned char>{'n', 'e', 'w', '!'}));
  EXPECT_EQ(FilesIn(dir.path()), 1);
}

// Open itself reports an unusable target, by returning FALSE and filling the exception object, so
// a caller learns of it before writing data.
TEST(AtomicFileTest, TargetsThatCannotBeWrittenFailAtOpen) {
  TempDir dir;
  CFileException error(CFileException::none, 0, "");
  CAtomicFile file;
  EXPECT_FALSE(file.Open(dir.file("missing/data.bin").c_str(), CFile::modeWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_NE(error.GetErrorMessage().Find("missing/data.bin"), -1);
  // Here the target is the temporary folder itself. It exists but is no file, which gives badPath
  // instead of fileNotFound.
  EXPECT_FALSE(file.Open(dir.path().string().c_str(), CFile::modeWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::badPath);
}

TEST(StringListTest, RoundTripsAndRefusesCountsBeyondTheFile) {
  CStringList list;
  list.AddTail("  100");
  // 400 characters do not fit a length of one byte, so this string takes the archive's longer
  // length form through the round trip.
  list.AddTail(CString(std::string(400, 'x')));
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    list.Serialize(ar);
    ar.Close();
  }
  const std::vector<BYTE> bytes = file.Contents();
  // Two strings are stored as the bytes 02 00, low byte first.
  EXPECT_EQ(bytes[0], 2);  // a 16-bit count
  EXPECT_EQ(bytes[1], 0);
  CMemFile in(bytes.data(), bytes.size());
  CArchive load(&in, CArchive::load);
  CStringList loaded;
  loaded.AddTail("kept");
  loaded.Serialize(load);
  ASSERT_EQ(loaded.GetCount(), 3);  // loading appends
  EXPECT_EQ(loaded.GetAt(1), "  100");
  EXPECT_EQ(loaded.GetTail().GetLength(), 400);

  // FF FF in the 16-bit count says that a 32-bit count follows. The bytes 00 00 00 10 are
  // 0x10000000, or 268,435,456 strings, with a single byte left to read them from.
  const BYTE huge[] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00};
  CMemFile bad(huge, sizeof huge);
  CArchive badLoad(&bad, CArchive::load);
  CStringList refused;
  EXPECT_THROW(refused.Serialize(badLoad), CArchiveException);
}

// The return value becomes the thread's exit code. The counter is atomic because the test reads it
// while the thread may be running.
UINT CountUp(void* param) {
  ++*static_cast<std::atomic<int>*>(param);
  return 7;
}

TEST(ThreadTest, SuspendedThreadRunsWhenResumed) {
  std::atomic<int> runs{0};
  CWinThread* thread = AfxBeginThread(CountUp, &runs, THREAD_PRIORITY_HIGHEST, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  // Must be set before the thread is resumed. Otherwise the object would delete itself when the
  // thread ends, and the polling and the delete below would use a dead object.
  thread->m_bAutoDelete = FALSE;
  DWORD code = 0;
  ASSERT_TRUE(thread->GetExitCodeThread(&code));
  EXPECT_EQ(code, STILL_ACTIVE);
  usleep(20000);
  EXPECT_EQ(runs, 0);
  // The result is the suspend count before the call: 1 for a thread created suspended.
  EXPECT_EQ(thread->ResumeThread(), 1u);
  while (thread->GetExitCodeThread(&code) && code == STILL_ACTIVE) usleep(1000);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(runs, 1);
  // With automatic deletion off, the test owns the object.
  delete thread;

  // A thread deleted before it was resumed never runs: not while it waits
  // (long enough for a thread started by mistake to have run), nor when its
  // object is deleted.
  CWinThread* never = AfxBeginThread(CountUp, &runs, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(never, nullptr);
  never->m_bAutoDelete = FALSE;
  usleep(50000);
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(never->GetExitCodeThread(&code));
  EXPECT_EQ(code, STILL_ACTIVE);
  delete never;
  usleep(20000);
  EXPECT_EQ(runs, 1);

  // By default a thread deletes its own object when it ends. The object is
  // given a dispatch interface so that its deletion can be seen from here.
  CWinThread* own = AfxBeginThread(CountUp, &runs, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(own, nullptr);
  own->EnableAutomation();
  ASSERT_NE(own->GetIDispatch(FALSE), nullptr);
  // The lookup goes by address and gives null once the object is gone, so the test can ask about a
  // pointer that may already be dead without reading through it.
  ASSERT_EQ(CCmdTarget::FromServedAddress(own), own);
  own->ResumeThread();
  // The limit turns an object that is never deleted into a failed expectation instead of an
  // endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CCmdTarget::FromServedAddress(own) && std::chrono::steady_clock::now() < deadline) usleep(1000);
  EXPECT_EQ(CCmdTarget::FromServedAddress(own), nullptr) << "the thread's object was not deleted";
  // One run from the first thread and one from this one; the thread deleted while suspended added
  // none.
  EXPECT_EQ(runs, 2);
}

// A document of one number; loading takes the number only from a whole file.
class CNumberDoc : public CDocument {
 public:
  LONG number = 0;
  // Makes Serialize throw after the number has been written, so the save fails with data already
  // in the archive.
  bool failStore = false;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << number;
      if (failStore) AfxThrowArchiveException(CArchiveException::generic, "refused");
      return;
    }
    // A short file makes the read throw here, before the member is touched.
    LONG read = 0;
    ar >> read;
    number = read;
  }
  // OnNewDocument relies on this to reset the number to 0.
  void DeleteContents() override { number = 0; }
};

// Follows path, number and modified flag through a good save, a failed save, a load, two refused
// loads and a new document.
TEST(DocumentTest, OpenAndSave) {
  TempDir dir;
  // Drops messages left from earlier, so that the counts below start at zero.
  TakeMessages();
  CNumberDoc doc;
  doc.number = 42;
  doc.SetModifiedFlag();
  const CString path(dir.file("n.doc").c_str());
  ASSERT_TRUE(doc.DoSave(path));
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_FALSE(doc.IsModified());

  // A failed save keeps the file and the path.
  doc.number = 7;
  doc.failStore = true;
  EXPECT_FALSE(doc.DoSave(CString(dir.file("other.doc").c_str())));
  EXPECT_EQ(doc.GetPathName(), path);
  // Still only n.doc: the failed save left neither other.doc nor a temporary file.
  EXPECT_EQ(FilesIn(dir.path()), 1);
  ASSERT_EQ(TakeMessages().size(), 1u);

  CNumberDoc loaded;
  ASSERT_TRUE(loaded.OnOpenDocument(path));
  EXPECT_EQ(loaded.number, 42);
  EXPECT_EQ(loaded.GetPathName(), path);
  // A missing or short file is refused with a message; the document stays.
  EXPECT_FALSE(loaded.OnOpenDocument(CString(dir.file("none.doc").c_str())));
  // Two bytes are fewer than a LONG needs, so the file opens but its load breaks off.
  testing_support::WriteFileBytes(dir.file("short.doc"), {1, 2});
  EXPECT_FALSE(loaded.OnOpenDocument(CString(dir.file("short.doc").c_str())));
  // The old number survives both refusals, so contents may not be lost before the new file has
  // proved readable.
  EXPECT_EQ(loaded.number, 42);
  EXPECT_EQ(loaded.GetPathName(), path);
  // One message for the missing file and one for the short one.
  EXPECT_EQ(TakeMessages().size(), 2u);

  ASSERT_TRUE(loaded.OnNewDocument());
  EXPECT_EQ(loaded.number, 0);
  EXPECT_TRUE(loaded.GetPathName().IsEmpty());
}

TEST(DocumentTest, SaveWithoutAPathAsksForOne) {
  TempDir dir;
  CNumberDoc doc;
  EXPECT_FALSE(doc.DoFileSave());  // nobody to ask
  const CString chosen(dir.file("chosen.doc").c_str());
  // The prompt is shared by all documents and this one refers to a local variable, so it has to be
  // taken out again before the test ends.
  CDocument::SetSavePathPrompt([&](CDocument&, CString& path) {
    path = chosen;
    return TRUE;
  });
  EXPECT_TRUE(doc.DoFileSave());
  CDocument::SetSavePathPrompt(nullptr);
  EXPECT_EQ(doc.GetPathName(), chosen);
  // The prompt is gone by now, so success shows that the path chosen before was kept.
  EXPECT_TRUE(doc.DoFileSave());  // its own path now
}

// Hint 5 is sent by a and reaches only b, hint 6 has no sender and reaches both, and hint 7 comes
// after b was removed and reaches only a.
TEST(DocumentTest, UpdateAllViewsSkipsTheSender) {
  struct View : IDocumentView {
    std::vector<LPARAM> hints;
    void OnUpdate(IDocumentView*, LPARAM hint, CObject*) override { hints.push_back(hint); }
  } a, b;
  CNumberDoc doc;
  doc.AddView(&a);
  doc.AddView(&b);
  // Adding a view twice must not make it hear twice: a receives 6 and 7 once each.
  doc.AddView(&a);
  doc.UpdateAllViews(&a, 5);
  doc.UpdateAllViews(nullptr, 6);
  doc.RemoveView(&b);
  doc.UpdateAllViews(nullptr, 7);
  EXPECT_EQ(a.hints, (std::vector<LPARAM>{6, 7}));
  EXPECT_EQ(b.hints, (std::vector<LPARAM>{5, 6}));
}

}  // namespace
