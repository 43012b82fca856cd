#pragma once
// BSTR: a text with its byte length stored in front of it, NUL-terminated.
// The text is UTF-8; lengths count bytes. NULL stands for the empty text.
#include "platform/automation/oletypes.h"

// A copy of the NUL-terminated text; NULL for a NULL text.
BSTR SysAllocString(const OLECHAR* text);
// A text of length bytes copied from text, or zero bytes when text is NULL.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Replaces *target with a copy of text; FALSE when out of memory.
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
void SysFreeString(BSTR text);
// Length in bytes; 0 for NULL.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
