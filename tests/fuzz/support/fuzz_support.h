#pragma once
// Shared by the fuzz targets: set-up (a private settings file, message boxes
// answered silently), the seed corpus each target writes from the project's
// own objects, archives in memory, and the check that stops a run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/archive.h"
#include "platform/classlib/file.h"

namespace fuzz {

using Bytes = std::vector<BYTE>;

// Writes the seed files of one target into a folder.
using SeedWriter = void (*)(const std::string& folder);

// Called from LLVMFuzzerInitialize. With VELQ_FUZZ_SEEDS set to a folder,
// writes the target's seeds there and ends the process; otherwise sets up
// the settings store and the message-box sink.
void Init(SeedWriter writeSeeds);

// Writes one seed file.
void WriteSeed(const std::string& folder, const std::string& name, const Bytes& bytes);
void WriteSeed(const std::string& folder, const std::string& name, const std::string& text);

// Ends the run as a finding (abort) when the condition fails.
void Require(bool condition, const char* what);

// The archive form of an object, and an object read from archive bytes
// (nullptr when the archive refuses them).
Bytes StoreObject(const CObject* object);
CObject* LoadObject(const uint8_t* data, size_t size, const CRuntimeClass* requested);

// A file of this process in the temporary folder, for the readers that take
// a path or a CStdioFile.
class ScratchFile {
 public:
  explicit ScratchFile(const char* suffix);
  ~ScratchFile();
  const std::string& Path() const { return m_path; }
  void Write(const uint8_t* data, size_t size) const;
  void Write(const std::string& text) const { Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  std::string Read() const;

 private:
  std::string m_path;
};

// The file's whole text.
std::string ReadText(const std::string& path);

}  // namespace fuzz
