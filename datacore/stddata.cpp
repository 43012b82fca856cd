/*
 * Reads and writes typed values and lists of them in a CArchive. A list writes a count and then
 * its entries as objects, so the class recorded with an entry decides which Serialize reads it
 * back. A kind's Serialize first runs the base one for the ID and then handles its own value;
 * storing and loading must keep that same order. Loading code reads into locals where a failure
 * could otherwise leave a half-replaced variant, object pointer or list.
 */
#include "datacore/stddata.h"

#include <cstring>
#include <vector>

namespace {

// Smallest archive form of a list entry: its class or object tag.
constexpr ULONGLONG kMinEntryBytes = 2;

// A value archived as Stored; storing refuses a value that Stored cannot hold
// rather than writing another number.
template <typename Stored, typename T>
void SerializeAs(CArchive& ar, T& value) {
  if (ar.IsStoring()) {
    // When both types have the same size the check is compiled out. It matters where `long` has 64
    // bits: 4294967297 narrows to 1, differs from the original and throws, while -1 survives the
    // round trip and is stored.
    if constexpr (sizeof(T) > sizeof(Stored)) {
      if (static_cast<T>(static_cast<Stored>(value)) != value)
        AfxThrowArchiveException(CArchiveException::generic, "value beyond the 32 bits it is stored in");
    }
    ar << static_cast<Stored>(value);
  } else {
    Stored stored{};
    ar >> stored;
    value = static_cast<T>(stored);
  }
}

}  // namespace

// ---- CQxStdData ---------------------------------------------------------------

IMPLEMENT_SERIAL(CQxStdData, CObject, VERSIONABLE_SCHEMA | 0)

void CQxStdData::Serialize(CArchive& ar) {
  // A kind that keeps the default FALSE passes through here without touching the archive, in both
  // directions, so its ID stays as constructed.
  if (!IsSerializable()) return;
  if (ar.IsStoring()) {
    ar << static_cast<LONG>(m_id);
  } else {
    LONG id = 0;
    ar >> id;
    m_id = id;
  }
}

// ---- the kinds, in creation order -------------------------------------------

IMPLEMENT_SERIAL(CQxStdBoolData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdCharData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdShortData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdIntData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdLongData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdFloatData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdDoubleData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdInt64Data, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUCharData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUShortData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUIntData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdULongData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUInt64Data, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdBoolPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdCharPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdShortPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdIntPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdLongPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdFloatPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdDoublePtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdInt64PtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUCharPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUShortPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUIntPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdULongPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUInt64PtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdVariantData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdCyData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdVoidPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdObjectPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdVariantPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdBstrPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdCyPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdDecimalPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdSafeArrayPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdUnknownPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdDispatchPtrData, CQxStdData, VERSIONABLE_SCHEMA | 0)
IMPLEMENT_SERIAL(CQxStdStringData, CQxStdData, VERSIONABLE_SCHEMA | 0)

void CQxStdBoolData::Serialize(CArchive& ar) {
  CQxStdData::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<BYTE>(m_value ? 1 : 0);
  } else {
    BYTE stored = 0;
    ar >> stored;
    // Only the byte 1 loads as true; 0 and values such as 2 load as false.
    m_value = stored == 1;
  }
}

// The second argument fixes the width in the file whatever the platform's size for the member
// type, so changing it changes the format.
#define QX_IMPLEMENT_SCALAR_SERIALIZE(kind, stored) \
  void kind::Serialize(CArchive& ar) {              \
    CQxStdData::Serialize(ar);                      \
    SerializeAs<stored>(ar, m_value);               \
  }

// Signedness matters too: a 64-bit `unsigned long` of 4294967295 passes through DWORD unchanged,
// while LONG would bring it back as -1 and fail the check.
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdCharData, char)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdShortData, short)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdIntData, LONG)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdLongData, LONG)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdFloatData, float)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdDoubleData, double)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdInt64Data, LONGLONG)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdUCharData, BYTE)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdUShortData, WORD)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdUIntData, DWORD)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdULongData, DWORD)
QX_IMPLEMENT_SCALAR_SERIALIZE(CQxStdUInt64Data, ULONGLONG)

#undef QX_IMPLEMENT_SCALAR_SERIALIZE

namespace {

static_assert(sizeof(VARIANT) == 16, "a variant holds its type, three reserved words and 8 value bytes");

// Variant types whose value lies in the variant's own bytes, so that the
// bytes mean the same when read back.
bool IsByValueVariantType(VARTYPE vt) {
  // The whole type word is compared, so a by-reference or array flag added to a listed type
  // matches no case and yields false, as do strings and interface pointers.
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case 20 /* 64-bit integer */: case 21 /* unsigned 64-bit integer */: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CQxStdVariantData::Serialize(CArchive& ar) {
  CQxStdData::Serialize(ar);
  BYTE value[8];
  if (ar.IsStoring()) {
    std::memcpy(value, &m_value.cVal, sizeof value);
    // The reserved words are carried because a decimal in the standard layout keeps its scale,
    // sign and high 32 bits there.
    ar << m_value.vt << m_value.wReserved1 << m_value.wReserved2 << m_value.wReserved3;
    ar.Write(value, sizeof value);
    return;
  }
  VARIANT stored{};
  ar >> stored.vt >> stored.wReserved1 >> stored.wReserved2 >> stored.wReserved3;
  // Read reports a short count instead of filling the buffer, so it is compared here before the
  // bytes are used. The old variant is still in place if this throws.
  if (ar.Read(value, sizeof value) != sizeof value) AfxThrowArchiveException(CArchiveException::endOfFile);
  std::memcpy(&stored.cVal, value, sizeof value);
  m_value = IsByValueVariantType(stored.vt) ? stored : VARIANT{};
}

void CQxStdCyData::Serialize(CArchive& ar) {
  CQxStdData::Serialize(ar);
  // A currency travels as its scaled 64-bit integer, with no conversion through floating point:
  // 1.5 is 15000.
  SerializeAs<LONGLONG>(ar, m_value.int64);
}

CQxStdObjectPtrData::~CQxStdObjectPtrData() {
  if (m_owned) delete m_value;
}

void CQxStdObjectPtrData::SetValue(CObject* value) {
  // Setting the pointer already held must change nothing; going on would delete an owned object
  // and then keep its address.
  if (value == m_value) return;
  if (m_owned) delete m_value;
  m_owned = false;
  m_value = value;
}

void CQxStdObjectPtrData::Serialize(CArchive& ar) {
  CQxStdData::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteObject(m_value);
    return;
  }
  bool created = false;
  // Read before the old value is released, so a failed read leaves the old object and its
  // ownership intact.
  CObject* loaded = ar.ReadObject(nullptr, created);
  // The cast picks the CObject* overload, since a bare nullptr would fit many of them. The call
  // deletes an owned old object and clears the flag.
  SetValue(static_cast<CObject*>(nullptr));
  m_value = loaded;
  // A back-reference gives created as false; owning it as well would delete the object twice.
  m_owned = created && loaded != nullptr;
}

void CQxStdStringData::Serialize(CArchive& ar) {
  CQxStdData::Serialize(ar);
  if (ar.IsStoring())
    ar << m_value;
  else
    ar >> m_value;
}

// ---- CQxStdDataList -----------------------------------------------------------

int CQxStdDataList::Find(int id, int start) const {
  // A negative start means 0, and a start past the end finds nothing. To walk repeated IDs, pass
  // the last index plus one.
  for (int i = start < 0 ? 0 : start; i < GetSize(); ++i) {
    const CQxStdData* data = m_items[static_cast<size_t>(i)];
    if (data && data->GetID() == id) return i;
  }
  return -1;
}

CQxStdData* CQxStdDataList::GetData(int id, int start) const {
  const int i = Find(id, start);
  // The pointer still belongs to the list's owner; NULL means no entry matched.
  return i < 0 ? nullptr : m_items[static_cast<size_t>(i)];
}

int CQxStdDataList::GetDataList(int id, CQxStdDataList* out) const {
  // Counted first so that a list may collect into itself.
  const int count = GetSize();
  for (int i = 0; i < count; ++i) {
    CQxStdData* data = m_items[static_cast<size_t>(i)];
    if (data && data->GetID() == id) out->Add(data);
  }
  // Counts what out held before as well: collecting ID 5 from a list of 5, 7, 5 into itself
  // returns 5.
  return out->GetSize();
}

void CQxStdDataList::DeleteAt(int start, int n) {
  // NULL entries are harmless here, but a pointer must not occur twice in the range.
  for (int i = start; i < start + n; ++i) delete m_items[static_cast<size_t>(i)];
  RemoveAt(start, n);
}

void CQxStdDataList::DeleteAll() {
  // Not for a list filled by GetDataList, whose pointers are shared with the source list;
  // RemoveAll empties that one.
  for (CQxStdData* data : m_items) delete data;
  RemoveAll();
}

void CQxStdDataList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<BYTE>(0) << static_cast<DWORD>(GetSize());
    for (const CQxStdData* data : m_items) ar.WriteObject(data);
    return;
  }
  BYTE version = 0;
  DWORD count = 0;
  ar >> version >> count;
  // The count comes from the file, so it is checked before memory is reserved for it: 1000 entries
  // need at least 2000 bytes.
  ar.CheckCount(count, kMinEntryBytes);
  std::vector<CQxStdData*> loaded;
  // With room reserved, push_back cannot fail and lose an object just read.
  loaded.reserve(count);
  try {
    // Each entry is a new object (or NULL): a back-reference would give one
    // value two owners.
    for (DWORD i = 0; i < count; ++i)
      loaded.push_back(static_cast<CQxStdData*>(ar.ReadOwnedObject(RUNTIME_CLASS(CQxStdData), true)));
  } catch (...) {
    for (CQxStdData* data : loaded) delete data;
    throw;
  }
  // The former pointers are dropped without being destroyed, so an owner calls DeleteAll before
  // loading into a filled list.
  m_items = std::move(loaded);
}
