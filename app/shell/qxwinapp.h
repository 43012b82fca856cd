#pragma once
// The application base between the class library and the program's
// application: it owns the language library from which every text, menu,
// tool bar, template and icon comes, chooses it from the setting Language at
// start-up and switches it at run time.
#include <memory>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/doctemplate.h"

// Kinds of document template. A language switch gives the templates of the
// multi-document kind their menu and document string from the new library;
// the program's own single-document template keeps its own, and its frame
// reloads its menu when told of the switch.
class CQxMultiDocTemplate : public CMultiDocTemplate {
  DECLARE_DYNAMIC(CQxMultiDocTemplate)
 public:
  using CMultiDocTemplate::CMultiDocTemplate;
};
class CMSDITemplate : public CQxMultiDocTemplate {
  DECLARE_DYNAMIC(CMSDITemplate)
 public:
  using CQxMultiDocTemplate::CQxMultiDocTemplate;
};
class CQxSingleDocTemplate : public CSingleDocTemplate {
  DECLARE_DYNAMIC(CQxSingleDocTemplate)
 public:
  using CSingleDocTemplate::CSingleDocTemplate;
};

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
  // and the result is FALSE. On success the document templates are
  // reloaded and the main window is told (WM_LANGUAGE_CHANGED) before the
  // old library is let go, and the setting Language is written.
  virtual BOOL SetLanguage(int languageId);
  // SetLanguage with the setting Language; a stored 0 loads English.
  virtual BOOL LoadLanguage();
  // The language of the loaded library; 0 before the first load.
  int GetLanguage() const { return m_languageId; }

  // Registers a document template (the application owns it from then on)
  // and loads its document string.
  void AddDocTemplate(CDocTemplate* docTemplate);
  const std::vector<std::unique_ptr<CDocTemplate>>& GetDocTemplates() const { return m_docTemplates; }
  // The first registered template whose document name (part 1 of its
  // document string) is exactly docName; nullptr when none is.
  virtual CDocTemplate* FindDocTemplate(const char* docName) const;
  // FindDocTemplate with part 1 of text stringId; nullptr when there is no
  // such text.
  virtual CDocTemplate* GetDocTemplateFromString(UINT stringId) const;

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
  // After a switch: the multi-document templates take their shared menu
  // and document string from the new library, and the frame of each open
  // document is told (the main window once, after the templates).
  void ReloadDocTemplates();

  int m_languageId = 0;
  std::vector<std::unique_ptr<CDocTemplate>> m_docTemplates;
};
