#pragma once
// Typed values: an integer ID with one value of one of 38 kinds, and the
// ID-keyed list in which elements, data sets and the project keep them.
//
// Each kind is a class of its own that overrides exactly its own SetValue and
// GetValue; every other overload does nothing, so a value is set and read
// only through the overload of its kind. Kinds that hold pointers own
// nothing. A `long` kind holds a `long` but archives 32 bits, as every file
// of the system does.
#include "platform/automation/idispatch.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/array.h"

// A decimal: the pointer kind only carries the pointer; the runtime holds no decimals.
struct tagDEC;

class CQxStdData : public CObject {
  DECLARE_SERIAL(CQxStdData)
 public:
  explicit CQxStdData(int id = 0) : m_id(id) {}

  int GetID() const { return m_id; }
  void SetID(int id) { m_id = id; }

  // Whether the kind archives its ID and value; a kind that does not writes nothing.
  virtual BOOL IsSerializable() const { return FALSE; }
  // A new value of the same kind with the same ID and value (NULL in the base).
  virtual CQxStdData* Duplicate() const { return nullptr; }

  virtual void SetValue(const char*) {}
  virtual void SetValue(IDispatch*) {}
  virtual void SetValue(IUnknown*) {}
  virtual void SetValue(SAFEARRAY*) {}
  virtual void SetValue(tagDEC*) {}
  virtual void SetValue(CY*) {}
  virtual void SetValue(unsigned short**) {}
  virtual void SetValue(VARIANT*) {}
  virtual void SetValue(CObject*) {}
  virtual void SetValue(void*) {}
  virtual void SetValue(CY) {}
  virtual void SetValue(VARIANT) {}
  virtual void SetValue(ULONGLONG*) {}
  virtual void SetValue(unsigned long*) {}
  virtual void SetValue(unsigned int*) {}
  virtual void SetValue(unsigned short*) {}
  virtual void SetValue(unsigned char*) {}
  virtual void SetValue(LONGLONG*) {}
  virtual void SetValue(double*) {}
  virtual void SetValue(float*) {}
  virtual void SetValue(long*) {}
  virtual void SetValue(int*) {}
  virtual void SetValue(short*) {}
  virtual void SetValue(char*) {}
  virtual void SetValue(bool*) {}
  virtual void SetValue(ULONGLONG) {}
  virtual void SetValue(unsigned long) {}
  virtual void SetValue(unsigned int) {}
  virtual void SetValue(unsigned short) {}
  virtual void SetValue(unsigned char) {}
  virtual void SetValue(LONGLONG) {}
  virtual void SetValue(double) {}
  virtual void SetValue(float) {}
  virtual void SetValue(long) {}
  virtual void SetValue(int) {}
  virtual void SetValue(short) {}
  virtual void SetValue(char) {}
  virtual void SetValue(bool) {}

  virtual void GetValue(const char*&) const {}
  virtual void GetValue(IDispatch*&) const {}
  virtual void GetValue(IUnknown*&) const {}
  virtual void GetValue(SAFEARRAY*&) const {}
  virtual void GetValue(tagDEC*&) const {}
  virtual void GetValue(CY*&) const {}
  virtual void GetValue(unsigned short**&) const {}
  virtual void GetValue(VARIANT*&) const {}
  virtual void GetValue(CObject*&) const {}
  virtual void GetValue(void*&) const {}
  virtual void GetValue(CY&) const {}
  virtual void GetValue(VARIANT&) const {}
  virtual void GetValue(ULONGLONG*&) const {}
  virtual void GetValue(unsigned long*&) const {}
  virtual void GetValue(unsigned int*&) const {}
  virtual void GetValue(unsigned short*&) const {}
  virtual void GetValue(unsigned char*&) const {}
  virtual void GetValue(LONGLONG*&) const {}
  virtual void GetValue(double*&) const {}
  virtual void GetValue(float*&) const {}
  virtual void GetValue(long*&) const {}
  virtual void GetValue(int*&) const {}
  virtual void GetValue(short*&) const {}
  virtual void GetValue(char*&) const {}
  virtual void GetValue(bool*&) const {}
  virtual void GetValue(ULONGLONG&) const {}
  virtual void GetValue(unsigned long&) const {}
  virtual void GetValue(unsigned int&) const {}
  virtual void GetValue(unsigned short&) const {}
  virtual void GetValue(unsigned char&) const {}
  virtual void GetValue(LONGLONG&) const {}
  virtual void GetValue(double&) const {}
  virtual void GetValue(float&) const {}
  virtual void GetValue(long&) const {}
  virtual void GetValue(int&) const {}
  virtual void GetValue(short&) const {}
  virtual void GetValue(char&) const {}
  virtual void GetValue(bool&) const {}

  // Archived kinds: the ID (32 bits), then the kind's value.
  void Serialize(CArchive& ar) override;

 private:
  int m_id;
};

// One kind: a value of type T behind its own pair of overloads.
template <class Kind, typename T>
class CQxStdValueData : public CQxStdData {
 public:
  using CQxStdData::GetValue;
  using CQxStdData::SetValue;

  void SetValue(T value) override { m_value = value; }
  void GetValue(T& value) const override { value = m_value; }
  CQxStdData* Duplicate() const override {
    Kind* copy = new Kind(GetID());
    copy->m_value = m_value;
    return copy;
  }

 protected:
  CQxStdValueData(int id, T value) : CQxStdData(id), m_value(value) {}

  T m_value;
};

// A kind that is not archived: it writes nothing and loads as ID 0 with an empty value.
#define QX_DECLARE_STD_DATA(kind, type)                                                   \
  class kind : public CQxStdValueData<kind, type> {                                       \
    DECLARE_SERIAL(kind)                                                                  \
   public:                                                                                \
    explicit kind(int id = 0, type value = {}) : CQxStdValueData<kind, type>(id, value) {} \
  };

// An archived kind.
#define QX_DECLARE_ARCHIVED_STD_DATA(kind, type)                                          \
  class kind : public CQxStdValueData<kind, type> {                                       \
    DECLARE_SERIAL(kind)                                                                  \
   public:                                                                                \
    explicit kind(int id = 0, type value = {}) : CQxStdValueData<kind, type>(id, value) {} \
    BOOL IsSerializable() const override { return TRUE; }                                \
    void Serialize(CArchive& ar) override;                                                \
  };

QX_DECLARE_ARCHIVED_STD_DATA(CQxStdBoolData, bool)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdCharData, char)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdShortData, short)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdIntData, int)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdLongData, long)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdFloatData, float)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdDoubleData, double)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdInt64Data, LONGLONG)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdUCharData, unsigned char)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdUShortData, unsigned short)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdUIntData, unsigned int)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdULongData, unsigned long)
QX_DECLARE_ARCHIVED_STD_DATA(CQxStdUInt64Data, ULONGLONG)

QX_DECLARE_STD_DATA(CQxStdBoolPtrData, bool*)
QX_DECLARE_STD_DATA(CQxStdCharPtrData, char*)
QX_DECLARE_STD_DATA(CQxStdShortPtrData, short*)
QX_DECLARE_STD_DATA(CQxStdIntPtrData, int*)
QX_DECLARE_STD_DATA(CQxStdLongPtrData, long*)
QX_DECLARE_STD_DATA(CQxStdFloatPtrData, float*)
QX_DECLARE_STD_DATA(CQxStdDoublePtrData, double*)
QX_DECLARE_STD_DATA(CQxStdInt64PtrData, LONGLONG*)
QX_DECLARE_STD_DATA(CQxStdUCharPtrData, unsigned char*)
QX_DECLARE_STD_DATA(CQxStdUShortPtrData, unsigned short*)
QX_DECLARE_STD_DATA(CQxStdUIntPtrData, unsigned int*)
QX_DECLARE_STD_DATA(CQxStdULongPtrData, unsigned long*)
QX_DECLARE_STD_DATA(CQxStdUInt64PtrData, ULONGLONG*)

// A variant, kept as it is (the kind owns nothing it points to) and archived
// as the 16 bytes of its 32-bit form: the type word, three reserved words and
// 8 value bytes. Loading empties a variant that held a pointer, a reference
// or an array, which would point nowhere.
class CQxStdVariantData : public CQxStdValueData<CQxStdVariantData, VARIANT> {
  DECLARE_SERIAL(CQxStdVariantData)
 public:
  explicit CQxStdVariantData(int id = 0) : CQxStdValueData(id, VARIANT{}) {}
  BOOL IsSerializable() const override { return TRUE; }
  void Serialize(CArchive& ar) override;
};

class CQxStdCyData : public CQxStdValueData<CQxStdCyData, CY> {
  DECLARE_SERIAL(CQxStdCyData)
 public:
  explicit CQxStdCyData(int id = 0) : CQxStdValueData(id, CY{}) {}
  BOOL IsSerializable() const override { return TRUE; }
  void Serialize(CArchive& ar) override;
};

QX_DECLARE_STD_DATA(CQxStdVoidPtrData, void*)

// An object pointer, archived as the object itself. An object that loading
// makes belongs to the value that read it: it is destroyed with the value, or
// when another pointer is set or loaded in its place. A later reference to the
// same object in the file, a pointer set by a caller and a copy made by
// Duplicate own nothing.
class CQxStdObjectPtrData : public CQxStdValueData<CQxStdObjectPtrData, CObject*> {
  DECLARE_SERIAL(CQxStdObjectPtrData)
 public:
  using CQxStdValueData::GetValue;
  using CQxStdValueData::SetValue;
  explicit CQxStdObjectPtrData(int id = 0, CObject* value = nullptr) : CQxStdValueData(id, value) {}
  ~CQxStdObjectPtrData() override;
  CQxStdObjectPtrData(const CQxStdObjectPtrData&) = delete;
  CQxStdObjectPtrData& operator=(const CQxStdObjectPtrData&) = delete;
  BOOL IsSerializable() const override { return TRUE; }
  void Serialize(CArchive& ar) override;
  void SetValue(CObject* value) override;
  // Whether the object was made by loading and is destroyed with this value.
  bool OwnsValue() const { return m_owned; }

 private:
  bool m_owned = false;
};

QX_DECLARE_STD_DATA(CQxStdVariantPtrData, VARIANT*)
QX_DECLARE_STD_DATA(CQxStdBstrPtrData, unsigned short**)
QX_DECLARE_STD_DATA(CQxStdCyPtrData, CY*)
QX_DECLARE_STD_DATA(CQxStdDecimalPtrData, tagDEC*)
QX_DECLARE_STD_DATA(CQxStdSafeArrayPtrData, SAFEARRAY*)
QX_DECLARE_STD_DATA(CQxStdUnknownPtrData, IUnknown*)
QX_DECLARE_STD_DATA(CQxStdDispatchPtrData, IDispatch*)

#undef QX_DECLARE_STD_DATA
#undef QX_DECLARE_ARCHIVED_STD_DATA

// A text, set from and read as `const char*`; the pointer read stays valid
// while the value lives and is not changed.
class CQxStdStringData : public CQxStdData {
  DECLARE_SERIAL(CQxStdStringData)
 public:
  using CQxStdData::GetValue;
  using CQxStdData::SetValue;

  explicit CQxStdStringData(int id = 0, const char* value = nullptr) : CQxStdData(id), m_value(value) {}

  BOOL IsSerializable() const override { return TRUE; }
  CQxStdData* Duplicate() const override { return new CQxStdStringData(GetID(), m_value); }
  void SetValue(const char* value) override { m_value = value; }
  void GetValue(const char*& value) const override { value = m_value.GetString(); }
  void Serialize(CArchive& ar) override;

 private:
  CString m_value;
};

// Typed values in order; IDs may repeat. The list owns its entries only
// through DeleteAt and DeleteAll: an owner calls DeleteAll before the list goes.
class CQxStdDataList : public CArray<CQxStdData*, CQxStdData*> {
 public:
  // Index of the first entry at or after start with the ID; -1 when none.
  int Find(int id, int start = 0) const;
  CQxStdData* GetData(int id, int start = 0) const;
  // Appends every entry with the ID to out (the same pointers); returns out's new size.
  int GetDataList(int id, CQxStdDataList* out) const;
  // Destroys the n entries from start and closes the gap; the range must lie inside the list.
  void DeleteAt(int start, int n);
  void DeleteAll();

  // Version byte 0, 32-bit count, then each entry in the object form (NULL
  // as the null reference). Loading replaces the content; on a failure the
  // entries read so far are destroyed and the list is left as it was.
  void Serialize(CArchive& ar);
};

// Hands out an owner's typed values.
class IQxStdDataAccessor {
 public:
  virtual const CQxStdDataList* GetQxStdDataList() const = 0;
  virtual CQxStdDataList* GetQxStdDataList() = 0;

 protected:
  ~IQxStdDataAccessor() = default;
};
