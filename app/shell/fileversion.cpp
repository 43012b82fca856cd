/*
 * Places a version block in a section of its own in the program and reads such a block back from
 * an ELF file. Load goes from the ELF header to the section name table, then through the section
 * headers until the name matches, and keeps the block only after its size and magic have passed.
 * The getters work on that copy, so they give zeros and empty texts until a Load has succeeded.
 */
#include "app/shell/fileversion.h"

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef VELQ_VERSION_MAJOR
// MINOR and PATCH hang on the test for MAJOR, so a build that defines MAJOR must define all three.
#define VELQ_VERSION_MAJOR 0
#define VELQ_VERSION_MINOR 0
#define VELQ_VERSION_PATCH 0
#endif
#ifndef VELQ_VERSION_BUILD
#define VELQ_VERSION_BUILD 0
#endif

// The program's own block; every program that links the application has one.
extern "C" __attribute__((used, section(".velq_version"))) const VelqVersionBlock g_velqVersionBlock = {
    {'V', 'E', 'L', 'Q', 'V', 'E', 'R', '1'},
    (VELQ_VERSION_MAJOR << 16) | VELQ_VERSION_MINOR,
    (VELQ_VERSION_PATCH << 16) | VELQ_VERSION_BUILD,
    0x040904B0u,
    "VELQ - identification of trim material parameters by SEA",
    "Copyright (C) Wendmoor. All rights reserved.",
};

namespace {

constexpr const char* kSectionName = ".velq_version";

// Copies raw bytes into out, so T must be a plain struct laid out as in the file. After a failed
// read the stream stays failed, and later reads fail too until it is cleared.
template <class T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T& out) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(&out), sizeof out);
  return static_cast<bool>(in);
}

// strnlen stops at the field's end, so a text that fills its field without a closing null is still
// read within bounds.
CString Field(const char* text, size_t size) { return CString(std::string(text, strnlen(text, size))); }

}  // namespace

CString GetOwnModulePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? CString() : CString(path.string());
}

BOOL CFileVersionInfo::Load(const char* path) {
  // Reset first, so that a failed Load also forgets the block of an earlier one.
  m_loaded = FALSE;
  m_block = {};
  std::ifstream in(path ? path : "", std::ios::binary);
  Elf64_Ehdr header{};
  if (!in || !ReadAt(in, 0, header)) return FALSE;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return FALSE;
  // The table is read as an array of Elf64_Shdr, so the entry size must match. A file without
  // sections has e_shnum 0 and ends here as well.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) return FALSE;
  Elf64_Shdr names{};
  if (!ReadAt(in, header.e_shoff + std::uint64_t{header.e_shstrndx} * sizeof(Elf64_Shdr), names)) return FALSE;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section{};
    if (!ReadAt(in, header.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr), section)) return FALSE;
    if (section.sh_name >= names.sh_size) continue;
    // At most 31 bytes go into the zeroed buffer, so the name is terminated. The read may hit the
    // end of the file behind a late name; clear() removes that state, or the next ReadAt would
    // fail.
    char name[32] = {};
    in.seekg(static_cast<std::streamoff>(names.sh_offset + section.sh_name));
    in.read(name, sizeof name - 1);
    in.clear();
    if (std::strcmp(name, kSectionName) != 0) continue;
    // A NOBITS section occupies no bytes in the file, so there would be no block at its offset.
    if (section.sh_size < sizeof(VelqVersionBlock) || section.sh_type == SHT_NOBITS) return FALSE;
    VelqVersionBlock block{};
    if (!ReadAt(in, section.sh_offset, block) || std::memcmp(block.magic, "VELQVER1", 8) != 0) return FALSE;
    m_block = block;
    m_loaded = TRUE;
    return TRUE;
  }
  return FALSE;
}

BOOL CFileVersionInfo::LoadOwnModule() { return Load(GetOwnModulePath()); }

void CFileVersionInfo::GetVersionNumbers(int& major, int& minor, int& patch, int& build) const {
  // 0x00030002 gives major 3 and minor 2. Each part has 16 bits, so none can exceed 65535.
  major = static_cast<int>(m_block.fileVersionMS >> 16);
  minor = static_cast<int>(m_block.fileVersionMS & 0xFFFF);
  patch = static_cast<int>(m_block.fileVersionLS >> 16);
  build = static_cast<int>(m_block.fileVersionLS & 0xFFFF);
}

CString CFileVersionInfo::GetFileVersion() const {
  // Without this test the zeroed block would read as "0.0.0 build(0)".
  if (!m_loaded) return CString();
  int major, minor, patch, build;
  GetVersionNumbers(major, minor, patch, build);
  return CString::Formatted("%d.%d.%d build(%d)", major, minor, patch, build);
}

CString CFileVersionInfo::GetFileDescription() const {
  return m_loaded ? Field(m_block.fileDescription, sizeof m_block.fileDescription) : CString();
}

CString CFileVersionInfo::GetLegalCopyright() const {
  return m_loaded ? Field(m_block.legalCopyright, sizeof m_block.legalCopyright) : CString();
}
