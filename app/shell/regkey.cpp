/*
 * Reads and writes the program's settings through CSettingsStore, one key path per CQxRegKey.
 * Reads and writes on a key return FALSE until Open has succeeded. The language and version-check
 * functions open the maker's key afresh on each call and fall back to a default when reading
 * fails.
 */
#include "app/shell/regkey.h"

#include <mutex>

#include "lang/textids.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"

namespace {

// Guards both names together, so a path is never built from a new key and an old application name.
std::mutex g_namesMutex;
CString g_registryKey = "Wendmoor";
CString g_appName = "VELQ3";

constexpr const char* kLanguageValue = "Language";
constexpr const char* kAutoCheckValue = "AutoCheckLastVer";

}  // namespace

CString GetAppSettingsKeyPath() {
  std::lock_guard lock(g_namesMutex);
  return CString::Formatted("Software\\%s\\%s\\Settings", g_registryKey.GetString(), g_appName.GetString());
}

void SetAppSettingsNames(const CString& registryKey, const CString& appName) {
  std::lock_guard lock(g_namesMutex);
  g_registryKey = registryKey;
  g_appName = appName;
}

// The path is fixed here; a later SetAppSettingsNames does not move an existing key object.
CQxRegKey::CQxRegKey(const char* keyPath) : m_path(keyPath ? CString(keyPath) : GetAppSettingsKeyPath()) {}

CQxRegKey::~CQxRegKey() = default;

BOOL CQxRegKey::Open() {
  m_open = CSettingsStore::Instance().CreateKey(m_path);
  if (!m_open) AfxMessageBox(velq_text::IDS_SETTINGS_KEY_FAILED, MB_OK | MB_ICONERROR);
  return m_open;
}

BOOL CQxRegKey::GetDWord(const char* name, DWORD& value) {
  return m_open && CSettingsStore::Instance().ReadDword(m_path, name, value);
}

BOOL CQxRegKey::GetString(const char* name, CString& value) {
  CString text;
  if (!m_open || !CSettingsStore::Instance().ReadString(m_path, name, text)) return FALSE;
  if (text.GetLength() > kMaxStringBytes) return FALSE;
  value = text;
  return TRUE;
}

BOOL CQxRegKey::SetDWord(const char* name, DWORD value) {
  return m_open && CSettingsStore::Instance().WriteDword(m_path, name, value);
}

BOOL CQxRegKey::SetString(const char* name, const char* value) {
  return m_open && CSettingsStore::Instance().WriteString(m_path, name, value);
}

int GetLanguageSetting() {
  CQxRegKey key(kMakerKey);
  DWORD value = 0;
  // A stored 0 is returned as 0, not as the default; LoadLanguage turns it into English.
  if (!key.Open() || !key.GetDWord(kLanguageValue, value)) return 9;
  return static_cast<int>(value);
}

void SetLanguageSetting(int language) {
  CQxRegKey key(kMakerKey);
  if (key.Open()) key.SetDWord(kLanguageValue, static_cast<DWORD>(language));
}

int GetAutoCheckLastVer() {
  CQxRegKey key(kMakerKey);
  DWORD value = 0;
  if (!key.Open() || !key.GetDWord(kAutoCheckValue, value)) return 1;
  return static_cast<int>(value);
}

void SetAutoCheckLastVer(int value) {
  CQxRegKey key(kMakerKey);
  // When the key cannot be opened the value is dropped, and the message from Open is the only sign
  // of it. A negative value survives the round trip: -1 is stored as 4294967295 and cast back to
  // -1.
  if (key.Open()) key.SetDWord(kAutoCheckValue, static_cast<DWORD>(value));
}
