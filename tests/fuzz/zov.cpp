// Fuzz target: the modelling program stand-in's model file (.zov). A file
// that reads must write and read again to the same text; one that does not
// is refused with the reader's error.
#include <memory>

#include "outside/zov/zovfile.h"
#include "outside/zov/zovproject.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

void WriteSeeds(const std::string& folder) {
  const fuzz::ScratchFile scratch("seed.zov");
  for (const char* model : {"VELQ_BASE.zov", "VELQ_BASE_NI.zov"}) {
    const std::unique_ptr<CZsProject> project = ReadZovFile(CString(VELQ_DATA_DIR) + "/" + model);
    WriteZovFile(*project, scratch.Path().c_str());
    fuzz::WriteSeed(folder, model, scratch.Read());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile input("in.zov"), output("out.zov");
  input.Write(data, size);
  std::unique_ptr<CZsProject> project;
  try {
    project = ReadZovFile(input.Path().c_str());
  } catch (const CZsFileError&) {
    return 0;
  }
  fuzz::Require(project != nullptr, "a model that reads gives a project");
  WriteZovFile(*project, output.Path().c_str());
  const std::string written = output.Read();
  std::unique_ptr<CZsProject> again = ReadZovFile(output.Path().c_str());
  WriteZovFile(*again, output.Path().c_str());
  fuzz::Require(output.Read() == written, "a model written and read again writes the same text");
  return 0;
}
