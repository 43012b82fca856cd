#pragma once
// The settings helper of the program: one key of the settings store (in
// place of the registry's HKEY_CURRENT_USER), opened (made when missing),
// read and written. The store does its own locking, so a key object may be
// made and used on any thread; objects are not shared between threads.
#include "platform/classlib/cstring.h"

class CQxRegKey {
 public:
  // NULL: the program's settings key "Software\<registry key>\<app name>\Settings".
  explicit CQxRegKey(const char* keyPath = nullptr);
  virtual ~CQxRegKey();

  // Makes or opens the key; message 12302 (error icon) and FALSE when the
  // store cannot be written.
  BOOL Open();
  BOOL IsOpen() const { return m_open; }
  const CString& GetPath() const { return m_path; }

  // FALSE when the key is not open or the value is missing.
  BOOL GetDWord(const char* name, DWORD& value);
  // The text when it fits a buffer of 256 bytes with its end (255 bytes);
  // FALSE, and value untouched, for a longer one: a text is never cut.
  static constexpr int kMaxStringBytes = 255;
  BOOL GetString(const char* name, CString& value);
  BOOL SetDWord(const char* name, DWORD value);
  BOOL SetString(const char* name, const char* value);

 private:
  BOOL m_open = FALSE;
  CString m_path;
};

// The key of the maker's settings shared by its programs.
constexpr const char* kMakerKey = "Software\\Wendmoor";

// Language (9 English, 17 Japanese; 9 when missing).
int GetLanguageSetting();
void SetLanguageSetting(int language);
// AutoCheckLastVer (1 when missing).
int GetAutoCheckLastVer();
void SetAutoCheckLastVer(int value);

// The program's own settings key "Software\<key>\<app name>\Settings" with
// the names the application set (Wendmoor, VELQ3 until then).
CString GetAppSettingsKeyPath();
void SetAppSettingsNames(const CString& registryKey, const CString& appName);
