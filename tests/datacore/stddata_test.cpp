/*
 * Checks the archive form and the value rules of the CQxStdData classes and of CQxStdDataList. One
 * table-driven test takes a KindCase for each kind through the same path: make, store, compare
 * with golden hex, load, store again, duplicate. The later tests take single rules further: who
 * owns an object, which bytes make a bool true, which variants survive loading, the 32-bit limit
 * of the long kinds, and how a list searches, archives and reacts to damaged input. Bytes travel
 * through a CMemFile under a CArchive, and a storing archive has to be closed before the file's
 * contents are read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "datacore/element.h"
#include "datacore/stddata.h"
#include "platform/classlib/file.h"
#include "tests/support/test_support.h"

// An archived object that counts its living instances.
class CCountedObject : public CObject {
  DECLARE_SERIAL(CCountedObject)
 public:
  // Constructions minus destructions, including objects the archive creates through the default
  // constructor, so a leak or a double delete shows up as a wrong count.
  static int s_alive;
  CCountedObject() { ++s_alive; }
  ~CCountedObject() override { --s_alive; }
  // Writes no data of its own, so in an archive the object consists of its class tag alone.
  void Serialize(CArchive&) override {}
};
int CCountedObject::s_alive = 0;
IMPLEMENT_SERIAL(CCountedObject, CObject, 1)

namespace {

// Compares raw bytes, reserved words and unused union bytes included. Both sides therefore have to
// start zero-initialised, or two equal values could differ in bytes nobody set.
bool operator==(const VARIANT& a, const VARIANT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool operator==(const CY& a, const CY& b) { return a.int64 == b.int64; }

// Blanks are dropped before the digits are paired, so golden strings may be spaced anywhere: "0500
// 00" gives 05 00 00. A character that is not a hex digit can make std::stoi throw.
std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  // The bound i + 1 leaves out a last digit that has no partner.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Gives upper case without blanks. Golden strings go through FromHex and then this function before
// a comparison, so their spacing and case do not matter.
std::string ToHex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (BYTE b : bytes) {
    // The high half comes first: 0xFE becomes 'F' and then 'E'.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The archive's form of a class seen for the first time: 0xFFFF, schema word
// 0, name length word, name.
std::string NewClassHex(const std::string& name) {
  // Just the low byte of the length word is filled in, which limits names to 255 characters.
  // "CQxStdIntData" has 13, so its length word is 0D 00.
  std::vector<BYTE> bytes = {0xFF, 0xFF, 0x00, 0x00, static_cast<BYTE>(name.size()), 0x00};
  bytes.insert(bytes.end(), name.begin(), name.end());
  return ToHex(bytes);
}

using testing_support::StoreObject;

// The caller owns the result. The static_cast relies on the class handed to ReadObject, and
// exceptions from a damaged archive pass through to the test.
std::unique_ptr<CQxStdData> LoadData(const std::vector<BYTE>& bytes) {
  // The file is declared before the archive that reads from it, so it is destroyed after it.
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  return std::unique_ptr<CQxStdData>(static_cast<CQxStdData*>(ar.ReadObject(RUNTIME_CLASS(CQxStdData))));
}

std::vector<BYTE> StoreList(CQxStdDataList& list) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  list.Serialize(ar);
  // Close flushes what the archive still buffers. Reading Contents before it could return too few
  // bytes.
  ar.Close();
  return file.Contents();
}

// Adds no error handling: the damaged-archive test needs the CArchiveException and the state in
// which the list was left.
void LoadList(CQxStdDataList& list, const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  list.Serialize(ar);
}

// Deletes the list's entries when the test ends.
struct OwnedList : CQxStdDataList {
  // Runs too when an ASSERT leaves the test early. A list that just borrows entries of another
  // must stay a plain CQxStdDataList, or both would delete the same values.
  ~OwnedList() { DeleteAll(); }
};

// T picks the GetValue overload and has to be the kind's own type. Any other overload leaves its
// argument alone, so both sides would keep their initial value and the check would pass without
// testing anything.
template <typename T>
void ExpectSameValue(const CQxStdData& actual, const CQxStdData& expected) {
  T a{}, e{};
  actual.GetValue(a);
  expected.GetValue(e);
  // Texts are compared by content, since a loaded or duplicated value may hold its text at another
  // address. Two null pointers count as equal.
  if constexpr (std::is_same_v<T, const char*>)
    EXPECT_STREQ(a, e);
  else
    EXPECT_TRUE(a == e);
}

// One kind: how to make a value of it, its archive body (ID and value;
// nothing for a kind that is not archived), and how to compare values.
struct KindCase {
  std::string className;
  // Returns a new object that the caller has to delete; the test wraps it in a unique_ptr.
  std::function<CQxStdData*()> make;
  std::string bodyHex;
  std::function<void(const CQxStdData&, const CQxStdData&)> expectSameValue;
  // Makes a default-constructed value of the kind, the yardstick for what comes back when the kind
  // is not archived.
  std::function<CQxStdData*()> makeEmpty;
};

// Kind serves makeEmpty and T serves the comparison. Neither can be deduced from the arguments, so
// callers name both.
template <class Kind, typename T>
KindCase Case(const char* className, std::function<CQxStdData*()> make, const char* bodyHex) {
  return {className, std::move(make), bodyHex, ExpectSameValue<T>, [] { return new Kind; }};
}

// Naming T matters where a literal has another type: a plain -2 would deduce int, and the short
// kind would then be compared through the int overload. The lambda copies id and value, so it can
// run after this call has returned.
template <class Kind, typename T>
KindCase Scalar(const char* className, int id, T value, const char* bodyHex) {
  return Case<Kind, T>(className, [=] { return new Kind(id, value); }, bodyHex);
}

// Pointees of the pointer kinds.
bool gBool;
// Namespace scope keeps these addresses valid whenever a make function runs. The comparisons look
// at the address and not at what is stored there.
char gChar;
short gShort;
int gInt;
long gLong;
float gFloat;
double gDouble;
LONGLONG gInt64;
unsigned char gUChar;
unsigned short gUShort;
unsigned int gUInt;
unsigned long gULong;
ULONGLONG gUInt64;
VARIANT gVariant;
CY gCy;
// Its address has the type unsigned short**, one level more than the other pointees give.
unsigned short* gBstr;

// The empty body means that an archived pointer kind consists of its class header, without even
// the ID. T is deduced from the address unless the case names it, as for void*.
template <class Kind, typename T>
KindCase Pointer(const char* className, int id, T pointer) {
  return Scalar<Kind, T>(className, id, pointer, "");
}

// IDs and values are stored low byte first. ID 356 is 0x164 and becomes 64010000; the long -100000
// is 0xFFFE7960 and becomes 6079FEFF. The IDs differ from case to case, so a mixed-up one is
// noticed.
std::vector<KindCase> AllKinds() {
  VARIANT oneAsDouble{};
  // VT_R8 is 5, so the golden body starts with 0500. Three zero reserved words follow, then the
  // eight bytes of 1.0.
  oneAsDouble.vt = VT_R8;
  oneAsDouble.dblVal = 1.0;
  return {
      Scalar<CQxStdBoolData, bool>("CQxStdBoolData", 1, true, "01000000 01"),
      Scalar<CQxStdCharData, char>("CQxStdCharData", 2, 'A', "02000000 41"),
      Scalar<CQxStdShortData, short>("CQxStdShortData", 3, -2, "03000000 FEFF"),
      Scalar<CQxStdIntData, int>("CQxStdIntData", 4, 0x12345678, "04000000 78563412"),
      Scalar<CQxStdLongData, long>("CQxStdLongData", 5, -100000L, "05000000 6079FEFF"),
      Scalar<CQxStdFloatData, float>("CQxStdFloatData", 6, 1.5f, "06000000 0000C03F"),
      Scalar<CQxStdDoubleData, double>("CQxStdDoubleData", 7, -2.5, "07000000 00000000000004C0"),
      Scalar<CQxStdInt64Data, LONGLONG>("CQxStdInt64Data", 8, 0x0102030405060708LL, "08000000 0807060504030201"),
      Scalar<CQxStdUCharData, unsigned char>("CQxStdUCharData", 9, 0xFE, "09000000 FE"),
      Scalar<CQxStdUShortData, unsigned short>("CQxStdUShortData", 10, 0xBEEF, "0A000000 EFBE"),
      Scalar<CQxStdUIntData, unsigned int>("CQxStdUIntData", 356, 1040u, "64010000 10040000"),
      Scalar<CQxStdULongData, unsigned long>("CQxStdULongData", 12, 0xFFFFFFFFul, "0C000000 FFFFFFFF"),
      Scalar<CQxStdUInt64Data, ULONGLONG>("CQxStdUInt64Data", 13, 0x8000000000000001ull, "0D000000 0100000000000080"),
      Pointer<CQxStdBoolPtrData>("CQxStdBoolPtrData", 14, &gBool),
      Pointer<CQxStdCharPtrData>("CQxStdCharPtrData", 15, &gChar),
      Pointer<CQxStdShortPtrData>("CQxStdShortPtrData", 16, &gShort),
      Pointer<CQxStdIntPtrData>("CQxStdIntPtrData", 17, &gInt),
      Pointer<CQxStdLongPtrData>("CQxStdLongPtrData", 18, &gLong),
      Pointer<CQxStdFloatPtrData>("CQxStdFloatPtrData", 19, &gFloat),
      Pointer<CQxStdDoublePtrData>("CQxStdDoublePtrData", 20, &gDouble),
      Pointer<CQxStdInt64PtrData>("CQxStdInt64PtrData", 21, &gInt64),
      Pointer<CQxStdUCharPtrData>("CQxStdUCharPtrData", 22, &gUChar),
      Pointer<CQxStdUShortPtrData>("CQxStdUShortPtrData", 23, &gUShort),
      Pointer<CQxStdUIntPtrData>("CQxStdUIntPtrData", 24, &gUInt),
      Pointer<CQxStdULongPtrData>("CQxStdULongPtrData", 25, &gULong),
      Pointer<CQxStdUInt64PtrData>("CQxStdUInt64PtrData", 26, &gUInt64),
      Case<CQxStdVariantData, VARIANT>(
          "CQxStdVariantData",
          [=] {
            // Built with its ID first and given the value through SetValue. The lambda holds its
            // own copy of oneAsDouble, which is gone by the time the test calls it.
            auto* data = new CQxStdVariantData(27);
            data->SetValue(oneAsDouble);
            return data;
          },
          "1B000000 0500 0000 0000 0000 000000000000F03F"),
      Case<CQxStdCyData, CY>(
          "CQxStdCyData",
          [] {
            // 12345678 is 0xBC614E, stored in eight bytes as 4E 61 BC and five zeros.
            auto* data = new CQxStdCyData(28);
            data->SetValue(CY{12345678});  // 1234.5678
            return data;
          },
          "1C000000 4E61BC0000000000"),
      Pointer<CQxStdVoidPtrData, void*>("CQxStdVoidPtrData", 29, &gInt),
      Scalar<CQxStdObjectPtrData, CObject*>("CQxStdObjectPtrData", -1, nullptr, "FFFFFFFF 0000"),
      Pointer<CQxStdVariantPtrData>("CQxStdVariantPtrData", 31, &gVariant),
      Pointer<CQxStdBstrPtrData>("CQxStdBstrPtrData", 32, &gBstr),
      Pointer<CQxStdCyPtrData>("CQxStdCyPtrData", 33, &gCy),
      Pointer<CQxStdDecimalPtrData, tagDEC*>("CQxStdDecimalPtrData", 34, reinterpret_cast<tagDEC*>(&gVariant)),
      Pointer<CQxStdSafeArrayPtrData, SAFEARRAY*>("CQxStdSafeArrayPtrData", 35, reinterpret_cast<SAFEARRAY*>(&gInt)),
      Pointer<CQxStdUnknownPtrData, IUnknown*>("CQxStdUnknownPtrData", 36, reinterpret_cast<IUnknown*>(&gInt)),
      Pointer<CQxStdDispatchPtrData, IDispatch*>("CQxStdDispatchPtrData", 37, reinterpret_cast<IDispatch*>(&gInt)),
      Scalar<CQxStdStringData, const char*>("CQxStdStringData", 38, "abc", "26000000 03616263"),
  };
}

// Storing the loaded value again has to give the same bytes, which also catches a field that is
// read but not kept. For a kind that is not archived this still holds, because its bytes are just
// the class header.
TEST(StdDataTest, EveryKindArchivesItsGoldenBytesAndReadsBackEqual) {
  const std::vector<KindCase> kinds = AllKinds();
  // Fails when a row is dropped from the table, so a kind cannot silently go untested.
  ASSERT_EQ(kinds.size(), 38u);
  for (const KindCase& kind : kinds) {
    SCOPED_TRACE(kind.className);
    const std::unique_ptr<CQxStdData> original(kind.make());
    // Makes sure the row's class name belongs to the object made, since the expected header below
    // is built from that name.
    ASSERT_STREQ(original->GetRuntimeClass()->m_lpszClassName, kind.className.c_str());
    const std::vector<BYTE> bytes = StoreObject(original.get());
    EXPECT_EQ(ToHex(bytes), NewClassHex(kind.className) + ToHex(FromHex(kind.bodyHex)));

    const std::unique_ptr<CQxStdData> loaded = LoadData(bytes);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetRuntimeClass(), original->GetRuntimeClass());
    // The value itself says whether it is archived, and that answer decides which expectation
    // applies to what was loaded.
    if (original->IsSerializable()) {
      EXPECT_EQ(loaded->GetID(), original->GetID());
      kind.expectSameValue(*loaded, *original);
    } else {
      // A kind that is not archived comes back with ID 0 and an empty value.
      const std::unique_ptr<CQxStdData> empty(kind.makeEmpty());
      EXPECT_EQ(loaded->GetID(), 0);
      kind.expectSameValue(*loaded, *empty);
    }
    EXPECT_EQ(StoreObject(loaded.get()), bytes);

    // Unlike archiving, duplicating keeps the ID and the value of the pointer kinds as well. The
    // caller owns the copy.
    const std::unique_ptr<CQxStdData> copy(original->Duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetRuntimeClass(), original->GetRuntimeClass());
    EXPECT_EQ(copy->GetID(), original->GetID());
    kind.expectSameValue(*copy, *original);
  }
}

TEST(StdDataTest, ObjectPointerArchivesTheObjectItself) {
  CQxStdIntData inner(9, 1);
  // The address of a local is fine here because a value does not own an object it was given.
  CQxStdObjectPtrData data(30, &inner);
  const std::vector<BYTE> bytes = StoreObject(&data);
  // The pointee follows the pointer's ID (30 is 1E) as a complete object with its own class
  // header, ID 9 and value 1. The last two literals are joined by the compiler before any + is
  // evaluated.
  EXPECT_EQ(ToHex(bytes), NewClassHex("CQxStdObjectPtrData") + "1E000000" + NewClassHex("CQxStdIntData") + "09000000" "01000000");

  const std::unique_ptr<CQxStdData> loaded = LoadData(bytes);
  // Points into the loaded value, so it is valid as long as loaded lives and must not be deleted
  // here.
  CObject* object = nullptr;
  loaded->GetValue(object);
  // The object read back belongs to the value that read it.
  EXPECT_TRUE(static_cast<CQxStdObjectPtrData*>(loaded.get())->OwnsValue());
  ASSERT_TRUE(object && object->IsKindOf(RUNTIME_CLASS(CQxStdIntData)));
  int value = 0;
  static_cast<CQxStdIntData*>(object)->GetValue(value);
  EXPECT_EQ(static_cast<CQxStdIntData*>(object)->GetID(), 9);
  EXPECT_EQ(value, 1);
}

TEST(StdDataTest, AnObjectThatLoadingMadeDiesWithItsValue) {
  // Two values of one list point at one object: the file holds it once and
  // then a reference to it. Loading made it and nobody owned it: it leaked.
  CCountedObject object;
  // A plain list, because the test has to choose the moment of deletion itself in order to count
  // objects around it.
  CQxStdDataList list;
  list.Add(new CQxStdObjectPtrData(1, &object));
  list.Add(new CQxStdObjectPtrData(2, &object));
  const std::vector<BYTE> bytes = StoreList(list);
  list.DeleteAll();
  ASSERT_EQ(CCountedObject::s_alive, 1);  // the values owned nothing they were given

  {
    CQxStdDataList loaded;
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    loaded.Serialize(ar);
    // The local object plus one made by loading. Two values were read, but the second found a
    // reference and created nothing.
    EXPECT_EQ(CCountedObject::s_alive, 2);
    auto* first = static_cast<CQxStdObjectPtrData*>(loaded.GetData(1));
    auto* second = static_cast<CQxStdObjectPtrData*>(loaded.GetData(2));
    CObject* a = nullptr;
    CObject* b = nullptr;
    first->GetValue(a);
    second->GetValue(b);
    EXPECT_EQ(a, b);
    // Ownership goes to the value during whose loading the object was created. If the second owned
    // it too, DeleteAll would delete it twice.
    EXPECT_TRUE(first->OwnsValue());
    EXPECT_FALSE(second->OwnsValue());
    // A copy points at the object and owns nothing.
    const std::unique_ptr<CQxStdData> copy(first->Duplicate());
    EXPECT_FALSE(static_cast<CQxStdObjectPtrData*>(copy.get())->OwnsValue());
    // From here on a, b and the pointer inside copy refer to a deleted object and must not be
    // followed.
    loaded.DeleteAll();
    EXPECT_EQ(CCountedObject::s_alive, 1);
  }

  // Another pointer set in its place lets the loaded object go; one set by a
  // caller stays the caller's.
  const std::unique_ptr<CQxStdData> one = LoadData(StoreObject(std::make_unique<CQxStdObjectPtrData>(3, &object).get()));
  // The local object and the one this load created.
  EXPECT_EQ(CCountedObject::s_alive, 2);
  one->SetValue(static_cast<CObject*>(&object));
  EXPECT_EQ(CCountedObject::s_alive, 1);
  EXPECT_FALSE(static_cast<CQxStdObjectPtrData*>(one.get())->OwnsValue());
}

// The bytes 02 and FF are not zero and still load as false, so the loader cannot simply test for
// nonzero.
TEST(StdDataTest, BoolLoadsTrueOnlyFromTheByteOne) {
  for (const auto& [byte, expected] : {std::pair{"01", true}, {"00", false}, {"02", false}, {"FF", false}}) {
    const std::unique_ptr<CQxStdData> loaded = LoadData(FromHex(NewClassHex("CQxStdBoolData") + "07000000" + byte));
    // Starts as the opposite of the expected result, so a GetValue that did nothing would fail the
    // test.
    bool value = !expected;
    loaded->GetValue(value);
    EXPECT_EQ(value, expected) << byte;
  }
}

TEST(StdDataTest, VariantLoadsWithPointerTypesEmptied) {
  // kept tells whether the stored VARIANT comes back byte for byte or as an all-zero one. An
  // address read from a file would mean nothing in the process that loads it.
  struct VariantCase {
    WORD vt;
    bool kept;
  };
  const VariantCase cases[] = {
      {0, true},          {1, true},          {3, true},        {5, true},         {6, true},
      {7, true},          {11, true},         {14, true},       {20, true},        {23, true},
      {8, false},         {9, false},         {13, false},      {0x4003, false},   {0x2005, false},
      {0x600C, false},    {12, false},        {36, false},      {30, false},       {0x7FFF, false},
  };
  for (const VariantCase& c : cases) {
    VARIANT stored{};
    stored.vt = c.vt;
    // A reserved word and eight distinct data bytes, A0 to A7, reveal a byte that is lost, swapped
    // or cleared. Bytes not set here stay zero from the initialiser, which the bytewise comparison
    // needs.
    stored.wReserved1 = 0x1111;
    for (int i = 0; i < 8; ++i) reinterpret_cast<BYTE*>(&stored.cVal)[i] = static_cast<BYTE>(0xA0 + i);
    CQxStdVariantData data(27);
    data.SetValue(stored);
    const std::unique_ptr<CQxStdData> loaded = LoadData(StoreObject(&data));
    VARIANT value{};
    // This type is not among the cases. It proves that GetValue overwrote the variable even where
    // an all-zero VARIANT is expected.
    value.vt = 0xBEEF;
    loaded->GetValue(value);
    EXPECT_TRUE(value == (c.kept ? stored : VARIANT{})) << "vt " << c.vt;
  }
}

TEST(StdDataTest, LongKindsRefuseToStoreWhatThirtyTwoBitsCannotHold) {
  // The test needs a 64-bit long, while the archive form has four bytes. The second value is
  // -2147483649, one below the smallest 32-bit number; the third is 4294967296, one above the
  // largest unsigned one.
  const std::unique_ptr<CQxStdData> tooBig[] = {
      std::make_unique<CQxStdLongData>(1, 1L << 40),
      std::make_unique<CQxStdLongData>(1, -(1L << 31) - 1),
      std::make_unique<CQxStdULongData>(1, 1ul << 32),
  };
  for (const auto& data : tooBig) EXPECT_THROW(StoreObject(data.get()), CArchiveException);

  // The edges of the 32-bit range keep their sign.
  for (long value : {-(1L << 31), (1L << 31) - 1, -1L}) {
    CQxStdLongData data(1, value);
    long loaded = 0;
    LoadData(StoreObject(&data))->GetValue(loaded);
    EXPECT_EQ(loaded, value);
  }
  // Four FF bytes are also the archive form of the long -1. The unsigned kind has to read them as
  // 4294967295 without extending the sign.
  CQxStdULongData top(1, 0xFFFFFFFFul);
  unsigned long loaded = 0;
  LoadData(StoreObject(&top))->GetValue(loaded);
  EXPECT_EQ(loaded, 0xFFFFFFFFul);
}

TEST(StdDataTest, OnlyTheKindsOwnOverloadSetsAndReadsIt) {
  CQxStdIntData data(1, 5);
  // Setting through another type's overload is ignored and not converted: neither 2 nor 7 nor 9
  // may end up in the int.
  data.SetValue(2.5);
  data.SetValue(7L);
  data.SetValue("9");
  // Start values the int value could not produce, so an overload that wrote anything would be
  // noticed.
  double d = -1;
  long l = -1;
  const char* text = "unchanged";
  data.GetValue(d);
  data.GetValue(l);
  data.GetValue(text);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(l, -1);
  EXPECT_STREQ(text, "unchanged");
  int i = 0;
  data.GetValue(i);
  EXPECT_EQ(i, 5);

  // The base class stores no value: its overloads do nothing, and Duplicate gives nullptr, which a
  // caller has to expect.
  CQxStdData base(3);
  base.SetValue(1);
  i = 42;
  base.GetValue(i);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(base.Duplicate(), nullptr);
  EXPECT_FALSE(base.IsSerializable());
}

TEST(StdDataTest, DuplicateCopiesTextsAndSharesPointees) {
  CQxStdStringData text(5, "abc");
  const std::unique_ptr<CQxStdData> copy(text.Duplicate());
  // Changing the copy must leave the source's text alone, so the two cannot share a buffer.
  copy->SetValue("xyz");
  const char* value = nullptr;
  text.GetValue(value);
  EXPECT_STREQ(value, "abc");
  copy->GetValue(value);
  EXPECT_STREQ(value, "xyz");

  // For a pointer kind just the address is copied. The pointee has to outlive both values.
  int target = 3;
  CQxStdIntPtrData pointer(6, &target);
  const std::unique_ptr<CQxStdData> pointerCopy(pointer.Duplicate());
  int* pointee = nullptr;
  pointerCopy->GetValue(pointee);
  EXPECT_EQ(pointee, &target);
}

TEST(StdDataListTest, FindsByIdInOrder) {
  OwnedList list;
  list.Add(new CQxStdIntData(3, 30));
  list.Add(new CQxStdIntData(7, 70));
  list.Add(new CQxStdIntData(7, 71));
  // The second argument is the index at which the search starts, that index included. From 0 the
  // first 7 is at index 1, from 2 it is at 2, and from 3 nothing is left.
  EXPECT_EQ(list.GetData(7, 0), list[1]);
  EXPECT_EQ(list.Find(7, 2), 2);
  EXPECT_EQ(list.Find(7, 3), -1);
  EXPECT_EQ(list.Find(4, 0), -1);
  EXPECT_EQ(list.GetData(4, 0), nullptr);

  // Starts with two nulls to show that matches are appended, and that the result is the new size,
  // 2 + 2 = 4, not the number of matches. This list borrows its entries, so it must not delete
  // them.
  CQxStdDataList found;
  found.Add(nullptr);
  found.Add(nullptr);
  EXPECT_EQ(list.GetDataList(7, &found), 4);
  EXPECT_EQ(found[2], list[1]);
  EXPECT_EQ(found[3], list[2]);

  // Collecting into the list itself takes each match once.
  EXPECT_EQ(list.GetDataList(7, &list), 5);
  // Takes out the two pointers just appended without deleting them. They equal entries 1 and 2,
  // which OwnedList would otherwise delete twice.
  list.RemoveAt(3, 2);

  // Deletes the values as well as removing them, leaving the entry with 71.
  list.DeleteAt(0, 2);
  ASSERT_EQ(list.GetSize(), 1);
  int value = 0;
  list[0]->GetValue(value);
  EXPECT_EQ(value, 71);
}

// Version 0, four entries: a new class, a known class, a kind not archived
// and NULL.
const char kListHex[] =
    "00 04000000"
    "FFFF 0000 0E00 43517853746455496E7444617461 64010000 10040000"  // CQxStdUIntData 356 = 1040
    "0180 05000000 07000000"                                          // CQxStdUIntData 5 = 7
    "FFFF 0000 1000 43517853746449 6E74 50747244617461"                // CQxStdIntPtrData, no body
    "0000";

// The archive numbers classes and objects in one sequence from 1. The first class is 1 and its
// object 2, so the second entry names its class as 0x8001, stored as 0180.
TEST(StdDataListTest, ArchivesInTheListFormAndReadsBackEqual) {
  int target = 1;
  OwnedList list;
  list.Add(new CQxStdUIntData(356, 1040));
  list.Add(new CQxStdUIntData(5, 7));
  list.Add(new CQxStdIntPtrData(9, &target));
  list.Add(nullptr);
  EXPECT_EQ(ToHex(StoreList(list)), ToHex(FromHex(kListHex)));

  OwnedList loaded;
  LoadList(loaded, FromHex(kListHex));
  ASSERT_EQ(loaded.GetSize(), 4);
  unsigned int progress = 0;
  loaded.GetData(356)->GetValue(progress);
  EXPECT_EQ(progress, 1040u);
  EXPECT_EQ(loaded.Find(5), 1);
  // Starts non-null, so the null found afterwards must have come from GetValue.
  int* pointer = &target;
  ASSERT_TRUE(loaded[2]->IsKindOf(RUNTIME_CLASS(CQxStdIntPtrData)));
  loaded[2]->GetValue(pointer);
  EXPECT_EQ(pointer, nullptr);
  EXPECT_EQ(loaded[2]->GetID(), 0);
  EXPECT_EQ(loaded[3], nullptr);
}

// A text is the entry whose length varies: ID 5, a length byte 03, then the characters. It follows
// an entry of another class, so its own class header is stored too.
TEST(StdDataListTest, StringEntryRoundTrips) {
  OwnedList list;
  list.Add(new CQxStdUIntData(356, 1040));
  list.Add(new CQxStdStringData(5, "abc"));
  OwnedList loaded;
  LoadList(loaded, StoreList(list));
  ASSERT_EQ(loaded.GetSize(), 2);
  const char* text = nullptr;
  loaded.GetData(5)->GetValue(text);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(loaded.Find(356), 0);
}

// Each case starts from a list with one entry, and a failed load must neither add to it nor
// replace or delete that entry.
TEST(StdDataListTest, DamagedArchivesFailCleanlyAndLeaveTheListAsItWas) {
  const std::string good(kListHex);
  // Replaces the first textual match, blanks included. "04000000" first occurs as the entry count.
  // A pattern that does not occur makes replace throw instead of leaving the input undamaged.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string hex = good;
    hex.replace(hex.find(from), from.size(), to);
    return FromHex(hex);
  };
  struct Damage {
    std::string what;
    std::vector<BYTE> input;
    CArchiveException::Cause cause;
  };
  // The index cases rely on the numbering of the archive. 0200 refers to object 2, the first entry
  // again, and a list holding it twice would delete it twice. 0280 asks for class 2, but number 2
  // is an object.
  std::vector<Damage> damaged = {
      {"count beyond the data", replaced("04000000", "FFFFFFFF"), CArchiveException::endOfFile},
      {"unknown class", replaced("43517853746455496E7444617461", "43517853746455496E7444617478"), CArchiveException::badClass},
      {"not a typed value", FromHex("00 01000000 FFFF 6500 0900 434D456C656D656E74 65 00 00000000 00000000 00000000 00000000"),
       CArchiveException::badClass},
      {"entry stored twice", replaced("0180 05000000 07000000", "0200"), CArchiveException::badIndex},
      {"class index of an object", replaced("0180", "0280"), CArchiveException::badIndex},
  };
  const std::vector<BYTE> bytes = FromHex(kListHex);
  // Stops one short of the full length, so each input lacks at least its last byte and has to end
  // in endOfFile.
  for (size_t n = 0; n < bytes.size(); ++n)
    damaged.push_back({"cut at " + std::to_string(n), std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<long>(n)),
                       CArchiveException::endOfFile});

  for (const Damage& damage : damaged) {
    OwnedList list;
    CQxStdData* kept = new CQxStdIntData(1, 2);
    list.Add(kept);
    // A try block in place of EXPECT_THROW, because the cause in the exception is checked too.
    try {
      LoadList(list, damage.input);
      ADD_FAILURE() << damage.what << ": loaded";
    } catch (CArchiveException& e) {
      EXPECT_EQ(e.m_cause, damage.cause) << damage.what << ": " << e.what();
    }
    ASSERT_EQ(list.GetSize(), 1) << damage.what;
    // Compares the address: the same object has to survive, not an equal one.
    EXPECT_EQ(list[0], kept) << damage.what;
  }
}

}  // namespace
