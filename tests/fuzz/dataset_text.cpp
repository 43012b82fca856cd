// Fuzz target: text import of the SEA data set. A refused text changes
// nothing; an accepted one exports as text that imports into a new data set
// and exports again to the same text.
#include <cstring>
#include <memory>

#include "datacore/matfunc.h"
#include "platform/bands/octave.h"
#include "datacore/seadata.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

// A data set of two subsystems with an eta matrix and a modal density.
std::unique_ptr<CQxData> Make(int domain) {
  auto data = std::make_unique<CQxData>("data", nullptr, 1, domain, 100, 1000);
  CQxSubsystemTable names;
  names.Add("plate");
  names.Add("cavity");
  data->AddChild(new CQxMatFunc("eta", nullptr, nullptr, data->GetFreqCount(), data.get(), 2));
  data->AddChild(new CQxVecFunc("modal density", nullptr, data->GetFreqCount(), data.get(), 4));
  data->SetSubsystemTable(&names);
  return data;
}

bool Import(CQxData& data, const std::string& path) {
  CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
  return data.Import(file);
}

bool Export(const CQxData& data, const std::string& path) {
  CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
  return data.Export(file);
}

void WriteSeeds(const std::string& folder) {
  fuzz::ScratchFile scratch("seed.txt");
  for (int domain : {kDomainThirdOctave, kDomainOctave, kDomainSixthOctave}) {
    Export(*Make(domain), scratch.Path());
    fuzz::WriteSeed(folder, "domain" + std::to_string(domain), scratch.Read());
  }
  fuzz::WriteSeed(folder, "user_bands",
                  std::string("[user]\nUSER_DEFINED_FREQUENCY_DOMAIN\n100\n200\n100\t90\t110\n100\t95\t105\n200\t180\t220\n"
                              "plate\ncavity\n\n"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile input("data_in.txt"), output("data_out.txt"), output2("data_out2.txt");
  input.Write(data, size);
  std::unique_ptr<CQxData> set = Make(kDomainThirdOctave);
  const fuzz::Bytes before = fuzz::StoreObject(set.get());
  if (!Import(*set, input.Path())) {
    fuzz::Require(fuzz::StoreObject(set.get()) == before, "a refused import changes nothing");
    return 0;
  }
  if (!Export(*set, output.Path())) {
    // Only a name the text form cannot write back: a NUL, a tab, a CR that
    // would end its line.
    bool unwritable = set->GetName().Find('\0') >= 0;
    for (unsigned i = 0; i < set->GetSubsystemCount(); ++i) {
      const std::string name = set->GetSubsystem(i).str();
      unwritable = unwritable || name.find_first_of(std::string("\t\0", 2)) != std::string::npos ||
                   (!name.empty() && name.back() == '\r');
    }
    fuzz::Require(unwritable, "what was imported exports");
    return 0;
  }
  std::unique_ptr<CQxData> again = Make(kDomainOctave);
  fuzz::Require(Import(*again, output.Path()), "an exported text imports");
  fuzz::Require(Export(*again, output2.Path()), "a data set imported from an export exports");
  fuzz::Require(output.Read() == output2.Read(), "export then import gives the same data set");
  return 0;
}
