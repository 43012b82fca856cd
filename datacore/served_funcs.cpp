// Served automation of the table-data element and the band functions, and
// the copy of a band function from another process's function by member name.
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "datacore/clffunc.h"
#include "datacore/dispatch.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/served.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"

using namespace qx_served;

// ---- CQxTableData -------------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CQxTableData, CMElement)
  DISP_PROPERTY_EX(CQxTableData, "TableDataType", OleGetTableDataType, OleSetTableDataType, VT_I2)
  DISP_PROPERTY_EX(CQxTableData, "TableIndexCount", OleGetTableIndexCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CQxTableData, "TableRowCount", OleGetTableRowCount, SetNotSupported, VT_I4, VTS_VARIANT)
  DISP_PROPERTY_PARAM(CQxTableData, "TableColCount", OleGetTableColCount, SetNotSupported, VT_I4, VTS_VARIANT)
  DISP_PROPERTY_PARAM(CQxTableData, "TableIndexText", OleGetTableIndexText, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_PROPERTY_PARAM(CQxTableData, "TableCellText", OleGetTableCellText, SetNotSupported, VT_BSTR,
                      VTS_I4 VTS_I4 VTS_VARIANT VTS_VARIANT)
  DISP_PROPERTY_PARAM(CQxTableData, "TableCellColor", OleGetTableCellColor, SetNotSupported, VT_I4,
                      VTS_I4 VTS_I4 VTS_VARIANT)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxTableData, CMElement)
  INTERFACE_PART(CQxTableData, IID_DQxTableData, Dispatch)
END_INTERFACE_MAP()

namespace {

// An optional page, precision or similar count: 0 when missing, code 5 when
// refused, code 3 when negative.
unsigned OptionalCount(const VARIANT& value, int position) {
  // Negative numbers are refused before the cast, which would otherwise turn -1 into the largest
  // unsigned value. The caller passes on its own argument position, so the error points at the
  // right one.
  const int count = OptionalInt(value, 0, position);
  CheckNotNegative(count, position);
  return static_cast<unsigned>(count);
}

}  // namespace

short CQxTableData::OleGetTableDataType() { return static_cast<short>(GetTableDataType()); }
void CQxTableData::OleSetTableDataType(short type) { SetTableDataType(type); }
LONG CQxTableData::OleGetTableIndexCount() { return static_cast<LONG>(GetTableIndexCount()); }

LONG CQxTableData::OleGetTableRowCount(const VARIANT& page) {
  // A client that leaves the page out gets page 0. There is no check against the page count here,
  // so a page beyond the last is left for GetTableRowCount to answer.
  return static_cast<LONG>(GetTableRowCount(OptionalCount(page, 1)));
}

LONG CQxTableData::OleGetTableColCount(const VARIANT& page) {
  return static_cast<LONG>(GetTableColCount(OptionalCount(page, 1)));
}

BSTR CQxTableData::OleGetTableIndexText(LONG page) {
  // The page is a required argument in this member, so it is checked directly and has no default.
  CheckNotNegative(page, 1);
  return TextOf(GetTableIndexText(static_cast<unsigned>(page)));
}

// Row and column are required, page and precision optional. They are checked in argument order, so
// the first bad one is reported. Left out, page and precision both reach GetTableCellData as 0.
BSTR CQxTableData::OleGetTableCellText(LONG row, LONG col, const VARIANT& page, const VARIANT& precision) {
  CheckNotNegative(row, 1);
  CheckNotNegative(col, 2);
  const unsigned p = OptionalCount(page, 3);
  const unsigned digits = OptionalCount(precision, 4);
  return TextOf(GetTableCellData(static_cast<unsigned>(row), static_cast<unsigned>(col), p, digits));
}

LONG CQxTableData::OleGetTableCellColor(LONG row, LONG col, const VARIANT& page) {
  CheckNotNegative(row, 1);
  CheckNotNegative(col, 2);
  // The page is argument 3 here as well, so clients can use the same leading arguments for the
  // text and the colour of a cell.
  const unsigned p = OptionalCount(page, 3);
  return static_cast<LONG>(GetTableCellColor(static_cast<unsigned>(row), static_cast<unsigned>(col), p));
}

// ---- CQxFuncElement -----------------------------------------------------------------------

BEGIN_DISPATCH_MAP(CQxFuncElement, CQxTableData)
  DISP_PROPERTY_EX(CQxFuncElement, "DataCount", OleGetDataCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(CQxFuncElement, "FindDataIndex", OleFindDataIndex, VT_I4, VTS_R8)
  DISP_FUNCTION(CQxFuncElement, "SetAllValues", OleSetAllValues, VT_EMPTY, VTS_VARIANT)
  DISP_FUNCTION(CQxFuncElement, "Empty", OleEmpty, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_PARAM(CQxFuncElement, "DataIndex", OleGetDataIndex, OleSetDataIndex, VT_R8, VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxFuncElement, CQxTableData)
  INTERFACE_PART(CQxFuncElement, IID_DQxFuncElement, Dispatch)
END_INTERFACE_MAP()

void CQxFuncElement::CheckServedBand(LONG band, int position) const { CheckIndex(band, GetDataCount(), position); }

// This count is the limit that CheckServedBand applies, so bands run from 0 to DataCount - 1 in
// the members that take one.
LONG CQxFuncElement::OleGetDataCount() { return static_cast<LONG>(GetDataCount()); }
// Looks up a band by frequency, the opposite direction to the DataIndex property, which takes a
// band and returns its centre. The result is passed on unchanged.
LONG CQxFuncElement::OleFindDataIndex(double frequency) { return GetDataIndex(frequency); }
// Called without an argument, it sets the values to 0.0. An argument that is no number raises and
// changes nothing.
void CQxFuncElement::OleSetAllValues(const VARIANT& value) { SetAllValues(OptionalDouble(value, 0.0, 1)); }
void CQxFuncElement::OleEmpty() { Empty(); }

// Despite its name the property returns a frequency: the centre stored for the band. The copy
// functions at the end read it from the other process under the same name.
double CQxFuncElement::OleGetDataIndex(LONG band) {
  CheckServedBand(band, 1);
  return m_centres[static_cast<size_t>(band)];
}

void CQxFuncElement::OleSetDataIndex(LONG band, double frequency) {
  CheckServedBand(band, 1);
  // Only this one centre is replaced; the values of the band and the other centres stay.
  m_centres[static_cast<size_t>(band)] = frequency;
}

// ---- spectra --------------------------------------------------------------------------------

IMPLEMENT_OLECREATE(CQxFunc, "QxCore.Func", 0x4d3e17ba, 0xaa21, 0x411a, 0xba, 0xe6, 0x99, 0x34, 0x32, 0xc0, 0x42, 0xc6)

BEGIN_DISPATCH_MAP(CQxFunc, CQxFuncElement)
  DISP_PROPERTY_PARAM(CQxFunc, "Value", OleGetValue, OleSetValue, VT_R8, VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxFunc, CQxFuncElement)
  INTERFACE_PART(CQxFunc, IID_DQxFunc, Dispatch)
END_INTERFACE_MAP()

double CQxFunc::OleGetValue(LONG band) {
  // The check counts bands, while the access below is into m_values, so it relies on m_values
  // having an entry for each band. Code that resizes one of the two arrays must resize the other.
  CheckServedBand(band, 1);
  return m_values[static_cast<size_t>(band)];
}

void CQxFunc::OleSetValue(LONG band, double value) {
  // The band must exist already. Writing never extends the function, so a client cannot append a
  // band by setting the value at DataCount.
  CheckServedBand(band, 1);
  m_values[static_cast<size_t>(band)] = value;
}

// Clients create the class by its ProgID or class ID, so changing either one breaks scripts and
// programs that use it.
IMPLEMENT_OLECREATE(CQxDlfFunc, "QxCore.DlfFunc", 0x55c8d7c9, 0xa65e, 0x41f3, 0x94, 0x04, 0x53, 0x46, 0xc8, 0x55, 0x0d,
                    0xfa)

BEGIN_DISPATCH_MAP(CQxDlfFunc, CQxFunc)
  DISP_PROPERTY_EX(CQxDlfFunc, "Subsystem", OleGetSubsystem, OleSetSubsystem, VT_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxDlfFunc, CQxFunc)
  INTERFACE_PART(CQxDlfFunc, IID_DQxDlfFunc, Dispatch)
END_INTERFACE_MAP()

BSTR CQxDlfFunc::OleGetSubsystem() { return TextOf(m_subsystem); }
// Stores the name as plain text. It is not looked up in a subsystem table, so a name that no table
// knows is accepted too.
void CQxDlfFunc::OleSetSubsystem(const char* subsystem) { m_subsystem = subsystem; }

IMPLEMENT_OLECREATE(CQxPowerFunc, "QxCore.PowerFunc", 0xeed7e60c, 0xf136, 0x44af, 0x93, 0x07, 0x29, 0xad, 0xac, 0x6b,
                    0xcf, 0x32)

BEGIN_DISPATCH_MAP(CQxPowerFunc, CQxFunc)
  DISP_PROPERTY_EX(CQxPowerFunc, "Subsystem", OleGetSubsystem, OleSetSubsystem, VT_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxPowerFunc, CQxFunc)
  INTERFACE_PART(CQxPowerFunc, IID_DQxPowerFunc, Dispatch)
END_INTERFACE_MAP()

BSTR CQxPowerFunc::OleGetSubsystem() { return TextOf(m_subsystem); }
// Plain text here as well; the name stands for the whole function, not for a single band.
void CQxPowerFunc::OleSetSubsystem(const char* subsystem) { m_subsystem = subsystem; }

// ---- vector functions ---------------------------------------------------------------------

IMPLEMENT_OLECREATE(CQxVecFunc, "QxCore.VecFunc", 0x49030e5c, 0x6095, 0x4daa, 0x84, 0x4d, 0xfc, 0x43, 0xca, 0xb6, 0x87,
                    0xd8)

BEGIN_DISPATCH_MAP(CQxVecFunc, CQxFuncElement)
  DISP_PROPERTY_EX(CQxVecFunc, "SubsystemTable", GetNotSupported, OleSetSubsystemTable, VT_DISPATCH)
  DISP_PROPERTY_EX(CQxVecFunc, "SubsystemCount", OleGetSubsystemCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CQxVecFunc, "Value", OleGetValue, OleSetValue, VT_R8, VTS_I4 VTS_I4)
  DISP_PROPERTY_PARAM(CQxVecFunc, "Subsystem", OleGetSubsystem, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_FUNCTION(CQxVecFunc, "GetSubsystemIndex", OleGetSubsystemIndex, VT_I4, VTS_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxVecFunc, CQxFuncElement)
  INTERFACE_PART(CQxVecFunc, IID_DQxVecFunc, Dispatch)
END_INTERFACE_MAP()

void CQxVecFunc::OleSetSubsystemTable(IDispatch* table) {
  // The table is shared, not copied: later changes made through the client's table object show up
  // in this function, and the other way round. Null raises code 4, an object of another class the
  // wrong-type code.
  ShareSubsystemTable(ServedObjectOf<CQxSubsystemTable>(table, 1, QXDISP_NULL_OBJECT, QXDISP_WRONG_TYPE));
}

// Taken from the function's own count, not from the table. The subsystem checks below use the same
// number, so an index below this count passes them.
LONG CQxVecFunc::OleGetSubsystemCount() { return static_cast<LONG>(m_subsystemCount); }

double CQxVecFunc::OleGetValue(LONG band, LONG subsystem) {
  CheckServedBand(band, 1);
  // The band was checked as argument 1, the subsystem follows as argument 2. With 4 subsystems, 3
  // is the last valid index and 4 raises at position 2.
  CheckIndex(subsystem, m_subsystemCount, 2);
  return DataValue(static_cast<unsigned>(band), static_cast<unsigned>(subsystem));
}

void CQxVecFunc::OleSetValue(LONG band, LONG subsystem, double value) {
  CheckServedBand(band, 1);
  CheckIndex(subsystem, m_subsystemCount, 2);
  // DataValue yields a reference to the stored number, so assigning to it changes the function
  // itself. Both indexes must have been checked by then.
  DataValue(static_cast<unsigned>(band), static_cast<unsigned>(subsystem)) = value;
}

BSTR CQxVecFunc::OleGetSubsystem(LONG index) {
  CheckIndex(index, m_subsystemCount, 1);
  return TextOf(GetSubsystem(static_cast<unsigned>(index)));
}

// The result of GetIndex goes to the client as it is; a name that is not found raises nothing
// here.
LONG CQxVecFunc::OleGetSubsystemIndex(const char* name) { return GetIndex(CString(name)); }

IMPLEMENT_OLECREATE(CQxCavityFunc, "QxCore.CavityFunc", 0xae3a6f24, 0x6a7d, 0x4088, 0x91, 0x29, 0xf6, 0xc7, 0xe5, 0x97,
                    0x9d, 0x04)

BEGIN_DISPATCH_MAP(CQxCavityFunc, CQxVecFunc)
  DISP_PROPERTY_EX(CQxCavityFunc, "Cavity", OleGetCavity, OleSetCavity, VT_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxCavityFunc, CQxVecFunc)
  INTERFACE_PART(CQxCavityFunc, IID_DQxCavityFunc, Dispatch)
END_INTERFACE_MAP()

BSTR CQxCavityFunc::OleGetCavity() { return TextOf(m_cavity); }
// The cavity is a separate text and does not touch the subsystems or the values.
void CQxCavityFunc::OleSetCavity(const char* cavity) { m_cavity = cavity; }

IMPLEMENT_OLECREATE(CQxCavity2Func, "QxCore.Cavity2Func", 0x3c42c241, 0xeb1a, 0x4afc, 0x80, 0xe8, 0xab, 0xdd, 0x1c,
                    0xbe, 0x53, 0xf1)

BEGIN_DISPATCH_MAP(CQxCavity2Func, CQxVecFunc)
  DISP_PROPERTY_PARAM(CQxCavity2Func, "Cavity", OleGetCavity, OleSetCavity, VT_BSTR, VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxCavity2Func, CQxVecFunc)
  INTERFACE_PART(CQxCavity2Func, IID_DQxCavity2Func, Dispatch)
END_INTERFACE_MAP()

BSTR CQxCavity2Func::OleGetCavity(LONG index) {
  // There are two cavities, so 0 and 1 are valid and 2 raises. The number matches the entries used
  // in m_cavity and must change together with them.
  CheckIndex(index, 2, 1);
  return TextOf(m_cavity[index]);
}

void CQxCavity2Func::OleSetCavity(LONG index, const char* cavity) {
  // The index is checked before the store, since m_cavity is written directly below.
  CheckIndex(index, 2, 1);
  m_cavity[index] = cavity;
}

// ---- matrix functions ---------------------------------------------------------------------

IMPLEMENT_OLECREATE(CQxMatFunc, "QxCore.MatFunc", 0x9a6d3e5a, 0x45bd, 0x4fe7, 0xab, 0x18, 0x63, 0x53, 0x57, 0x93, 0xe9,
                    0x5d)

BEGIN_DISPATCH_MAP(CQxMatFunc, CQxFuncElement)
  DISP_PROPERTY_EX(CQxMatFunc, "RowSubsystemTable", GetNotSupported, OleSetRowSubsystemTable, VT_DISPATCH)
  DISP_PROPERTY_EX(CQxMatFunc, "ColSubsystemTable", GetNotSupported, OleSetColSubsystemTable, VT_DISPATCH)
  DISP_PROPERTY_EX(CQxMatFunc, "RowSubsystemCount", OleGetRowSubsystemCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX(CQxMatFunc, "ColSubsystemCount", OleGetColSubsystemCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CQxMatFunc, "Value", OleGetValue, OleSetValue, VT_R8, VTS_I4 VTS_I4 VTS_I4)
  DISP_PROPERTY_PARAM(CQxMatFunc, "RowSubsystem", OleGetRowSubsystem, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_PROPERTY_PARAM(CQxMatFunc, "ColSubsystem", OleGetColSubsystem, SetNotSupported, VT_BSTR, VTS_I4)
  DISP_FUNCTION(CQxMatFunc, "GetRowSubsystemIndex", OleGetRowSubsystemIndex, VT_I4, VTS_BSTR)
  DISP_FUNCTION(CQxMatFunc, "GetColSubsystemIndex", OleGetColSubsystemIndex, VT_I4, VTS_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxMatFunc, CQxFuncElement)
  INTERFACE_PART(CQxMatFunc, IID_DQxMatFunc, Dispatch)
END_INTERFACE_MAP()

void CQxMatFunc::OleSetRowSubsystemTable(IDispatch* table) {
  // Rows and columns have a table each, set through separate members. Each is shared with the
  // client's object and not copied, as with the vector functions.
  ShareRowSubsystemTable(ServedObjectOf<CQxSubsystemTable>(table, 1, QXDISP_NULL_OBJECT, QXDISP_WRONG_TYPE));
}

void CQxMatFunc::OleSetColSubsystemTable(IDispatch* table) {
  ShareColSubsystemTable(ServedObjectOf<CQxSubsystemTable>(table, 1, QXDISP_NULL_OBJECT, QXDISP_WRONG_TYPE));
}

// Row and column counts are kept apart, since a matrix need not be square. They are the limits
// that CheckServedCell applies.
LONG CQxMatFunc::OleGetRowSubsystemCount() { return static_cast<LONG>(m_rowCount); }
LONG CQxMatFunc::OleGetColSubsystemCount() { return static_cast<LONG>(m_colCount); }

// One check for reading and writing a cell, so that both refuse the same indexes with the same
// positions. In a function with 3 rows and 5 columns, row 3 raises at position 2, while column 3
// is still valid.
void CQxMatFunc::CheckServedCell(LONG band, LONG row, LONG col) const {
  CheckServedBand(band, 1);
  CheckIndex(row, m_rowCount, 2);
  CheckIndex(col, m_colCount, 3);
}

double CQxMatFunc::OleGetValue(LONG band, LONG row, LONG col) {
  CheckServedCell(band, row, col);
  // The casts to unsigned rely on the check above, which has already ruled out negative indexes.
  return DataValue(static_cast<unsigned>(band), static_cast<unsigned>(row), static_cast<unsigned>(col));
}

void CQxMatFunc::OleSetValue(LONG band, LONG row, LONG col, double value) {
  CheckServedCell(band, row, col);
  // Writes through the reference that DataValue returns, so the cell must exist before it is
  // assigned.
  DataValue(static_cast<unsigned>(band), static_cast<unsigned>(row), static_cast<unsigned>(col)) = value;
}

BSTR CQxMatFunc::OleGetRowSubsystem(LONG index) {
  // Names are bounded by the function's row count, so an index is valid here exactly when it is
  // valid as a row of Value.
  CheckIndex(index, m_rowCount, 1);
  return TextOf(GetRowSubsystem(static_cast<unsigned>(index)));
}

BSTR CQxMatFunc::OleGetColSubsystem(LONG index) {
  CheckIndex(index, m_colCount, 1);
  return TextOf(GetColSubsystem(static_cast<unsigned>(index)));
}

// The search covers row names only; the same name may stand at another index among the columns, so
// the result must not be used as a column.
LONG CQxMatFunc::OleGetRowSubsystemIndex(const char* name) { return GetRowIndex(CString(name)); }
LONG CQxMatFunc::OleGetColSubsystemIndex(const char* name) { return GetColIndex(CString(name)); }

// ---- CLF functions --------------------------------------------------------------------------

IMPLEMENT_OLECREATE(CQxClfFunc, "QxCore.ClfFunc", 0xf20d77ba, 0x0af0, 0x4165, 0xa0, 0x41, 0x75, 0x08, 0xd0, 0x19, 0xab,
                    0xe0)

BEGIN_DISPATCH_MAP(CQxClfFunc, CQxFuncElement)
  DISP_PROPERTY_PARAM(CQxClfFunc, "Subsystem", OleGetSubsystem, OleSetSubsystem, VT_BSTR, VTS_I4)
  DISP_PROPERTY_PARAM(CQxClfFunc, "Value", OleGetValue, OleSetValue, VT_R8, VTS_I4 VTS_I4)
  DISP_FUNCTION(CQxClfFunc, "GetSubsystemIndex", OleGetSubsystemIndex, VT_I4, VTS_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxClfFunc, CQxFuncElement)
  INTERFACE_PART(CQxClfFunc, IID_DQxClfFunc, Dispatch)
END_INTERFACE_MAP()

BSTR CQxClfFunc::OleGetSubsystem(LONG index) {
  // The function joins two subsystems, so the index is 0 or 1.
  CheckIndex(index, 2, 1);
  return TextOf(m_subsystems[index]);
}

void CQxClfFunc::OleSetSubsystem(LONG index, const char* name) {
  CheckIndex(index, 2, 1);
  m_subsystems[index] = name;
}

double CQxClfFunc::OleGetValue(LONG band, LONG direction) {
  CheckServedBand(band, 1);
  // The direction is 0 or 1 and selects one of two value arrays, each with one number per band.
  // The copy function below reads them in the same order.
  CheckIndex(direction, 2, 2);
  return DataValue(static_cast<unsigned>(band), static_cast<unsigned>(direction));
}

void CQxClfFunc::OleSetValue(LONG band, LONG direction, double value) {
  CheckServedBand(band, 1);
  CheckIndex(direction, 2, 2);
  // Changes one direction only; the value of the opposite direction in the same band stays as it
  // is.
  DataValue(static_cast<unsigned>(band), static_cast<unsigned>(direction)) = value;
}

LONG CQxClfFunc::OleGetSubsystemIndex(const char* name) { return GetIndex(CString(name)); }

// ---- copy from another process's function ---------------------------------------------------

namespace {

// Reads a function of another process by member name: each member is looked
// up once, and the argument lists are reused from call to call.
class CRemoteFunction {
 public:
  // Takes over the caller's reference on the object.
  explicit CRemoteFunction(IDispatch* object) : m_object(object, TRUE) {}

  // The member's DISPID; a missing member marks the object as unusable.
  DISPID Member(const char* name) {
    // The name is turned into an ID once, and the loops then use the ID, which saves a lookup for
    // each of what may be thousands of reads.
    const DISPID id = m_object.GetDispID(name);
    // The lookup goes on after a miss, so callers can fetch the IDs in a row and ask HasAllMembers
    // once. They must do so before reading, as an unknown ID is returned like a valid one.
    if (id == DISPID_UNKNOWN) m_complete = false;
    return id;
  }
  bool HasAllMembers() const { return m_complete; }

  // A count: FALSE when it is negative or above limit.
  bool Count(DISPID id, ULONGLONG limit, unsigned& count) {
    // The other process supplies this number, and it decides how much memory the copy reserves, so
    // it is held against a limit before use.
    LONG value = 0;
    m_object.GetProperty(id, nullptr, VT_I4, &value);
    // The sign is tested first, because the cast would turn -1 into a huge number. On refusal,
    // count keeps the value it had.
    if (value < 0 || static_cast<ULONGLONG>(value) > limit) return false;
    count = static_cast<unsigned>(value);
    return true;
  }
  double Double(DISPID id, unsigned a) {
    // The argument list is a member and is overwritten here, so one object serves one call at a
    // time. Each Double overload fills the list that has its number of arguments.
    m_one.SetLong(0, static_cast<LONG>(a));
    return Read<double>(id, m_one, VT_R8);
  }
  double Double(DISPID id, unsigned a, unsigned b) {
    // Slot 0 takes the band and slot 1 the subsystem or direction, the order in which Value
    // declares them.
    m_two.SetLong(0, static_cast<LONG>(a));
    m_two.SetLong(1, static_cast<LONG>(b));
    return Read<double>(id, m_two, VT_R8);
  }
  double Double(DISPID id, unsigned a, unsigned b, unsigned c) {
    m_three.SetLong(0, static_cast<LONG>(a));
    m_three.SetLong(1, static_cast<LONG>(b));
    m_three.SetLong(2, static_cast<LONG>(c));
    return Read<double>(id, m_three, VT_R8);
  }
  CString Text(DISPID id, unsigned a) {
    m_one.SetLong(0, static_cast<LONG>(a));
    return Read<CString>(id, m_one, VT_BSTR);
  }
  // The band centres: "DataIndex" of each band.
  std::vector<double> Centres(DISPID id, unsigned bands) {
    // Sized in advance from a count that must already have passed Count.
    std::vector<double> centres(bands);
    for (unsigned i = 0; i < bands; ++i) centres[i] = Double(id, i);
    return centres;
  }
  std::vector<CString> Names(DISPID id, unsigned count) {
    std::vector<CString> names(count);
    // One call to the other process per name, stored at the index under which that process knows
    // it, so the names keep matching the value columns.
    for (unsigned i = 0; i < count; ++i) names[i] = Text(id, i);
    return names;
  }

 private:
  // The type must fit T: VT_R8 goes with double and VT_BSTR with CString, since the value is
  // written through a plain pointer. Going through this one function keeps the pairs together.
  template <typename T>
  T Read(DISPID id, CDispParams& params, VARTYPE type) {
    T value{};
    m_object.GetProperty(id, &params, type, &value);
    return value;
  }

  // Gives back the object's reference when the reader is destroyed, which happens at the end of
  // CopyGuarded on success, refusal and error alike.
  CDispatch m_object;
  // The number in braces is the count of arguments, and the slots filled above run from 0 to one
  // less.
  CDispParams m_one{1};
  CDispParams m_two{2};
  CDispParams m_three{3};
  bool m_complete = true;
};

// Runs a copy; FALSE for every failure of the class library or of memory, so
// that the copy commits nothing and never throws.
template <typename Copy>
BOOL CopyGuarded(IDispatch* object, Copy copy) {
  // With a null object there is no reference to take over, so the function ends before the reader
  // is made.
  if (!object) return FALSE;
  try {
    // From here on the caller's reference belongs to the reader, so the caller must not release
    // the object, whatever the result is.
    CRemoteFunction remote(object);
    // The callback returns false for a refusal, such as a missing member or a bad count, and
    // throws for a failed call. The caller sees FALSE in both cases.
    return copy(remote) ? TRUE : FALSE;
  } catch (const CException&) {
    return FALSE;
  } catch (const std::exception&) {
    return FALSE;
  }
}

// Replaces a table's names (a table that others use changes for them too).
void SetNames(CQxSubsystemTable& table, const std::vector<CString>& names) {
  // The new names are gathered in a table of their own and assigned in one step, so an error while
  // adding them leaves the old names in place. The table object stays the same, which is why its
  // other users see the change.
  CQxSubsystemTable copy;
  for (const CString& name : names) copy.Add(name);
  table = copy;
}

// Puts values into target: in place when the size is the same, so that the
// arrays are kept; otherwise by taking the new array.
void TakeValues(std::vector<double>& target, std::vector<double>& values) {
  // Copying in place keeps the address of the array, so pointers into it stay valid when the size
  // is unchanged. Neither branch allocates memory, which lets the callers commit several arrays in
  // a row. After a swap, values holds the old array and the caller lets it go.
  if (target.size() == values.size())
    std::copy(values.begin(), values.end(), target.begin());
  else
    target.swap(values);
}

// Limits single counts as well as the product of counts, since the product is what decides the
// size of a value array.
constexpr ULONGLONG kMaxValues = CQxFuncElement::kMaxLoadedValues;

using TablePtr = std::unique_ptr<CQxSubsystemTable, CQxSubsystemTableRelease>;

}  // namespace

// Reads the centres and values completely into local arrays and only then replaces the function's
// own. If the other process fails halfway through, this function still has its old data.
BOOL CQxFunc::CopyDataFromIDispatch(IDispatch* object) {
  return CopyGuarded(object, [this](CRemoteFunction& remote) {
    const DISPID count = remote.Member("DataCount");
    const DISPID centre = remote.Member("DataIndex");
    const DISPID value = remote.Member("Value");
    unsigned bands = 0;
    // HasAllMembers stands first, so no call goes out with an unknown member ID.
    if (!remote.HasAllMembers() || !remote.Count(count, kMaxValues, bands)) return false;
    std::vector<double> centres(bands), values(bands);
    for (unsigned i = 0; i < bands; ++i) {
      centres[i] = remote.Double(centre, i);
      values[i] = remote.Double(value, i);
    }
    // Reached only after the last read. Centres and values are replaced together, which keeps one
    // value for each band.
    TakeValues(m_centres, centres);
    TakeValues(m_values, values);
    return true;
  });
}

// Goes through four stages: look up the members, check the counts, read everything into locals,
// then commit. The names are set before the arrays, because setting them can still fail while the
// later steps do not allocate.
BOOL CQxVecFunc::CopyDataFromIDispatch(IDispatch* object) {
  return CopyGuarded(object, [this](CRemoteFunction& remote) {
    const DISPID bandCount = remote.Member("DataCount");
    const DISPID subsystemCount = remote.Member("SubsystemCount");
    const DISPID centre = remote.Member("DataIndex");
    const DISPID value = remote.Member("Value");
    const DISPID subsystem = remote.Member("Subsystem");
    unsigned bands = 0, subsystems = 0;
    // The factors are multiplied in 64 bits: 70,000 bands by 70,000 subsystems give 4,900,000,000,
    // which would wrap in 32 bits and could slip under the limit.
    if (!remote.HasAllMembers() || !remote.Count(bandCount, kMaxValues, bands) ||
        !remote.Count(subsystemCount, kMaxValues, subsystems) ||
        static_cast<ULONGLONG>(bands) * subsystems > kMaxValues)
      return false;
    std::vector<double> centres(bands), values(static_cast<size_t>(bands) * subsystems);
    for (unsigned i = 0; i < bands; ++i) {
      centres[i] = remote.Double(centre, i);
      // Values are stored band by band: with 4 subsystems, band 2 and subsystem 3 land at 2 * 4 +
      // 3 = 11. Each value is a call to the other process, so 100 bands and 20 subsystems take
      // 2,000 calls.
      for (unsigned j = 0; j < subsystems; ++j) values[static_cast<size_t>(i) * subsystems + j] = remote.Double(value, i, j);
    }
    const std::vector<CString> names = remote.Names(subsystem, subsystems);
    // A table is made only when the function has none. The owning pointer frees it if setting the
    // names throws.
    TablePtr made(m_table ? nullptr : new CQxSubsystemTable);
    // A table that is already there is refilled, not replaced, so other functions sharing it
    // receive the new names as well.
    SetNames(m_table ? *m_table : *made, names);
    if (made) {
      m_table = made.release();  // made here: the function holds it
      // Marks the table as one this function holds a reference on; pointer and flag have to be set
      // together.
      m_tableReferenced = true;
    }
    TakeValues(m_centres, centres);
    TakeValues(m_values, values);
    // Set along with the values, since the index checks of the served members use this count to
    // reach into m_values.
    m_subsystemCount = subsystems;
    return true;
  });
}

// Works like the vector copy with one more dimension. Two sets of names are read and two tables
// filled, and the arrays and counts are exchanged at the end.
BOOL CQxMatFunc::CopyDataFromIDispatch(IDispatch* object) {
  return CopyGuarded(object, [this](CRemoteFunction& remote) {
    const DISPID bandCount = remote.Member("DataCount");
    const DISPID rowCount = remote.Member("RowSubsystemCount");
    const DISPID colCount = remote.Member("ColSubsystemCount");
    const DISPID centre = remote.Member("DataIndex");
    const DISPID value = remote.Member("Value");
    const DISPID rowName = remote.Member("RowSubsystem");
    const DISPID colName = remote.Member("ColSubsystem");
    unsigned bands = 0, rows = 0, cols = 0;
    if (!remote.HasAllMembers() || !remote.Count(bandCount, kMaxValues, bands) ||
        !remote.Count(rowCount, kMaxValues, rows) || !remote.Count(colCount, kMaxValues, cols) ||
        static_cast<ULONGLONG>(bands) * rows * cols > kMaxValues)
      return false;
    // The number of cells in one band, and so the distance from one band to the next in the value
    // array.
    const size_t page = static_cast<size_t>(rows) * cols;
    std::vector<double> centres(bands), values(bands * page);
    for (unsigned i = 0; i < bands; ++i) {
      centres[i] = remote.Double(centre, i);
      // Within a band the cells are stored row by row. With 2 rows and 3 columns a band has 6
      // cells, and band 1, row 1, column 2 lands at 6 + 3 + 2 = 11.
      for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < cols; ++c) values[i * page + static_cast<size_t>(r) * cols + c] = remote.Double(value, i, r, c);
    }
    const std::vector<CString> rowNames = remote.Names(rowName, rows);
    const std::vector<CString> colNames = remote.Names(colName, cols);
    // Row and column tables are treated separately, as a function may have one and still lack the
    // other. Both new tables exist before any name is set, so running out of memory here changes
    // nothing.
    TablePtr madeRow(m_rowTable ? nullptr : new CQxSubsystemTable);
    TablePtr madeCol(m_colTable ? nullptr : new CQxSubsystemTable);
    SetNames(m_rowTable ? *m_rowTable : *madeRow, rowNames);
    SetNames(m_colTable ? *m_colTable : *madeCol, colNames);
    // Empty when the function already had a row table; that table was refilled above, and its
    // pointer and flag stay.
    if (madeRow) {
      m_rowTable = madeRow.release();  // made here: the function holds it
      m_rowReferenced = true;
    }
    if (madeCol) {
      m_colTable = madeCol.release();
      m_colReferenced = true;
    }
    TakeValues(m_centres, centres);
    TakeValues(m_values, values);
    // Both counts belong to the layout of the new values, where the column count is the step
    // between rows, so they must change together with the array.
    m_rowCount = rows;
    m_colCount = cols;
    return true;
  });
}

// Copies the centres and both directions. The two subsystem names are not read from the other
// process and stay as they are here.
BOOL CQxClfFunc::CopyDataFromIDispatch(IDispatch* object) {
  return CopyGuarded(object, [this](CRemoteFunction& remote) {
    const DISPID count = remote.Member("DataCount");
    const DISPID centre = remote.Member("DataIndex");
    const DISPID value = remote.Member("Value");
    unsigned bands = 0;
    if (!remote.HasAllMembers() || !remote.Count(count, kMaxValues, bands)) return false;
    std::vector<double> centres(bands), forward(bands), backward(bands);
    for (unsigned i = 0; i < bands; ++i) {
      centres[i] = remote.Double(centre, i);
      // The second argument is the direction: 0 fills the first array and 1 the second, matching
      // the index that OleGetValue takes.
      forward[i] = remote.Double(value, i, 0);
      backward[i] = remote.Double(value, i, 1);
    }
    TakeValues(m_centres, centres);
    // The three arrays have the same length, so after the exchange each band again has one centre
    // and one value in each direction.
    TakeValues(m_values[0], forward);
    TakeValues(m_values[1], backward);
    return true;
  });
}
