#pragma once
// CDocument: the data behind a program's windows, with its file path, its
// modified flag and the views that show it.
//
// Saving writes the whole document into a new file beside the target and
// puts it in the target's place only when every byte was written and
// flushed (CAtomicFile): on any error the old file stays as it was, the
// error is shown, and the document's path does not change. Opening reads the
// file through Serialize; a derived document replaces its contents only when
// the whole file was read, so that a failed open leaves the open document
// as it was.
#include <functional>
#include <vector>

#include "platform/classlib/archive.h"
#include "platform/classlib/cmdtarget.h"

class IHostWindow;

// A window that shows a document and is told when it changed.
class IDocumentView {
 public:
  virtual void OnUpdate(IDocumentView* sender, LPARAM hint, CObject* hintObject) = 0;
  // The frame window the view lies in; nullptr when it has none.
  virtual IHostWindow* GetParentFrame() const { return nullptr; }

 protected:
  ~IDocumentView() = default;
};

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
 public:
  CDocument() = default;
  ~CDocument() override = default;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  const CString& GetPathName() const { return m_pathName; }
  void SetPathName(const char* path) { m_pathName = path; }
  BOOL IsModified() const { return m_modified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_modified = modified; }

  // Empties the document: DeleteContents, no path, not modified.
  virtual BOOL OnNewDocument();
  // Reads the file through Serialize; on success the path is the file's
  // and the document is not modified. Errors are shown; FALSE.
  virtual BOOL OnOpenDocument(const char* path);
  // Writes the document through Serialize (see above); on success it is not
  // modified. Errors are shown; FALSE. The path is set by DoSave.
  virtual BOOL OnSaveDocument(const char* path);
  virtual void DeleteContents() {}

  // Saves under the path, or under one the user chooses when the path is
  // empty; on success the document's path becomes it.
  BOOL DoSave(const char* path);
  // Saves under the document's own path; asks for one when it has none.
  BOOL DoFileSave() { return DoSave(m_pathName); }

  void AddView(IDocumentView* view);
  void RemoveView(IDocumentView* view);
  // The view added first; nullptr when the document has none.
  IDocumentView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
  // Tells every view but the sender.
  void UpdateAllViews(IDocumentView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

  // The question for a file to save into, installed by the user interface:
  // TRUE with the chosen path, FALSE when the user cancelled. Without one
  // no path can be chosen and such a save fails.
  using SavePathPrompt = std::function<BOOL(CDocument& document, CString& path)>;
  static void SetSavePathPrompt(SavePathPrompt prompt);

 protected:
  // Shows why a file could not be opened or saved.
  virtual void ReportSaveLoadException(const char* path, const char* reason, BOOL saving);

 private:
  CString m_pathName;
  BOOL m_modified = FALSE;
  std::vector<IDocumentView*> m_views;
};
