#pragma once
// The one entry point of a language library (VELQ_eng, VELQ_jpn), loaded by
// name at run time. Plain C data, so that the program and the library share
// no C++ type across the boundary.
//
// The library's Qt resources (dialog and form templates, menus, tool bars,
// icons) are registered under resourceRoot while the library is loaded:
//   <root>/ui/<template id>.ui      dialog and form templates
//   <root>/menu/<menu id>.json      menus
//   <root>/toolbar/<bar id>.json    tool bars
//   <root>/icons/<icon id>.svg      icons
//   <root>/cursors/<cursor id>.svg  cursors (hot spot: top left, or the
//                                   centre for the no-drop cursor 11303)
extern "C" {

struct VelqText {
  unsigned id;
  const char* text;  // UTF-8
};

struct VelqLanguageResources {
  int abiVersion;            // kVelqLanguageAbi
  int languageId;            // 9 English, 17 Japanese
  const char* libraryName;   // "VELQ_eng"
  const char* resourceRoot;  // ":/VELQ_eng"
  unsigned textCount;
  const VelqText* texts;
};

typedef const VelqLanguageResources* (*VelqLanguageEntry)(void);
}

inline constexpr int kVelqLanguageAbi = 1;
inline constexpr const char* kVelqLanguageEntryName = "VelqGetLanguageResources";
