#pragma once
// The automation types that typed values name, as far as the data core needs
// them without the automation runtime.
//
// The pointer kinds only carry pointers, so the pointee types are declared,
// not defined. The variant and currency kinds keep their values as raw bytes
// in the form the archive stores them: a variant as the 16 bytes of the
// 32-bit layout (type word, three reserved words, 8 value bytes), a currency
// as its 64-bit integer (the amount times 10000). Converting to the runtime's
// VARIANT and CY happens at this seam: QXVARIANT and QXCY are the only names
// the typed values use for them.
#include "platform/classlib/types.h"

struct IUnknown;
struct IDispatch;
struct tagSAFEARRAY;
struct tagDEC;
typedef tagSAFEARRAY SAFEARRAY;

struct tagQXRAWVARIANT {
  WORD vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  BYTE value[8];
};
static_assert(sizeof(tagQXRAWVARIANT) == 16, "a variant archives 16 bytes");

struct tagQXRAWCY {
  LONGLONG int64;
};
static_assert(sizeof(tagQXRAWCY) == 8, "a currency archives 8 bytes");

using QXVARIANT = tagQXRAWVARIANT;
using QXCY = tagQXRAWCY;

// TRUE when a variant of this type holds its value in its own bytes (no
// pointer, no reference, no array), so that its bytes mean the same in
// another process.
BOOL QxIsByValueVariantType(WORD vt);
// Empties a variant whose type is not by value: pointers read from a file
// point nowhere.
void QxClearVariantPointers(QXVARIANT& variant);
