// Fuzz target: an element archive of any class the program knows (data core
// and project classes). An object that loads must store and load again to
// the same bytes; a refused archive leaves nothing behind (LeakSanitizer).
#include <memory>

#include "app/model/dbfunc.h"
#include "app/model/resulttables.h"
#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "platform/bands/octave.h"
#include "datacore/rpmsel.h"
#include "datacore/seadata.h"
#include "datacore/stddata.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/app_model/project_fixtures.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

// The caller owns the returned table: WriteSeeds either keeps it in a unique_ptr or passes it to
// an element's constructor and does not free it afterwards.
CQxSubsystemTable* Table(std::initializer_list<const char*> names) {
  auto* table = new CQxSubsystemTable;
  for (const char* name : names) table->Add(name);
  return table;
}

// Gives the bands distinct, rising values through DataIndex, so three bands get 100, 200 and 300;
// with no bands the loop does nothing.
void SetCentres(CQxFuncElement& f) {
  for (unsigned b = 0; b < f.GetDataCount(); ++b) f.DataIndex(b) = 100.0 * (b + 1);
}

// Each seed goes through fuzz::StoreObject, the same call the target uses to store what it loaded,
// so the seeds have the form the round trip works on.
void WriteSeeds(const std::string& folder) {
  auto seed = [&](const std::string& name, const CObject* object) { fuzz::WriteSeed(folder, name, fuzz::StoreObject(object)); };

  CMElement root("root", nullptr, 1);
  root.AddChild(new CMElement("child", &root, 2));
  seed("element_tree", &root);

  CQxStringList strings;
  strings.Add("one");
  strings.Add("two");
  seed("string_list", &strings);
  // The last name is empty on purpose, so that a zero-length string is among the stored names.
  std::unique_ptr<CQxSubsystemTable> table(Table({"plate", "cavity", ""}));
  seed("subsystem_table", table.get());

  CQxDlfFunc dlf("dlf", "plate", 3, nullptr, 5);
  SetCentres(dlf);
  dlf.SetAllValues(0.01);
  dlf.GetQxStdDataList()->Add(new CQxStdIntData(7, 3));
  dlf.GetQxStdDataList()->Add(new CQxStdStringData(8, "text"));
  dlf.GetQxStdDataList()->Add(new CQxStdObjectPtrData(9, new CQxStdDoubleData(1, 2.5)));
  seed("dlf_with_typed_values", &dlf);
  // The pointer kind owns nothing it was given.
  CObject* given = nullptr;
  dlf.GetQxStdDataList()->GetData(9)->GetValue(given);
  // This has to come after the seed is stored, because the entry with key 9 still points at the
  // object and storing would read freed memory.
  delete given;

  CQxUnfixVecFunc vec("vec", Table({"a", "b", "c"}), 4, nullptr, 6);
  SetCentres(vec);
  vec.DataValue(1, 2) = 3.5;
  seed("unfix_vec", &vec);

  CQxUnfixMatFunc mat("mat", Table({"a", "b"}), Table({"a", "b"}), 2, nullptr, 7);
  SetCentres(mat);
  mat.DataValue(0, 1, 0) = 0.25;
  seed("unfix_mat", &mat);

  CQxClfFunc clf("clf", "a", "b", 3, nullptr, 8);
  SetCentres(clf);
  seed("clf", &clf);

  CQxData data("data", nullptr, 9, kDomainThirdOctave, 100, 1000);
  std::unique_ptr<CQxSubsystemTable> names(Table({"a", "b"}));
  data.SetSubsystemTable(names.get());
  auto* eta = new CQxMatFunc("eta", nullptr, nullptr, data.GetFreqCount(), &data, 2);
  data.AddChild(eta);
  // The table is set a second time because eta was built with null tables and was not yet a child
  // at the first call.
  data.SetSubsystemTable(names.get());
  seed("data_set", &data);

  CQxData user("user", nullptr, 10, kDomainUserDefined, 0, 0);
  seed("user_data_set", &user);

  CMultiDBFunc db("db", Table({"x", "y"}), 3, nullptr, 11);
  seed("multi_db", &db);

  CQxRpmSelFunc rpm;
  seed("rpm", &rpm);

  CVELQProject project;
  project_fixtures::FillGoldenProject(project);
  seed("project", &project);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

// The input bytes are not compared with the stored ones, since different bytes may load as equal
// objects. The first store is the reference: load, store, load again, store again, and the two
// stores must match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<CObject> object(fuzz::LoadObject(data, size, nullptr));
  // A refused archive is a normal result, so the input ends here without a failure.
  if (!object) return 0;
  const fuzz::Bytes stored = fuzz::StoreObject(object.get());
  std::unique_ptr<CObject> again(fuzz::LoadObject(stored.data(), stored.size(), nullptr));
  fuzz::Require(again != nullptr, "a stored object loads again");
  fuzz::Require(fuzz::StoreObject(again.get()) == stored, "an object loaded again stores the same bytes");
  return 0;
}
