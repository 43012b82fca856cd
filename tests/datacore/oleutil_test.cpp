// VARIANT arguments of served members: the scalar and array conversions with
// their results and refusals, the dispatch errors, reference counting and
// the locked-object dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datacore/element.h"
#include "datacore/oleutil.h"
#include "platform/automation/factory.h"
#include "platform/automation/bstr.h"
#include "platform/automation/oleexception.h"
#include "platform/automation/safearray.h"
#include "platform/system/messages.h"
#include "tests/support/test_support.h"

namespace {

// Builds a VARIANT holding one scalar. The value goes into the union member that matches vt, so a
// test controls exactly the bits the conversion reads. Real types take the third argument and
// ignore the second. The default case covers the 32-bit types, VT_ERROR and VT_EMPTY through lVal,
// so Make(VT_UI4, -1) stores 0xFFFFFFFF.
VARIANT Make(VARTYPE vt, long long value = 0, double real = 0.0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_R4: v.fltVal = static_cast<float>(real); break;
    case VT_R8: v.dblVal = real; break;
    case VT_BOOL: v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I1: v.cVal = static_cast<char>(value); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
    default: v.lVal = static_cast<LONG>(value); break;
  }
  return v;
}

// Converts with every integer target and shows the results, "-" for a refusal.
template <typename T>
std::string As(const VARIANT& v, int allowByRef = 1) {
  T out{};
  // A failed conversion returns before out is looked at, so "-" can't be confused with a converted
  // zero.
  if (FAILED(VariantToXXX(&v, &out, allowByRef))) return "-";
  // The type decides the text form: bool is tested first because it would otherwise print as 0 or
  // 1, and the character types go through long long so that they print as numbers, not letters.
  if constexpr (std::is_same_v<T, bool>) return out ? "true" : "false";
  else if constexpr (std::is_floating_point_v<T>) return CString::Formatted("%.9g", static_cast<double>(out)).str();
  else return std::to_string(static_cast<long long>(out));
}

std::string Integers(const VARIANT& v) {
  // The order of the targets must match the column order given in the Case table, since the rows
  // are compared as whole strings.
  return As<char>(v) + " " + As<unsigned char>(v) + " " + As<short>(v) + " " + As<unsigned short>(v) + " " +
         As<long>(v) + " " + As<int>(v) + " " + As<unsigned long>(v) + " " + As<unsigned int>(v);
}

TEST(VariantToXXXTest, IntegersTakeTheLowBitsOfEveryIntegerType) {
  struct Case {
    VARIANT source;
    const char* expected;  // char uchar short ushort long int ulong uint
  };
  // The narrow columns follow from the low bits: 300 is 0x12C, so a char gets 0x2C = 44; 200 as a
  // signed char is 200 - 256 = -56; 70000 - 65536 = 4464 for a short, and 4464 = 17 * 256 + 112
  // gives 112 for a char. The long columns keep to 32 bits too: VT_I1 with -1 reads as 4294967295
  // in unsigned long. Truth values, reals, empty and error values are refused for all eight
  // targets.
  const Case cases[] = {
      {Make(VT_I4, 300), "44 44 300 300 300 300 300 300"},
      {Make(VT_I1, -1), "-1 255 -1 65535 -1 -1 4294967295 4294967295"},
      {Make(VT_UI1, 200), "-56 200 200 200 200 200 200 200"},
      {Make(VT_I2, -2), "-2 254 -2 65534 -2 -2 4294967294 4294967294"},
      {Make(VT_UI2, 65535), "-1 255 -1 65535 65535 65535 65535 65535"},
      {Make(VT_UI4, -1), "-1 255 -1 65535 -1 -1 4294967295 4294967295"},
      {Make(VT_INT, 70000), "112 112 4464 4464 70000 70000 70000 70000"},
      {Make(VT_UINT, 5), "5 5 5 5 5 5 5 5"},
      {Make(VT_BOOL, 1), "- - - - - - - -"},
      {Make(VT_R8, 0, 1.0), "- - - - - - - -"},
      {Make(VT_EMPTY), "- - - - - - - -"},
      {Make(VT_ERROR, DISP_E_PARAMNOTFOUND), "- - - - - - - -"},
  };
  for (const Case& c : cases) EXPECT_EQ(Integers(c.source), c.expected) << "vt " << c.source.vt;
}

TEST(VariantToXXXTest, NoConversionBetweenNumbersTruthAndText) {
  EXPECT_EQ(As<double>(Make(VT_R4, 0, 0.5)), "0.5");
  // The two real types do convert into each other. Nine digits are enough to show that 0.1 was
  // rounded to float on the way.
  EXPECT_EQ(As<float>(Make(VT_R8, 0, 0.1)), "0.100000001");
  EXPECT_EQ(As<double>(Make(VT_I4, 5)), "-");
  EXPECT_EQ(As<bool>(Make(VT_BOOL, 1)), "true");
  EXPECT_EQ(As<bool>(Make(VT_I4, 1)), "-");
  EXPECT_EQ(As<int>(Make(VT_BOOL, 1)), "-");

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  CString out = "untouched";
  EXPECT_EQ(VariantToXXX(&text, &out, 0), S_OK);  // a NULL BSTR is the empty text
  EXPECT_EQ(out, "");
  text.bstrVal = SysAllocString("Grüße");
  EXPECT_EQ(VariantToXXX(&text, &out, 0), S_OK);
  EXPECT_EQ(out, "Grüße");
  // The VARIANT owns the string made by SysAllocString, so clearing it frees the BSTR.
  VariantClear(&text);
  out = "untouched";
  VARIANT number = Make(VT_I4, 3);
  EXPECT_EQ(VariantToXXX(&number, &out, 1), E_FAIL);
  EXPECT_EQ(out, "untouched");  // a refusal leaves the output as it was
  EXPECT_EQ(VariantToXXX(nullptr, &out, 1), E_FAIL);
  // A null output pointer is refused even though the source would convert to int; the cast picks
  // the overload.
  EXPECT_EQ(VariantToXXX(&number, static_cast<int*>(nullptr), 1), E_FAIL);

  // Pointers: exactly their own type, no AddRef.
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_UNKNOWN;
  object.punkVal = nullptr;
  // The value 1 is only a marker and is not dereferenced. It tells a success that writes null from
  // a call that writes nothing.
  IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(VariantToXXX(&object, &unknown, 1), S_OK);
  EXPECT_EQ(unknown, nullptr);
  IDispatch* dispatch = reinterpret_cast<IDispatch*>(1);
  // Even a null VT_UNKNOWN is not accepted as an IDispatch pointer, and the marker stays in place.
  EXPECT_EQ(VariantToXXX(&object, &dispatch, 1), E_FAIL);
  EXPECT_EQ(dispatch, reinterpret_cast<IDispatch*>(1));
}

TEST(VariantToXXXTest, ReferencesOnlyWithAllowByRefOne) {
  LONG value = 300;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value;
  EXPECT_EQ(As<int>(ref, 1), "300");
  EXPECT_EQ(As<int>(ref, 0), "-");
  // 2 is refused like 0, so the flag must not be treated as "any nonzero value allows references".
  EXPECT_EQ(As<int>(ref, 2), "-");
  // After the reference is followed, the low-bits rule applies as for a direct value: 300 becomes
  // 44.
  EXPECT_EQ(As<char>(ref, 1), "44");
  // A reference with a null address is refused rather than read.
  ref.plVal = nullptr;
  EXPECT_EQ(As<int>(ref, 1), "-");

  VARIANT target = Make(VT_R8, 0, 2.5);
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_BYREF | VT_VARIANT;
  inner.pvarVal = &target;
  VARIANT outer;
  VariantInit(&outer);
  // Two levels of reference: outer points to inner, which points to the VT_R8 value. Both must be
  // followed to reach 2.5, and a null at the second level refuses the whole read.
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &inner;
  EXPECT_EQ(As<double>(outer, 1), "2.5");
  EXPECT_EQ(As<double>(outer, 0), "-");
  inner.pvarVal = nullptr;
  EXPECT_EQ(As<double>(outer, 1), "-");
}

TEST(VariantToXXXTest, AReferenceChainThatLoopsIsATypeMismatch) {
  // a -> b -> a: followed without end before; refused now, like any mismatch.
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = b.vt = VT_BYREF | VT_VARIANT;
  a.pvarVal = &b;
  b.pvarVal = &a;
  EXPECT_EQ(As<double>(a, 1), "-");
  EXPECT_EQ(As<int>(b, 1), "-");
  a.pvarVal = &a;  // a reference to itself
  EXPECT_EQ(As<bool>(a, 1), "-");

  // A long chain that ends in a value is followed up to a bound.
  std::vector<VARIANT> chain(200);
  for (VARIANT& v : chain) VariantInit(&v);
  chain.back() = Make(VT_R8, 0, 4.5);
  // Links each element to its successor and stops before the last, which keeps the value.
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].vt = VT_BYREF | VT_VARIANT;
    chain[i].pvarVal = &chain[i + 1];
  }
  // Index 189 is 10 references away from the value at index 199, while index 0 is 199 away. The
  // bound therefore has to allow 10 steps and refuse 199.
  EXPECT_EQ(As<double>(chain[chain.size() - 11], 1), "4.5");
  EXPECT_EQ(As<double>(chain[0], 1), "-");
}

TEST(VariantToXXXArrayTest, AReferenceToAScalarIsNoArray) {
  // Read as a pointer to an array before its type was looked at: 8 bytes
  // out of a 4-byte value (AddressSanitizer saw it).
  LONG value = 7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value;
  CArray<int, int> ints;
  EXPECT_EQ(VariantToXXXArray(&ref, &ints, 1), E_FAIL);
  EXPECT_EQ(ints.GetSize(), 0);
}

// A VARIANT holding an array of type vt with the given bounds.
VARIANT ArrayOf(VARTYPE vt, LONG lower, ULONG count) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | vt;
  // The VARIANT owns this array, so the caller must pass it to VariantClear. The lower bound need
  // not be 0, and a count of 0 gives a valid empty array.
  v.parray = SafeArrayCreateVector(vt, lower, count);
  return v;
}

TEST(VariantToXXXArrayTest, AppendsInIndexOrderAfterTheExistingElements) {
  VARIANT source = ArrayOf(VT_I2, 1, 3);
  for (LONG i = 1; i <= 3; ++i) {
    const SHORT value = static_cast<SHORT>(i * 100);
    // i is the array's own index, which starts at 1 here, and the element is copied from the
    // address given.
    SafeArrayPutElement(source.parray, &i, &value);
  }
  CArray<char, char> bytes;
  CArray<long, long> out;
  out.Add(-1);
  out.Add(-2);
  EXPECT_EQ(VariantToXXXArray(&source, &out, 0), S_OK);
  // Two elements were there already and three are appended. The array's index 1 lands at out[2]
  // and its index 3 at out[4], whatever the lower bound is.
  ASSERT_EQ(out.GetSize(), 5);
  EXPECT_EQ(out[2], 100);
  EXPECT_EQ(out[4], 300);
  EXPECT_EQ(VariantToXXXArray(&source, &bytes, 0), S_OK);
  EXPECT_EQ(bytes[2], 44);  // 300 cut to its low byte
  CArray<double, double> reals;
  EXPECT_EQ(VariantToXXXArray(&source, &reals, 0), E_FAIL);
  // The element rules are those of the scalar conversion, so integers don't become doubles, and
  // nothing is appended.
  EXPECT_EQ(reals.GetSize(), 0);

  // By reference only with allowByRef 1.
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_ARRAY | VT_I2;
  // ref only borrows the array pointer held by source, so source alone is cleared at the end.
  ref.pparray = &source.parray;
  CArray<int, int> ints;
  EXPECT_EQ(VariantToXXXArray(&ref, &ints, 0), E_FAIL);
  EXPECT_EQ(VariantToXXXArray(&ref, &ints, 1), S_OK);
  // Exactly three elements also shows that the refused call before it added none.
  EXPECT_EQ(ints.GetSize(), 3);
  // Here the reference itself is valid but the array pointer it leads to is null, which is
  // refused.
  SAFEARRAY* none = nullptr;
  ref.pparray = &none;
  EXPECT_EQ(VariantToXXXArray(&ref, &ints, 1), E_FAIL);
  VariantClear(&source);

  // An array without elements succeeds and appends nothing.
  VARIANT empty = ArrayOf(VT_BSTR, 5, 0);
  CArray<CString, CString> texts;
  EXPECT_EQ(VariantToXXXArray(&empty, &texts, 1), S_OK);
  EXPECT_EQ(texts.GetSize(), 0);
  VariantClear(&empty);
}

TEST(VariantToXXXArrayTest, RefusalsAndPartialReads) {
  // Each bound is a count followed by a lower bound, so this is a 2 by 2 array. Only one dimension
  // is accepted, and the refusal leaves the earlier 9.0 alone.
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
  VARIANT grid;
  VariantInit(&grid);
  grid.vt = VT_ARRAY | VT_R8;
  grid.parray = SafeArrayCreate(VT_R8, 2, bounds);
  CArray<double, double> out;
  out.Add(9.0);
  EXPECT_EQ(VariantToXXXArray(&grid, &out, 1), E_FAIL);
  EXPECT_EQ(out.GetSize(), 1);
  VariantClear(&grid);

  // The VARIANT's element type must be the array's own.
  VARIANT mislabelled = ArrayOf(VT_I2, 0, 2);
  mislabelled.vt = VT_ARRAY | VT_I4;
  CArray<int, int> ints;
  EXPECT_EQ(VariantToXXXArray(&mislabelled, &ints, 1), E_FAIL);
  EXPECT_EQ(ints.GetSize(), 0);
  // The true type is restored before the clear, so the tag matches the array being destroyed.
  mislabelled.vt = VT_ARRAY | VT_I2;
  VariantClear(&mislabelled);

  // A VARIANT array whose second element is empty, read as double.
  VARIANT mixed = ArrayOf(VT_VARIANT, 0, 3);
  LONG index = 0;
  VARIANT first = Make(VT_R8, 0, 1.5);
  SafeArrayPutElement(mixed.parray, &index, &first);
  index = 2;
  VARIANT third = Make(VT_R8, 0, 3.5);
  SafeArrayPutElement(mixed.parray, &index, &third);
  EXPECT_EQ(VariantToXXXArray(&mixed, &out, 1), E_FAIL);
  // The output grows by all three slots, from 1 to 4, and reading stops at the first refusal. So
  // 1.5 is stored, the empty element leaves 0.0, and 3.5 is never reached. After E_FAIL a caller
  // can't take the new elements as read.
  ASSERT_EQ(out.GetSize(), 4);
  EXPECT_EQ(out[1], 1.5);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_EQ(out[3], 0.0);
  VariantClear(&mixed);

  // Truth values from a VT_BOOL array; references held inside VARIANTs are followed.
  VARIANT flags = ArrayOf(VT_VARIANT, 0, 2);
  index = 0;
  VARIANT yes = Make(VT_BOOL, 1);
  SafeArrayPutElement(flags.parray, &index, &yes);
  index = 1;
  LONG* nothing = nullptr;
  VARIANT badRef;
  VariantInit(&badRef);
  badRef.vt = VT_BYREF | VT_BOOL;
  // The pointer members share the union's storage, so a null plVal also makes the VT_BOOL
  // reference null.
  badRef.plVal = nothing;
  SafeArrayPutElement(flags.parray, &index, &badRef);
  CArray<bool, bool> bools;
  EXPECT_EQ(VariantToXXXArray(&flags, &bools, 1), E_FAIL);
  EXPECT_TRUE(bools.GetAt(0));
  EXPECT_FALSE(bools.GetAt(1));
  VariantClear(&flags);
}

TEST(VariantToXXXArrayTest, PointerElementsCarryOneReferenceEach) {
  auto* element = new CMElement("e", nullptr, 1);
  IDispatch* dispatch = element->GetIDispatch(FALSE);  // the creation's reference
  VARIANT objects = ArrayOf(VT_DISPATCH, 0, 2);
  for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(objects.parray, &i, dispatch);
  // One reference from the creation and one for each of the two array slots.
  EXPECT_EQ(element->GetRefCount(), 3u);
  CArray<IDispatch*, IDispatch*> out;
  EXPECT_EQ(VariantToXXXArray(&objects, &out, 1), S_OK);
  EXPECT_EQ(out.GetAt(1), dispatch);
  // Unlike the scalar conversion, the array form adds a reference for each pointer it stores,
  // taking the count from 3 to 5. The caller has to release them: the loop brings it back to 3,
  // the clear to 1 and the last release to 0.
  EXPECT_EQ(element->GetRefCount(), 5u);
  for (IDispatch* d : out) d->Release();
  VariantClear(&objects);
  EXPECT_EQ(SafeRelease(dispatch), 0u);
}

TEST(DispatchErrorTest, CodesMessagesAndPositions) {
  CTextTable::Set(IDS_QXDISP_OUT_OF_RANGE, "Index out of range (argument %d).");
  CTextTable::Set(IDS_QXDISP_NO_SUBSYSTEM_TABLE, "No subsystem table.");
  try {
    // The extra argument fills the %d of the registered text, and the symbolic error arrives as
    // code 3.
    QfxThrowDispatchError(QXDISP_OUT_OF_RANGE, 2);
    FAIL();
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 3);
    EXPECT_EQ(e.m_strDescription, "Index out of range (argument 2).");
    EXPECT_EQ(e.m_dwHelpContext, 0u);
  }
  try {
    QfxThrowDispatchError(QXDISP_NO_SUBSYSTEM_TABLE);
    FAIL() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 10);
    EXPECT_EQ(e.m_strDescription, "No subsystem table.");
  }
  // A format the texts lack gives an empty message, still with the code.
  try {
    // This form takes a text id, then the help context, then the format arguments.
    QfxThrowOleDispatchException(5, 99999u, 0, 1);
    FAIL() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 5);
    EXPECT_EQ(e.m_strDescription, "");
  }
  try {
    // With a format string in place of an id, 7 is still the help context and only "bad" and 4
    // reach the format.
    QfxThrowOleDispatchException(2, "%s at %d", 7, "bad", 4);
    FAIL() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 2);
    EXPECT_EQ(e.m_strDescription, "bad at 4");
    EXPECT_EQ(e.m_dwHelpContext, 7u);
  }
  // The texts are shared state, so they are removed before other tests run.
  CTextTable::Clear();
}

TEST(SafeReferenceTest, NullSafeCounting) {
  // The null result is the largest unsigned value, which can't be mistaken for a count that has
  // dropped to 0.
  EXPECT_EQ(SafeAddRef(static_cast<IUnknown*>(nullptr)), 0xFFFFFFFFu);
  EXPECT_EQ(SafeRelease(static_cast<IUnknown*>(nullptr)), 0xFFFFFFFFu);
  EXPECT_EQ(SafeAddRef(static_cast<CCmdTarget*>(nullptr)), 0xFFFFFFFFu);
  auto* element = new CMElement;
  EXPECT_EQ(SafeAddRef(element), 2u);
  // Releasing through the dispatch pointer lowers the same count that SafeAddRef raised on the
  // element. GetIDispatch(FALSE) adds no reference of its own.
  EXPECT_EQ(SafeRelease(element->GetIDispatch(FALSE)), 1u);
  EXPECT_EQ(SafeRelease(element), 0u);

  EXPECT_TRUE(AfxOleCanExitApp());
  // The lock counts even with a null argument, and each lock needs its unlock before the
  // application may exit.
  QfxOleLockApp(nullptr);
  EXPECT_FALSE(AfxOleCanExitApp());
  QfxOleUnlockApp(nullptr);
  EXPECT_TRUE(AfxOleCanExitApp());
}

TEST(LockedObjectsTest, DumpListsClassNames) {
  testing_support::TempDir dir;
  const std::string path = dir.file("locked.txt");
  // The lists are global, so they are emptied first; otherwise entries left by earlier code would
  // follow the headers.
  QfxOleInitLockedList();
  QfxOleDumpLockedObject(path.c_str());
  const std::string header = "[g_saLockedObjects]\n[INDEX]\t[CLASS NAME]\n\n[g_oaLockedObjects]\n[INDEX]\t[CLASS NAME]\n";
  // Reads the file again at each call. The second comparison expects one set of headers, so a dump
  // must replace the old content, not append to it.
  auto text = [&] {
    const auto bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(text(), header);

  CMElement element;
  CMElementList list;
  g_saLockedObjects.Add("CMElement");
  g_oaLockedObjects.Add(&element);
  // A null entry is left out of the dump but still uses up its index, so the list after it is
  // shown as 2.
  g_oaLockedObjects.Add(nullptr);
  g_oaLockedObjects.Add(&list);
  QfxOleDumpLockedObject(path.c_str());
  EXPECT_EQ(text(),
            "[g_saLockedObjects]\n[INDEX]\t[CLASS NAME]\n0\tCMElement\n\n[g_oaLockedObjects]\n[INDEX]\t[CLASS "
            "NAME]\n0\tCMElement\n2\tCMElementList\n");
  // element and list live on the stack, so the global list must drop their addresses before the
  // test returns.
  QfxOleInitLockedList();
  EXPECT_EQ(g_oaLockedObjects.GetSize(), 0);
  QfxOleDumpLockedObject((dir.file("missing") + "/locked.txt").c_str());  // cannot be created: nothing happens
}

}  // namespace
