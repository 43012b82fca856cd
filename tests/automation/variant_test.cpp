// VARIANT, BSTR, SAFEARRAY and DATE: conversions with their results and
// failures, ownership on copy and clear, array bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/oledate.h"
#include "platform/automation/safearray.h"
#include "tests/automation/served_objects.h"
#include "tests/support/test_support.h"

namespace {

// Builds a VARIANT that owns nothing, so it may be copied by plain assignment. VT_R4, VT_R8 and
// VT_DATE take their value from real, the other types from integer; the default also covers tags
// without a value, such as VT_EMPTY.
VARIANT Of(VARTYPE vt, long long integer, double real = 0.0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_R4: v.fltVal = static_cast<float>(real); break;
    case VT_R8: case VT_DATE: v.dblVal = real; break;
    // Currency is a count of ten-thousandths: 25000 stands for 2.5.
    case VT_CY: v.cyVal.int64 = integer; break;
    case VT_BOOL: v.boolVal = integer ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I1: v.cVal = static_cast<char>(integer); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(integer); break;
    case VT_I2: v.iVal = static_cast<SHORT>(integer); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(integer); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(integer); break;
    case VT_UINT: v.uintVal = static_cast<UINT>(integer); break;
    case VT_ERROR: v.scode = static_cast<SCODE>(integer); break;
    default: v.lVal = static_cast<LONG>(integer); break;
  }
  return v;
}

// The converted value as text, for one comparison per case.
std::string Show(const VARIANT& v) {
  // The prefixes for int, date and cy, and the quotes around text, put the type into the string,
  // so a right value under a wrong tag still fails the comparison.
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_I1: return std::to_string(static_cast<int>(v.cVal));
    case VT_UI1: return std::to_string(v.bVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_INT: return "int " + std::to_string(v.intVal);
    case VT_UI4: case VT_UINT: return std::to_string(v.ulVal);
    // Nine digits identify a float and seventeen a double, so small rounding differences stay
    // visible.
    case VT_R4: return CString::Formatted("%.9g", static_cast<double>(v.fltVal)).str();
    case VT_R8: return CString::Formatted("%.17g", v.dblVal).str();
    case VT_DATE: return CString::Formatted("date %.17g", v.date).str();
    case VT_CY: return "cy " + std::to_string(v.cyVal.int64);
    // Only -1 and 0 are proper truth values; a conversion that stored 1 would show as "bad bool".
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == 0 ? "false" : "bad bool";
    case VT_BSTR: return "'" + std::string(v.bstrVal ? v.bstrVal : "") + "'";
    default: return "vt " + std::to_string(v.vt);
  }
}

std::string Failure(HRESULT hr) {
  // The three expected failures get names; any other code appears in hexadecimal, so an unexpected
  // one can be read from the test output.
  switch (hr) {
    case DISP_E_TYPEMISMATCH: return "mismatch";
    case DISP_E_OVERFLOW: return "overflow";
    case DISP_E_BADVARTYPE: return "badvartype";
    default: return CString::Formatted("hr %08X", static_cast<unsigned>(hr)).str();
  }
}

// Consumes its source: the parameter is a bitwise copy that shares the caller's string or object,
// and it is cleared here. Callers pass a value they will not use or clear again.
std::string Change(VARIANT source, VARTYPE vt, USHORT flags = 0) {
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = VariantChangeType(&result, &source, flags, vt);
  // The text must be made before the clears below, which free the string that Show reads.
  std::string shown = FAILED(hr) ? Failure(hr) : Show(result);
  VariantClear(&result);
  VariantClear(&source);
  return shown;
}

TEST(VariantChangeTypeTest, ConversionTable) {
  struct Case {
    VARIANT source;
    VARTYPE vt;
    const char* expected;
  };
  // Each row gives a source, a target type and the text from Show or Failure. The strings made by
  // MakeStr belong to the table and must last through both passes. For currency, 25000 is 2.5 and
  // becomes 2, while 35000 is 3.5 and becomes 4, the even neighbour in both cases.
  const Case cases[] = {
      // Numbers among themselves, rounded half to even, with range checks.
      {Of(VT_I4, 300), VT_I2, "300"},
      {Of(VT_I4, 40000), VT_I2, "overflow"},
      {Of(VT_I4, -1), VT_UI1, "overflow"},
      {Of(VT_I4, 255), VT_UI1, "255"},
      {Of(VT_I4, 7), VT_INT, "int 7"},
      {Of(VT_INT, 7), VT_I4, "7"},
      {Of(VT_R8, 0, 2.5), VT_I4, "2"},
      {Of(VT_R8, 0, 3.5), VT_I4, "4"},
      {Of(VT_R8, 0, -2.5), VT_I4, "-2"},
      {Of(VT_R8, 0, -2.6), VT_I2, "-3"},
      {Of(VT_R8, 0, 3e9), VT_I4, "overflow"},
      {Of(VT_R8, 0, 3e9), VT_UI4, "3000000000"},
      {Of(VT_R8, 0, 1e300), VT_R4, "overflow"},
      {Of(VT_R4, 0, 0.1), VT_R8, "0.10000000149011612"},
      {Of(VT_CY, 25000), VT_I4, "2"},
      {Of(VT_CY, 35000), VT_I4, "4"},
      {Of(VT_CY, 12345), VT_R8, "1.2344999999999999"},
      {Of(VT_R8, 0, 1.23456), VT_CY, "cy 12346"},
      {Of(VT_I1, -1), VT_UI2, "overflow"},
      {Of(VT_UI4, 4294967295LL), VT_I4, "overflow"},
      // Truth values: -1 and 0; anything non-zero is true.
      {Of(VT_BOOL, 1), VT_I4, "-1"},
      {Of(VT_BOOL, 1), VT_UI1, "255"},
      {Of(VT_BOOL, 0), VT_R8, "0"},
      {Of(VT_I4, 1), VT_BOOL, "true"},
      {Of(VT_R8, 0, 0.0), VT_BOOL, "false"},
      {MakeStr("True"), VT_BOOL, "true"},
      {MakeStr(" false "), VT_BOOL, "false"},
      {MakeStr("0.5"), VT_BOOL, "true"},
      {MakeStr("yes"), VT_BOOL, "mismatch"},
      {Of(VT_BOOL, 1), VT_BSTR, "'-1'"},
      // Text: decimal numbers only, a decimal point whatever the locale.
      {MakeStr("12"), VT_I4, "12"},
      {MakeStr(" -7.5 "), VT_R8, "-7.5"},
      {MakeStr("1e3"), VT_I2, "1000"},
      {MakeStr("1,5"), VT_R8, "mismatch"},
      {MakeStr("abc"), VT_I4, "mismatch"},
      {MakeStr("nan"), VT_R8, "mismatch"},
      {MakeStr("0x10"), VT_I4, "mismatch"},
      {MakeStr(""), VT_I4, "mismatch"},
      {MakeStr("1e400"), VT_R8, "overflow"},
      {MakeStr("70000"), VT_I2, "overflow"},
      {Of(VT_R8, 0, 0.1), VT_BSTR, "'0.1'"},
      {Of(VT_R8, 0, 1.0 / 3.0), VT_BSTR, "'0.333333333333333'"},
      {Of(VT_R8, 0, 1e20), VT_BSTR, "'1E+20'"},
      {Of(VT_R4, 0, 2.5), VT_BSTR, "'2.5'"},
      {Of(VT_I4, -42), VT_BSTR, "'-42'"},
      {Of(VT_UI4, 4000000000LL), VT_BSTR, "'4000000000'"},
      {Of(VT_CY, -15000), VT_BSTR, "'-1.5'"},
      // Dates: days since 1899-12-30; text in the form YYYY-MM-DD HH:MM:SS.
      {Of(VT_DATE, 0, 36526.5), VT_BSTR, "'2000-01-01 12:00:00'"},
      {Of(VT_DATE, 0, 36526.0), VT_BSTR, "'2000-01-01'"},
      {MakeStr("2000-01-01 12:00"), VT_DATE, "date 36526.5"},
      {MakeStr("1899-12-29T06:00:00"), VT_DATE, "date -1.25"},
      {MakeStr("2000-02-30"), VT_DATE, "mismatch"},
      {MakeStr("36526"), VT_DATE, "mismatch"},
      {Of(VT_DATE, 0, 36526.75), VT_R8, "36526.75"},
      {Of(VT_I4, 36526), VT_DATE, "date 36526"},
      {Of(VT_R8, 0, 1e8), VT_DATE, "overflow"},
      // Empty, null, error and objects.
      {Of(VT_EMPTY, 0), VT_I4, "0"},
      {Of(VT_EMPTY, 0), VT_BSTR, "''"},
      {Of(VT_NULL, 0), VT_I4, "mismatch"},
      {Of(VT_NULL, 0), VT_BSTR, "mismatch"},
      {Of(VT_ERROR, DISP_E_PARAMNOTFOUND), VT_I4, "mismatch"},
      {Of(VT_I4, 5), VT_EMPTY, "empty"},
      {Of(VT_I4, 5), VT_DISPATCH, "mismatch"},
      {Of(VT_I4, 5), VT_DECIMAL, "badvartype"},
      {Of(VT_DECIMAL, 0), VT_I4, "badvartype"},
  };
  // Every case in the C locale, and again in one that writes a decimal comma.
  for (bool comma : {false, true}) {
    // Stays empty in the first pass; in the second it holds the locale object until the end of
    // that pass.
    std::optional<testing_support::DecimalCommaLocale> locale;
    if (comma) {
      locale.emplace();
      // Without this check a locale that failed to take effect would make the second pass repeat
      // the first and prove nothing.
      ASSERT_TRUE(locale->active());
    }
    for (const Case& c : cases) {
      VARIANT source;
      VariantInit(&source);
      // Change frees what it is given, so each row is copied first to keep its string for the next
      // pass. The VT_DECIMAL row is one that VariantCopy refuses, and plain assignment serves
      // there.
      if (FAILED(VariantCopy(&source, &c.source))) source = c.source;  // a type that owns nothing
      const std::string input = Show(c.source);
      EXPECT_EQ(Change(source, c.vt), c.expected) << input << " -> vt " << c.vt << (comma ? " (decimal comma)" : "");
    }
  }
  for (const Case& c : cases) {
    // VariantClear needs a writable VARIANT. The local copy holds the same string pointer as the
    // row, so this frees each table string once, after its last use.
    VARIANT source = c.source;
    VariantClear(&source);
  }
}

TEST(VariantChangeTypeTest, FlagsReferencesAndObjects) {
  // The flag replaces the number text of a truth value: without it the table above expects '-1'.
  EXPECT_EQ(Change(Of(VT_BOOL, 1), VT_BSTR, VARIANT_ALPHABOOL), "'True'");
  EXPECT_EQ(Change(Of(VT_BOOL, 0), VT_BSTR, VARIANT_ALPHABOOL), "'False'");

  // References are followed, through VARIANTs to any depth.
  double value = 2.5;
  VARIANT inner;
  VariantInit(&inner);
  // The chain is outer to inner to value. Clearing a reference frees nothing behind it, so Change
  // may consume outer although it points at local variables.
  inner.vt = VT_BYREF | VT_R8;
  inner.pdblVal = &value;
  VARIANT outer;
  VariantInit(&outer);
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &inner;
  EXPECT_EQ(Change(outer, VT_BSTR), "'2.5'");
  VARIANT nullRef;
  VariantInit(&nullRef);
  nullRef.vt = VT_BYREF | VT_I4;
  // This is E_INVALIDARG, which Failure does not name: a reference without a target is a bad
  // argument and not a type mismatch.
  EXPECT_EQ(Change(nullRef, VT_I4), "hr 80070057");

  // In place: the old text is freed, the new one owned.
  VARIANT v = MakeStr("17");
  // Source and destination are the same VARIANT, so the text has to be read before the result
  // replaces it.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 17);
  // A failure leaves the destination as it was.
  VARIANT text = MakeStr("x");
  EXPECT_EQ(VariantChangeType(&text, &text, 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_STREQ(text.bstrVal, "x");
  VariantClear(&text);

  // Objects: empty gives no object; an object stays an object.
  CSample* sample = new CSample;
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  // The VARIANT takes over the creation reference, so the count is 1 here and nothing else needs
  // releasing.
  object.pdispVal = sample->GetIDispatch(FALSE);
  VARIANT unknown;
  VariantInit(&unknown);
  EXPECT_EQ(VariantChangeType(&unknown, &object, 0, VT_UNKNOWN), S_OK);
  // One reference is held by object and one by unknown, so the conversion counted the object
  // again.
  EXPECT_EQ(sample->GetRefCount(), 2u);
  VARIANT back;
  VariantInit(&back);
  EXPECT_EQ(VariantChangeType(&back, &unknown, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(back.pdispVal, object.pdispVal);
  // The count was 3 with back. Change clears its copy of back even though the conversion fails,
  // which returns it to 2; back itself must not be cleared afterwards.
  EXPECT_EQ(Change(back, VT_I4), "mismatch");
  EXPECT_EQ(sample->GetRefCount(), 2u);
  VariantClear(&unknown);
  VariantClear(&object);
  // Clearing the last two holders destroyed the sample. The zero also requires that no earlier
  // test left a CSample alive.
  EXPECT_EQ(CSample::s_alive, 0);
  VARIANT empty;
  VariantInit(&empty);
  VARIANT none;
  VariantInit(&none);
  // An empty source succeeds with a null object pointer, and the result still carries the object
  // type.
  EXPECT_EQ(VariantChangeType(&none, &empty, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(none.vt, VT_DISPATCH);
  EXPECT_EQ(none.pdispVal, nullptr);
}

TEST(VariantChangeTypeTest, AReferenceChainThatLoopsIsATypeMismatch) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  // The two VARIANTs refer to each other, so following them never reaches a value; the conversion
  // has to stop by itself and report it.
  a.vt = b.vt = VT_BYREF | VT_VARIANT;
  a.pvarVal = &b;
  b.pvarVal = &a;
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(VariantChangeType(&result, &a, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // Enters the same loop from its other end, this time through the copying function, and the
  // destination must stay empty.
  EXPECT_EQ(VariantCopyInd(&result, &b), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(result.vt, VT_EMPTY);
  // The shortest loop: a VARIANT that refers to itself.
  a.pvarVal = &a;
  EXPECT_EQ(VariantChangeType(&result, &a, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
}

TEST(BstrTest, LengthPrefixedUtf8) {
  BSTR text = SysAllocString("Grüße");
  // The length counts bytes, not characters: G, r and e take one each, ü and ß two each, which
  // makes 7.
  EXPECT_EQ(SysStringLen(text), 7u);  // bytes
  EXPECT_STREQ(text, "Grüße");
  // The length is given because the text contains a zero byte, where an ordinary C string would
  // end after one character.
  BSTR embedded = SysAllocStringLen("a\0b", 3);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(embedded[2], 'b');
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // Takes the address because the string may move; text then holds the new string, and that is the
  // one to free.
  EXPECT_TRUE(SysReAllocString(&text, "new"));
  EXPECT_STREQ(text, "new");
  SysFreeString(text);
  SysFreeString(embedded);
  SysFreeString(nullptr);
}

TEST(VariantTest, CopyIsDeepAndClearFreesOnce) {
  VARIANT text = MakeStr("shared");
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  // Different pointers show that the characters were duplicated. The check after clearing the
  // original confirms that the copy does not depend on it.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_STREQ(copy.bstrVal, "shared");
  VariantClear(&text);
  EXPECT_STREQ(copy.bstrVal, "shared");
  // Copying over a value frees the old one.
  VARIANT other = MakeStr("other");
  ASSERT_EQ(VariantCopy(&copy, &other), S_OK);
  EXPECT_STREQ(copy.bstrVal, "other");
  VariantClear(&other);
  VariantClear(&copy);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  // A reference is copied as a reference; VariantCopyInd copies the value.
  LONG number = 9;
  VARIANT ref;
  VariantInit(&ref);
  // The VARIANT only points at number and does not own it, so these reference VARIANTs need no
  // clearing.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  VARIANT refCopy;
  VariantInit(&refCopy);
  VariantCopy(&refCopy, &ref);
  EXPECT_EQ(refCopy.plVal, &number);
  VARIANT valueCopy;
  VariantInit(&valueCopy);
  VariantCopyInd(&valueCopy, &ref);
  EXPECT_EQ(valueCopy.vt, VT_I4);
  EXPECT_EQ(valueCopy.lVal, 9);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 99;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  // copy was cleared above, so it owns nothing when this refused copy is tried on it.
  EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
}

TEST(SafeArrayTest, BoundsElementsAndOwnership) {
  // The arguments are the lower bound and the element count, so the upper bound is 1 + 3 - 1 = 3.
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 1, 3);
  ASSERT_NE(array, nullptr);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  const char* words[] = {"one", "two", "three"};
  for (LONG i = 1; i <= 3; ++i) {
    BSTR word = SysAllocString(words[i - 1]);
    // A BSTR is passed as the pointer itself, whereas SafeArrayGetElement below takes the address
    // of a variable to fill.
    EXPECT_EQ(SafeArrayPutElement(array, &i, word), S_OK);  // the array keeps a copy
    SysFreeString(word);
  }
  // 4 and then 0 lie just outside the bounds 1 to 3. The zero would be valid if the lower bound
  // were ignored.
  LONG outside = 4;
  BSTR got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(array, &outside, &got), DISP_E_BADINDEX);
  outside = 0;
  EXPECT_EQ(SafeArrayPutElement(array, &outside, &got), DISP_E_BADINDEX);
  LONG second = 2;
  EXPECT_EQ(SafeArrayGetElement(array, &second, &got), S_OK);
  EXPECT_STREQ(got, "two");
  // The element was handed out as a copy, so freeing it leaves the array's own string intact.
  SysFreeString(got);

  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_BSTR;
  // The VARIANT now owns the array: clearing holder destroys it, and array must not be used or
  // destroyed after that.
  holder.parray = array;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  EXPECT_NE(copy.parray, array);
  VariantClear(&holder);
  // Read after the original array has gone, so the copy must have duplicated the strings as well
  // as the array.
  EXPECT_EQ(SafeArrayGetElement(copy.parray, &second, &got), S_OK);
  EXPECT_STREQ(got, "two");
  SysFreeString(got);
  // A locked array is not destroyed.
  void* data = nullptr;
  SafeArrayAccessData(copy.parray, &data);
  // The raw data starts at the lower bound: element 1 is at offset 0.
  EXPECT_EQ(static_cast<BSTR*>(data)[0], std::string("one"));
  // The refused clear leaves copy whole, so the same call succeeds once the lock is released.
  EXPECT_EQ(VariantClear(&copy), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(copy.parray);
  EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(SafeArrayTest, EmptyNegativeBoundsAndTwoDimensions) {
  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(empty, nullptr);
  LONG upper = 0;
  SafeArrayGetUBound(empty, 1, &upper);
  // With no elements the upper bound is one below the lower bound: 0 + 0 - 1 = -1.
  EXPECT_EQ(upper, -1);
  SafeArrayDestroy(empty);

  SAFEARRAY* negative = SafeArrayCreateVector(VT_R8, -5, 2);
  // Two elements from -5 are numbered -5 and -4, so this is the last valid index.
  LONG index = -4;
  const double value = 1.5;
  EXPECT_EQ(SafeArrayPutElement(negative, &index, &value), S_OK);
  double read = 0;
  EXPECT_EQ(SafeArrayGetElement(negative, &index, &read), S_OK);
  EXPECT_EQ(read, 1.5);
  SafeArrayDestroy(negative);

  // Each bound gives the element count and then the lower bound: the first index runs from 0 to 1,
  // the second from 1 to 3.
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 1}};
  SAFEARRAY* grid = SafeArrayCreate(VT_I4, 2, bounds);
  EXPECT_EQ(SafeArrayGetDim(grid), 2u);
  const LONG cell[] = {1, 3};
  const LONG v = 6;
  EXPECT_EQ(SafeArrayPutElement(grid, cell, &v), S_OK);
  void* data = nullptr;
  SafeArrayAccessData(grid, &data);
  // Cell (1, 3) lies 1 step along the first dimension and 3 - 1 = 2 along the second, each of
  // those being 2 elements long: offset 5, the last of six.
  EXPECT_EQ(static_cast<LONG*>(data)[1 + 2 * 2], 6);  // the first index changes fastest
  SafeArrayUnaccessData(grid);
  SafeArrayDestroy(grid);

  EXPECT_EQ(SafeArrayCreateVector(VT_DECIMAL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0x7FFFFFFF, 2), nullptr);  // last index beyond a LONG
}

TEST(DateTest, DaysSince1899AndParts) {
  struct Case {
    DateParts parts;
    DATE date;
  };
  // Before day zero the whole part counts back but the fraction still runs forward through the
  // day: 06:00 on 1899-12-29 is day -1 with a quarter day, written -1.25 and not -0.75. The last
  // two rows are near or at the ends of the accepted years, 100 and 9999.
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0}, 2.0},
      {{2000, 1, 1, 12, 0, 0}, 36526.5},
      {{1899, 12, 29, 6, 0, 0}, -1.25},
      {{1800, 1, 1, 18, 0, 0}, -36522.75},
      {{2024, 2, 29, 23, 59, 59}, 45351.0 + 86399.0 / 86400.0},
      {{100, 1, 1, 0, 0, 0}, -657434.0},
      {{9999, 12, 31, 0, 0, 0}, 2958465.0},
  };
  // Each row is checked in both directions, and the way back starts from the expected number, not
  // from the computed one, so the two errors cannot cancel out.
  for (const Case& c : cases) {
    DATE date = 0;
    ASSERT_TRUE(DateFromParts(c.parts, &date));
    EXPECT_DOUBLE_EQ(date, c.date);
    DateParts back{};
    ASSERT_TRUE(PartsFromDate(c.date, &back));
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.second, c.parts.second);
  }
  DATE date = 0;
  // 2023 is not a leap year, so day 29 is refused and not carried into March.
  EXPECT_FALSE(DateFromParts({2023, 2, 29, 0, 0, 0}, &date));
  // The last day before the earliest accepted date, which is the first day of year 100.
  EXPECT_FALSE(DateFromParts({99, 12, 31, 0, 0, 0}, &date));
  DateParts parts{};
  // Lies beyond 2958465, the number of the last day of 9999.
  EXPECT_FALSE(PartsFromDate(3e6, &parts));
  EXPECT_FALSE(PartsFromDate(std::nan(""), &parts));
  // Rounded to the nearest second, across midnight.
  ASSERT_TRUE(PartsFromDate(1.0 - 0.1 / 86400.0, &parts));
  // A tenth of a second before day 1 rounds up to 1899-12-31 00:00:00. Cutting off the fraction
  // would give day 30 at 23:59:59.
  EXPECT_EQ(parts.day, 31);
  EXPECT_EQ(parts.hour, 0);

  const CTime moment(2021, 6, 15, 8, 30, 45);
  const COleDateTime local(moment);
  EXPECT_EQ(local.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(local.GetHour(), 8);
  EXPECT_EQ(local.GetSecond(), 45);
  // Goes through the bare number, so the comparison below shows that no second is lost between the
  // two forms.
  const COleDateTime read(static_cast<DATE>(local));
  EXPECT_EQ(CTime(read.GetYear(), read.GetMonth(), read.GetDay(), read.GetHour(), read.GetMinute(), read.GetSecond()),
            moment);
  EXPECT_EQ(COleDateTime(1e9).GetStatus(), COleDateTime::invalid);
  // An invalid date answers -1 for its parts, so the status has to be checked before they are
  // used.
  EXPECT_EQ(COleDateTime(1e9).GetYear(), -1);
}

}  // namespace
