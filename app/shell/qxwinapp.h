#pragma once
// The application base between the class library and the program's
// application: it owns the language library from which every text, menu,
// tool bar, template and icon comes, chooses it from the setting Language at
// start-up and switches it at run time.
#include "platform/classlib/cstring.h"

class CQxWinApp {
 public:
  CQxWinApp();
  virtual ~CQxWinApp();
  CQxWinApp(const CQxWinApp&) = delete;
  CQxWinApp& operator=(const CQxWinApp&) = delete;

  // The one application object, nullptr before it is made.
  static CQxWinApp* Get();

  // Loads the language library; its title (text 0xE000) becomes the
  // application name. FALSE ends the program.
  virtual BOOL InitInstance();
  // Lets go of the language library.
  virtual int ExitInstance();

  // Switches to the library of language id (17 Japanese, other English).
  // The new library is loaded first: when that fails the message "Failed to
  // load the resource dll." is shown, the current library and language stay
  // and the result is FALSE. On success the main window is told
  // (WM_LANGUAGE_CHANGED) before the old library is let go, and the setting
  // Language is written.
  virtual BOOL SetLanguage(int languageId);
  // SetLanguage with the setting Language; a stored 0 loads English.
  virtual BOOL LoadLanguage();
  // The language of the loaded library; 0 before the first load.
  int GetLanguage() const { return m_languageId; }

  const CString& GetAppName() const { return m_appName; }
  const CString& GetRegistryKey() const { return m_registryKey; }
  // The settings key of the application's own settings and recent files.
  void SetRegistryKey(const char* key);

 protected:
  // Tells the main window that the language changed (menu, tool bar and
  // captions reload); nothing without one.
  virtual void NotifyLanguageChanged() {}

  CString m_appName = "VELQ3";
  CString m_registryKey;

 private:
  int m_languageId = 0;
};
