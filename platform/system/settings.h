#pragma once
// The settings store in place of the registry: keys by path
// ("Software\Wendmoor"), each with named text or 32-bit number values.
// Key paths and value names compare without regard to case.
//
// The store is one JSON file: $VELQ_SETTINGS_FILE when set, else
// $XDG_CONFIG_HOME/Wendmoor/settings.json (~/.config when unset). It is read
// again when another process changed it, and written atomically.
#include <mutex>
#include <string>

#include "platform/classlib/cstring.h"

class CSettingsStore {
 public:
  static CSettingsStore& Instance();

  // Points the store at another file (tests); the next access reads it.
  void SetFilePath(const std::string& path);
  std::string GetFilePath() const;

  BOOL KeyExists(const char* key);
  // Creates the key when missing; FALSE when the store cannot be written.
  BOOL CreateKey(const char* key);

  // A number value reads as its decimal text.
  BOOL ReadString(const char* key, const char* name, CString& value);
  // A text value reads as a number when it is one.
  BOOL ReadDword(const char* key, const char* name, DWORD& value);
  BOOL WriteString(const char* key, const char* name, const char* value);
  BOOL WriteDword(const char* key, const char* name, DWORD value);
  BOOL DeleteValue(const char* key, const char* name);

 private:
  CSettingsStore();
  struct Impl;
  Impl* m_impl;
  mutable std::mutex m_mutex;
};
