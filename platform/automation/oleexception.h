#pragma once
// The class library's automation exceptions: a failed automation call
// (COleException, with its HRESULT) and an error that a served object raised
// for its client (COleDispatchException, with the object's code and texts).
#include "platform/automation/oletypes.h"
#include "platform/classlib/exceptions.h"

class COleException : public CException {
 public:
  explicit COleException(SCODE sc);
  SCODE m_sc;
};

class COleDispatchException : public CException {
 public:
  COleDispatchException(const char* description, UINT helpId, WORD code);

  WORD m_wCode;
  CString m_strDescription;
  DWORD m_dwHelpContext;
  CString m_strHelpFile;
  CString m_strSource;
  // The status code, when the error carries one instead of a code.
  SCODE m_scError = 0;
};

[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD code, const char* description, UINT helpId = 0);
// The description is the text of descriptionId (empty when there is none).
[[noreturn]] void AfxThrowOleDispatchException(WORD code, UINT descriptionId, UINT helpId = 0);

// A short text for an HRESULT ("Type mismatch. (0x80020005)").
CString AfxOleErrorText(HRESULT hr);
