#pragma once
// The served automation of the data classes: the interface ids their objects
// answer with their dispatch interface, and the argument checks that their
// served members share. Every check raises the data core's dispatch error
// (datacore/oleutil.h) with the 1-based position of the argument.
#include "datacore/oleutil.h"
#include "platform/automation/idispatch.h"
#include "platform/classlib/cmdtarget.h"

inline constexpr IID IID_DQxElement = {0xb8ae7cbb, 0x9735, 0x4ddc, {0xb5, 0x7c, 0x84, 0x35, 0x71, 0x31, 0xfb, 0xca}};
inline constexpr IID IID_DQxElementList = {0x3c527cc7, 0xc1c7, 0x4b5f, {0x94, 0x49, 0x6b, 0xfa, 0x93, 0x24, 0x11, 0xeb}};
inline constexpr IID IID_DQxStringList = {0x5212969d, 0x5995, 0x4c8e, {0x8a, 0x17, 0xce, 0x4d, 0xee, 0xc9, 0xe8, 0x99}};
inline constexpr IID IID_DQxSubsystemTable = {0x831e18e3, 0x83eb, 0x43a7, {0xb3, 0xd8, 0x5a, 0x28, 0x29, 0xa9, 0x6d, 0x93}};
inline constexpr IID IID_DQxTableData = {0x4217eb21, 0xc6aa, 0x41ef, {0xb0, 0x8b, 0xae, 0xe0, 0xcf, 0xf3, 0xb7, 0x8d}};
inline constexpr IID IID_DQxFuncElement = {0x6b197496, 0x9651, 0x4bb8, {0xb0, 0x83, 0x7e, 0x91, 0xb4, 0x06, 0xb2, 0x8f}};
inline constexpr IID IID_DQxFunc = {0xb6a6d5ea, 0x3609, 0x4367, {0xa0, 0x29, 0xaa, 0x9c, 0x72, 0xa2, 0x51, 0x1e}};
inline constexpr IID IID_DQxDlfFunc = {0xcdce1dba, 0x20b6, 0x4e09, {0xbc, 0x98, 0xf7, 0x9a, 0xe0, 0xcb, 0xe4, 0xec}};
inline constexpr IID IID_DQxPowerFunc = {0x7561c308, 0x7ebc, 0x4532, {0x8b, 0x26, 0x6c, 0xe3, 0xd5, 0x9a, 0xed, 0xd7}};
inline constexpr IID IID_DQxVecFunc = {0xbdae032e, 0xbfd0, 0x4cf4, {0xb1, 0x5c, 0x8d, 0x31, 0xd7, 0xb8, 0xac, 0xb7}};
inline constexpr IID IID_DQxCavityFunc = {0xf126412b, 0x4de7, 0x45f9, {0x84, 0x1e, 0x30, 0xcb, 0x4e, 0x6c, 0xb5, 0xc4}};
inline constexpr IID IID_DQxCavity2Func = {0xaa7b1182, 0x9915, 0x4574, {0xb7, 0x11, 0x66, 0xbc, 0x3b, 0x95, 0xb5, 0xc2}};
inline constexpr IID IID_DQxMatFunc = {0x34b815a5, 0x946e, 0x4fb4, {0x90, 0x83, 0x2b, 0xda, 0xe5, 0x2f, 0x5d, 0x58}};
inline constexpr IID IID_DQxClfFunc = {0xea57cacf, 0xcae0, 0x4be9, {0x99, 0x51, 0xe6, 0xe4, 0x66, 0x33, 0xa4, 0xc1}};
inline constexpr IID IID_DQxData = {0x0cbc3b84, 0x1e7b, 0x4caf, {0xbc, 0xe3, 0x9b, 0xbf, 0x40, 0x4d, 0x79, 0xf6}};

namespace qx_served {

// An optional argument the client left out (VT_ERROR holding DISP_E_PARAMNOTFOUND).
bool IsMissing(const VARIANT& value);
// An optional argument as int, double or truth value: the default when it
// is missing, code 5 at position when its conversion refuses it.
int OptionalInt(const VARIANT& value, int defaultValue, int position);
double OptionalDouble(const VARIANT& value, double defaultValue, int position);
bool OptionalBool(const VARIANT& value, bool defaultValue, int position);

// The serving process's own object of runtimeClass (or derived) behind an
// object argument: NULL raises nullCode, any other object (another class,
// another process's object, a deleted object) wrongClassCode, both at position.
CCmdTarget* ServedObject(IDispatch* object, const CRuntimeClass* runtimeClass, int position, WORD nullCode,
                         WORD wrongClassCode);
template <class T>
T* ServedObjectOf(IDispatch* object, int position, WORD nullCode, WORD wrongClassCode) {
  if (!object) QfxThrowDispatchError(nullCode, position);
  T* target = dynamic_cast<T*>(CCmdTarget::FromIDispatch(object));
  if (!target) QfxThrowDispatchError(wrongClassCode, position);
  return target;
}

// Code 3 at position unless 0 <= index < count.
void CheckIndex(long long index, long long count, int position);
// Code 3 at position for a negative value.
void CheckNotNegative(long long value, int position);

// The run-time class of that exact name (case-sensitive); code 2 at position when none bears it.
const CRuntimeClass* ClassByName(const char* className, int position);

// The object's dispatch interface with one reference for the client; NULL for no object.
IDispatch* DispatchOf(CCmdTarget* object);
// A text for the client (NULL stands for the empty text).
BSTR TextOf(const CString& text);

}  // namespace qx_served
