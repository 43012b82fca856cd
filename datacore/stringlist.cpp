/*
 * Keeps two ordered string lists over the same kind of array and gives them one archive form. Both
 * Serialize methods write or read the base part first and then pass their array to
 * SerializeStrings, so the order is the same in both directions. Lookup by text returns the first
 * equal entry or -1, and deletion by text builds on it, so one call removes at most one of several
 * duplicates. The string list also has a read cursor, shared by GetString and Seek, which stays
 * put when entries are added, deleted or loaded.
 */
#include "datacore/stringlist.h"

#include <cstring>

namespace {
// Smallest archive form of a string: its one-byte length.
constexpr ULONGLONG kMinStringBytes = 1;
}  // namespace

void SerializeStrings(CArchive& ar, CQxArray<CString>& entries) {
  if (ar.IsStoring()) {
    ar << static_cast<LONG>(entries.GetSize());
    for (const CString& entry : entries) ar << entry;
    return;
  }
  LONG count = 0;
  ar >> count;
  if (count < 0) AfxThrowArchiveException(CArchiveException::generic, "negative string count");
  // The count is checked before SetSize allocates entries for it.
  ar.CheckCount(static_cast<ULONGLONG>(count), kMinStringBytes);
  // Reading into a separate array keeps the caller's entries intact if a string fails to load
  // halfway.
  CQxArray<CString> loaded;
  loaded.SetSize(count);
  for (CString& entry : loaded) ar >> entry;
  entries = std::move(loaded);
}

// ---- CQxSubsystemTable -------------------------------------------------------

IMPLEMENT_SERIAL(CQxSubsystemTable, CCmdTarget, VERSIONABLE_SCHEMA | 1)

void CQxSubsystemTable::Add(const char* name) {
  if (name) m_entries.Add(CString(name));
}

void CQxSubsystemTable::Append(const CQxSubsystemTable& other) {
  const int count = other.GetCount();  // fixed first: appending a table to itself doubles it once
  for (int i = 0; i < count; ++i) m_entries.Add(other.m_entries[i]);
}

CQxSubsystemTable& CQxSubsystemTable::operator=(const CQxSubsystemTable& other) {
  // Without this test Clear would empty the source before Append could read it.
  if (this != &other) {
    Clear();
    Append(other);
  }
  return *this;
}

int CQxSubsystemTable::GetIndex(const char* name) const { return name ? m_entries.Find(CString(name)) : -1; }

void CQxSubsystemTable::Delete(const char* name) { Delete(GetIndex(name)); }

void CQxSubsystemTable::Delete(int i) {
  // The -1 that GetIndex gives for an unknown name ends here without effect.
  if (i >= 0 && i < GetCount()) m_entries.RemoveAt(i);
}

void CQxSubsystemTable::Sort() {
  const int n = GetCount();
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j)
      if (m_entries[i].Compare(m_entries[j]) > 0) m_entries.Swap(i, j);
}

void CQxSubsystemTable::Serialize(CArchive& ar) {
  CCmdTarget::Serialize(ar);
  SerializeStrings(ar, m_entries);
}

void CQxSubsystemTable::OnFinalRelease() {
  Clear();
  CCmdTarget::OnFinalRelease();
}

// ---- CQxStringList -----------------------------------------------------------

IMPLEMENT_SERIAL(CQxStringList, CCmdTarget, VERSIONABLE_SCHEMA | 1)

CQxStringList::CQxStringList(unsigned n) : CQxStringList() { SetCount(n); }

CQxStringList& CQxStringList::operator=(const CQxStringList& other) {
  if (this != &other) m_entries.Copy(other.m_entries);
  return *this;
}

int CQxStringList::GetIndex(const CString& text) const { return m_entries.Find(text); }

void CQxStringList::Delete(const CString& text) {
  const int i = GetIndex(text);
  if (i >= 0) m_entries.RemoveAt(i);
}

void CQxStringList::Delete(unsigned i) {
  if (i < GetCount()) m_entries.RemoveAt(static_cast<int>(i));
}

BOOL CQxStringList::GetString(CString& out) {
  // The cursor can lie beyond the end after a deletion or a Seek to a position; such a cursor is
  // brought back to the count.
  if (m_cursor < GetCount()) {
    out = m_entries[static_cast<int>(m_cursor++)];
    return TRUE;
  }
  m_cursor = GetCount();
  return FALSE;
}

int CQxStringList::Seek(const CString& text) {
  // The search includes the entry at the cursor, so repeating it without moving on finds the same
  // entry again.
  for (unsigned i = m_cursor; i < GetCount(); ++i)
    if (std::strstr(m_entries[static_cast<int>(i)].GetString(), text.GetString())) {
      m_cursor = i;
      return static_cast<int>(i);
    }
  m_cursor = GetCount();
  return -1;
}

void CQxStringList::Serialize(CArchive& ar) {
  CCmdTarget::Serialize(ar);
  SerializeStrings(ar, m_entries);
}

void CQxStringList::OnFinalRelease() {
  Clear();
  CCmdTarget::OnFinalRelease();
}
