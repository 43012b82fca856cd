/*
 * Holds one IDispatch pointer and releases it when it is replaced or dropped, provided
 * auto-release is set. ReleaseDispatch reads the flag that belongs to the old pointer, so a new
 * pointer and flag are stored only after it has run.
 */
#include "platform/automation/dispatchdriver.h"

#include "platform/automation/factory.h"

COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& other) : m_lpDispatch(other.m_lpDispatch) {
  if (m_lpDispatch) m_lpDispatch->AddRef();
}

COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& other) {
  if (this == &other) return *this;
  IDispatch* dispatch = other.m_lpDispatch;
  // Comes before the release, because the old object may be what keeps the new one alive.
  if (dispatch) dispatch->AddRef();
  ReleaseDispatch();
  m_lpDispatch = dispatch;
  m_bAutoRelease = TRUE;
  return *this;
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
  void* object = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, &object);
  if (FAILED(hr)) {
    if (error) error->m_sc = hr;
    return FALSE;
  }
  // The activation already returned a reference, which this holder takes over. A failure above
  // leaves the previous object held.
  AttachDispatch(static_cast<IDispatch*>(object), TRUE);
  return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCSTR progId, COleException* error) {
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) {
    if (error) error->m_sc = hr;
    return FALSE;
  }
  return CreateDispatch(clsid, error);
}

void COleDispatchDriver::AttachDispatch(IDispatch* dispatch, BOOL autoRelease) {
  ReleaseDispatch();
  m_lpDispatch = dispatch;
  m_bAutoRelease = autoRelease;
}

IDispatch* COleDispatchDriver::DetachDispatch() {
  IDispatch* dispatch = m_lpDispatch;
  m_lpDispatch = nullptr;
  return dispatch;
}

void COleDispatchDriver::ReleaseDispatch() {
  if (m_lpDispatch && m_bAutoRelease) m_lpDispatch->Release();
  m_lpDispatch = nullptr;
}
