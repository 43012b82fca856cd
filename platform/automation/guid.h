#pragma once
// New GUIDs and their text form.
#include "platform/automation/oletypes.h"

// A new random (version 4) GUID.
HRESULT CoCreateGuid(GUID* guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex, braces) into
// text, NUL-terminated; the characters written with the NUL (39), or 0
// when text holds fewer than 39.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size);
