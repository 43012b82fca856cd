/*
 * Loads and saves a document by passing an archive over a file to Serialize, and keeps the views
 * that are told of changes. A save starts in DoSave, which settles the path, goes through
 * OnSaveDocument, which writes, and returns to DoSave, which stores the path only after success. A
 * failure inside the archive pass comes back from RunGuarded as text, which the caller shows
 * before returning FALSE. The save prompt is shared by the whole process and guarded by a mutex.
 */
#include "platform/classlib/document.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/classlib/file.h"
#include "platform/system/messages.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

namespace {

// Large enough that a project file goes through the disk in few calls.
constexpr int kArchiveBufferSize = 1 << 16;

std::mutex g_promptMutex;
CDocument::SavePathPrompt g_savePathPrompt;

// Runs one archive pass over the document; the reason for a failure, or an
// empty text after success.
template <typename Pass>
CString RunGuarded(Pass pass) {
  // The two specific handlers must come before std::exception, their base, which would otherwise
  // catch them first. An exception not derived from it passes on to the caller.
  try {
    pass();
    return CString();
  } catch (const CUserException&) {
    return CString("The operation was cancelled.");
  } catch (const std::bad_alloc&) {
    return CString("Out of memory.");
  } catch (const std::exception& e) {
    return CString(e.what());
  }
}

}  // namespace

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_pathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* path) {
  CFile file;
  CFileException error(CFileException::none, 0, path);
  if (!file.Open(path, CFile::modeRead, &error)) {
    ReportSaveLoadException(path, error.GetErrorMessage(), FALSE);
    return FALSE;
  }
  const CString reason = RunGuarded([&] {
    CArchive ar(&file, CArchive::load, kArchiveBufferSize);
    ar.m_pDocument = this;
    Serialize(ar);
    // Closed inside the guarded pass so that an error here is reported like one from Serialize.
    ar.Close();
  });
  if (!reason.IsEmpty()) {
    ReportSaveLoadException(path, reason, FALSE);
    return FALSE;
  }
  SetPathName(path);
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(const char* path) {
  CAtomicFile file;
  CFileException error(CFileException::none, 0, path);
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &error)) {
    ReportSaveLoadException(path, error.GetErrorMessage(), TRUE);
    return FALSE;
  }
  const CString reason = RunGuarded([&] {
    CArchive ar(&file, CArchive::store, kArchiveBufferSize);
    ar.m_pDocument = this;
    Serialize(ar);
    // The archive closes first so that its buffered bytes reach the file; file.Close then puts the
    // new file in the target's place. The other way round, the last bytes would come too late.
    ar.Close();
    file.Close();
  });
  if (!reason.IsEmpty()) {
    // Removes the temporary file, so the target keeps its old contents.
    file.Abort();
    ReportSaveLoadException(path, reason, TRUE);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::DoSave(const char* path) {
  CString target(path);
  if (target.IsEmpty()) {
    SavePathPrompt prompt;
    {
      std::lock_guard lock(g_promptMutex);
      // Copied under the lock and called outside it, so that the prompt can wait for the user, or
      // call SetSavePathPrompt, without holding the mutex.
      prompt = g_savePathPrompt;
    }
    if (!prompt || !prompt(*this, target) || target.IsEmpty()) return FALSE;
  }
  if (!OnSaveDocument(target)) return FALSE;
  SetPathName(target);
  return TRUE;
}

void CDocument::AddView(IDocumentView* view) {
  // A view listed twice would get each update twice.
  if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CDocument::RemoveView(IDocumentView* view) { std::erase(m_views, view); }

void CDocument::UpdateAllViews(IDocumentView* sender, LPARAM hint, CObject* hintObject) {
  // A copy, so that a view may add or remove views while it is told.
  const std::vector<IDocumentView*> views = m_views;
  for (IDocumentView* view : views)
    if (view != sender) view->OnUpdate(sender, hint, hintObject);
}

void CDocument::SetSavePathPrompt(SavePathPrompt prompt) {
  std::lock_guard lock(g_promptMutex);
  g_savePathPrompt = std::move(prompt);
}

void CDocument::ReportSaveLoadException(const char* path, const char* reason, BOOL saving) {
  CString text;
  if (saving)
    text.Format("The file \"%s\" could not be saved: %s\nNothing on disk was changed.", path, reason);
  else
    text.Format("The file \"%s\" could not be opened: %s\nThe open document was left as it was.", path, reason);
  AfxMessageBox(text, MB_OK | MB_ICONERROR);
}
