// Fuzz target: the project file, read into a document that holds a project.
// A file that loads must store and load again to the same bytes; a file that
// is refused must leave the open project exactly as it was.
#include <memory>

#include "app/model/velqdoc.h"
#include "tests/app_model/project_fixtures.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

fuzz::Bytes StoreDocument(CVELQDoc& document) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  document.Serialize(ar);
  ar.Close();
  return fuzz::Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// FALSE when the document refuses the bytes.
bool LoadDocument(CVELQDoc& document, const uint8_t* data, size_t size) {
  CMemFile file(data, size);
  try {
    CArchive ar(&file, CArchive::load);
    document.Serialize(ar);
    ar.Close();
    return true;
  } catch (CException&) {
    return false;
  }
}

void WriteSeeds(const std::string& folder) {
  CVELQDoc document;
  document.OnNewDocument();
  fuzz::WriteSeed(folder, "empty_project", StoreDocument(document));
  project_fixtures::FillGoldenProject(*document.GetProject());
  fuzz::WriteSeed(folder, "two_cases", StoreDocument(document));
  fuzz::WriteSeed(folder, "golden_bytes", project_fixtures::GoldenBytes());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CVELQDoc document;
  document.OnNewDocument();
  project_fixtures::FillGoldenProject(*document.GetProject());
  const fuzz::Bytes before = StoreDocument(document);
  if (!LoadDocument(document, data, size)) {
    fuzz::Require(StoreDocument(document) == before, "a refused file leaves the open project unchanged");
    return 0;
  }
  const fuzz::Bytes stored = StoreDocument(document);
  CVELQDoc again;
  fuzz::Require(LoadDocument(again, stored.data(), stored.size()), "a stored project loads again");
  fuzz::Require(StoreDocument(again) == stored, "a project loaded again stores the same bytes");
  return 0;
}
