#pragma once
// The version block of a program file: version numbers, file description
// and legal notice, written into the program at build time (a section of
// its own in the ELF file) and read back from the file, so that the about
// box, the project file header and the served Version agree with the file
// the user runs.
#include <cstdint>
#include <vector>

#include "platform/classlib/cstring.h"

// The block as it lies in the file's section ".velq_version".
struct VelqVersionBlock {
  char magic[8];            // "VELQVER1"
  std::uint32_t fileVersionMS;  // major << 16 | minor
  std::uint32_t fileVersionLS;  // patch << 16 | build
  std::uint32_t translation;    // language << 16 | code page
  char fileDescription[128];
  char legalCopyright[128];
};

class CFileVersionInfo {
 public:
  CFileVersionInfo() = default;
  virtual ~CFileVersionInfo() = default;

  // Reads the version block of the program file at path; FALSE (nothing
  // loaded) when the file cannot be read, is no ELF file or holds no block.
  BOOL Load(const char* path);
  // The running program's own file.
  BOOL LoadOwnModule();
  BOOL IsLoaded() const { return m_loaded; }

  // "%d.%d.%d build(%d)"; empty when nothing is loaded.
  CString GetFileVersion() const;
  // major, minor, patch, build; all 0 when nothing is loaded.
  void GetVersionNumbers(int& major, int& minor, int& patch, int& build) const;
  // Empty when nothing is loaded.
  CString GetFileDescription() const;
  CString GetLegalCopyright() const;

 private:
  VelqVersionBlock m_block{};
  BOOL m_loaded = FALSE;
};

// The path of the running program's file.
CString GetOwnModulePath();
