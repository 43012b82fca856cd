#pragma once
// Language libraries (VELQ_eng, VELQ_jpn): loading one by name, and the
// process's current resource library, from which texts, templates, menus,
// tool bars and icons are taken.
//
// A library is looked for in the folder set by SetLanguageLibraryFolder
// (only there), else in the folder of the running program, else through the
// system's library search. Loading the new library before the current one
// is let go keeps the program with texts when a load fails.
#include <map>
#include <memory>
#include <string>

#include "platform/classlib/cstring.h"

struct VelqLanguageResources;

class CLanguageLibrary {
 public:
  ~CLanguageLibrary();
  CLanguageLibrary(const CLanguageLibrary&) = delete;
  CLanguageLibrary& operator=(const CLanguageLibrary&) = delete;

  // The library file of a language id: 17 Japanese, any other English.
  static std::string FileNameFor(int languageId);
  // Loads the library of the language; nullptr, with the reason in error,
  // when it cannot be found or is not a language library.
  static std::unique_ptr<CLanguageLibrary> Load(int languageId, std::string* error = nullptr);

  int GetLanguageId() const;
  // "VELQ_eng"
  CString GetName() const;
  // The root of the library's Qt resources, ":/VELQ_eng".
  CString GetResourceRoot() const;
  const std::string& GetPath() const { return m_path; }
  // FALSE when the library has no text of that id.
  BOOL FindText(UINT id, CString& text) const;
  const std::map<UINT, CString>& GetTexts() const { return m_texts; }

 private:
  CLanguageLibrary() = default;
  void* m_handle = nullptr;
  const VelqLanguageResources* m_resources = nullptr;
  std::string m_path;
  std::map<UINT, CString> m_texts;
};

// Where language libraries are looked for; empty: the program's folder and
// the system's search.
void SetLanguageLibraryFolder(const std::string& folder);
std::string GetLanguageLibraryFolder();

// The current resource library (nullptr when none is loaded). Setting one
// puts its texts into the text table (CTextTable) in one step, brings the
// toolkit's own texts (message-box buttons, file dialogs) into its language
// when the application exists, and returns
// the library it replaces, which the caller lets go of after every user of
// its resources has moved on.
CLanguageLibrary* AfxGetResourceLibrary();
std::unique_ptr<CLanguageLibrary> AfxSetResourceLibrary(std::unique_ptr<CLanguageLibrary> library);
