/*
 * Turns result codes into readable messages and throws the two exception types that carry them.
 * AfxThrowOleException keeps a bare code and derives the text from it, while the
 * AfxThrowOleDispatchException forms carry a description, code and help id given by the caller.
 */
#include "platform/automation/oleexception.h"

#include "platform/system/messages.h"

namespace {

const char* KnownErrorText(HRESULT hr) {
  switch (hr) {
    case E_NOTIMPL: return "Not implemented.";
    case E_NOINTERFACE: return "No such interface supported.";
    case E_POINTER: return "Invalid pointer.";
    case E_FAIL: return "Unspecified error.";
    case E_UNEXPECTED: return "Catastrophic failure.";
    case E_ACCESSDENIED: return "Access is denied.";
    case E_OUTOFMEMORY: return "Out of memory.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case DISP_E_UNKNOWNINTERFACE: return "Unknown interface.";
    case DISP_E_MEMBERNOTFOUND: return "Member not found.";
    case DISP_E_PARAMNOTFOUND: return "Parameter not found.";
    case DISP_E_TYPEMISMATCH: return "Type mismatch.";
    case DISP_E_UNKNOWNNAME: return "Unknown name.";
    case DISP_E_NONAMEDARGS: return "No named arguments.";
    case DISP_E_BADVARTYPE: return "Bad variable type.";
    case DISP_E_EXCEPTION: return "Exception occurred.";
    case DISP_E_OVERFLOW: return "Out of present range.";
    case DISP_E_BADINDEX: return "Invalid index.";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters.";
    case DISP_E_PARAMNOTOPTIONAL: return "Parameter not optional.";
    case REGDB_E_CLASSNOTREG: return "Class not registered.";
    case CO_E_CLASSSTRING: return "Invalid class string.";
    case CO_E_SERVER_EXEC_FAILURE: return "Server execution failed.";
    case MK_E_UNAVAILABLE: return "Operation unavailable.";
    case RPC_E_DISCONNECTED: return "The object invoked has disconnected from its clients.";
    case RPC_S_SERVER_UNAVAILABLE_HR: return "The server is unavailable.";
    // Codes without a case share this text; the number AfxOleErrorText appends still tells them
    // apart.
    default: return "Automation error.";
  }
}

}  // namespace

CString AfxOleErrorText(HRESULT hr) {
  // HRESULT is signed, so the cast gives %X the unsigned value it expects: E_FAIL reads
  // "Unspecified error. (0x80004005)".
  return CString::Formatted("%s (0x%08X)", KnownErrorText(hr), static_cast<unsigned>(hr));
}

COleException::COleException(SCODE sc) : CException(AfxOleErrorText(sc)), m_sc(sc) {}

// The same text serves as the base class's message and as m_strDescription.
COleDispatchException::COleDispatchException(const char* description, UINT helpId, WORD code)
    : CException(CString(description)), m_wCode(code), m_strDescription(description), m_dwHelpContext(helpId) {}

void AfxThrowOleException(SCODE sc) { throw COleException(sc); }

void AfxThrowOleDispatchException(WORD code, const char* description, UINT helpId) {
  // The constructor takes the help id before the code, the reverse of this function; both are
  // integers, so a swap would still compile.
  throw COleDispatchException(description, helpId, code);
}

void AfxThrowOleDispatchException(WORD code, UINT descriptionId, UINT helpId) {
  CString description;
  // The text is looked up when throwing, so the exception carries the words and not descriptionId.
  CTextTable::Find(descriptionId, description);
  throw COleDispatchException(description, helpId, code);
}
