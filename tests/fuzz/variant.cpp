// Fuzz target: VARIANT conversion. The bytes build a few VARIANTs (scalars,
// texts, arrays, references to each other, chains that may loop); every
// conversion of the data core and of the automation runtime runs on them and
// must answer (converted or refused) without a hang, a crash or a leak.
#include <array>
#include <string>
#include <vector>

#include "datacore/oleutil.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

// Sizes every array of the arena: slot i keeps the value it refers to in element i of the matching
// array.
constexpr size_t kSlots = 6;

// Reads the input a byte at a time (0 after its end).
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  // Running out of input is no error: the missing bytes read as 0, so Build always fills every
  // slot. An empty input gives kind 0 six times, which is six VT_EMPTY values.
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  template <typename T>
  T Value() {
    T value{};
    auto* out = reinterpret_cast<uint8_t*>(&value);
    // Fills the value in memory order, so any bit pattern can arise, NaN and infinity included. On
    // a little-endian machine the bytes 1, 0 read as a short give 1.
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = Byte();
    return value;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// The VARIANTs and everything their references point at.
struct Arena {
  std::array<VARIANT, kSlots> slots{};
  std::array<LONG, kSlots> longs{};
  std::array<double, kSlots> doubles{};
  std::array<short, kSlots> shorts{};
  std::array<BSTR, kSlots> texts{};
  std::array<SAFEARRAY*, kSlots> arrays{};

  Arena() {
    // Every slot is a valid VT_EMPTY from the start, so a reference to a slot that is not built
    // yet, or whose array could not be made, still points at a proper VARIANT.
    for (VARIANT& v : slots) VariantInit(&v);
  }
  ~Arena() {
    // A VARIANT with VT_BYREF owns nothing: its target is another slot or a member of this arena.
    // The others own their text or array, which VariantClear releases.
    for (VARIANT& v : slots)
      if (!(v.vt & VT_BYREF)) VariantClear(&v);
    for (BSTR text : texts) SysFreeString(text);
    for (SAFEARRAY* array : arrays) SafeArrayDestroy(array);
  }
};

// Makes a vector of 0 to 4 elements, or nullptr when the creation fails. The caller owns the
// result.
SAFEARRAY* MakeArray(Reader& in) {
  static constexpr VARTYPE kElements[] = {VT_R8, VT_I4, VT_I2, VT_BOOL, VT_BSTR, VT_VARIANT, VT_R4, VT_UI1};
  const VARTYPE element = kElements[in.Byte() % std::size(kElements)];
  // The byte is taken as signed, so lower bounds run from -128 to 127. Byte 255 gives -1, and with
  // a count of 3 the indexes are -1, 0 and 1.
  const LONG lower = static_cast<int8_t>(in.Byte());
  const ULONG count = in.Byte() % 5;
  SAFEARRAY* array = SafeArrayCreateVector(element, lower, count);
  if (!array) return nullptr;
  for (ULONG i = 0; i < count; ++i) {
    const LONG index = lower + static_cast<LONG>(i);
    switch (element) {
      case VT_BSTR: {
        const std::string text(in.Byte() % 4, static_cast<char>('0' + in.Byte() % 10));
        BSTR value = SysAllocString(text.c_str());
        SafeArrayPutElement(array, &index, value);
        // The array holds its own copy of the text, so the local one is freed here.
        SysFreeString(value);
        break;
      }
      case VT_VARIANT: {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        value.dblVal = in.Value<double>();
        SafeArrayPutElement(array, &index, &value);
        break;
      }
      default: {
        // Eight bytes are read whatever the element type, enough for the widest type handled here.
        // SafeArrayPutElement copies only the element's size, so a VT_I2 element takes the first
        // two.
        const double raw = in.Value<double>();
        SafeArrayPutElement(array, &index, &raw);
        break;
      }
    }
  }
  return array;
}

// Each slot takes one byte for its kind and then as many bytes as that kind needs. The slots
// receive pointers into the arena, so the arena must stay where it is until the conversions are
// done.
void Build(Reader& in, Arena& arena) {
  for (size_t i = 0; i < kSlots; ++i) {
    VARIANT& v = arena.slots[i];
    const uint8_t kind = in.Byte();
    // The remainder maps every byte to a kind: 38 gives 16, a reference to a slot.
    switch (kind % 22) {
      case 0: v.vt = VT_EMPTY; break;
      case 1: v.vt = VT_NULL; break;
      case 2: v.vt = VT_I1; v.cVal = static_cast<char>(in.Byte()); break;
      case 3: v.vt = VT_UI1; v.bVal = in.Byte(); break;
      case 4: v.vt = VT_I2; v.iVal = in.Value<short>(); break;
      case 5: v.vt = VT_UI2; v.uiVal = in.Value<unsigned short>(); break;
      case 6: v.vt = VT_I4; v.lVal = in.Value<LONG>(); break;
      case 7: v.vt = VT_UI4; v.ulVal = in.Value<ULONG>(); break;
      case 8: v.vt = VT_R4; v.fltVal = in.Value<float>(); break;
      case 9: v.vt = VT_R8; v.dblVal = in.Value<double>(); break;
      // Any short may land here, not just the usual 0 and -1, so the conversions also meet
      // irregular truth values.
      case 10: v.vt = VT_BOOL; v.boolVal = in.Value<short>(); break;
      case 11: {
        std::string text(in.Byte() % 12, ' ');
        for (char& c : text) c = static_cast<char>(in.Byte());
        v.vt = VT_BSTR;
        // The length is passed along because the text may hold NUL bytes, at which a plain
        // SysAllocString would stop.
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        break;
      }
      case 12: v.vt = VT_CY; v.cyVal.int64 = in.Value<LONGLONG>(); break;
      case 13: v.vt = VT_DATE; v.date = in.Value<double>(); break;
      case 14: v.vt = VT_ERROR; v.scode = in.Value<LONG>(); break;
      case 15: v.vt = VT_DISPATCH; v.pdispVal = nullptr; break;
      case 16:
        // A reference to any slot, this one and those not built yet included.
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = &arena.slots[in.Byte() % kSlots];
        break;
      case 17: arena.longs[i] = in.Value<LONG>(); v.vt = VT_BYREF | VT_I4; v.plVal = &arena.longs[i]; break;
      case 18: arena.doubles[i] = in.Value<double>(); v.vt = VT_BYREF | VT_R8; v.pdblVal = &arena.doubles[i]; break;
      case 19: arena.shorts[i] = in.Value<short>(); v.vt = VT_BYREF | VT_BOOL; v.pboolVal = &arena.shorts[i]; break;
      case 20: {
        SAFEARRAY* array = MakeArray(in);
        if (!array) break;
        VARTYPE element = VT_EMPTY;
        SafeArrayGetVartype(array, &element);
        // This array belongs to the VARIANT itself and goes with its VariantClear, so it is not
        // entered in arena.arrays; otherwise it would be destroyed twice.
        v.vt = VT_ARRAY | element;
        v.parray = array;
        break;
      }
      default: {
        // Here the arena owns the array and the VARIANT holds the address of the arena's pointer.
        arena.arrays[i] = MakeArray(in);
        if (!arena.arrays[i]) break;
        VARTYPE element = VT_EMPTY;
        SafeArrayGetVartype(arena.arrays[i], &element);
        v.vt = VT_BYREF | VT_ARRAY | element;
        v.pparray = &arena.arrays[i];
        break;
      }
    }
  }
}

template <typename T>
void Scalar(const VARIANT& v) {
  // Both settings of the flag run on every value, each with a fresh result, so nothing carries
  // over from one call to the next.
  for (int byRef : {0, 1}) {
    T out{};
    VariantToXXX(&v, &out, byRef);
  }
}

template <typename T>
void Array(const VARIANT& v) {
  for (int byRef : {0, 1}) {
    CArray<T, T> out;
    VariantToXXXArray(&v, &out, byRef);
  }
}

// No result is compared, since a refusal is as good an answer as a value. What counts is that each
// call returns and that everything it allocated is released.
void Convert(const VARIANT& v) {
  Scalar<char>(v);
  Scalar<unsigned char>(v);
  Scalar<short>(v);
  Scalar<unsigned short>(v);
  Scalar<long>(v);
  Scalar<int>(v);
  Scalar<unsigned long>(v);
  Scalar<unsigned int>(v);
  Scalar<float>(v);
  Scalar<double>(v);
  Scalar<bool>(v);
  Scalar<CString>(v);
  Array<short>(v);
  Array<long>(v);
  Array<double>(v);
  Array<bool>(v);
  Array<CString>(v);
  static constexpr VARTYPE kTargets[] = {VT_EMPTY, VT_NULL, VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT,
                                         VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_BOOL, VT_ERROR, VT_DISPATCH, VT_UNKNOWN};
  for (VARTYPE target : kTargets) {
    VARIANT out;
    VariantInit(&out);
    VariantChangeType(&out, &v, 0, target);
    VariantClear(&out);
  }
  VARIANT copy;
  VariantInit(&copy);
  // VariantCopyInd follows a reference and copies the value behind it, while VariantCopy copies
  // the reference as it stands. The copy is cleared after each, so a text or array it received
  // does not leak.
  VariantCopyInd(&copy, &v);
  VariantClear(&copy);
  VariantInit(&copy);
  VariantCopy(&copy, &v);
  VariantClear(&copy);
}

void WriteSeeds(const std::string& folder) {
  // Every kind once, then a reference chain that loops (0 -> 1 -> 0).
  std::string all;
  for (int kind = 0; kind < 22; ++kind) all += std::string(1, static_cast<char>(kind)) + std::string(8, '\x01');
  fuzz::WriteSeed(folder, "every_kind", all);
  // Slot 0 refers to slot 1 and slot 1 back to slot 0. Slot 2 is a double whose bytes make 2.0 on
  // a little-endian machine, and the slots after it read zeros and stay empty.
  fuzz::WriteSeed(folder, "loop", std::string{16, 1, 16, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0x40});
  fuzz::WriteSeed(folder, "arrays", std::string{20, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 21, 5, 1, 2});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Arena arena;
  Build(in, arena);
  // The conversions start only when all slots are built, because a reference may lead to a later
  // slot.
  for (const VARIANT& v : arena.slots) Convert(v);
  return 0;
}
