#pragma once
// COleDispatchDriver: a client's holder of one object's IDispatch.
#include "platform/automation/idispatch.h"
#include "platform/automation/oleexception.h"

class COleDispatchDriver {
 public:
  COleDispatchDriver() = default;
  // Takes the pointer as it is (no AddRef); released at the end when autoRelease.
  explicit COleDispatchDriver(IDispatch* dispatch, BOOL autoRelease = TRUE)
      : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease) {}
  // Shares the other's object: one more reference, released at the end.
  COleDispatchDriver(const COleDispatchDriver& other);
  COleDispatchDriver& operator=(const COleDispatchDriver& other);
  virtual ~COleDispatchDriver() { ReleaseDispatch(); }

  // Activates a new object of the class; FALSE (and the error in error) on failure.
  BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
  BOOL CreateDispatch(LPCSTR progId, COleException* error = nullptr);
  // Holds dispatch (no AddRef) after releasing the previous object.
  void AttachDispatch(IDispatch* dispatch, BOOL autoRelease = TRUE);
  // Gives up the object without releasing it.
  IDispatch* DetachDispatch();
  // Releases the object when auto-release is set; holds nothing afterwards.
  void ReleaseDispatch();

  IDispatch* m_lpDispatch = nullptr;
  BOOL m_bAutoRelease = TRUE;
};
