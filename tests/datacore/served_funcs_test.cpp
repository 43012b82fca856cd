// The served table-data element and band functions, driven through the
// client wrappers: every member, the errors with their positions, the
// subsystem tables clients hand over, and the copy of a function from a
// served one (in this instance and in an instance of its own).
#include <memory>
#include <string>
#include <vector>

#include "datacore/clffunc.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/automation/instance.h"
#include "tests/datacore/served_test_util.h"

namespace {

using namespace served_test;

// Returns a table the caller owns. The tests below put it in a unique_ptr, except where it goes
// straight into a CQxUnfixVecFunc constructor.
CQxSubsystemTable* NewTable(std::initializer_list<const char*> names) {
  auto* table = new CQxSubsystemTable;
  for (const char* name : names) table->Add(name);
  return table;
}

// Gives the bands centres that double from 125: index 0 is 125, index 1 is 250, index 2 is 125 * 4
// = 500. Later checks for 250.0 and 500.0 rest on this.
void SetCentres(CQxFuncElement& function) {
  for (unsigned i = 0; i < function.GetDataCount(); ++i) function.DataIndex(i) = 125.0 * (1u << i);
}

// A null table gives an empty vector, so a missing table shows up as a failed comparison and not
// as a crash.
std::vector<std::string> Names(const CQxSubsystemTable* table) {
  std::vector<std::string> names;
  for (int i = 0; table && i < table->GetCount(); ++i) names.push_back((*table)[i].str());
  return names;
}

class ServedFuncTest : public ServedTest {};

// The wrapped function lives on the stack and is changed both directly and through the wrapper, so
// each side can be checked against the other. The wrapper is declared last and is therefore
// destroyed before the function it refers to.
TEST_F(ServedFuncTest, TableDataMembersAndErrors) {
  CQxVecFunc function("Levels", nullptr, 3, nullptr, 5);
  std::unique_ptr<CQxSubsystemTable> table(NewTable({"Plate", "Cavity"}));
  function.SetSubsystemTable(table.get());
  SetCentres(function);
  function.DataValue(1, 1) = 2.5;
  auto wrapper = Wrap<CQxCOM_VecFunc>(&function);

  EXPECT_EQ(wrapper.GetTableDataType(), CQxTableData::kTypeVector);
  wrapper.SetTableDataType(CQxTableData::kTypeSpectrum);
  EXPECT_EQ(function.GetTableDataType(), CQxTableData::kTypeSpectrum);
  EXPECT_EQ(wrapper.GetTableIndexCount(), 1);
  // Row 0 holds the subsystem names and column 0 comes before the first subsystem, so 3 bands give
  // 4 rows and 2 subsystems give 3 columns. DataValue(1, 1) is thus found at cell (2, 2).
  EXPECT_EQ(wrapper.GetTableRowCount(0), 4);
  EXPECT_EQ(wrapper.GetTableColCount(0), 3);
  EXPECT_EQ(GetProperty(wrapper, "TableRowCount", {}).lVal, 4);  // page 0 by default
  EXPECT_EQ(wrapper.GetTableCellText(0, 2, 0, 0), CString("Cavity"));
  // The last argument is the precision: 2.5 with 3 decimals reads 2.500e+00.
  EXPECT_EQ(wrapper.GetTableCellText(2, 2, 0, 3), CString("2.500e+00"));
  // Page and precision are left out here, and the text must match the one for page 0 and precision
  // 0.
  VARIANT text = GetProperty(wrapper, "TableCellText", {Int(2), Int(2)});
  EXPECT_STREQ(text.bstrVal, function.GetTableCellData(2, 2, 0, 0).GetString());
  // The call returned a string that the caller owns; clearing the variant frees it.
  VariantClear(&text);
  EXPECT_EQ(wrapper.GetTableCellText(99, 99, 0, 0), CString());  // upper bounds are the table's business
  EXPECT_EQ(wrapper.GetTableCellColor(1, 1, 0), 0u);
  EXPECT_EQ(wrapper.GetTableIndexText(0), function.GetTableIndexText(0));

  // The two numbers are the error code and the one-based position of the argument at fault. A
  // negative index gives code 3, while an argument of the wrong type, such as the double in the
  // next check, gives code 5.
  EXPECT_RAISES(wrapper.GetTableRowCount(-1), 3, 1);
  EXPECT_RAISES(GetProperty(wrapper, "TableColCount", {Real(0)}), 5, 1);
  EXPECT_RAISES(wrapper.GetTableIndexText(-1), 3, 1);
  EXPECT_RAISES(wrapper.GetTableCellText(-1, 0, 0, 0), 3, 1);
  EXPECT_RAISES(wrapper.GetTableCellText(0, -1, 0, 0), 3, 2);
  // Row and column are valid here, so the error has to name the third argument, the page.
  EXPECT_RAISES(GetProperty(wrapper, "TableCellText", {Int(0), Int(0), Real(0)}), 5, 3);
  EXPECT_RAISES(wrapper.GetTableCellText(0, 0, -1, 0), 3, 3);
  EXPECT_RAISES(GetProperty(wrapper, "TableCellText", {Int(0), Int(0), Int(0), Bool(true)}), 5, 4);
  EXPECT_RAISES(wrapper.GetTableCellText(0, 0, 0, -1), 3, 4);
  EXPECT_RAISES(wrapper.GetTableCellText(-1, -1, -1, -1), 3, 1);  // row, column, page, precision in turn
  EXPECT_RAISES(wrapper.GetTableCellColor(0, -1, 0), 3, 2);
  EXPECT_RAISES(GetProperty(wrapper, "TableCellColor", {Int(0), Int(0), Text("0")}), 5, 3);
  EXPECT_RAISES(wrapper.GetTableCellColor(0, 0, -2), 3, 3);
}

TEST_F(ServedFuncTest, SpectrumMembers) {
  // Three bands with centres 125, 250 and 500; the valid indexes are 0 to 2.
  CQxDlfFunc dlf("Dlf", "Plate", 3, nullptr, 1);
  SetCentres(dlf);
  CQxDlfFunc* function = &dlf;
  auto spectrum = Wrap<CQxCOM_DlfFunc>(function);
  EXPECT_EQ(spectrum.GetDataCount(), 3);
  EXPECT_EQ(spectrum.GetDataIndex(2), 500.0);
  spectrum.SetDataIndex(2, 630.0);
  EXPECT_EQ(spectrum.FindDataIndex(630.0), 2);
  // The search allows a small tolerance: a difference of 1e-9 still finds band 2, while 631.0, a
  // full unit away, finds nothing and gives -1 without raising.
  EXPECT_EQ(spectrum.FindDataIndex(630.0 + 1e-9), 2);
  EXPECT_EQ(spectrum.FindDataIndex(631.0), -1);
  spectrum.SetValue(1, 0.25);
  EXPECT_EQ(spectrum.GetValue(1), 0.25);
  spectrum.SetAllValues(0.5);
  EXPECT_EQ(function->DataValue(2), 0.5);
  // The values were all set to 0.5 just before, so reading 0.0 afterwards shows that the omitted
  // argument really was written as zero.
  CallMethod(spectrum, "SetAllValues", {});  // 0 by default
  EXPECT_EQ(function->DataValue(0), 0.0);
  // Filled with ones first so that the effect of Empty is visible. Band 1 can still be read
  // afterwards: the values are cleared but the bands remain.
  spectrum.SetAllValues(1.0);
  spectrum.Empty();
  EXPECT_EQ(function->DataValue(1), 0.0);
  EXPECT_EQ(spectrum.GetSubsystem(), CString("Plate"));
  spectrum.SetSubsystem("Roof");
  EXPECT_EQ(function->GetSubsystem(), CString("Roof"));

  EXPECT_RAISES(spectrum.GetValue(3), 3, 1);  // the band count
  EXPECT_RAISES(spectrum.SetValue(-1, 1.0), 3, 1);
  EXPECT_RAISES(spectrum.GetDataIndex(3), 3, 1);
  EXPECT_RAISES(spectrum.SetDataIndex(-1, 1.0), 3, 1);
  EXPECT_RAISES(CallMethod(spectrum, "SetAllValues", {Int(5)}), 5, 1);  // integers are no doubles
  // Still the zero left by Empty, so the refused call with 5 wrote nothing.
  EXPECT_EQ(function->DataValue(1), 0.0);

  auto power = Create<CQxCOM_PowerFunc>("QxCore.PowerFunc");
  power.SetSubsystem("Engine");
  EXPECT_EQ(power.GetSubsystem(), CString("Engine"));
  // Read from the object behind the wrapper as well, which shows that the name reached the
  // function itself.
  EXPECT_EQ(Served<CQxPowerFunc>(power)->GetSubsystem(), CString("Engine"));
}

TEST_F(ServedFuncTest, VectorAndCavityMembers) {
  auto vector = Create<CQxCOM_CavityFunc>("QxCore.CavityFunc");
  auto table = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  for (const char* name : {"Plate", "Cavity", "Roof"}) table.Add(name);
  SetProperty(vector, "SubsystemTable", {Object(table)});
  EXPECT_EQ(vector.GetSubsystemCount(), 3);
  EXPECT_EQ(vector.GetSubsystem(1), CString("Cavity"));
  EXPECT_EQ(vector.GetSubsystemIndex("Roof"), 2);
  // An unknown name is an ordinary answer of -1, unlike an index out of range, which raises.
  EXPECT_EQ(vector.GetSubsystemIndex("Door"), -1);
  auto* function = Served<CQxCavityFunc>(vector);
  // The function uses the very table the client passed and makes no copy, which is why the
  // renaming of item 0 below shows through the function.
  EXPECT_EQ(function->GetSubsystemTable(), Served<CQxSubsystemTable>(table));  // the object itself
  table.SetItem(0, "Floor");  // later changes show in the function
  EXPECT_EQ(vector.GetSubsystem(0), CString("Floor"));
  vector.SetCavity("Cabin");
  EXPECT_EQ(vector.GetCavity(), CString("Cabin"));

  EXPECT_RAISES(SetProperty(vector, "SubsystemTable", {NoObject()}), 4, 1);
  EXPECT_RAISES(SetProperty(vector, "SubsystemTable", {Object(vector)}), 5, 1);
  EXPECT_RAISES(vector.GetSubsystem(3), 3, 1);
  EXPECT_RAISES(vector.GetSubsystem(-1), 3, 1);
  // The function has subsystems but was created without bands, so even band 0 is out of range and
  // the first argument is the one reported.
  EXPECT_RAISES(vector.GetValue(0, 0), 3, 1);  // no bands

  auto pair = Create<CQxCOM_Cavity2Func>("QxCore.Cavity2Func");
  pair.SetCavity(0, "Front");
  pair.SetCavity(1, "Rear");
  EXPECT_EQ(pair.GetCavity(0), CString("Front"));
  EXPECT_EQ(Served<CQxCavity2Func>(pair)->Cavity(1), CString("Rear"));
  // There are two cavity names, at index 0 and 1, so 2 is the first index refused.
  EXPECT_RAISES(pair.GetCavity(2), 3, 1);
  EXPECT_RAISES(pair.SetCavity(-1, "x"), 3, 1);
}

TEST_F(ServedFuncTest, VectorValuesAndErrors) {
  std::unique_ptr<CQxSubsystemTable> table(NewTable({"A", "B"}));
  CQxVecFunc function("Levels", table.get(), 3, nullptr, 1);
  auto vector = Wrap<CQxCOM_VecFunc>(&function);
  // With 3 bands and 2 subsystems, (2, 1) is the last valid pair; the checks below step just past
  // each limit.
  vector.SetValue(2, 1, 7.5);
  EXPECT_EQ(function.DataValue(2, 1), 7.5);
  EXPECT_EQ(vector.GetValue(2, 1), 7.5);
  EXPECT_RAISES(vector.GetValue(3, 0), 3, 1);
  EXPECT_RAISES(vector.GetValue(0, 2), 3, 2);
  EXPECT_RAISES(vector.SetValue(0, -1, 1.0), 3, 2);
  // Both indexes are wrong, and the band is reported because it is the first argument.
  EXPECT_RAISES(vector.SetValue(-1, -1, 1.0), 3, 1);
}

TEST_F(ServedFuncTest, MatrixMembersAndErrors) {
  auto matrix = Create<CQxCOM_MatFunc>("QxCore.MatFunc");
  auto rows = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  auto cols = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  for (const char* name : {"A", "B"}) rows.Add(name);
  for (const char* name : {"X", "Y", "Z"}) cols.Add(name);
  SetProperty(matrix, "RowSubsystemTable", {Object(rows)});
  SetProperty(matrix, "ColSubsystemTable", {Object(cols)});
  auto* function = Served<CQxMatFunc>(matrix);
  EXPECT_EQ(matrix.GetRowSubsystemCount(), 2);
  EXPECT_EQ(matrix.GetColSubsystemCount(), 3);
  EXPECT_EQ(matrix.GetRowSubsystem(1), CString("B"));
  EXPECT_EQ(matrix.GetColSubsystem(2), CString("Z"));
  EXPECT_EQ(matrix.GetRowSubsystemIndex("B"), 1);
  // B is a row name only, so the search among the columns must not find it; rows and columns keep
  // separate tables.
  EXPECT_EQ(matrix.GetColSubsystemIndex("B"), -1);
  EXPECT_EQ(matrix.GetColSubsystemIndex("Y"), 1);
  EXPECT_RAISES(matrix.GetValue(0, 0, 0), 3, 1);  // no bands yet

  // Two bands through a copy of a served matrix, then values by index.
  CQxMatFunc source("Eta", Served<CQxSubsystemTable>(cols), Served<CQxSubsystemTable>(rows), 2, nullptr, 1);
  SetCentres(source);
  // GetIDispatch(TRUE) adds a reference, and the copy releases it. The source uses the same row
  // and column tables as the target, so what the copy brings is the two bands, and the limits
  // become 2 bands, 2 rows and 3 columns.
  ASSERT_TRUE(function->CopyDataFromIDispatch(source.GetIDispatch(TRUE)));
  matrix.SetValue(1, 1, 2, 4.5);
  EXPECT_EQ(function->DataValue(1, 1, 2), 4.5);
  EXPECT_EQ(matrix.GetValue(1, 1, 2), 4.5);
  EXPECT_EQ(matrix.GetTableIndexCount(), 2);  // a page per band
  EXPECT_RAISES(matrix.GetValue(2, 0, 0), 3, 1);
  // Each check puts one index at its count: band 2 of 2, row 2 of 2, column 3 of 3. The reported
  // position follows the argument order band, row, column.
  EXPECT_RAISES(matrix.GetValue(0, 2, 0), 3, 2);
  EXPECT_RAISES(matrix.GetValue(0, 0, 3), 3, 3);
  EXPECT_RAISES(matrix.SetValue(2, 2, 3, 1.0), 3, 1);  // the first index out of its range
  EXPECT_RAISES(matrix.SetValue(0, 2, 3, 1.0), 3, 2);
  EXPECT_RAISES(matrix.GetRowSubsystem(2), 3, 1);
  EXPECT_RAISES(matrix.GetColSubsystem(-1), 3, 1);
  EXPECT_RAISES(SetProperty(matrix, "RowSubsystemTable", {NoObject()}), 4, 1);
  EXPECT_RAISES(SetProperty(matrix, "ColSubsystemTable", {Object(matrix)}), 5, 1);
}

TEST_F(ServedFuncTest, ClfMembersAndErrors) {
  // A function between two subsystems, with two values per band; the second index picks the value.
  CQxClfFunc served("Clf", "Plate", "Cavity", 2, nullptr, 1);
  CQxClfFunc* function = &served;
  auto clf = Wrap<CQxCOM_ClfFunc>(function);
  // Only the second name is changed, so the first must still be Plate, and the search by name must
  // find the new one.
  clf.SetSubsystem(1, "Cabin");
  EXPECT_EQ(clf.GetSubsystem(0), CString("Plate"));
  EXPECT_EQ(clf.GetSubsystem(1), CString("Cabin"));
  EXPECT_EQ(clf.GetSubsystemIndex("Cabin"), 1);
  EXPECT_EQ(clf.GetSubsystemIndex("Door"), -1);
  clf.SetValue(1, 1, 0.03);
  // The data pointer for a band leads to that band's two values, so element 1 is the value just
  // set through the wrapper. A band equal to the band count gives a null pointer.
  EXPECT_EQ(function->GetDataPointer(1)[1], 0.03);
  EXPECT_EQ(function->GetDataPointer(2), nullptr);
  EXPECT_EQ(clf.GetValue(1, 1), 0.03);
  EXPECT_RAISES(clf.GetValue(2, 0), 3, 1);
  EXPECT_RAISES(clf.GetValue(0, 2), 3, 2);
  EXPECT_RAISES(clf.SetValue(0, -1, 1.0), 3, 2);
  EXPECT_RAISES(clf.GetSubsystem(2), 3, 1);
  EXPECT_RAISES(clf.SetSubsystem(-1, "x"), 3, 1);
}

// A table a client hands to a function is used while the function lives,
// whoever else holds or drops it, and deleted once.
TEST_F(ServedFuncTest, HandedOverTablesLiveWithTheirUsers) {
  auto table = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  table.Add("Plate");
  table.Add("Cavity");
  auto borrower = Create<CQxCOM_VecFunc>("QxCore.VecFunc");
  auto owner = Create<CQxCOM_CavityFunc>("QxCore.CavityFunc");
  auto second = Create<CQxCOM_CavityFunc>("QxCore.CavityFunc");
  for (CQxCOMObject* function : std::initializer_list<CQxCOMObject*>{&borrower, &owner, &second})
    SetProperty(*function, "SubsystemTable", {Object(table)});
  // A second hold on the same table would make the count below 5 instead of 4, and the table would
  // then outlive its users.
  SetProperty(owner, "SubsystemTable", {Object(table)});  // again: held once
  // A plain pointer that holds no reference. It may be used for as long as the borrower still has
  // the table, which is up to the release of the borrower below.
  CQxSubsystemTable* served = Served<CQxSubsystemTable>(table);
  EXPECT_EQ(RefCount(served), 4u);  // the client and three functions
  table = CQxCOM_SubsystemTable();  // the client lets go
  EXPECT_EQ(borrower.GetSubsystem(1), CString("Cavity"));
  // The count falls from 4 to 3 when the client lets go, and to 2 here, which leaves the borrower
  // and the owner.
  second = CQxCOM_CavityFunc();  // an owner goes: the table stays for the others
  EXPECT_EQ(owner.GetSubsystem(0), CString("Plate"));

  // Replacing the table releases the function's hold on it.
  auto other = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  other.Add("Roof");
  SetProperty(owner, "SubsystemTable", {Object(other)});
  EXPECT_EQ(owner.GetSubsystemCount(), 1);
  // The owner has moved on to the other table, so the borrower has the one reference left.
  EXPECT_EQ(RefCount(served), 1u);
  borrower = CQxCOM_VecFunc();  // the last user: the table goes (a leak would show under the sanitizers)

  // A matrix holds a table once per place; an owning matrix too.
  auto rows = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  rows.Add("A");
  auto matrix = Create<CQxCOM_MatFunc>("QxCore.MatFunc");
  SetProperty(matrix, "RowSubsystemTable", {Object(rows)});
  SetProperty(matrix, "ColSubsystemTable", {Object(rows)});
  // One reference from the client, one for the rows and one for the columns of the same matrix.
  EXPECT_EQ(RefCount(Served<CQxSubsystemTable>(rows)), 3u);
  CQxUnfixMatFunc owning("Eta", nullptr, nullptr, 0, nullptr, 1);
  owning.ShareRowSubsystemTable(Served<CQxSubsystemTable>(rows));
  // The same table is now used in both places of the owning matrix. Each place counts, which takes
  // the total from 3 to 5.
  owning.SetColSubsystemTable(owning.GetRowSubsystemTable());
  EXPECT_EQ(RefCount(Served<CQxSubsystemTable>(rows)), 5u);
  rows = CQxCOM_SubsystemTable();
  matrix = CQxCOM_MatFunc();
  EXPECT_EQ(owning.GetRowSubsystem(0), CString("A"));
  // Of the 5 references, the client gave up one and the first matrix two; the two left belong to
  // the rows and columns of the owning matrix. Its destructor has to give back both.
  EXPECT_EQ(RefCount(owning.GetRowSubsystemTable()), 2u);
}

// ---- copies from a served function --------------------------------------------------------

// A served function of adjustable counts that can fail part-way.
class CFakeFunction : public CCmdTarget {
  DECLARE_DISPATCH_MAP()
 public:
  // Without this the object would have no dispatch interface to hand to the copy.
  CFakeFunction() { EnableAutomation(); }
  LONG m_bands = 3;
  LONG m_subsystems = 2;
  // The band at which GetValue raises; -1 matches no band, so by default nothing fails.
  LONG m_failAtBand = -1;

 protected:
  LONG GetBands() { return m_bands; }
  LONG GetSubsystems() { return m_subsystems; }
  double GetCentre(LONG band) { return 100.0 * (band + 1); }
  // The value encodes its own position, so a misplaced one is noticed: band 2, subsystem 1 gives 2
  // + 0.1 = 2.1.
  double GetValue(LONG band, LONG subsystem) {
    // The exception travels through the dispatch call and reaches the copying function as a failed
    // property read.
    if (band == m_failAtBand) AfxThrowOleDispatchException(3, "Index out of range", 0);
    return band + subsystem / 10.0;
  }
  // The string is allocated for the caller, which has to free it.
  BSTR GetName(LONG i) { return SysAllocString(CString::Formatted("S%d", i)); }
};

// These members are enough for a vector function to copy from, as the successful copy in the
// failure test shows. They have no setters, and the last three take indexes as parameters.
BEGIN_DISPATCH_MAP(CFakeFunction, CCmdTarget)
  DISP_PROPERTY_EX(CFakeFunction, "DataCount", GetBands, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX(CFakeFunction, "SubsystemCount", GetSubsystems, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CFakeFunction, "DataIndex", GetCentre, SetNotSupported, VT_R8, VTS_I4)
  DISP_PROPERTY_PARAM(CFakeFunction, "Value", GetValue, SetNotSupported, VT_R8, VTS_I4 VTS_I4)
  DISP_PROPERTY_PARAM(CFakeFunction, "Subsystem", GetName, SetNotSupported, VT_BSTR, VTS_I4)
END_DISPATCH_MAP()

TEST_F(ServedFuncTest, CopyFromServedFunctionsOfEachKind) {
  CQxFunc spectrum("Spl", 3, nullptr, 1);
  SetCentres(spectrum);
  for (unsigned i = 0; i < 3; ++i) spectrum.DataValue(i) = 60.0 + i;
  IDispatch* object = spectrum.GetIDispatch(TRUE);
  // A second reference keeps the interface valid for this test after the copy has released the
  // first, so that the counts before and after can be compared.
  object->AddRef();
  const DWORD before = RefCount(&spectrum);
  // The source is a plain CQxFunc and the target a derived class that starts without bands; the
  // copy must size it to 3.
  CQxDlfFunc copy;  // derived classes copy through their base
  ASSERT_TRUE(copy.CopyDataFromIDispatch(object));
  EXPECT_EQ(RefCount(&spectrum), before - 1);  // the copy released the reference it was given
  object->Release();
  ASSERT_EQ(copy.GetDataCount(), 3u);
  EXPECT_EQ(copy.DataIndex(2), 500.0);
  EXPECT_EQ(copy.DataValue(1), 61.0);

  std::unique_ptr<CQxSubsystemTable> names(NewTable({"Plate", "Cavity"}));
  CQxVecFunc vector("Levels", names.get(), 3, nullptr, 1);
  SetCentres(vector);
  vector.DataValue(2, 1) = 9.0;
  // Has neither bands nor a table yet, so the copy has to create both.
  CQxVecFunc empty;
  ASSERT_TRUE(empty.CopyDataFromIDispatch(vector.GetIDispatch(TRUE)));
  EXPECT_EQ(empty.GetDataCount(), 3u);
  EXPECT_EQ(empty.GetSubsystemCount(), 2u);
  EXPECT_EQ(Names(empty.GetSubsystemTable()), (std::vector<std::string>{"Plate", "Cavity"}));  // a table made for it
  EXPECT_EQ(empty.DataValue(2, 1), 9.0);
  EXPECT_EQ(empty.DataIndex(1), 250.0);

  // Into a function that shares its table: the names change for every user.
  std::unique_ptr<CQxSubsystemTable> shared(NewTable({"Old"}));
  CQxVecFunc sharing("Sharing", shared.get(), 3, nullptr, 3);
  ASSERT_TRUE(sharing.CopyDataFromIDispatch(vector.GetIDispatch(TRUE)));
  EXPECT_EQ(Names(shared.get()), (std::vector<std::string>{"Plate", "Cavity"}));
  // The function still points to the same table object: its contents were replaced, not the table.
  EXPECT_EQ(sharing.GetSubsystemTable(), shared.get());
  CQxCavityFunc cavity("Cavity", "Cabin", nullptr, 0, nullptr, 2);
  ASSERT_TRUE(cavity.CopyDataFromIDispatch(vector.GetIDispatch(TRUE)));
  EXPECT_EQ(cavity.Cavity(), CString("Cabin"));  // extra names are not copied
  EXPECT_EQ(Names(cavity.GetSubsystemTable()), (std::vector<std::string>{"Plate", "Cavity"}));

  std::unique_ptr<CQxSubsystemTable> rows(NewTable({"A", "B"}));
  std::unique_ptr<CQxSubsystemTable> cols(NewTable({"X"}));
  // The constructor takes the column table before the row table, whereas values are addressed by
  // band, row, column.
  CQxMatFunc matrix("Eta", cols.get(), rows.get(), 2, nullptr, 1);
  SetCentres(matrix);
  // Band 1, row B, column X. With two rows and one column, a mix-up of rows and columns in the
  // copy would show in the sizes as well as in the value.
  matrix.DataValue(1, 1, 0) = 3.0;
  CQxMatFunc bare;
  ASSERT_TRUE(bare.CopyDataFromIDispatch(matrix.GetIDispatch(TRUE)));
  EXPECT_EQ(Names(bare.GetRowSubsystemTable()), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Names(bare.GetColSubsystemTable()), (std::vector<std::string>{"X"}));
  EXPECT_EQ(bare.DataValue(1, 1, 0), 3.0);
  EXPECT_EQ(bare.DataIndex(1), 250.0);

  CQxClfFunc clf("Clf", "Plate", "Cavity", 2, nullptr, 1);
  SetCentres(clf);
  clf.DataValue(1, 0) = 0.1;
  clf.DataValue(1, 1) = 0.2;
  // Starts with 0 bands, so the copy has to make room for 2 while it leaves the names P and Q
  // alone.
  CQxClfFunc into("Into", "P", "Q", 0, nullptr, 2);
  ASSERT_TRUE(into.CopyDataFromIDispatch(clf.GetIDispatch(TRUE)));
  EXPECT_EQ(into.DataValue(1, 0), 0.1);
  EXPECT_EQ(into.DataValue(1, 1), 0.2);
  EXPECT_EQ(into.GetSubsystem(0), CString("P"));  // names are not copied

  // Equal counts keep the arrays.
  const double* page = bare.GetDataPointer(0);
  ASSERT_TRUE(bare.CopyDataFromIDispatch(matrix.GetIDispatch(TRUE)));
  // A pointer taken before the second copy is still the one in use, so a copy with equal counts
  // does not invalidate it.
  EXPECT_EQ(bare.GetDataPointer(0), page);
}

// A failed copy changes nothing and still releases the object once.
TEST_F(ServedFuncTest, FailedCopiesLeaveTheTargetUnchanged) {
  std::unique_ptr<CQxSubsystemTable> names(NewTable({"Kept"}));
  CQxVecFunc target("Target", names.get(), 2, nullptr, 1);
  SetCentres(target);
  target.DataValue(1, 0) = 42.0;
  // Looks at everything a partial copy could have touched: counts, a value, a centre and the names
  // in the shared table. It reads the target afresh at each call.
  auto unchanged = [&] {
    return target.GetDataCount() == 2 && target.GetSubsystemCount() == 1 && target.DataValue(1, 0) == 42.0 &&
           target.DataIndex(1) == 250.0 && Names(names.get()) == std::vector<std::string>{"Kept"};
  };

  CFakeFunction fake;
  // Hands over one new reference per attempt and checks that exactly one is released, whether the
  // copy succeeds or fails. The result is passed on so that callers can test it.
  auto copyFromFake = [&] {
    IDispatch* object = fake.GetIDispatch(TRUE);
    const DWORD before = RefCount(&fake);
    const BOOL copied = target.CopyDataFromIDispatch(object);
    EXPECT_EQ(RefCount(&fake), before - 1);
    return copied;
  };
  // A negative count has to be refused before it is used as a size.
  fake.m_bands = -1;
  EXPECT_FALSE(copyFromFake());
  // 2^29 bands with 2 subsystems would be 2^30 values, or 8 GB of doubles.
  fake.m_bands = 1 << 29;
  EXPECT_FALSE(copyFromFake());
  // Neither count is extreme by itself; the product is what must be refused.
  fake.m_bands = 1 << 20;
  fake.m_subsystems = 1 << 10;  // 2^30 values
  EXPECT_FALSE(copyFromFake());
  fake.m_bands = 3;
  fake.m_subsystems = 2;
  // Bands 0 and 1 can be read and band 2 raises, so a copy that wrote into the target as it read
  // would leave it half changed.
  fake.m_failAtBand = 2;  // an error part-way
  EXPECT_FALSE(copyFromFake());
  // One check covers the four failed attempts above, since none of them may have left a trace.
  EXPECT_TRUE(unchanged());
  fake.m_failAtBand = -1;
  // The same source succeeds once the failure is switched off, so the last refusal came from the
  // error and not from the source as such.
  EXPECT_TRUE(copyFromFake());
  EXPECT_EQ(Names(names.get()), (std::vector<std::string>{"S0", "S1"}));
  EXPECT_EQ(target.DataValue(2, 1), 2.1);

  // An object without the members of a vector function.
  CQxFunc other("Other", 4, nullptr, 1);
  CQxVecFunc second("Second", names.get(), 2, nullptr, 1);
  second.DataValue(0, 0) = 5.0;
  // The plain function has bands but no subsystems, so the copy fails even though part of what it
  // needs is there.
  EXPECT_FALSE(second.CopyDataFromIDispatch(other.GetIDispatch(TRUE)));
  CQxStringList strings;
  CQxFunc spectrum("Spectrum", 2, nullptr, 1);
  spectrum.DataValue(0) = 5.0;
  EXPECT_FALSE(spectrum.CopyDataFromIDispatch(strings.GetIDispatch(TRUE)));
  CQxClfFunc clf;
  EXPECT_FALSE(clf.CopyDataFromIDispatch(strings.GetIDispatch(TRUE)));
  CQxMatFunc matrix;
  EXPECT_FALSE(matrix.CopyDataFromIDispatch(second.GetIDispatch(TRUE)));  // no row and column members
  // Two failed copies each took a reference to this object; being back at 1 shows that both were
  // released.
  EXPECT_EQ(RefCount(&strings), 1u);
  EXPECT_EQ(second.DataValue(0, 0), 5.0);
  EXPECT_EQ(spectrum.GetDataCount(), 2u);
  EXPECT_EQ(spectrum.DataValue(0), 5.0);
  // The failed copy did not leave behind a table made for it.
  EXPECT_EQ(matrix.GetRowSubsystemTable(), nullptr);
  EXPECT_FALSE(spectrum.CopyDataFromIDispatch(nullptr));
}

// The same objects served from an instance of their own: calls, errors and
// copies cross; once the instance ends, every reference still held raises.
TEST_F(ServedFuncTest, ServedFromAnotherInstance) {
  using namespace qx_automation;
  std::shared_ptr<Instance> server = StartInstance();
  {
    InstanceScope scope(*server);
    // Registers the classes while the server instance is current, so that the objects created
    // below live there and are reached through proxies.
    COleObjectFactory::RegisterAll();
  }
  auto vector = Create<CQxCOM_VecFunc>("QxCore.VecFunc");
  auto table = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  CDispatch temp;
  // No object of this instance stands behind a proxy, so the lookup gives null. Served objects
  // therefore cannot be inspected directly here, as the other tests do.
  EXPECT_EQ(CCmdTarget::FromIDispatch(vector.GetDispatch(temp).GetDispatchPtr()), nullptr);  // a proxy
  table.Add("Plate");
  table.Add("Cavity");
  SetProperty(vector, "SubsystemTable", {Object(table)});
  EXPECT_EQ(vector.GetSubsystemCount(), 2);
  EXPECT_EQ(vector.GetSubsystem(1), CString("Cavity"));
  EXPECT_RAISES(vector.GetSubsystem(2), 3, 1);
  EXPECT_RAISES(vector.GetValue(0, 0), 3, 1);

  // A function of the server with bands, copied into this instance.
  CQxVecFunc* remote = nullptr;
  IDispatch* proxy = nullptr;
  {
    InstanceScope scope(*server);
    // Built inside the scope so that the function belongs to the server. It goes on the heap
    // because its life is governed by references and has to last beyond this block.
    remote = new CQxUnfixVecFunc("Remote", NewTable({"P", "Q", "R"}), 4, nullptr, 1);
    SetCentres(*remote);
    remote->DataValue(3, 2) = 8.0;
  }
  // FALSE adds no reference, so this pointer stands for the one the function was created with.
  IDispatch* own = remote->GetIDispatch(FALSE);
  ASSERT_EQ(MarshalInterface(own, *server, MainInstance(), &proxy), S_OK);
  {
    InstanceScope scope(*server);
    // The creator's reference is given up after marshalling, and in the server's scope; from here
    // on the proxy keeps the function alive.
    own->Release();
  }
  CQxCOM_VecFunc remoteWrapper;
  remoteWrapper.SetDispatch(CDispatch(proxy, TRUE));
  // Written through the proxy after the function was filled in the server; the copy must bring
  // both this value and the 8.0 set directly.
  remoteWrapper.SetValue(0, 0, 1.5);
  CQxUnfixVecFunc local;
  ASSERT_TRUE(local.CopyDataFromIDispatch(remoteWrapper.GetDispatch(temp).GetDispatchPtr()));
  temp.DetachDispatch();  // the copy took that reference over
  EXPECT_EQ(local.GetDataCount(), 4u);
  EXPECT_EQ(Names(local.GetSubsystemTable()), (std::vector<std::string>{"P", "Q", "R"}));
  EXPECT_EQ(local.DataValue(3, 2), 8.0);
  EXPECT_EQ(local.DataValue(0, 0), 1.5);

  // Looked up while the server still runs, because the lookup itself needs it. The number is then
  // reused to test calls by DISPID.
  const DISPID count = remoteWrapper.GetDispatch(temp).GetDispID("SubsystemCount");
  ASSERT_EQ(AfxEndInstance(server->Id()), S_OK);
  // A held reference raises as a call to a dead server, by DISPID and by
  // name alike, and a copy from it fails.
  for (CQxCOMObject* wrapper : std::initializer_list<CQxCOMObject*>{&vector, &table, &remoteWrapper}) {
    const Raised raised = RaisedBy([&] {
      LONG value = 0;
      wrapper->GetDispatch(temp).GetProperty(count, nullptr, VT_I4, &value);
    });
    // Code 0 with this result marks a failure of the connection, as opposed to errors the object
    // raises itself, such as code 3 for an index. The DISPID need not suit each of the three
    // objects, since the call never reaches them.
    EXPECT_EQ(raised.code, 0);
    EXPECT_EQ(raised.hr, RPC_S_SERVER_UNAVAILABLE_HR);
  }
  EXPECT_THROW(remoteWrapper.GetSubsystemCount(), COleException);
  EXPECT_FALSE(local.CopyDataFromIDispatch(remoteWrapper.GetDispatch(temp).GetDispatchPtr()));
  temp.DetachDispatch();
  // The copy made earlier is independent of the server, and the failed second copy did not disturb
  // it.
  EXPECT_EQ(local.DataValue(3, 2), 8.0);
  COleObjectFactory::RegisterAll();
}

}  // namespace
