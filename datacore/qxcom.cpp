#include "datacore/qxcom.h"

#include <initializer_list>

#include "datacore/stringlist.h"
#include "platform/automation/oledate.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/safearray.h"

// ---- CQxCOMObject ---------------------------------------------------------------------------

CDispatch& CQxCOMObject::GetDispatch(CDispatch& temp) const {
  if (!m_object.GetDispatchPtr()) AfxThrowOleDispatchException(2, "QX_COM:Null Dispatch", 0);
  temp = m_object;
  return temp;
}

void CQxCOMObject::SetDispatch(CDispatch object) { m_object = object; }

BOOL CQxCOMObject::TakeResult(IDispatch* result, CQxCOMObject* out) {
  if (!result) return FALSE;
  CDispatch held(result, TRUE);  // takes over the result's reference
  if (!out) return FALSE;
  out->SetDispatch(held);
  return TRUE;
}

namespace {

// The object an argument wrapper holds, for a call that borrows it; a
// missing wrapper is a wrapper without an object.
IDispatch* ObjectOf(const CQxCOMObject* wrapper, CDispatch& temp) {
  if (!wrapper) AfxThrowOleDispatchException(2, "QX_COM:Null Dispatch", 0);
  return wrapper->GetDispatch(temp).GetDispatchPtr();
}

}  // namespace

// ---- CQxCOM_MElementList -------------------------------------------------------------------

int CQxCOM_MElementList::GetSize() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("Size");
}

BOOL CQxCOM_MElementList::GetItem(int index, CQxCOM_MElement* out) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return TakeResult(GetDispatch(temp).GetDispatchProperty("Item", &params), out);
}

int CQxCOM_MElementList::GetItemID(int index) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("ItemID", &params);
}

CString CQxCOM_MElementList::GetItemName(int index) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return GetDispatch(temp).GetStringProperty("ItemName", &params);
}

BOOL CQxCOM_MElementList::GetItemParent(int index, CQxCOM_MElement* out) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return TakeResult(GetDispatch(temp).GetDispatchProperty("ItemParent", &params), out);
}

// ---- CQxCOM_SubsystemTable -----------------------------------------------------------------

int CQxCOM_SubsystemTable::GetCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("Count");
}

CString CQxCOM_SubsystemTable::GetItem(int index) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return GetDispatch(temp).GetStringProperty("Item", &params);
}

void CQxCOM_SubsystemTable::SetItem(int index, const char* name) {
  CDispParams params(2);
  params.SetLong(0, index);
  params.SetString(1, name);
  CDispatch temp;
  GetDispatch(temp).SetProperty("Item", &params);
}

void CQxCOM_SubsystemTable::Add(const char* name) {
  CDispParams params(1);
  params.SetString(0, name);
  CDispatch temp;
  GetDispatch(temp).CallMethod("Add", &params);
}

void CQxCOM_SubsystemTable::Delete(const char* name) {
  CDispParams params(1);
  params.SetString(0, name);
  CDispatch temp;
  GetDispatch(temp).CallMethod("Delete", &params);
}

void CQxCOM_SubsystemTable::Delete(int index) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  GetDispatch(temp).CallMethod("DeleteAt", &params);
}

void CQxCOM_SubsystemTable::DeleteAll() {
  CDispatch temp;
  GetDispatch(temp).CallMethod("DeleteAll", nullptr);
}

int CQxCOM_SubsystemTable::GetIndex(const char* name) {
  CDispParams params(1);
  params.SetString(0, name);
  CDispatch temp;
  return GetDispatch(temp).CallLongMethod("Index", &params);
}

void CQxCOM_SubsystemTable::Swap(int i, int j) {
  CDispParams params(2);
  params.SetLong(0, i);
  params.SetLong(1, j);
  CDispatch temp;
  GetDispatch(temp).CallMethod("Swap", &params);
}

void CQxCOM_SubsystemTable::Sort() {
  CDispatch temp;
  GetDispatch(temp).CallMethod("Sort", nullptr);
}

// ---- CQxCOM_MElement -----------------------------------------------------------------------

CString CQxCOM_MElement::GetName() {
  CDispatch temp;
  return GetDispatch(temp).GetStringProperty("Name");
}

void CQxCOM_MElement::SetName(const char* name) {
  CDispParams params(1);
  params.SetString(0, name);
  CDispatch temp;
  GetDispatch(temp).SetProperty("Name", &params);
}

int CQxCOM_MElement::GetID() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("ID");
}

void CQxCOM_MElement::SetID(int id) {
  CDispParams params(1);
  params.SetLong(0, id);
  CDispatch temp;
  GetDispatch(temp).SetProperty("ID", &params);
}

BOOL CQxCOM_MElement::GetParent(CQxCOM_MElement* out) {
  CDispatch temp;
  return TakeResult(GetDispatch(temp).GetDispatchProperty("Parent"), out);
}

int CQxCOM_MElement::GetChildCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("ChildCount");
}

BOOL CQxCOM_MElement::GetChild(int index, CQxCOM_MElement* out) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return TakeResult(GetDispatch(temp).GetDispatchProperty("Child", &params), out);
}

CString CQxCOM_MElement::GetClassNameA() {
  CDispatch temp;
  return GetDispatch(temp).GetStringProperty("ClassName");
}

BOOL CQxCOM_MElement::FindOneName(const char* name, CQxCOM_MElement* out, int depth, BOOL exact) {
  CDispParams params(3);
  params.SetString(0, name);
  params.SetInt(1, depth);
  params.SetBool(2, exact);
  CDispatch temp;
  return TakeResult(GetDispatch(temp).CallDispatchMethod("FindOneName", &params), out);
}

BOOL CQxCOM_MElement::FindOneID(int id, CQxCOM_MElement* out, int depth) {
  CDispParams params(2);
  params.SetLong(0, id);
  params.SetInt(1, depth);
  CDispatch temp;
  return TakeResult(GetDispatch(temp).CallDispatchMethod("FindOneID", &params), out);
}

int CQxCOM_MElement::FindName(const char* name, CQxCOM_MElementList* out, int depth, BOOL exact) {
  CDispParams params(3);
  params.SetString(0, name);
  params.SetInt(1, depth);
  params.SetBool(2, exact);
  CDispatch temp;
  if (!TakeResult(GetDispatch(temp).CallDispatchMethod("FindName2", &params), out)) return 0;
  return out->GetSize();
}

int CQxCOM_MElement::FindID(int id, CQxCOM_MElementList* out, int depth) {
  CDispParams params(2);
  params.SetLong(0, id);
  params.SetInt(1, depth);
  CDispatch temp;
  if (!TakeResult(GetDispatch(temp).CallDispatchMethod("FindID2", &params), out)) return 0;
  return out->GetSize();
}

BOOL CQxCOM_MElement::Remove(int index, BOOL bDelete) {
  CDispParams params(2);
  params.SetInt(0, index);
  params.SetBool(1, bDelete);
  CDispatch temp;
  return GetDispatch(temp).CallBoolMethod("Remove", &params);
}

BOOL CQxCOM_MElement::Remove(CQxCOM_MElement* element, BOOL bDelete) {
  CDispParams params(2);
  CDispatch argument;
  params.SetDispatch(0, ObjectOf(element, argument));
  params.SetBool(1, bDelete);
  CDispatch temp;
  return GetDispatch(temp).CallBoolMethod("Remove", &params);
}

void CQxCOM_MElement::RemoveAll(BOOL bDelete) {
  CDispParams params(1);
  params.SetBool(0, bDelete);
  CDispatch temp;
  GetDispatch(temp).CallMethod("RemoveAll", &params);
}

void CQxCOM_MElement::SortByID() {
  CDispatch temp;
  GetDispatch(temp).CallMethod("SortByID", nullptr);
}

void CQxCOM_MElement::SortByName() {
  CDispatch temp;
  GetDispatch(temp).CallMethod("SortByName", nullptr);
}

void CQxCOM_MElement::Add(CQxCOM_MElement* child) {
  CDispParams params(1);
  CDispatch argument;
  params.SetDispatch(0, ObjectOf(child, argument));
  CDispatch temp;
  GetDispatch(temp).CallMethod("Add", &params);
}

BOOL CQxCOM_MElement::Duplicate(CQxCOM_MElement* out, CQxCOM_MElement* parent) {
  CDispParams params(parent ? 1 : 0);
  CDispatch argument;
  if (parent) params.SetDispatch(0, ObjectOf(parent, argument));
  CDispatch temp;
  return TakeResult(GetDispatch(temp).CallDispatchMethod("Duplicate", &params), out);
}

BOOL CQxCOM_MElement::MoveChild(CQxCOM_MElement* child) {
  if (!child) return FALSE;
  CDispParams params(1);
  CDispatch argument;
  params.SetDispatch(0, ObjectOf(child, argument));
  CDispatch temp;
  return GetDispatch(temp).CallBoolMethod("MoveChild", &params);
}

// ---- CQxCOM_Data ---------------------------------------------------------------------------

unsigned int CQxCOM_Data::GetSerialNumber() {
  CDispatch temp;
  return static_cast<unsigned int>(GetDispatch(temp).GetLongProperty("SerialNumber"));
}

long CQxCOM_Data::GetTimeCreated() {
  CDispatch temp;
  const DATE created = GetDispatch(temp).GetDateProperty("DateCreated");
  DateParts parts{};
  if (!PartsFromDate(created, &parts)) return -1;
  return static_cast<long>(
      CTime(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second).GetTime());
}

int CQxCOM_Data::GetFreqCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("FreqCount");
}

double CQxCOM_Data::GetFreq(int band) {
  CDispParams params(1);
  params.SetLong(0, band);
  CDispatch temp;
  return GetDispatch(temp).GetDoubleProperty("Freq", &params);
}

void CQxCOM_Data::GetFreqInfo(int& type, double& start, double& end) {
  CDispatch temp;
  CDispatch& object = GetDispatch(temp);
  type = object.GetShortProperty("FreqDomainType");
  start = object.GetDoubleProperty("StartFreq");
  end = object.GetDoubleProperty("EndFreq");
}

void CQxCOM_Data::SetFreqInfo(int type, double start, double end) {
  CDispParams params(3);
  params.SetShort(0, static_cast<short>(type));
  params.SetDouble(1, start);
  params.SetDouble(2, end);
  CDispatch temp;
  GetDispatch(temp).CallMethod("SetFreqInfo", &params);
}

int CQxCOM_Data::GetSubsystemCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("SubsystemCount");
}

CString CQxCOM_Data::GetSubsystem(int index) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return GetDispatch(temp).GetStringProperty("Subsystem", &params);
}

BOOL CQxCOM_Data::GetSubsystemTable(CQxCOM_SubsystemTable* out) {
  CDispatch temp;
  return TakeResult(GetDispatch(temp).GetDispatchProperty("SubsystemTable"), out);
}

void CQxCOM_Data::SetSubsystemTable(CQxCOM_SubsystemTable* table) {
  CDispParams params(1);
  CDispatch argument;
  params.SetDispatch(0, ObjectOf(table, argument));
  CDispatch temp;
  GetDispatch(temp).SetProperty("SubsystemTable", &params);
}

unsigned char CQxCOM_Data::GetConnectionType(const char* from, const char* to, int band) {
  CDispParams params(3);
  params.SetString(0, from);
  params.SetString(1, to);
  params.SetLong(2, band);
  CDispatch temp;
  return static_cast<unsigned char>(GetDispatch(temp).CallShortMethod("ConnectionType", &params));
}

void CQxCOM_Data::GetConnections(const char* name, int band, unsigned char mask, CStringList& out) {
  CDispParams params(3);
  params.SetString(0, name);
  params.SetLong(1, band);
  params.SetShort(2, static_cast<short>(mask));
  CDispatch temp;
  VARIANT result = GetDispatch(temp).CallVariantMethod("GetConnections2", &params);
  if (result.vt == (VT_ARRAY | VT_BSTR) && result.parray && SafeArrayGetDim(result.parray) == 1) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(result.parray, 1, &lower);
    SafeArrayGetUBound(result.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
      BSTR text = nullptr;
      if (FAILED(SafeArrayGetElement(result.parray, &i, &text))) continue;
      out.AddTail(CString(text, static_cast<int>(SysStringLen(text))));
      SysFreeString(text);
    }
  }
  VariantClear(&result);
}

void CQxCOM_Data::GetConnections(const char* name, int band, unsigned char mask, CQxSubsystemTable& out) {
  CStringList names;
  GetConnections(name, band, mask, names);
  for (const CString& text : names) out.Add(text);
}

BOOL CQxCOM_Data::CreateConnectionInfo(CQxCOM_SubsystemTable* table) {
  CDispParams params(1);
  CDispatch argument;
  params.SetDispatch(0, ObjectOf(table, argument));
  CDispatch temp;
  return GetDispatch(temp).CallBoolMethod("CreateConnectionInfo", &params);
}

BOOL CQxCOM_Data::UpdateConnectionInfo() {
  CDispatch temp;
  return GetDispatch(temp).CallBoolMethod("UpdateConnectionInfo", nullptr);
}

// ---- CQxCOM_TableData ----------------------------------------------------------------------

int CQxCOM_TableData::GetTableDataType() {
  CDispatch temp;
  return GetDispatch(temp).GetShortProperty("TableDataType");
}

void CQxCOM_TableData::SetTableDataType(int type) {
  CDispParams params(1);
  params.SetShort(0, static_cast<short>(type));
  CDispatch temp;
  GetDispatch(temp).SetProperty("TableDataType", &params);
}

int CQxCOM_TableData::GetTableIndexCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("TableIndexCount");
}

CString CQxCOM_TableData::GetTableIndexText(int index) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return GetDispatch(temp).GetStringProperty("TableIndexText", &params);
}

int CQxCOM_TableData::GetTableRowCount(int page) {
  CDispParams params(1);
  params.SetLong(0, page);
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("TableRowCount", &params);
}

int CQxCOM_TableData::GetTableColCount(int page) {
  CDispParams params(1);
  params.SetLong(0, page);
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("TableColCount", &params);
}

CString CQxCOM_TableData::GetTableCellText(int row, int col, int page, int precision) {
  CDispParams params(4);
  params.SetLong(0, row);
  params.SetLong(1, col);
  params.SetInt(2, page);
  params.SetInt(3, precision);
  CDispatch temp;
  return GetDispatch(temp).GetStringProperty("TableCellText", &params);
}

unsigned long CQxCOM_TableData::GetTableCellColor(int row, int col, int page) {
  CDispParams params(3);
  params.SetLong(0, row);
  params.SetLong(1, col);
  params.SetInt(2, page);
  CDispatch temp;
  return static_cast<ULONG>(GetDispatch(temp).GetLongProperty("TableCellColor", &params));
}

// ---- CQxCOM_FuncElement and spectra --------------------------------------------------------

int CQxCOM_FuncElement::GetDataCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("DataCount");
}

double CQxCOM_FuncElement::GetDataIndex(int band) {
  CDispParams params(1);
  params.SetLong(0, band);
  CDispatch temp;
  return GetDispatch(temp).GetDoubleProperty("DataIndex", &params);
}

void CQxCOM_FuncElement::SetDataIndex(int band, double frequency) {
  CDispParams params(2);
  params.SetLong(0, band);
  params.SetDouble(1, frequency);
  CDispatch temp;
  GetDispatch(temp).SetProperty("DataIndex", &params);
}

int CQxCOM_FuncElement::FindDataIndex(double frequency) {
  CDispParams params(1);
  params.SetDouble(0, frequency);
  CDispatch temp;
  return GetDispatch(temp).CallLongMethod("FindDataIndex", &params);
}

void CQxCOM_FuncElement::SetAllValues(double value) {
  CDispParams params(1);
  params.SetDouble(0, value);
  CDispatch temp;
  GetDispatch(temp).CallMethod("SetAllValues", &params);
}

void CQxCOM_FuncElement::Empty() {
  CDispatch temp;
  GetDispatch(temp).CallMethod("Empty", nullptr);
}

namespace {

// The "Value" property at the given indices (band first).
double GetValueAt(const CQxCOMObject& wrapper, std::initializer_list<int> indices) {
  CDispParams params(static_cast<int>(indices.size()));
  int i = 0;
  for (int index : indices) params.SetLong(i++, index);
  CDispatch temp;
  return wrapper.GetDispatch(temp).GetDoubleProperty("Value", &params);
}

void PutValueAt(const CQxCOMObject& wrapper, std::initializer_list<int> indices, double value) {
  CDispParams params(static_cast<int>(indices.size()) + 1);
  int i = 0;
  for (int index : indices) params.SetLong(i++, index);
  params.SetDouble(i, value);
  CDispatch temp;
  wrapper.GetDispatch(temp).SetProperty("Value", &params);
}

}  // namespace

double CQxCOM_Func::GetValue(int band) { return GetValueAt(*this, {band}); }
void CQxCOM_Func::SetValue(int band, double value) { PutValueAt(*this, {band}, value); }

namespace {

CString GetText(const CQxCOMObject& wrapper, const char* member) {
  CDispatch temp;
  return wrapper.GetDispatch(temp).GetStringProperty(member);
}

void PutText(const CQxCOMObject& wrapper, const char* member, const char* text) {
  CDispParams params(1);
  params.SetString(0, text);
  CDispatch temp;
  wrapper.GetDispatch(temp).SetProperty(member, &params);
}

CString GetIndexedText(const CQxCOMObject& wrapper, const char* member, int index) {
  CDispParams params(1);
  params.SetLong(0, index);
  CDispatch temp;
  return wrapper.GetDispatch(temp).GetStringProperty(member, &params);
}

void PutIndexedText(const CQxCOMObject& wrapper, const char* member, int index, const char* text) {
  CDispParams params(2);
  params.SetLong(0, index);
  params.SetString(1, text);
  CDispatch temp;
  wrapper.GetDispatch(temp).SetProperty(member, &params);
}

int CallWithText(const CQxCOMObject& wrapper, const char* member, const char* text) {
  CDispParams params(1);
  params.SetString(0, text);
  CDispatch temp;
  return wrapper.GetDispatch(temp).CallLongMethod(member, &params);
}

}  // namespace

CString CQxCOM_DlfFunc::GetSubsystem() { return GetText(*this, "Subsystem"); }
void CQxCOM_DlfFunc::SetSubsystem(const char* subsystem) { PutText(*this, "Subsystem", subsystem); }
CString CQxCOM_PowerFunc::GetSubsystem() { return GetText(*this, "Subsystem"); }
void CQxCOM_PowerFunc::SetSubsystem(const char* subsystem) { PutText(*this, "Subsystem", subsystem); }

// ---- vector, cavity, matrix and CLF functions ----------------------------------------------

int CQxCOM_VecFunc::GetSubsystemCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("SubsystemCount");
}

CString CQxCOM_VecFunc::GetSubsystem(int index) { return GetIndexedText(*this, "Subsystem", index); }
int CQxCOM_VecFunc::GetSubsystemIndex(const char* name) { return CallWithText(*this, "GetSubsystemIndex", name); }

double CQxCOM_VecFunc::GetValue(int band, int subsystem) { return GetValueAt(*this, {band, subsystem}); }
void CQxCOM_VecFunc::SetValue(int band, int subsystem, double value) { PutValueAt(*this, {band, subsystem}, value); }

CString CQxCOM_CavityFunc::GetCavity() { return GetText(*this, "Cavity"); }
void CQxCOM_CavityFunc::SetCavity(const char* cavity) { PutText(*this, "Cavity", cavity); }
CString CQxCOM_Cavity2Func::GetCavity(int index) { return GetIndexedText(*this, "Cavity", index); }
void CQxCOM_Cavity2Func::SetCavity(int index, const char* cavity) { PutIndexedText(*this, "Cavity", index, cavity); }

int CQxCOM_MatFunc::GetRowSubsystemCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("RowSubsystemCount");
}

int CQxCOM_MatFunc::GetColSubsystemCount() {
  CDispatch temp;
  return GetDispatch(temp).GetLongProperty("ColSubsystemCount");
}

CString CQxCOM_MatFunc::GetRowSubsystem(int index) { return GetIndexedText(*this, "RowSubsystem", index); }
CString CQxCOM_MatFunc::GetColSubsystem(int index) { return GetIndexedText(*this, "ColSubsystem", index); }
int CQxCOM_MatFunc::GetRowSubsystemIndex(const char* name) { return CallWithText(*this, "GetRowSubsystemIndex", name); }
int CQxCOM_MatFunc::GetColSubsystemIndex(const char* name) { return CallWithText(*this, "GetColSubsystemIndex", name); }

double CQxCOM_MatFunc::GetValue(int band, int row, int col) { return GetValueAt(*this, {band, row, col}); }
void CQxCOM_MatFunc::SetValue(int band, int row, int col, double value) { PutValueAt(*this, {band, row, col}, value); }

CString CQxCOM_ClfFunc::GetSubsystem(int index) { return GetIndexedText(*this, "Subsystem", index); }
void CQxCOM_ClfFunc::SetSubsystem(int index, const char* name) { PutIndexedText(*this, "Subsystem", index, name); }
int CQxCOM_ClfFunc::GetSubsystemIndex(const char* name) { return CallWithText(*this, "GetSubsystemIndex", name); }

double CQxCOM_ClfFunc::GetValue(int band, int direction) { return GetValueAt(*this, {band, direction}); }
void CQxCOM_ClfFunc::SetValue(int band, int direction, double value) { PutValueAt(*this, {band, direction}, value); }
