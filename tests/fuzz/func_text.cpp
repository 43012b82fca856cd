// Fuzz target: text import of the band functions (the first byte chooses the
// class, the rest is the text). A refused text changes nothing; an accepted
// one exports as text that imports into a new function exactly as it was.
#include <cstring>
#include <memory>

#include "app/model/dbfunc.h"
#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

constexpr int kKinds = 8;
constexpr unsigned kBands = 3;

CQxSubsystemTable* Table() {
  auto* table = new CQxSubsystemTable;
  for (const char* name : {"A", "B", "C"}) table->Add(name);
  return table;
}

// A function of the kind with values that import must replace.
std::unique_ptr<CQxFuncElement> Make(int kind) {
  std::unique_ptr<CQxFuncElement> f;
  switch (kind) {
    case 0: f = std::make_unique<CQxDlfFunc>("dlf", "A", kBands, nullptr, 3); break;
    case 1: f = std::make_unique<CQxPowerFunc>("power", "B", kBands, nullptr, 3); break;
    case 2: f = std::make_unique<CQxClfFunc>("clf", "A", "B", kBands, nullptr, 3); break;
    case 3: f = std::make_unique<CQxUnfixVecFunc>("vec", Table(), kBands, nullptr, 3); break;
    case 4: f = std::make_unique<CQxUnfixMatFunc>("mat", Table(), Table(), kBands, nullptr, 3); break;
    case 5: f = std::make_unique<CMultiDBFunc>("db", Table(), kBands, nullptr, 3); break;
    case 6: f = std::make_unique<CQxCavityFunc>("cavity", "C", Table(), kBands, nullptr, 3); break;
    default: f = std::make_unique<CQxFunc>("spectrum", kBands, nullptr, 3); break;
  }
  for (unsigned b = 0; b < kBands; ++b) f->DataIndex(b) = 125.0 * (b + 1);
  f->SetAllValues(1.5);
  return f;
}

bool Import(CQxFuncElement& f, const std::string& path) {
  CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
  return f.Import(file);
}

bool Export(const CQxFuncElement& f, const std::string& path) {
  CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
  return f.Export(file);
}

void WriteSeeds(const std::string& folder) {
  fuzz::ScratchFile scratch("seed.txt");
  for (int kind = 0; kind < kKinds; ++kind) {
    std::unique_ptr<CQxFuncElement> f = Make(kind);
    f->SetAllValues(0.25);
    if (kind == 3 || kind == 5) static_cast<CQxVecFunc*>(f.get())->DataValue(1, 0) = 0;  // a column of zeros too
    Export(*f, scratch.Path());
    fuzz::WriteSeed(folder, "kind" + std::to_string(kind), std::string(1, static_cast<char>(kind)) + scratch.Read());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const fuzz::ScratchFile input("func_in.txt"), output("func_out.txt");
  const int kind = data[0] % kKinds;
  input.Write(data + 1, size - 1);
  std::unique_ptr<CQxFuncElement> f = Make(kind);
  const fuzz::Bytes before = fuzz::StoreObject(f.get());
  if (!Import(*f, input.Path())) {
    fuzz::Require(fuzz::StoreObject(f.get()) == before, "a refused import changes nothing");
    return 0;
  }
  const fuzz::Bytes imported = fuzz::StoreObject(f.get());
  if (!Export(*f, output.Path())) {
    // Only a NUL read into a name makes a text the form cannot write back.
    fuzz::Require(std::memchr(data + 1, 0, size - 1) != nullptr, "what was imported exports");
    return 0;
  }
  std::unique_ptr<CQxFuncElement> again = Make(kind);
  fuzz::Require(Import(*again, output.Path()), "an exported text imports");
  fuzz::Require(fuzz::StoreObject(again.get()) == imported, "export then import gives the same function");
  return 0;
}
