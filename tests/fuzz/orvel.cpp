// Fuzz target: the pre/post program stand-in's project file (.orvel). A
// file that reads must write and read again to the same text; one that does
// not is refused with the reader's error and leaves the project unchanged.
#include <string>

#include "outside/orvel/projectfile.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

orvel::Project Sample() {
  orvel::Project project;
  std::string error;
  fuzz::Require(orvel::ReadProjectFile(std::string(VELQ_DATA_DIR) + "/samples/sample.orvel", project, error),
                "the sample project reads");
  return project;
}

void WriteSeeds(const std::string& folder) {
  fuzz::WriteSeed(folder, "sample.orvel", orvel::ProjectToText(Sample()));
  fuzz::WriteSeed(folder, "empty.orvel", orvel::ProjectToText(orvel::Project{}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const orvel::Project sample = Sample();
  static const std::string sampleText = orvel::ProjectToText(sample);
  orvel::Project project = sample;
  std::string error;
  if (!orvel::ParseProject(std::string(reinterpret_cast<const char*>(data), size), project, error)) {
    fuzz::Require(!error.empty(), "a refused file gives its error");
    fuzz::Require(orvel::ProjectToText(project) == sampleText, "a refused file leaves the project unchanged");
    return 0;
  }
  const std::string written = orvel::ProjectToText(project);
  orvel::Project again;
  fuzz::Require(orvel::ParseProject(written, again, error), "a project written reads again");
  fuzz::Require(orvel::ProjectToText(again) == written, "a project read again writes the same text");
  return 0;
}
