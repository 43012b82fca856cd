/*
 * Holds the process-wide application object, the document templates it owns and the language
 * library their texts come from. InitInstance loads that library first, since the application
 * name, and with it the settings path, is read from its texts; ExitInstance lets it go. A language
 * switch goes through SetLanguage, which installs the new library, reloads templates and open
 * frames, and frees the old library last.
 */
#include "app/shell/qxwinapp.h"

#include <QGuiApplication>
#include <atomic>

#include "app/shell/regkey.h"
#include "app/shell/resource.h"
#include "lang/textids.h"
#include "platform/classlib/document.h"
#include "platform/system/hostwindow.h"
#include "platform/system/language.h"
#include "platform/system/messages.h"

IMPLEMENT_DYNAMIC(CQxMultiDocTemplate, CMultiDocTemplate)
IMPLEMENT_DYNAMIC(CMSDITemplate, CQxMultiDocTemplate)
IMPLEMENT_DYNAMIC(CQxSingleDocTemplate, CSingleDocTemplate)

namespace {
// Not owned: the constructor stores the object here and the destructor takes it out again.
std::atomic<CQxWinApp*> g_app{nullptr};
}  // namespace

CQxWinApp::CQxWinApp() { g_app.store(this); }

// Clears the pointer only while it still names this object; had a second one been made since,
// g_app would name that one and stay. The exchange needs a variable it can write to, hence the
// copy of this.
CQxWinApp::~CQxWinApp() {
  CQxWinApp* self = this;
  g_app.compare_exchange_strong(self, nullptr);
}

CQxWinApp* CQxWinApp::Get() { return g_app.load(); }

void CQxWinApp::SetRegistryKey(const char* key) {
  m_registryKey = key;
  SetAppSettingsNames(m_registryKey, m_appName);
}

BOOL CQxWinApp::SetLanguage(int languageId) {
  // The library is checked as well as the id, because ExitInstance drops the library but leaves
  // m_languageId set.
  if (languageId == m_languageId && AfxGetResourceLibrary()) return TRUE;
  std::string error;
  std::unique_ptr<CLanguageLibrary> library = CLanguageLibrary::Load(languageId, &error);
  if (!library) {
    std::fprintf(stderr, "[language] %s\n", error.c_str());
    AfxMessageBox("Failed to load the resource dll.", MB_OK);
    return FALSE;
  }
  // Set before anyone is told, so a window that asks GetLanguage while reloading gets the new id.
  m_languageId = languageId;
  std::unique_ptr<CLanguageLibrary> previous = AfxSetResourceLibrary(std::move(library));
  ReloadDocTemplates();
  NotifyLanguageChanged();
  previous.reset();
  // Reached only after a successful load, so a failed switch leaves the setting alone. Start-up
  // passes here too: a stored 0 becomes 9 in LoadLanguage and is written back as 9.
  SetLanguageSetting(languageId);
  return TRUE;
}

BOOL CQxWinApp::LoadLanguage() {
  int language = GetLanguageSetting();
  if (language == 0) language = kLanguageEnglish;
  return SetLanguage(language);
}

BOOL CQxWinApp::InitInstance() {
  if (!LoadLanguage()) return FALSE;
  CString title;
  if (CTextTable::Find(velq_text::IDS_APP_TITLE, title) && !title.IsEmpty()) m_appName = title;
  // Has to follow the title lookup, because the name is part of the settings path. The fallback
  // key is only passed on; m_registryKey itself stays empty.
  SetAppSettingsNames(m_registryKey.IsEmpty() ? CString("Wendmoor") : m_registryKey, m_appName);
  if (QGuiApplication::instance()) QGuiApplication::setApplicationDisplayName(QString::fromUtf8(m_appName.GetString()));
  return TRUE;
}

int CQxWinApp::ExitInstance() {
  AfxSetResourceLibrary(nullptr);
  return 0;
}

void CQxWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
  if (!docTemplate) return;
  docTemplate->LoadTemplate();
  m_docTemplates.emplace_back(docTemplate);
}

CDocTemplate* CQxWinApp::FindDocTemplate(const char* docName) const {
  for (const auto& docTemplate : m_docTemplates) {
    CString name;
    docTemplate->GetDocString(name, CDocTemplate::docName);
    if (name == (docName ? docName : "")) return docTemplate.get();
  }
  return nullptr;
}

CDocTemplate* CQxWinApp::GetDocTemplateFromString(UINT stringId) const {
  CString text, name;
  if (!CTextTable::Find(stringId, text)) return nullptr;
  AfxExtractSubString(name, text, CDocTemplate::docName);
  return FindDocTemplate(name);
}

void CQxWinApp::ReloadDocTemplates() {
  IHostWindow* mainWindow = GetThreadMainWindow();
  for (const auto& docTemplate : m_docTemplates) {
    // Also true for CMSDITemplate, which derives from this kind. Templates of other kinds skip the
    // reload, but the frames of their documents are still told below.
    if (docTemplate->IsKindOf(RUNTIME_CLASS(CQxMultiDocTemplate))) {
      auto* shared = static_cast<CQxMultiDocTemplate*>(docTemplate.get());
      shared->FreeSharedResources();
      shared->LoadTemplate();
    }
    for (CDocument* document : docTemplate->GetDocuments()) {
      const IDocumentView* view = document->GetFirstView();
      IHostWindow* frame = view ? view->GetParentFrame() : nullptr;
      // The main window is left out because SetLanguage calls NotifyLanguageChanged for it
      // afterwards; otherwise it would reload twice.
      if (frame && frame != mainWindow) frame->SendMessage(WM_LANGUAGE_CHANGED, 0, 0);
    }
  }
}
