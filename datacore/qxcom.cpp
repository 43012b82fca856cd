/*
 * Lets C++ code use automation objects as if they were local classes: each wrapper method becomes
 * a property read, property write or method call, by member name, on the dispatch object the
 * wrapper holds. The comcall helpers carry the arguments and bring back a value of the requested
 * type. Members that return an object pass it through TakeResult, which takes over the reference
 * and places the object in a wrapper supplied by the caller. Indices and names are passed on
 * without a range check here. A wrapper must therefore be given an object before its members are
 * used.
 */
#include "datacore/qxcom.h"

#include "datacore/comcall.h"
#include "datacore/stringlist.h"
#include "platform/automation/oledate.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/safearray.h"

using comcall::Bool;
using comcall::Int;

// ---- CQxCOMObject ---------------------------------------------------------------------------

CDispatch& CQxCOMObject::GetDispatch(CDispatch& temp) const {
  // The exception replaces a return code, so a caller can use the result without testing it. The
  // returned reference is to temp, which has to outlive every use of it.
  if (!m_object.GetDispatchPtr()) AfxThrowOleDispatchException(2, "QX_COM:Null Dispatch", 0);
  temp = m_object;
  return temp;
}

void CQxCOMObject::SetDispatch(CDispatch object) { m_object = object; }

// Common end of the members that return an object. FALSE means there was no result or nowhere to
// put it, and out then keeps the object it held before.
BOOL CQxCOMObject::TakeResult(IDispatch* result, CQxCOMObject* out) {
  if (!result) return FALSE;
  // Built before out is tested, so that a result nobody takes is still released instead of leaking
  // its reference.
  CDispatch held(result, TRUE);  // takes over the result's reference
  if (!out) return FALSE;
  out->SetDispatch(held);
  return TRUE;
}

// Arguments that are wrappers are sent as the objects they hold (comcall.h);
// a missing argument wrapper is a wrapper without an object.
using Wrapper = const CQxCOMObject*;

// ---- CQxCOM_MElementList -------------------------------------------------------------------

int CQxCOM_MElementList::GetSize() { return comcall::GetI4(*this, "Size"); }

// FALSE when the list gives no object for the index; the index itself is not checked here.
BOOL CQxCOM_MElementList::GetItem(int index, CQxCOM_MElement* out) {
  return TakeResult(comcall::GetObject(*this, "Item", LONG(index)), out);
}

int CQxCOM_MElementList::GetItemID(int index) { return comcall::GetI4(*this, "ItemID", LONG(index)); }
CString CQxCOM_MElementList::GetItemName(int index) { return comcall::GetText(*this, "ItemName", LONG(index)); }

BOOL CQxCOM_MElementList::GetItemParent(int index, CQxCOM_MElement* out) {
  return TakeResult(comcall::GetObject(*this, "ItemParent", LONG(index)), out);
}

// ---- CQxCOM_SubsystemTable -----------------------------------------------------------------

int CQxCOM_SubsystemTable::GetCount() { return comcall::GetI4(*this, "Count"); }
CString CQxCOM_SubsystemTable::GetItem(int index) { return comcall::GetText(*this, "Item", LONG(index)); }
// For an indexed property the index comes first and the new value last; the other indexed writes
// below keep this order.
void CQxCOM_SubsystemTable::SetItem(int index, const char* name) { comcall::Put(*this, "Item", LONG(index), name); }
void CQxCOM_SubsystemTable::Add(const char* name) { comcall::Call(*this, "Add", name); }
void CQxCOM_SubsystemTable::Delete(const char* name) { comcall::Call(*this, "Delete", name); }
// The two C++ overloads need different member names, since a name looked up through dispatch does
// not tell overloads apart: by name it is "Delete", by position "DeleteAt".
void CQxCOM_SubsystemTable::Delete(int index) { comcall::Call(*this, "DeleteAt", LONG(index)); }
void CQxCOM_SubsystemTable::DeleteAll() { comcall::Call(*this, "DeleteAll"); }
// Invoked as a method with CallI4, whereas Count is read as a property with GetI4; the helper has
// to match the way the member is exposed.
int CQxCOM_SubsystemTable::GetIndex(const char* name) { return comcall::CallI4(*this, "Index", name); }
void CQxCOM_SubsystemTable::Swap(int i, int j) { comcall::Call(*this, "Swap", LONG(i), LONG(j)); }
void CQxCOM_SubsystemTable::Sort() { comcall::Call(*this, "Sort"); }

// ---- CQxCOM_MElement -----------------------------------------------------------------------

CString CQxCOM_MElement::GetName() { return comcall::GetText(*this, "Name"); }
void CQxCOM_MElement::SetName(const char* name) { comcall::Put(*this, "Name", name); }
int CQxCOM_MElement::GetID() { return comcall::GetI4(*this, "ID"); }
void CQxCOM_MElement::SetID(int id) { comcall::Put(*this, "ID", LONG(id)); }

// FALSE when the element reports no parent, in which case out is unchanged.
BOOL CQxCOM_MElement::GetParent(CQxCOM_MElement* out) { return TakeResult(comcall::GetObject(*this, "Parent"), out); }

int CQxCOM_MElement::GetChildCount() { return comcall::GetI4(*this, "ChildCount"); }

BOOL CQxCOM_MElement::GetChild(int index, CQxCOM_MElement* out) {
  return TakeResult(comcall::GetObject(*this, "Child", LONG(index)), out);
}

CString CQxCOM_MElement::GetClassNameA() { return comcall::GetText(*this, "ClassName"); }

// BOOL is an ordinary integer type, so exact is wrapped in Bool to mark it as a truth value and
// not a number. A search that yields no object gives FALSE.
BOOL CQxCOM_MElement::FindOneName(const char* name, CQxCOM_MElement* out, int depth, BOOL exact) {
  return TakeResult(comcall::CallObject(*this, "FindOneName", name, Int{depth}, Bool{exact}), out);
}

BOOL CQxCOM_MElement::FindOneID(int id, CQxCOM_MElement* out, int depth) {
  return TakeResult(comcall::CallObject(*this, "FindOneID", LONG(id), Int{depth}), out);
}

// Calls "FindName2", which hands back a list object, and then asks that list for its size in a
// second call. The result 0 can mean an empty list or no list at all; in the latter case out still
// holds its earlier object, so the count should be tested before out is read.
int CQxCOM_MElement::FindName(const char* name, CQxCOM_MElementList* out, int depth, BOOL exact) {
  // TakeResult also fails for a null out, so the size is never asked of a missing wrapper.
  if (!TakeResult(comcall::CallObject(*this, "FindName2", name, Int{depth}, Bool{exact}), out)) return 0;
  return out->GetSize();
}

// The search by id works like FindName, with the same double meaning of 0.
int CQxCOM_MElement::FindID(int id, CQxCOM_MElementList* out, int depth) {
  if (!TakeResult(comcall::CallObject(*this, "FindID2", LONG(id), Int{depth}), out)) return 0;
  return out->GetSize();
}

// Shares the member name "Remove" with the overload below, so only the type of the first argument,
// a number or an object, tells the two requests apart.
BOOL CQxCOM_MElement::Remove(int index, BOOL bDelete) {
  return comcall::CallBool(*this, "Remove", Int{index}, Bool{bDelete});
}

BOOL CQxCOM_MElement::Remove(CQxCOM_MElement* element, BOOL bDelete) {
  // The conversion to the base pointer gives the argument the one wrapper type that is sent as its
  // held object.
  return comcall::CallBool(*this, "Remove", Wrapper(element), Bool{bDelete});
}

void CQxCOM_MElement::RemoveAll(BOOL bDelete) { comcall::Call(*this, "RemoveAll", Bool{bDelete}); }
void CQxCOM_MElement::SortByID() { comcall::Call(*this, "SortByID"); }
void CQxCOM_MElement::SortByName() { comcall::Call(*this, "SortByName"); }
// A null child is not stopped here, unlike in MoveChild: it is sent as a wrapper without an
// object.
void CQxCOM_MElement::Add(CQxCOM_MElement* child) { comcall::Call(*this, "Add", Wrapper(child)); }

BOOL CQxCOM_MElement::Duplicate(CQxCOM_MElement* out, CQxCOM_MElement* parent) {
  // Without a parent the argument is left out altogether, which is a different call from sending
  // an empty object.
  IDispatch* copy = parent ? comcall::CallObject(*this, "Duplicate", Wrapper(parent))
                           : comcall::CallObject(*this, "Duplicate");
  return TakeResult(copy, out);
}

BOOL CQxCOM_MElement::MoveChild(CQxCOM_MElement* child) {
  // Returns before any call is made, so a null child gives FALSE even when this wrapper holds no
  // object.
  if (!child) return FALSE;
  return comcall::CallBool(*this, "MoveChild", Wrapper(child));
}

// ---- CQxCOM_Data ---------------------------------------------------------------------------

unsigned int CQxCOM_Data::GetSerialNumber() {
  // The number travels as a signed 32-bit value, and the cast restores the upper half of the
  // range: -1 received becomes 4294967295.
  return static_cast<unsigned int>(comcall::GetI4(*this, "SerialNumber"));
}

// A DATE counts days with a fraction, while the result counts seconds, so the value is split into
// calendar parts and rebuilt through CTime. A date that cannot be split gives -1.
long CQxCOM_Data::GetTimeCreated() {
  const DATE created = comcall::GetDate(*this, "DateCreated");
  DateParts parts{};
  if (!PartsFromDate(created, &parts)) return -1;
  return static_cast<long>(
      CTime(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second).GetTime());
}

int CQxCOM_Data::GetFreqCount() { return comcall::GetI4(*this, "FreqCount"); }
double CQxCOM_Data::GetFreq(int band) { return comcall::GetR8(*this, "Freq", LONG(band)); }

void CQxCOM_Data::GetFreqInfo(int& type, double& start, double& end) {
  // The object is fetched once and used for all three reads. If the wrapper is empty, GetDispatch
  // throws before type, start or end is assigned; temp must stay in scope as long as object is
  // used.
  CDispatch temp;
  CDispatch& object = GetDispatch(temp);
  type = comcall::GetI2(object, "FreqDomainType");
  start = comcall::GetR8(object, "StartFreq");
  end = comcall::GetR8(object, "EndFreq");
}

void CQxCOM_Data::SetFreqInfo(int type, double start, double end) {
  // The type is sent as 16 bits, so a larger number is cut: 70000 would arrive as 4464.
  comcall::Call(*this, "SetFreqInfo", static_cast<short>(type), start, end);
}

int CQxCOM_Data::GetSubsystemCount() { return comcall::GetI4(*this, "SubsystemCount"); }
CString CQxCOM_Data::GetSubsystem(int index) { return comcall::GetText(*this, "Subsystem", LONG(index)); }

BOOL CQxCOM_Data::GetSubsystemTable(CQxCOM_SubsystemTable* out) {
  return TakeResult(comcall::GetObject(*this, "SubsystemTable"), out);
}

// A null table is sent as a wrapper without an object, so the decision about it rests with the
// receiving object.
void CQxCOM_Data::SetSubsystemTable(CQxCOM_SubsystemTable* table) {
  comcall::Put(*this, "SubsystemTable", Wrapper(table));
}

unsigned char CQxCOM_Data::GetConnectionType(const char* from, const char* to, int band) {
  // Only the low 8 bits of the 16-bit answer are kept, so 257 would come back as 1.
  return static_cast<unsigned char>(comcall::CallI2(*this, "ConnectionType", from, to, LONG(band)));
}

// Appends the names to out in index order and does not empty it first. A result that is not a
// one-dimensional array of strings adds nothing and raises no error here.
void CQxCOM_Data::GetConnections(const char* name, int band, unsigned char mask, CStringList& out) {
  // The mask is widened from an unsigned byte, so it is sent as 0 to 255 and never negative. The
  // VARIANT returned belongs to this function until the VariantClear at the end.
  VARIANT result = comcall::CallVariant(*this, "GetConnections2", name, LONG(band), static_cast<short>(mask));
  if (result.vt == (VT_ARRAY | VT_BSTR) && result.parray && SafeArrayGetDim(result.parray) == 1) {
    // These starting values describe an empty range, so the loop does not run if the bounds are
    // not filled in. The upper bound is inclusive: 0 and 2 mean three names.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(result.parray, 1, &lower);
    SafeArrayGetUBound(result.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
      BSTR text = nullptr;
      // An element that cannot be read is passed over, and the names after it are still added.
      if (FAILED(SafeArrayGetElement(result.parray, &i, &text))) continue;
      // The length comes from the string itself, so an embedded zero character does not cut the
      // name short; a null string has length 0 and gives an empty name.
      out.AddTail(CString(text, static_cast<int>(SysStringLen(text))));
      // SafeArrayGetElement returned a copy, which has to be freed on each pass apart from the
      // array.
      SysFreeString(text);
    }
  }
  // Frees the array with its own strings; the names in out are separate copies and stay valid.
  VariantClear(&result);
}

// Reads the names into a temporary list through the overload above, then adds them to the table in
// the same order, so the rules for odd results are the same.
void CQxCOM_Data::GetConnections(const char* name, int band, unsigned char mask, CQxSubsystemTable& out) {
  CStringList names;
  GetConnections(name, band, mask, names);
  for (const CString& text : names) out.Add(text);
}

BOOL CQxCOM_Data::CreateConnectionInfo(CQxCOM_SubsystemTable* table) {
  return comcall::CallBool(*this, "CreateConnectionInfo", Wrapper(table));
}

BOOL CQxCOM_Data::UpdateConnectionInfo() { return comcall::CallBool(*this, "UpdateConnectionInfo"); }

// ---- CQxCOM_TableData ----------------------------------------------------------------------

int CQxCOM_TableData::GetTableDataType() { return comcall::GetI2(*this, "TableDataType"); }

// Sent as a short, to match the 16-bit read in GetTableDataType; larger values lose their upper
// bits.
void CQxCOM_TableData::SetTableDataType(int type) {
  comcall::Put(*this, "TableDataType", static_cast<short>(type));
}

int CQxCOM_TableData::GetTableIndexCount() { return comcall::GetI4(*this, "TableIndexCount"); }

CString CQxCOM_TableData::GetTableIndexText(int index) {
  return comcall::GetText(*this, "TableIndexText", LONG(index));
}

int CQxCOM_TableData::GetTableRowCount(int page) { return comcall::GetI4(*this, "TableRowCount", LONG(page)); }
int CQxCOM_TableData::GetTableColCount(int page) { return comcall::GetI4(*this, "TableColCount", LONG(page)); }

// Row and column come before the page, unlike the Value members of the functions below, which put
// the band first.
CString CQxCOM_TableData::GetTableCellText(int row, int col, int page, int precision) {
  return comcall::GetText(*this, "TableCellText", LONG(row), LONG(col), Int{page}, Int{precision});
}

unsigned long CQxCOM_TableData::GetTableCellColor(int row, int col, int page) {
  // The colour arrives as a signed number; the cast to ULONG turns a negative reading into the
  // unsigned value with the same bits.
  return static_cast<ULONG>(comcall::GetI4(*this, "TableCellColor", LONG(row), LONG(col), Int{page}));
}

// ---- CQxCOM_FuncElement and spectra --------------------------------------------------------

int CQxCOM_FuncElement::GetDataCount() { return comcall::GetI4(*this, "DataCount"); }
double CQxCOM_FuncElement::GetDataIndex(int band) { return comcall::GetR8(*this, "DataIndex", LONG(band)); }

void CQxCOM_FuncElement::SetDataIndex(int band, double frequency) {
  comcall::Put(*this, "DataIndex", LONG(band), frequency);
}

// The reverse of GetDataIndex: it takes a frequency and returns a band index, as a method call and
// not a property read.
int CQxCOM_FuncElement::FindDataIndex(double frequency) {
  return comcall::CallI4(*this, "FindDataIndex", frequency);
}

void CQxCOM_FuncElement::SetAllValues(double value) { comcall::Call(*this, "SetAllValues", value); }
void CQxCOM_FuncElement::Empty() { comcall::Call(*this, "Empty"); }

// The "Value" property at the given indices, band first (LONG each).
double CQxCOM_Func::GetValue(int band) { return comcall::GetR8(*this, "Value", LONG(band)); }
void CQxCOM_Func::SetValue(int band, double value) { comcall::Put(*this, "Value", LONG(band), value); }

CString CQxCOM_DlfFunc::GetSubsystem() { return comcall::GetText(*this, "Subsystem"); }
void CQxCOM_DlfFunc::SetSubsystem(const char* subsystem) { comcall::Put(*this, "Subsystem", subsystem); }
CString CQxCOM_PowerFunc::GetSubsystem() { return comcall::GetText(*this, "Subsystem"); }
void CQxCOM_PowerFunc::SetSubsystem(const char* subsystem) { comcall::Put(*this, "Subsystem", subsystem); }

// ---- vector, cavity, matrix and CLF functions ----------------------------------------------

int CQxCOM_VecFunc::GetSubsystemCount() { return comcall::GetI4(*this, "SubsystemCount"); }
CString CQxCOM_VecFunc::GetSubsystem(int index) { return comcall::GetText(*this, "Subsystem", LONG(index)); }

int CQxCOM_VecFunc::GetSubsystemIndex(const char* name) {
  return comcall::CallI4(*this, "GetSubsystemIndex", name);
}

// Both indices are numbers, so swapping them would compile unnoticed; the band is the first. A
// subsystem known by name has to go through GetSubsystemIndex beforehand.
double CQxCOM_VecFunc::GetValue(int band, int subsystem) {
  return comcall::GetR8(*this, "Value", LONG(band), LONG(subsystem));
}

void CQxCOM_VecFunc::SetValue(int band, int subsystem, double value) {
  comcall::Put(*this, "Value", LONG(band), LONG(subsystem), value);
}

CString CQxCOM_CavityFunc::GetCavity() { return comcall::GetText(*this, "Cavity"); }
void CQxCOM_CavityFunc::SetCavity(const char* cavity) { comcall::Put(*this, "Cavity", cavity); }
// Uses the same property name as the single-cavity class, with an added index that selects the
// cavity.
CString CQxCOM_Cavity2Func::GetCavity(int index) { return comcall::GetText(*this, "Cavity", LONG(index)); }

void CQxCOM_Cavity2Func::SetCavity(int index, const char* cavity) {
  comcall::Put(*this, "Cavity", LONG(index), cavity);
}

// Rows and columns have separate counts, names and lookups, so an index found for a row must not
// be used as a column index.
int CQxCOM_MatFunc::GetRowSubsystemCount() { return comcall::GetI4(*this, "RowSubsystemCount"); }
int CQxCOM_MatFunc::GetColSubsystemCount() { return comcall::GetI4(*this, "ColSubsystemCount"); }
CString CQxCOM_MatFunc::GetRowSubsystem(int index) { return comcall::GetText(*this, "RowSubsystem", LONG(index)); }
CString CQxCOM_MatFunc::GetColSubsystem(int index) { return comcall::GetText(*this, "ColSubsystem", LONG(index)); }

int CQxCOM_MatFunc::GetRowSubsystemIndex(const char* name) {
  return comcall::CallI4(*this, "GetRowSubsystemIndex", name);
}

int CQxCOM_MatFunc::GetColSubsystemIndex(const char* name) {
  return comcall::CallI4(*this, "GetColSubsystemIndex", name);
}

double CQxCOM_MatFunc::GetValue(int band, int row, int col) {
  return comcall::GetR8(*this, "Value", LONG(band), LONG(row), LONG(col));
}

// SetValue(2, 0, 3, 0.5) sends band 2, row 0, column 3 and then the value 0.5.
void CQxCOM_MatFunc::SetValue(int band, int row, int col, double value) {
  comcall::Put(*this, "Value", LONG(band), LONG(row), LONG(col), value);
}

CString CQxCOM_ClfFunc::GetSubsystem(int index) { return comcall::GetText(*this, "Subsystem", LONG(index)); }

void CQxCOM_ClfFunc::SetSubsystem(int index, const char* name) {
  comcall::Put(*this, "Subsystem", LONG(index), name);
}

int CQxCOM_ClfFunc::GetSubsystemIndex(const char* name) {
  return comcall::CallI4(*this, "GetSubsystemIndex", name);
}

// The second index is a direction here, not a subsystem index as in the vector function, though
// both are sent as LONG to a property of the same name.
double CQxCOM_ClfFunc::GetValue(int band, int direction) {
  return comcall::GetR8(*this, "Value", LONG(band), LONG(direction));
}

void CQxCOM_ClfFunc::SetValue(int band, int direction, double value) {
  comcall::Put(*this, "Value", LONG(band), LONG(direction), value);
}
