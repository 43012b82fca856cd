/*
 * Moves values, texts, counts and whole object graphs between memory and a file through one
 * buffer, in a single direction fixed at construction. When storing, bytes collect behind m_cur
 * until FlushBuffer passes them on; when loading, FillBuffer tops the buffer up and m_fileLeft
 * tracks what the file still holds. Classes and objects share one running index: the storing side
 * looks addresses up in m_storeMap, the loading side looks indexes up in m_loadArray, and both
 * must number in the same order for references to resolve. A storing archive has to be flushed or
 * closed to get its last bytes out.
 */
#include "platform/classlib/archive.h"

#include <algorithm>
#include <bit>

static_assert(std::endian::native == std::endian::little, "the archive writes the machine's byte order");

namespace {

// Tags are one WORD: 0 is null, the top bit marks a class, and the rest is an index. 0x7FFF
// announces a DWORD tag instead, whose own top bit marks a class.
constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000u;
// Keeps indexes clear of the top bit, which kBigClassTag uses to tell classes from objects.
constexpr DWORD kMaxMapCount = 0x3FFFFFFEu;
// Nesting of objects inside objects; deeper input is refused rather than
// running the stack out.
constexpr int kMaxNesting = 2000;
// FillBuffer can make at most one buffer's worth of bytes contiguous, so the buffer needs a floor
// whatever size the caller asks for.
constexpr size_t kMinBuffer = 64;

// Appends one UTF-16 code point as UTF-8.
void AppendUtf8(std::string& out, DWORD cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Restores the archive's current object schema and nesting depth on scope exit.
class ObjectScope {
 public:
  ObjectScope(UINT& schema, int& depth, UINT newSchema) : m_schema(schema), m_saved(schema), m_depth(depth) {
    if (++m_depth > kMaxNesting) {
      // The destructor does not run when a constructor throws, so the depth is taken back by hand.
      --m_depth;
      AfxThrowArchiveException(CArchiveException::generic, "objects nested too deeply");
    }
    m_schema = newSchema;
  }
  ~ObjectScope() {
    m_schema = m_saved;
    --m_depth;
  }
  ObjectScope(const ObjectScope&) = delete;
  ObjectScope& operator=(const ObjectScope&) = delete;

 private:
  UINT& m_schema;
  UINT m_saved;
  int& m_depth;
};

}  // namespace

// The end pointer of the unused direction stays at the buffer's start, so the quick paths that
// compare against it find no room or no data. A negative bufferSize counts as 0 and is then raised
// to kMinBuffer.
CArchive::CArchive(CFile* file, UINT mode, int bufferSize)
    : m_file(file), m_loading((mode & load) != 0), m_buffer(std::max<size_t>(static_cast<size_t>(std::max(bufferSize, 0)), kMinBuffer)) {
  m_cur = m_buffer.data();
  m_readEnd = m_writeEnd = m_cur;
  if (m_loading) {
    const ULONGLONG length = m_file->GetLength();
    const ULONGLONG position = m_file->GetPosition();
    // Counts from the file's current position: length 1000 at position 200 leaves 800. A position
    // past the end gives 0 instead of wrapping around.
    m_fileLeft = length > position ? length - position : 0;
    // Slot 0 stands for null, so object tag 0 resolves to nullptr and real entries start at 1.
    m_loadArray.push_back({nullptr, false, 0});
  } else {
    m_writeEnd = m_cur + m_buffer.size();
  }
}

// Does not flush; bytes still pending in a storing archive are dropped unless Flush or Close ran
// before.
CArchive::~CArchive() = default;

void CArchive::CheckWritable() const {
  if (m_loading) AfxThrowArchiveException(CArchiveException::readOnly);
  if (!m_file) AfxThrowArchiveException(CArchiveException::generic, "archive closed");
}

void CArchive::CheckReadable() const {
  if (!m_loading) AfxThrowArchiveException(CArchiveException::writeOnly);
  if (!m_file) AfxThrowArchiveException(CArchiveException::generic, "archive closed");
}

// m_cur is reset only after the file took the bytes, so they stay pending if Write throws.
void CArchive::FlushBuffer() {
  CheckWritable();
  const size_t pending = static_cast<size_t>(m_cur - m_buffer.data());
  if (pending) m_file->Write(m_buffer.data(), static_cast<UINT>(pending));
  m_cur = m_buffer.data();
}

// Moves the unread tail to the front and reads behind it, so that a value split across two fills
// becomes contiguous. Throws endOfFile when fewer than needed bytes are then available; needed = 0
// just fetches what there is and leaves the caller to check for the end.
void CArchive::FillBuffer(size_t needed) {
  CheckReadable();
  const size_t kept = static_cast<size_t>(m_readEnd - m_cur);
  if (kept) std::memmove(m_buffer.data(), m_cur, kept);
  m_cur = m_buffer.data();
  m_readEnd = m_cur + kept;
  const size_t room = m_buffer.size() - kept;
  const size_t wanted = static_cast<size_t>(std::min<ULONGLONG>(room, m_fileLeft));
  if (wanted) {
    const UINT got = m_file->Read(m_readEnd, static_cast<UINT>(wanted));
    m_readEnd += got;
    // A short read is taken as the end of the file, so no further read is tried.
    m_fileLeft = got < wanted ? 0 : m_fileLeft - got;
  }
  if (static_cast<size_t>(m_readEnd - m_cur) < needed) AfxThrowArchiveException(CArchiveException::endOfFile);
}

void CArchive::Flush() {
  if (!m_loading && m_file) FlushBuffer();
}

void CArchive::Close() {
  Flush();
  m_file = nullptr;
}

// Drops the file without flushing, unlike Close; pending bytes are lost.
void CArchive::Abort() { m_file = nullptr; }

// Returns fewer bytes than asked at the end of the file instead of throwing, so callers that need
// the full count must compare it.
UINT CArchive::Read(void* buffer, UINT count) {
  CheckReadable();
  BYTE* out = static_cast<BYTE*>(buffer);
  UINT done = 0;
  while (done < count) {
    if (m_cur == m_readEnd) {
      if (m_fileLeft == 0) break;
      if (count - done >= m_buffer.size()) {
        // Large reads go straight to the caller's buffer.
        const UINT wanted = static_cast<UINT>(std::min<ULONGLONG>(count - done, m_fileLeft));
        const UINT got = m_file->Read(out + done, wanted);
        m_fileLeft = got < wanted ? 0 : m_fileLeft - got;
        done += got;
        if (got < wanted) break;
        continue;
      }
      m_cur = m_readEnd = m_buffer.data();
      FillBuffer(0);
      if (m_cur == m_readEnd) break;
    }
    const UINT n = std::min<UINT>(count - done, static_cast<UINT>(m_readEnd - m_cur));
    std::memcpy(out + done, m_cur, n);
    m_cur += n;
    done += n;
  }
  return done;
}

void CArchive::Write(const void* buffer, UINT count) {
  CheckWritable();
  if (count >= m_buffer.size()) {
    // Earlier, smaller writes must reach the file before this block, or the bytes would land out
    // of order.
    FlushBuffer();
    m_file->Write(buffer, count);
    return;
  }
  if (static_cast<size_t>(m_writeEnd - m_cur) < count) FlushBuffer();
  std::memcpy(m_cur, buffer, count);
  m_cur += count;
}

// Rejects a count read from the file before memory is reserved for it. Dividing avoids the
// overflow that count * minBytesEach could have: with 100 bytes left and 25 each, 4 passes and 5
// throws.
void CArchive::CheckCount(ULONGLONG count, ULONGLONG minBytesEach) const {
  const ULONGLONG left = BytesLeft();
  // No division for the common case of one byte each (every string).
  const bool beyond = minBytesEach <= 1 ? count > left : count > left / minBytesEach;
  if (beyond) AfxThrowArchiveException(CArchiveException::endOfFile, "count beyond the end of the file");
}

void CArchive::ChargeLoad(ULONGLONG bytes) {
  if (m_sizesTrusted) return;
  // Compared by subtraction so that a huge bytes value cannot wrap the sum; m_loadCharged never
  // passes the limit through this method.
  if (bytes > kMaxLoadCharge - m_loadCharged)
    AfxThrowArchiveException(CArchiveException::endOfFile, "the sizes in the file need more memory than any file may");
  m_loadCharged += bytes;
}

// ---- strings ----------------------------------------------------------------

void CArchive::WriteStringLength(ULONGLONG length) {
  if (length < 0xFF) {
    *this << static_cast<BYTE>(length);
  } else if (length <= 0xFFFD) {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
  } else if (length < 0xFFFFFFFFull) {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(length);
  } else {
    AfxThrowArchiveException(CArchiveException::generic, "string too long");
  }
}

ULONGLONG CArchive::ReadStringLength() {
  BYTE b = 0;
  *this >> b;
  if (b < 0xFF) return b;
  WORD w = 0;
  *this >> w;
  if (w < 0xFFFE) return w;
  if (w == 0xFFFE) return ~0ull;  // the UTF-16 marker; the caller reads the real length next
  DWORD d = 0;
  *this >> d;
  if (d == 0xFFFFFFFFu) AfxThrowArchiveException(CArchiveException::generic, "64-bit string length");
  return d;
}

CArchive& CArchive::operator<<(const CString& v) {
  const size_t length = static_cast<size_t>(v.GetLength());
  // A short text that fits the buffer goes in at once.
  if (length < 0xFF && m_writeEnd - m_cur > static_cast<std::ptrdiff_t>(length)) {
    *m_cur++ = static_cast<BYTE>(length);
    std::memcpy(m_cur, v.GetString(), length);
    m_cur += length;
    return *this;
  }
  WriteStringLength(length);
  Write(v.GetString(), static_cast<UINT>(length));
  return *this;
}

CArchive& CArchive::operator>>(CString& v) {
  // The one-byte length of a short text is taken here at once.
  ULONGLONG length = m_cur < m_readEnd && *m_cur < 0xFF ? *m_cur++ : ReadStringLength();
  if (length == ~0ull) {
    // A string stored as UTF-16: convert to UTF-8.
    length = ReadStringLength();
    if (length == ~0ull) AfxThrowArchiveException(CArchiveException::generic, "bad string length");
    // Two bytes per unit; checked before the vector is allocated, so a corrupt length fails
    // without claiming memory.
    CheckCount(length, 2);
    std::vector<WORD> units(static_cast<size_t>(length));
    Read(units.data(), static_cast<UINT>(length * 2));
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
      DWORD cp = units[i];
      // Joins a surrogate pair into one code point and skips its second half: D83D DE00 gives
      // 0x10000 + 0xF400 + 0x200 = 0x1F600. A unit without a partner is encoded by itself.
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
      AppendUtf8(text, cp);
    }
    v = CString(std::move(text));
    return *this;
  }
  CheckCount(length, 1);
  // Read straight into the string, which keeps its storage when it has room.
  std::string& text = v.str();
  // When the whole text is already buffered it is copied in one step, without going through Read.
  if (length <= static_cast<ULONGLONG>(m_readEnd - m_cur)) {
    text.assign(reinterpret_cast<const char*>(m_cur), static_cast<size_t>(length));
    m_cur += length;
    return *this;
  }
  text.resize(static_cast<size_t>(length));
  if (Read(text.data(), static_cast<UINT>(length)) != length) {
    // A failed read leaves the string empty rather than partly filled.
    text.clear();
    AfxThrowArchiveException(CArchiveException::endOfFile);
  }
  return *this;
}

// ---- text lines ---------------------------------------------------------------

void CArchive::WriteString(const char* text) {
  if (text) Write(text, static_cast<UINT>(std::strlen(text)));
}

// A line ends at CR, LF or CR LF, and the ending is not returned. FALSE means that nothing was
// left to read; an empty line gives TRUE, and so does a last line without an ending.
BOOL CArchive::ReadString(CString& line) {
  CheckReadable();
  std::string& text = line.str();
  text.clear();
  bool readAny = false;
  for (;;) {
    if (m_cur == m_readEnd) {
      if (m_fileLeft == 0) return readAny ? TRUE : FALSE;
      FillBuffer(0);
      if (m_cur == m_readEnd) return readAny ? TRUE : FALSE;
    }
    readAny = true;
    BYTE* stop = m_cur;
    while (stop != m_readEnd && *stop != '\r' && *stop != '\n') ++stop;
    text.append(reinterpret_cast<const char*>(m_cur), static_cast<size_t>(stop - m_cur));
    // No ending in the buffered part: the text so far is kept and the search goes on after a
    // refill.
    if (stop == m_readEnd) {
      m_cur = m_readEnd;
      continue;
    }
    m_cur = stop + 1;
    if (*stop == '\r') {
      // The CR may be the last buffered byte. Without this refill its LF would be read later as an
      // extra empty line.
      if (m_cur == m_readEnd && m_fileLeft != 0) FillBuffer(0);
      if (m_cur != m_readEnd && *m_cur == '\n') ++m_cur;
    }
    return TRUE;
  }
}

// ---- counts -------------------------------------------------------------------

void CArchive::WriteCount(DWORD count) {
  if (count < 0xFFFF) {
    *this << static_cast<WORD>(count);
  } else {
    *this << static_cast<WORD>(0xFFFF) << count;
  }
}

DWORD CArchive::ReadCount() {
  WORD w = 0;
  *this >> w;
  if (w != 0xFFFF) return w;
  DWORD d = 0;
  *this >> d;
  return d;
}

// ---- objects ------------------------------------------------------------------

DWORD CArchive::NextMapIndex() {
  if (m_mapCount >= kMaxMapCount) AfxThrowArchiveException(CArchiveException::generic, "too many objects");
  return m_mapCount++;
}

void CArchive::WriteClass(const CRuntimeClass* runtimeClass) {
  CheckWritable();
  if (runtimeClass->m_wSchema == 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass, runtimeClass->m_lpszClassName);
  const auto found = m_storeMap.find(runtimeClass);
  if (found != m_storeMap.end()) {
    const DWORD index = found->second;
    // Index 0x7FFF cannot use the short form: with the class bit it would equal kNewClassTag, and
    // without it kBigObjectTag.
    if (index < kBigObjectTag)
      *this << static_cast<WORD>(kClassTag | index);
    else
      *this << kBigObjectTag << (kBigClassTag | index);
    return;
  }
  *this << kNewClassTag;
  runtimeClass->Store(*this);
  m_storeMap.emplace(runtimeClass, NextMapIndex());
}

void CArchive::WriteObject(const CObject* object) {
  CheckWritable();
  if (!object) {
    *this << kNullTag;
    return;
  }
  const auto found = m_storeMap.find(object);
  // Identity is the address, so a stored object must stay alive until storing ends; another object
  // at a reused address would be written as a reference to the first.
  if (found != m_storeMap.end()) {
    const DWORD index = found->second;
    if (index < kBigObjectTag)
      *this << static_cast<WORD>(index);
    else
      *this << kBigObjectTag << index;
    return;
  }
  const CRuntimeClass* runtimeClass = object->GetRuntimeClass();
  WriteClass(runtimeClass);
  // Registered before its contents are written, so that an object reached again from inside itself
  // becomes a reference instead of endless recursion. The class takes its index first, the object
  // the next.
  m_storeMap.emplace(object, NextMapIndex());
  ObjectScope scope(m_objectSchema, m_depth, runtimeClass->GetSchema());
  const_cast<CObject*>(object)->Serialize(*this);
}

// Returns the class of a new object that follows, or nullptr with its index in objectTag when the
// tag refers to an earlier object or null.
CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema, DWORD* objectTag) {
  CheckReadable();
  WORD tag = 0;
  *this >> tag;
  DWORD fullTag;
  if (tag == kBigObjectTag) {
    *this >> fullTag;
  } else {
    // Widens a short tag to the DWORD layout by moving the class bit up: 0x8001 becomes
    // 0x80000001, class index 1.
    fullTag = (static_cast<DWORD>(tag & kClassTag) << 16) | (tag & ~kClassTag);
  }
  if (!(fullTag & kBigClassTag)) {
    if (!objectTag) AfxThrowArchiveException(CArchiveException::badIndex, "object where a class was expected");
    *objectTag = fullTag;
    return nullptr;
  }

  CRuntimeClass* runtimeClass = nullptr;
  UINT storedSchema = 0;
  if (tag == kNewClassTag) {
    runtimeClass = CRuntimeClass::Load(*this, &storedSchema);
    if (!runtimeClass) AfxThrowArchiveException(CArchiveException::badClass, "unknown class name");
    if (runtimeClass->m_wSchema == 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass, runtimeClass->m_lpszClassName);
    // A differing schema is accepted only for classes marked versionable, whose Serialize is then
    // given the stored number.
    if (runtimeClass->GetSchema() != storedSchema && !(runtimeClass->m_wSchema & VERSIONABLE_SCHEMA))
      AfxThrowArchiveException(CArchiveException::badSchema, runtimeClass->m_lpszClassName);
    // The stored schema is kept with the class, since later objects of it carry only a reference
    // and no schema of their own.
    m_loadArray.push_back({runtimeClass, true, storedSchema});
    NextMapIndex();
  } else {
    const DWORD index = fullTag & ~kBigClassTag;
    // Rejects the null slot, indexes not loaded yet and slots holding objects, because the cast
    // below relies on isClass.
    if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].isClass)
      AfxThrowArchiveException(CArchiveException::badIndex, "bad class reference");
    runtimeClass = static_cast<CRuntimeClass*>(m_loadArray[index].pointer);
    storedSchema = m_loadArray[index].schema;
  }
  if (requested && !runtimeClass->IsDerivedFrom(requested)) AfxThrowArchiveException(CArchiveException::badClass, runtimeClass->m_lpszClassName);
  if (schema)
    *schema = storedSchema;
  else
    m_objectSchema = storedSchema;
  return runtimeClass;
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested) { return ReadObjectImpl(requested, false, true); }

// created is TRUE only for an object made by this call; for null or an object returned before it
// is false, so the caller can tell whether it received something new.
CObject* CArchive::ReadObject(const CRuntimeClass* requested, bool& created) {
  return ReadObjectImpl(requested, false, true, &created);
}

CObject* CArchive::ReadOwnedObject(const CRuntimeClass* requested, bool allowNull) {
  return ReadObjectImpl(requested, true, allowNull);
}

CObject* CArchive::ReadObjectImpl(const CRuntimeClass* requested, bool owned, bool allowNull, bool* created) {
  UINT schema = 0;
  DWORD objectTag = 0;
  CRuntimeClass* runtimeClass = ReadClass(requested, &schema, &objectTag);
  if (created) *created = runtimeClass != nullptr;
  if (!runtimeClass) {
    // An owned object may appear only once, since a second reference would give it two owners.
    // Null passes only if allowNull permits it.
    if (owned && !(allowNull && objectTag == 0))
      AfxThrowArchiveException(CArchiveException::badIndex, objectTag ? "object stored twice" : "missing object");
    if (objectTag >= m_loadArray.size() || m_loadArray[objectTag].isClass)
      AfxThrowArchiveException(CArchiveException::badIndex, "bad object reference");
    CObject* object = static_cast<CObject*>(m_loadArray[objectTag].pointer);
    if (object && requested && !object->IsKindOf(requested))
      AfxThrowArchiveException(CArchiveException::badClass, object->GetRuntimeClass()->m_lpszClassName);
    return object;
  }
  CObject* object = runtimeClass->CreateObject();
  if (!object) AfxThrowArchiveException(CArchiveException::badClass, runtimeClass->m_lpszClassName);
  const size_t slot = m_loadArray.size();
  try {
    // Entered before Serialize, matching the order in WriteObject, so contents that refer back
    // find this object, though it is still being loaded.
    m_loadArray.push_back({object, false, 0});
    NextMapIndex();
    ObjectScope scope(m_objectSchema, m_depth, schema);
    object->Serialize(*this);
  } catch (...) {
    // The object was not handed to anyone yet: it dies here.
    if (slot < m_loadArray.size()) m_loadArray[slot].pointer = nullptr;
    delete object;
    throw;
  }
  return object;
}
