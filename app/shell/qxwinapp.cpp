#include "app/shell/qxwinapp.h"

#include <QGuiApplication>
#include <atomic>

#include "app/shell/regkey.h"
#include "app/shell/resource.h"
#include "lang/textids.h"
#include "platform/system/language.h"
#include "platform/system/messages.h"

namespace {
std::atomic<CQxWinApp*> g_app{nullptr};
}  // namespace

CQxWinApp::CQxWinApp() { g_app.store(this); }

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
  if (languageId == m_languageId && AfxGetResourceLibrary()) return TRUE;
  std::string error;
  std::unique_ptr<CLanguageLibrary> library = CLanguageLibrary::Load(languageId, &error);
  if (!library) {
    std::fprintf(stderr, "[language] %s\n", error.c_str());
    AfxMessageBox("Failed to load the resource dll.", MB_OK);
    return FALSE;
  }
  m_languageId = languageId;
  std::unique_ptr<CLanguageLibrary> previous = AfxSetResourceLibrary(std::move(library));
  NotifyLanguageChanged();
  previous.reset();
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
  SetAppSettingsNames(m_registryKey.IsEmpty() ? CString("Wendmoor") : m_registryKey, m_appName);
  if (QGuiApplication::instance()) QGuiApplication::setApplicationDisplayName(QString::fromUtf8(m_appName.GetString()));
  return TRUE;
}

int CQxWinApp::ExitInstance() {
  AfxSetResourceLibrary(nullptr);
  return 0;
}
