#pragma once
// CArchive: the binary archive of the class library, byte for byte.
//
// Primitives are little-endian. Strings carry a length prefix (one byte below
// 255, else 0xFF and a 16-bit length up to 0xFFFD, else 0xFF 0xFFFF and a
// 32-bit length). Objects are written in the object form: 0 for NULL, 0xFFFF
// plus schema, name length and name for a class seen for the first time,
// 0x8000|k for a known class, k for an object already written, and the 0x7FFF
// escape with a 32-bit index for indices from 0x7FFF on. Classes and objects
// share one counter that starts at 1.
//
// Loading never trusts a length or count beyond what the file still holds and
// reports every malformed input as a CArchiveException.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/file.h"
#include "platform/classlib/object.h"

class CArchive {
 public:
  enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

  // Returned by GetObjectSchema outside an object's Serialize.
  static constexpr UINT kNoSchema = 0xFFFFFFFFu;

  CArchive(CFile* file, UINT mode, int bufferSize = 4096);
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return m_loading; }
  BOOL IsStoring() const { return !m_loading; }
  CFile* GetFile() const { return m_file; }

  // The schema stored with the class of the object whose Serialize runs
  // (set by the object read and write), kNoSchema outside. Every derived
  // level of that Serialize reads the same value.
  UINT GetObjectSchema() const { return m_objectSchema; }
  void SetObjectSchema(UINT schema) { m_objectSchema = schema; }

  // Writes the buffered bytes to the file (storing).
  void Flush();
  // Flushes and detaches from the file; the file stays open. An archive
  // destroyed without Close writes nothing more.
  void Close();
  void Abort();

  UINT Read(void* buffer, UINT count);
  void Write(const void* buffer, UINT count);

  // Loading: bytes still available from the file.
  ULONGLONG BytesLeft() const { return m_loading ? m_fileLeft + static_cast<ULONGLONG>(m_readEnd - m_cur) : 0; }
  // Throws endOfFile unless count items of at least minBytesEach can still be in the file.
  void CheckCount(ULONGLONG count, ULONGLONG minBytesEach) const;

  // Loading: memory that sizes read from the file make. Band functions keep
  // only the cells that hold a value in the file but hold every cell once
  // loaded, so what their counts (each backed by the names or bands the file
  // holds) make is charged here first and refused (endOfFile) once the whole
  // archive passes kMaxLoadCharge.
  void ChargeLoad(ULONGLONG bytes);
  static constexpr ULONGLONG kMaxLoadCharge = ULONGLONG{512} << 20;
  // For an archive the program has just written itself (a copy in memory):
  // nothing is charged, and SizesTrusted tells the loaders that the sizes
  // they read need no backing.
  void TrustSizes() { m_sizesTrusted = true; }
  bool SizesTrusted() const { return m_sizesTrusted; }

  // Loading: the element whose children are being read (set by the element
  // tree around each child), so that a child can tell what follows it;
  // NULL outside a children list.
  CObject* GetLoadingOwner() const { return m_loadingOwner; }
  void SetLoadingOwner(CObject* owner) { m_loadingOwner = owner; }

  CArchive& operator<<(BYTE v) { return Put(v); }
  CArchive& operator<<(char v) { return Put(v); }
  CArchive& operator<<(WORD v) { return Put(v); }
  CArchive& operator<<(short v) { return Put(v); }
  CArchive& operator<<(DWORD v) { return Put(v); }
  CArchive& operator<<(LONG v) { return Put(v); }
  CArchive& operator<<(float v) { return Put(v); }
  CArchive& operator<<(double v) { return Put(v); }
  CArchive& operator<<(LONGLONG v) { return Put(v); }
  CArchive& operator<<(ULONGLONG v) { return Put(v); }
  CArchive& operator<<(const CString& v);
  CArchive& operator<<(long) = delete;  // 64 bits here: write LONG or LONGLONG explicitly
  CArchive& operator<<(unsigned long) = delete;

  CArchive& operator>>(BYTE& v) { return Get(v); }
  CArchive& operator>>(char& v) { return Get(v); }
  CArchive& operator>>(WORD& v) { return Get(v); }
  CArchive& operator>>(short& v) { return Get(v); }
  CArchive& operator>>(DWORD& v) { return Get(v); }
  CArchive& operator>>(LONG& v) { return Get(v); }
  CArchive& operator>>(float& v) { return Get(v); }
  CArchive& operator>>(double& v) { return Get(v); }
  CArchive& operator>>(LONGLONG& v) { return Get(v); }
  CArchive& operator>>(ULONGLONG& v) { return Get(v); }
  CArchive& operator>>(CString& v);
  CArchive& operator>>(long&) = delete;
  CArchive& operator>>(unsigned long&) = delete;

  // Text archives. WriteString writes the text as it stands (no terminator,
  // no line end added). ReadString reads one line without its end (CR LF, LF
  // or CR); a last line without an end counts; FALSE at the end of the file.
  void WriteString(const char* text);
  BOOL ReadString(CString& line);

  void WriteObject(const CObject* object);
  // Reads an object (new or a back-reference) of the class or a derived one.
  CObject* ReadObject(const CRuntimeClass* requested);
  // The same, telling whether the object was made by this read (not a back-reference).
  CObject* ReadObject(const CRuntimeClass* requested, bool& created);
  // Reads a new object that the caller will own: back-references to objects
  // read before are refused (badIndex), so that no object gets two owners;
  // NULL is refused too unless allowNull is set.
  CObject* ReadOwnedObject(const CRuntimeClass* requested, bool allowNull = false);

  void WriteClass(const CRuntimeClass* runtimeClass);
  // Reads a class reference. With objectTag == nullptr an object reference is
  // an error; otherwise it is returned there and the result is nullptr.
  CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, UINT* schema = nullptr, DWORD* objectTag = nullptr);

  // Counts: 16 bits below 0xFFFF, else 0xFFFF and 32 bits.
  void WriteCount(DWORD count);
  DWORD ReadCount();

  void* m_pDocument = nullptr;

 private:
  struct LoadEntry {
    void* pointer;
    bool isClass;
    UINT schema;
  };

  template <typename T>
  CArchive& Put(T v) {
    if (m_writeEnd - m_cur < static_cast<std::ptrdiff_t>(sizeof v)) FlushBuffer();
    std::memcpy(m_cur, &v, sizeof v);
    m_cur += sizeof v;
    return *this;
  }

  template <typename T>
  CArchive& Get(T& v) {
    if (m_readEnd - m_cur < static_cast<std::ptrdiff_t>(sizeof v)) FillBuffer(sizeof v);
    std::memcpy(&v, m_cur, sizeof v);
    m_cur += sizeof v;
    return *this;
  }

  void FlushBuffer();
  // Makes at least `needed` bytes available in the buffer or throws endOfFile.
  void FillBuffer(size_t needed);
  void CheckWritable() const;
  void CheckReadable() const;
  DWORD NextMapIndex();
  void WriteStringLength(ULONGLONG length);
  ULONGLONG ReadStringLength();
  CObject* ReadObjectImpl(const CRuntimeClass* requested, bool owned, bool allowNull, bool* created = nullptr);

  CFile* m_file;
  bool m_loading;
  std::vector<BYTE> m_buffer;
  BYTE* m_cur = nullptr;
  // Loading: end of the bytes read; storing: the buffer's start, so that a
  // read falls through to FillBuffer and fails there (and the same for writes).
  BYTE* m_readEnd = nullptr;
  BYTE* m_writeEnd = nullptr;
  ULONGLONG m_fileLeft = 0;
  ULONGLONG m_loadCharged = 0;
  bool m_sizesTrusted = false;
  CObject* m_loadingOwner = nullptr;
  UINT m_objectSchema = kNoSchema;
  DWORD m_mapCount = 1;
  int m_depth = 0;
  std::unordered_map<const void*, DWORD> m_storeMap;
  std::vector<LoadEntry> m_loadArray;
};

inline CArchive& operator<<(CArchive& ar, const CObject* object) {
  ar.WriteObject(object);
  return ar;
}

inline CArchive& operator>>(CArchive& ar, CObject*& object) {
  object = ar.ReadObject(nullptr);
  return ar;
}
