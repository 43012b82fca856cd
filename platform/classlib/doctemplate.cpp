/*
 * Keeps the resource texts and the list of open documents for a kind of document. LoadTemplate
 * must run before GetDocString can find text, and it fills just what is still empty.
 * FreeSharedResources empties these texts so that another load can take them from a different
 * language library. The list holds plain pointers, which are neither created nor deleted here.
 */
#include "platform/classlib/doctemplate.h"

#include <QFile>
#include <algorithm>

#include "platform/system/language.h"
#include "platform/system/messages.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CObject)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass,
                           CRuntimeClass* viewClass)
    : m_resourceId(resourceId), m_documentClass(documentClass), m_frameClass(frameClass), m_viewClass(viewClass) {}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::LoadTemplate() {
  if (m_docStrings.IsEmpty()) CTextTable::Find(m_resourceId, m_docStrings);
}

// With "Main\nDoc\n\nText", index 1 gives "Doc", while index 2 is an empty part and gives FALSE.
BOOL CDocTemplate::GetDocString(CString& text, DocStringIndex index) const {
  return AfxExtractSubString(text, m_docStrings, index) && !text.IsEmpty() ? TRUE : FALSE;
}

void CDocTemplate::AddDocument(CDocument* document) {
  // Null and a document already listed are ignored, so a pointer appears once at most.
  if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
    m_documents.push_back(document);
}

void CDocTemplate::RemoveDocument(CDocument* document) { std::erase(m_documents, document); }

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass,
                                       CRuntimeClass* viewClass)
    : CDocTemplate(resourceId, documentClass, frameClass, viewClass) {}

void CSingleDocTemplate::AddDocument(CDocument* document) {
  // Clearing first keeps the list at one entry; passing null leaves it empty. The previous
  // document is dropped from the list, not deleted.
  m_documents.clear();
  CDocTemplate::AddDocument(document);
}

CMultiDocTemplate::CMultiDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass,
                                     CRuntimeClass* viewClass)
    : CDocTemplate(resourceId, documentClass, frameClass, viewClass) {}

void CMultiDocTemplate::LoadTemplate() {
  CDocTemplate::LoadTemplate();
  const CLanguageLibrary* library = AfxGetResourceLibrary();
  if (!m_sharedMenu.IsEmpty() || !library) return;
  // For root "/res" and id 128 this is "/res/menu/128.json". If the file cannot be opened,
  // m_sharedMenu stays empty and the next LoadTemplate tries again.
  QFile menu(QStringLiteral("%1/menu/%2.json").arg(QString::fromUtf8(library->GetResourceRoot().GetString())).arg(GetResourceId()));
  if (menu.open(QIODevice::ReadOnly)) m_sharedMenu = CString(menu.readAll().toStdString());
}

void CMultiDocTemplate::FreeSharedResources() {
  m_sharedMenu.Empty();
  m_docStrings.Empty();
}
