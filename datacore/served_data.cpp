// Served automation of the SEA data set.
#include <utility>

#include "datacore/seadata.h"
#include "datacore/served.h"
#include "platform/automation/oledate.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/safearray.h"

using namespace qx_served;

// Exposes the data set to automation clients by mapping names to thin members that convert
// argument and result types and forward to the ordinary C++ methods. Object arguments and the
// indices of Freq and Subsystem are checked first and raise a dispatch error before any state is
// touched. Properties paired with SetNotSupported are read-only to clients. The type lists in the
// map must match the member signatures, since calls are marshalled by them.
BEGIN_DISPATCH_MAP(CQxData, CMElement)
  DISP_PROPERTY_EX(CQxData, "SerialNumber", OleGetSerialNumber, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX(CQxData, "DateCreated", OleGetDateCreated, SetNotSupported, VT_DATE)
  DISP_PROPERTY_EX(CQxData, "FreqDomainType", OleGetFreqDomainType, SetNotSupported, VT_I2)
  DISP_PROPERTY_EX(CQxData, "StartFreq", OleGetStartFreq, SetNotSupported, VT_R8)
  DISP_PROPERTY_EX(CQxData, "EndFreq", OleGetEndFreq, SetNotSupported, VT_R8)
  DISP_PROPERTY_EX(CQxData, "FreqCount", OleGetFreqCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX(CQxData, "SubsystemTable", OleGetSubsystemTable, OleSetSubsystemTable, VT_DISPATCH)
  DISP_PROPERTY_EX(CQxData, "SubsystemCount", OleGetSubsystemCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(CQxData, "SetFreqInfo", OleSetFreqInfo, VT_EMPTY, VTS_I2 VTS_R8 VTS_R8)
  DISP_FUNCTION(CQxData, "ConnectionType", OleConnectionType, VT_I2, VTS_BSTR VTS_BSTR VTS_I4)
  DISP_FUNCTION(CQxData, "GetConnections", OleGetConnections, VT_EMPTY, VTS_BSTR VTS_I4 VTS_I2 VTS_DISPATCH)
  DISP_FUNCTION(CQxData, "GetConnections2", OleGetConnections2, VT_VARIANT, VTS_BSTR VTS_I4 VTS_I2)
  DISP_FUNCTION(CQxData, "CreateConnectionInfo", OleCreateConnectionInfo, VT_BOOL, VTS_DISPATCH)
  DISP_FUNCTION(CQxData, "UpdateConnectionInfo", OleUpdateConnectionInfo, VT_BOOL, VTS_NONE)
  DISP_PROPERTY_PARAM(CQxData, "Freq", OleGetFreq, SetNotSupported, VT_R8, VTS_I4)
  DISP_PROPERTY_PARAM(CQxData, "Subsystem", OleGetSubsystem, SetNotSupported, VT_BSTR, VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxData, CMElement)
  INTERFACE_PART(CQxData, IID_DQxData, Dispatch)
END_INTERFACE_MAP()

namespace {

// The returned pointer is never null, because a null or foreign object raises an error at the
// given position. It carries no additional reference, so a caller that keeps it must add one.
CQxSubsystemTable* TableArgument(IDispatch* table, int position) {
  return ServedObjectOf<CQxSubsystemTable>(table, position, QXDISP_NULL_OBJECT, QXDISP_WRONG_TYPE);
}

}  // namespace

LONG CQxData::OleGetSerialNumber() { return static_cast<LONG>(m_serialNumber); }
DATE CQxData::OleGetDateCreated() { return COleDateTime(m_creationTime); }
short CQxData::OleGetFreqDomainType() { return static_cast<short>(m_domainType); }
double CQxData::OleGetStartFreq() { return m_start; }
double CQxData::OleGetEndFreq() { return m_end; }
LONG CQxData::OleGetFreqCount() { return static_cast<LONG>(GetFreqCount()); }
// The client gets its own reference, so the table can outlive this data set.
IDispatch* CQxData::OleGetSubsystemTable() { return DispatchOf(m_subsystems.get()); }

void CQxData::OleSetSubsystemTable(IDispatch* table) {
  CQxSubsystemTable* names = TableArgument(table, 1);
  // This error has no argument position, as the data set's state is at fault and not the argument.
  if (!m_subsystems) QfxThrowDispatchError(QXDISP_NO_SUBSYSTEM_TABLE);
  SetSubsystemTable(names);
}

LONG CQxData::OleGetSubsystemCount() { return static_cast<LONG>(GetSubsystemCount()); }
void CQxData::OleSetFreqInfo(short type, double start, double end) { SetFreqInfo(type, start, end); }

short CQxData::OleConnectionType(const char* a, const char* b, LONG band) {
  // A negative band would turn into a huge unsigned one in the cast below, so it answers 0, just
  // as an unknown subsystem does.
  if (band < 0) return 0;
  return IsConnected(CString(a), CString(b), static_cast<unsigned>(band));
}

void CQxData::OleGetConnections(const char* name, LONG band, short mask, IDispatch* table) {
  CQxSubsystemTable* out = TableArgument(table, 4);
  // The mask is cut to its low byte: both 255 and -1 arrive as 255, which accepts a flag in either
  // direction.
  GetConnections(CString(name), out, static_cast<unsigned>(band), static_cast<unsigned char>(mask));
}

VARIANT CQxData::OleGetConnections2(const char* name, LONG band, short mask) {
  CQxSubsystemTable connected;
  GetConnections(CString(name), &connected, static_cast<unsigned>(band), static_cast<unsigned char>(mask));
  VARIANT result;
  VariantInit(&result);
  // With no connections the client receives an empty variant, not an array of length zero.
  if (connected.GetCount() == 0) return result;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(connected.GetCount()));
  if (!array) AfxThrowOleException(E_OUTOFMEMORY);
  for (LONG i = 0; i < connected.GetCount(); ++i) {
    BSTR text = TextOf(connected[i]);
    // The array stores its own copy of the string, so the local one is freed whether or not the
    // call succeeded.
    const HRESULT hr = SafeArrayPutElement(array, &i, text);
    SysFreeString(text);
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      AfxThrowOleException(hr);
    }
  }
  // From here the variant owns the array, and the receiver frees both by clearing it.
  result.vt = VT_ARRAY | VT_BSTR;
  result.parray = array;
  return result;
}

BOOL CQxData::OleCreateConnectionInfo(IDispatch* table) {
  CQxSubsystemTable* all = TableArgument(table, 1);
  // The data set keeps the client's table object itself, with a reference.
  all->InternalAddRef();
  CQxSubsystemTable* previous = std::exchange(m_heldConnectionTable, all);
  const BOOL result = CreateConnectionInfo(all);
  // The previous table is released only after the flags have been keyed anew, since they may refer
  // to it until then. Having added the new reference first also covers a client passing the same
  // table twice: its count goes up by one, then down by one, and never reaches zero.
  CQxSubsystemTableRelease()(previous);
  return result;
}

BOOL CQxData::OleUpdateConnectionInfo() { return UpdateConnectionInfo(); }

double CQxData::OleGetFreq(LONG band) {
  // The check sees the signed value, so with 3 bands 0 to 2 pass while -1 and 3 raise the error,
  // and the cast below cannot change the number.
  CheckIndex(band, GetFreqCount(), 1);
  return GetFreq(static_cast<unsigned>(band));
}

BSTR CQxData::OleGetSubsystem(LONG index) {
  CheckIndex(index, GetSubsystemCount(), 1);
  return TextOf(GetSubsystem(static_cast<unsigned>(index)));
}
