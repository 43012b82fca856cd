// Loading never makes more than what the file backs: each crafted archive
// below is a few kilobytes and used to make a band function of gigabytes
// (its counts were checked only against a fixed cap). Each is refused with
// the archive's error; the same archive with a count the file backs loads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datacore/matfunc.h"
#include "datacore/seadata.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/datacore/band_test_util.h"

namespace {

using namespace band_test;

std::vector<double> Centres(unsigned n) { return std::vector<double>(n, 1000.0); }

// A vector function of `bands` bands and `count` subsystems without values.
ByteWriter Vector(const std::string& className, unsigned bands, DWORD count) {
  ByteWriter w;
  w.NewClass(className).TableData("V", 4).Bands(Centres(bands)).Byte(101).Long(count).Long(0xFFFFFFFF);
  return w;
}

// Its own table follows an owning function: `names` empty names.
ByteWriter WithOwnTable(ByteWriter w, DWORD names) {
  w.Byte(101).NewClass("CQxSubsystemTable", 1).Long(names);
  for (DWORD i = 0; i < names; ++i) w.String("");
  return w;
}

ByteWriter Matrix(unsigned bands, DWORD rows, DWORD cols) {
  ByteWriter w;
  w.NewClass("CQxMatFunc").TableData("M", 2).Bands(Centres(bands)).Byte(101).Long(rows).Long(cols);
  return w.Long(0xFFFFFFFF).Long(0xFFFFFFFF);
}

// A data set of one child (written whole) and a table of `names` empty names.
Bytes DataSet(const Bytes& child, DWORD names) {
  ByteWriter w;
  w.NewClass("CQxData").Byte(101).String("SEA").Long(1).Long(1).Long(0).Long(0);
  w.bytes.insert(w.bytes.end(), child.begin(), child.end());
  w.Byte(101).NewClass("CQxSubsystemTable", 1).Long(names);
  for (DWORD i = 0; i < names; ++i) w.String("");
  w.Long(1).Long(0).Long(0).Long(kDomainOctave).Double(125).Double(1000);
  return w.Byte(0).Long(0).bytes;
}

std::unique_ptr<CObject> Load(const Bytes& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  return std::unique_ptr<CObject>(ar.ReadObject(RUNTIME_CLASS(CMElement)));
}

TEST(LoaderLimitsTest, CountsTheFileDoesNotBackAreRefused) {
  struct Case {
    const char* what;
    Bytes refused;  // under 4 KB each
    Bytes backed;   // the same with a count the file backs
  };
  const std::vector<Case> cases = {
      {"own table: 2^20 subsystems of 256 bands (2 GiB), 3 names follow",
       WithOwnTable(Vector("CQxUnfixVecFunc", 256, 1u << 20), 3).bytes,
       WithOwnTable(Vector("CQxUnfixVecFunc", 256, 3), 3).bytes},
      {"borrowed table outside a data set: 2^20 subsystems of 256 bands (2 GiB)",
       Vector("CQxVecFunc", 256, 1u << 20).bytes, Vector("CQxVecFunc", 256, 1000).bytes},
      {"no bands: 2^31 subsystems that storing visited one by one", Vector("CQxVecFunc", 0, 1u << 31).bytes,
       Vector("CQxVecFunc", 0, 1000).bytes},
      {"matrix: 2^14 rows and columns of one band (2 GiB)", Matrix(1, 1u << 14, 1u << 14).bytes,
       Matrix(1, 100, 100).bytes},
      {"matrix of no bands: 2^27 cells that storing visited one by one", Matrix(0, 1u << 14, 1u << 13).bytes,
       Matrix(0, 100, 100).bytes},
      {"data set child: 2^20 subsystems, the data set's table names 2",
       DataSet(Vector("CQxVecFunc", 256, 1u << 20).bytes, 2), DataSet(Vector("CQxVecFunc", 256, 2).bytes, 2)},
      {"data set: a table of 3000 names resizes an empty 8-band matrix child to 576 MB",
       DataSet(Matrix(8, 0, 0).bytes, 3000), DataSet(Matrix(8, 0, 0).bytes, 300)},
  };
  for (const Case& c : cases) {
    EXPECT_LT(c.refused.size(), 4096u) << c.what;
    EXPECT_THROW(Load(c.refused), CArchiveException) << c.what;
    EXPECT_NO_THROW(Load(c.backed)) << c.what;
  }
  testing_support::TakeMessages();
}

TEST(LoaderLimitsTest, ADataSetSizesItsChildrenToItsTable) {
  const auto loaded = Load(DataSet(Matrix(8, 0, 0).bytes, 300));
  auto* data = dynamic_cast<CQxData*>(loaded.get());
  ASSERT_NE(data, nullptr);
  auto* matrix = dynamic_cast<CQxMatFunc*>(data->GetChild(0));
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->GetRowSubsystemCount(), 300u);
  EXPECT_EQ(matrix->GetColSubsystemCount(), 300u);
  // What loaded stores and loads again.
  EXPECT_NO_THROW(Load(StoreObject(data)));
}

TEST(LoaderLimitsTest, AnOwningFunctionWithoutItsTableHasNoSubsystems) {
  // The null table reference after a count of 3: nothing backs the count.
  ByteWriter w = Vector("CQxUnfixVecFunc", 2, 3);
  EXPECT_THROW(Load(w.Byte(101).Word(0).bytes), CArchiveException);
  ByteWriter none = Vector("CQxUnfixVecFunc", 2, 0);
  EXPECT_NO_THROW(Load(none.Byte(101).Word(0).bytes));
  testing_support::TakeMessages();
}

TEST(LoaderLimitsTest, ACopyTheProgramMakesIsNotLimited) {
  // A data set's vector function copied on its own: its table stays behind,
  // and the copy keeps its subsystems and values.
  CQxSubsystemTable table;
  for (int i = 0; i < 3000; ++i) table.Add(CString::Formatted("s%d", i));
  CQxVecFunc f("V", &table, 2, nullptr, 4);
  f.DataValue(1, 2999) = 5;
  const std::unique_ptr<CMElement> copy(f.Duplicate(nullptr));
  auto* vec = dynamic_cast<CQxVecFunc*>(copy.get());
  ASSERT_NE(vec, nullptr);
  EXPECT_EQ(vec->GetSubsystemCount(), 3000u);
  EXPECT_EQ(vec->DataValue(1, 2999), 5);
}

}  // namespace
