#pragma once
// Two small ordered lists of strings: the subsystem table that keys vector
// and matrix functions and data sets, and a general string list with a read
// cursor. Entries compare byte-wise and case-sensitively.
#include "datacore/qxarray.h"
#include "platform/automation/factory.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/classlib/cstring.h"

class CQxSubsystemTable : public CCmdTarget {
  DECLARE_SERIAL(CQxSubsystemTable)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxSubsystemTable)
 public:
  CQxSubsystemTable() { EnableAutomation(); }
  CQxSubsystemTable(const CQxSubsystemTable& other) : CQxSubsystemTable() { Append(other); }
  ~CQxSubsystemTable() override = default;

  int GetCount() const { return m_entries.GetSize(); }
  // Appends a copy; NULL is ignored.
  void Add(const char* name);
  void Append(const CQxSubsystemTable& other);
  CQxSubsystemTable& operator=(const CQxSubsystemTable& other);
  CString& At(int i) { return m_entries[i]; }
  CString& operator[](int i) { return m_entries[i]; }
  CString operator[](int i) const { return m_entries[i]; }
  // Index of the first equal entry, -1 when none.
  int GetIndex(const char* name) const;
  int operator[](const char* name) const { return GetIndex(name); }
  // The contiguous entries; valid until the table changes.
  CString* GetDataPointer() { return m_entries.GetData(); }
  void Delete(const char* name);
  void Delete(int i);
  void Swap(int i, int j) { m_entries.Swap(i, j); }
  void Sort();
  void Clear() { m_entries.RemoveAll(); }

  void Serialize(CArchive& ar) override;
  void OnFinalRelease() override;

 protected:
  // ---- served members ----
  LONG OleGetCount();
  BSTR OleGetItem(LONG index);
  void OleSetItem(LONG index, const char* name);
  void OleAdd(const char* name);
  void OleDelete(const char* name);
  void OleDeleteAt(LONG index);
  void OleDeleteAll();
  LONG OleIndex(const char* name);
  void OleSwap(LONG i, LONG j);
  void OleSort();

 private:
  CQxArray<CString> m_entries;
};

// Ends a holder's use of a table: tables are shared by reference (a
// function, a data set and clients may hold one table), and the table goes
// with its last reference.
struct CQxSubsystemTableRelease {
  void operator()(CQxSubsystemTable* table) const {
    if (table) table->InternalRelease();
  }
};

class CQxStringList : public CCmdTarget {
  DECLARE_SERIAL(CQxStringList)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxStringList)
 public:
  CQxStringList() { EnableAutomation(); }
  explicit CQxStringList(unsigned n);
  CQxStringList(const CQxStringList& other) : CQxStringList() { *this = other; }
  ~CQxStringList() override = default;

  unsigned GetCount() const { return static_cast<unsigned>(m_entries.GetSize()); }
  // New entries are empty; surplus entries are dropped.
  void SetCount(unsigned n) { m_entries.SetSize(static_cast<int>(n)); }
  void Add(CString text) { m_entries.Add(text); }
  // Copies the entries; the cursor stays.
  CQxStringList& operator=(const CQxStringList& other);
  CString& At(unsigned i) { return m_entries[static_cast<int>(i)]; }
  CString& operator[](unsigned i) { return At(i); }
  CString operator[](unsigned i) const { return m_entries[static_cast<int>(i)]; }
  int GetIndex(const CString& text) const;
  int operator[](const CString& text) const { return GetIndex(text); }
  void Delete(const CString& text);
  void Delete(unsigned i);
  // Removes all entries; the cursor stays.
  void Clear() { m_entries.RemoveAll(); }

  unsigned GetCurPos() const { return m_cursor; }
  void Seek(unsigned pos) { m_cursor = pos; }
  void SeekToBegin() { m_cursor = 0; }
  // The entry at the cursor, moving the cursor on; FALSE (cursor at the end) when none is left.
  BOOL GetString(CString& out);
  // From the cursor on, the first entry containing text; the cursor stays on
  // it. -1 with the cursor at the end when there is none.
  int Seek(const CString& text);

  void Serialize(CArchive& ar) override;
  void OnFinalRelease() override;

 protected:
  // ---- served members ----
  LONG OleGetPos();
  void OleSetPos(LONG pos);
  LONG OleGetCount();
  void OleAdd(const char* text);
  void OleDelete(const char* text);
  void OleDeleteAt(LONG index);
  void OleDeleteAll();
  void OleSeekToBegin();
  BOOL OleSeekTo(const char* text);
  BOOL OleGetString(BSTR* out);
  BSTR OleGetAt(LONG index);
  void OleSetAt(LONG index, const char* text);

 private:
  CQxArray<CString> m_entries;
  unsigned m_cursor = 0;
};

// The archive form shared by both lists: a 32-bit count, then the strings.
void SerializeStrings(CArchive& ar, CQxArray<CString>& entries);
