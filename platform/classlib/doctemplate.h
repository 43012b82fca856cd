#pragma once
// Document templates: a kind of document joined under one resource id with
// the frame window that shows it and its view (their run-time classes), the
// document string of that id (a text of the language library: window title,
// document name, new-file name, filter name, extension, file type id and
// file type name, separated by line feeds) and the documents of the kind
// that are open. A single-document template holds one open document at
// most; a multi-document template also keeps the menu its frames share.
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/object.h"

class CDocument;

class CDocTemplate : public CObject {
  DECLARE_DYNAMIC(CDocTemplate)
 public:
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

  ~CDocTemplate() override;
  CDocTemplate(const CDocTemplate&) = delete;
  CDocTemplate& operator=(const CDocTemplate&) = delete;

  UINT GetResourceId() const { return m_resourceId; }
  CRuntimeClass* GetDocClass() const { return m_documentClass; }
  CRuntimeClass* GetFrameClass() const { return m_frameClass; }
  CRuntimeClass* GetViewClass() const { return m_viewClass; }

  // Takes what the template has not yet loaded from the current language
  // library: its document string.
  virtual void LoadTemplate();
  // One part of the document string; FALSE when that part is empty.
  BOOL GetDocString(CString& text, DocStringIndex index) const;

  // The open documents of the kind, in the order they were added.
  virtual void AddDocument(CDocument* document);
  void RemoveDocument(CDocument* document);
  const std::vector<CDocument*>& GetDocuments() const { return m_documents; }

 protected:
  CDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass, CRuntimeClass* viewClass);

  CString m_docStrings;
  std::vector<CDocument*> m_documents;

 private:
  const UINT m_resourceId;
  CRuntimeClass* const m_documentClass;
  CRuntimeClass* const m_frameClass;
  CRuntimeClass* const m_viewClass;
};

class CSingleDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CSingleDocTemplate)
 public:
  CSingleDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass, CRuntimeClass* viewClass);
  // The document in place of the one open before, if any.
  void AddDocument(CDocument* document) override;
};

class CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)
 public:
  CMultiDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass, CRuntimeClass* viewClass);

  // The document string and the shared menu, each when not yet loaded.
  void LoadTemplate() override;
  // The menu the template's frames build their menu bar from: the menu
  // resource of the template's id (its shortcuts with it) as the library
  // holds it; empty when not loaded or the library has none.
  const CString& GetSharedMenu() const { return m_sharedMenu; }
  // Lets go of the shared menu and the document string, so that the next
  // LoadTemplate takes them from the library current then.
  void FreeSharedResources();

 private:
  CString m_sharedMenu;
};
