#pragma once
// Helpers of the served automation members: conversion of their loosely
// typed VARIANT arguments, the dispatch errors they raise, null-safe
// reference counting and the application lock.
#include "platform/automation/idispatch.h"
#include "platform/classlib/array.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/classlib/cstring.h"

// Converts one VARIANT. S_OK, or E_FAIL with out untouched. Integers take
// VT_I1 to VT_UINT (the low bits; narrower signed sources sign-extended),
// floats VT_R4 and VT_R8, bool VT_BOOL, CString VT_BSTR, the pointers
// VT_UNKNOWN and VT_DISPATCH (no AddRef). Nothing converts between numbers,
// truth values and text. By-reference forms, and chains of references
// through VT_BYREF|VT_VARIANT, are followed only when allowByRef is 1.
// `long` and `unsigned long` carry 32-bit values.
HRESULT VariantToXXX(const VARIANT* source, char* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, unsigned char* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, short* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, unsigned short* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, long* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, int* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, unsigned long* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, unsigned int* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, float* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, double* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, bool* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, CString* out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, IUnknown** out, int allowByRef);
HRESULT VariantToXXX(const VARIANT* source, IDispatch** out, int allowByRef);

// Appends the elements of a one-dimensional array (VT_ARRAY of one of T's
// types, or of VT_VARIANT; by reference only when allowByRef is 1) in index
// order. The out array first grows by the element count; the first element
// that cannot be converted ends the reading with E_FAIL, the elements before
// it kept. Pointers are stored with one reference each, for the caller.
HRESULT VariantToXXXArray(const VARIANT* source, CArray<char, char>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<unsigned char, unsigned char>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<short, short>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<unsigned short, unsigned short>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<long, long>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<int, int>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<unsigned long, unsigned long>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<unsigned int, unsigned int>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<float, float>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<double, double>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<bool, bool>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<CString, CString>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<IUnknown*, IUnknown*>* out, int allowByRef);
HRESULT VariantToXXXArray(const VARIANT* source, CArray<IDispatch*, IDispatch*>* out, int allowByRef);

// Dispatch error codes of the served members, and the ids of their message
// formats. The formats of codes 2 to 5 take the 1-based argument position.
enum : WORD {
  QXDISP_CREATE_FAILED = 1,
  QXDISP_BAD_ARGUMENT = 2,
  QXDISP_OUT_OF_RANGE = 3,
  QXDISP_NULL_OBJECT = 4,
  QXDISP_WRONG_TYPE = 5,
  QXDISP_NO_SUBSYSTEM_TABLE = 10,
};
enum : UINT {
  IDS_QXDISP_BAD_ARGUMENT = 11901,
  IDS_QXDISP_OUT_OF_RANGE = 11902,
  IDS_QXDISP_NULL_OBJECT = 11903,
  IDS_QXDISP_WRONG_TYPE = 11904,
  IDS_QXDISP_CREATE_FAILED = 11906,
  IDS_QXDISP_NO_SUBSYSTEM_TABLE = 11910,
};

// Formats the text (printf rules) and throws COleDispatchException with the
// code and help id, which the client receives as DISP_E_EXCEPTION.
[[noreturn]] void QfxThrowOleDispatchException(WORD code, const char* format, UINT helpId, ...)
    __attribute__((format(printf, 2, 4)));
// As above with the format of text formatId (empty when there is none).
[[noreturn]] void QfxThrowOleDispatchException(WORD code, UINT formatId, UINT helpId, ...);
// Raises one of the codes above with its message and, for codes 2 to 5, the
// argument position.
[[noreturn]] void QfxThrowDispatchError(WORD code, int position = 0);

// AddRef or Release of a non-null object, giving the new count;
// 0xFFFFFFFF for NULL. The CCmdTarget forms count on the object itself.
ULONG SafeAddRef(IUnknown* object);
ULONG SafeRelease(IUnknown* object);
ULONG SafeAddRef(CCmdTarget* object);
ULONG SafeRelease(CCmdTarget* object);

// One lock more or less on the application; the object is not used.
void QfxOleLockApp(CObject* object);
void QfxOleUnlockApp(CObject* object);

// Diagnostic lists of locked objects: class names, and objects (not owned).
extern CArray<CString, const CString&> g_saLockedObjects;
extern CArray<CObject*, CObject*> g_oaLockedObjects;
void QfxOleInitLockedList();
// Writes both lists as text; nothing when the file cannot be created.
void QfxOleDumpLockedObject(const char* path);
