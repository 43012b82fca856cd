#pragma once
// Object results and failures of the outside programs' members.
#include "datacore/qxcom.h"
#include "platform/automation/oleexception.h"
#include "platform/classlib/exceptions.h"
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

// Runs work, which talks to the outside programs; an error a program raised
// or a program that has gone is told to the user and gives FALSE instead of
// leaving the caller (a user exception has been told already).
template <typename Work>
BOOL TellingCallFailures(Work&& work) {
  try {
    return work();
  } catch (const CUserException&) {
    return FALSE;
  } catch (const COleDispatchException& e) {
    AfxMessageBox(e.m_strDescription, MB_OK | MB_ICONERROR);
    return FALSE;
  } catch (const COleException& e) {
    AfxMessageBox(AfxOleErrorText(e.m_sc), MB_OK | MB_ICONERROR);
    return FALSE;
  }
}
