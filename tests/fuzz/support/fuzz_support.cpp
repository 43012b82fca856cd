/*
 * Gives the fuzz targets their common ground. Init runs first and either writes the seed corpus
 * and ends the process or lets fuzzing begin. Inputs then reach the readers as memory archives or
 * through scratch files, and Require turns a broken promise into an abort that the fuzzer records.
 * The files made through TempPath carry the process id, so runs side by side do not share them.
 */
#include "tests/fuzz/support/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classlib/exceptions.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"

namespace fuzz {

namespace {

std::string TempPath(const std::string& leaf) {
  // Leaf "in.zov" in process 42 gives velq_fuzz_42_in.zov. The same leaf always names the same
  // file within a process, so two scratch files in use together need different suffixes.
  return (std::filesystem::temp_directory_path() / ("velq_fuzz_" + std::to_string(::getpid()) + "_" + leaf)).string();
}

}  // namespace

void Init(SeedWriter writeSeeds) {
  CSettingsStore::Instance().SetFilePath(TempPath("settings.json").c_str());
  // Loaders report a broken file in a message box: answered at once.
  SetMessageBoxSink([](const MessageBoxRequest&) { return IDOK; });
  // The settings path and the message-box sink are already in place here, because the seed writers
  // run the same model code as the fuzzing.
  if (const char* folder = std::getenv("VELQ_FUZZ_SEEDS")) {
    std::filesystem::create_directories(folder);
    writeSeeds(folder);
    std::exit(0);
  }
}

void WriteSeed(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write seed %s\n", name.c_str());
    std::exit(1);
  }
}

void WriteSeed(const std::string& folder, const std::string& name, const std::string& text) {
  WriteSeed(folder, name, Bytes(text.begin(), text.end()));
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

Bytes StoreObject(const CObject* object) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar.WriteObject(object);
  // Closing flushes the archive's buffer into the memory file; the bytes must not be taken before
  // that.
  ar.Close();
  const BYTE* data = file.GetData();
  return Bytes(data, data + file.GetLength());
}

CObject* LoadObject(const uint8_t* data, size_t size, const CRuntimeClass* requested) {
  CMemFile file(data, size);
  try {
    CArchive ar(&file, CArchive::load);
    CObject* object = ar.ReadObject(requested);
    ar.Close();
    return object;
  } catch (CException& e) {
    // VELQ_FUZZ_VERBOSE=1 tells why, when a finding is replayed.
    if (std::getenv("VELQ_FUZZ_VERBOSE")) std::fprintf(stderr, "load refused: %s\n", e.what());
    return nullptr;
  }
}

ScratchFile::ScratchFile(const char* suffix) : m_path(TempPath(suffix)) {}

ScratchFile::~ScratchFile() { std::remove(m_path.c_str()); }

void ScratchFile::Write(const uint8_t* data, size_t size) const {
  std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A failed open or write would leave the reader with other bytes than the input, so it stops the
  // run.
  Require(static_cast<bool>(out), "the scratch file is written");
}

std::string ScratchFile::Read() const { return ReadText(m_path); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace fuzz
