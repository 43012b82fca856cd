#pragma once
// Object results of the outside programs' members.
#include "datacore/qxcom.h"
#include "platform/system/messages.h"

// Hands an object result, which carries one reference, to out: out holds
// it from now on and its previous object is released. NULL leaves out as it
// was and gives FALSE.
inline BOOL AttachObjectResult(IDispatch* object, CQxCOMObject& out) {
  if (!object) return FALSE;
  out.SetDispatch(CDispatch(object, TRUE));
  return TRUE;
}

// Releases an object result that the caller does not keep; TRUE when there was one.
inline BOOL DropObjectResult(IDispatch* object) {
  if (!object) return FALSE;
  object->Release();
  return TRUE;
}

// Shows an error the program raised (its text) in a plain message box.
inline void ShowRemoteError(const COleDispatchException& e) { AfxMessageBox(e.m_strDescription, MB_OK); }
