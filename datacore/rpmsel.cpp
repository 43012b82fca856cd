/*
 * Keeps a list of tables tagged with an rpm, owns those tables and archives them with the list.
 * Removal, destruction and reloading go through RemoveWhere, which deletes a table only when no
 * remaining entry refers to it. Loading gathers the entries in a LoadedEntries first, so a failed
 * read leaves the current list alone. Lookups scan from the front and return the first match.
 */
#include "datacore/rpmsel.h"

#include <set>
#include <vector>

namespace {

// Smallest archive form of an entry: its rpm and an object tag.
constexpr ULONGLONG kMinEntryBytes = 8 + 2;

// Entries read so far; their tables are owned here until handed over.
struct LoadedEntries {
  std::vector<tagRPMINDEX> entries;
  LoadedEntries() = default;
  LoadedEntries(const LoadedEntries&) = delete;
  LoadedEntries& operator=(const LoadedEntries&) = delete;
  // Runs with entries still present when loading throws; the set keeps a table listed twice from
  // being deleted twice.
  ~LoadedEntries() {
    std::set<CQxTableData*> tables;
    for (const tagRPMINDEX& entry : entries) tables.insert(entry.data);
    for (CQxTableData* table : tables) delete table;
  }
  bool Holds(const CQxTableData* table) const {
    for (const tagRPMINDEX& entry : entries)
      if (entry.data == table) return true;
    return false;
  }
};

}  // namespace

IMPLEMENT_SERIAL(CQxRpmSelFunc, CMElement, VERSIONABLE_SCHEMA | CMElement::kSchema)

CQxRpmSelFunc::CQxRpmSelFunc(const char* name, CMElement* parent, int id) : CMElement(CString(name), parent, id) {}

CQxRpmSelFunc::~CQxRpmSelFunc() {
  // The frame is closed while the tables still exist.
  if (m_frame) m_frame->CloseFrame();
  RemoveWhere([](const tagRPMINDEX&) { return true; });
}

template <typename Match>
void CQxRpmSelFunc::RemoveWhere(Match match) {
  std::set<CQxTableData*> doomed;
  // Walking backwards keeps the indexes still to be visited valid after RemoveAt.
  for (int i = m_entries.GetSize() - 1; i >= 0; --i) {
    if (!match(m_entries[i])) continue;
    doomed.insert(m_entries[i].data);
    m_entries.RemoveAt(i);
  }
  for (CQxTableData* data : doomed) {
    // A table still listed under another rpm stays with that entry.
    bool stillListed = false;
    // A table listed at 1000 and 2000 rpm survives the removal of 1000, since the 2000 entry still
    // holds it.
    for (const tagRPMINDEX& entry : m_entries) stillListed = stillListed || entry.data == data;
    if (!stillListed) delete data;
  }
}

int CQxRpmSelFunc::AddRpmData(double rpm, CQxTableData* data) {
  if (!data) return -1;
  data->SetParent(this);
  tagRPMINDEX entry{rpm, data, 0};
  // Duplicates are not checked: a second entry of the same rpm is appended, and lookup by rpm
  // keeps finding the first.
  return m_entries.Add(entry);
}

void CQxRpmSelFunc::RemoveRpmData(CQxTableData* data) {
  RemoveWhere([data](const tagRPMINDEX& entry) { return entry.data == data; });
}

void CQxRpmSelFunc::RemoveRpmData(double rpm) {
  RemoveWhere([rpm](const tagRPMINDEX& entry) { return QfxSameValue(entry.rpm, rpm); });
}

int CQxRpmSelFunc::GetRpmIndex(CQxTableData* data) const {
  for (int i = 0; i < m_entries.GetSize(); ++i)
    if (m_entries[i].data == data) return i;
  return -1;
}

int CQxRpmSelFunc::GetRpmIndex(double rpm) const {
  for (int i = 0; i < m_entries.GetSize(); ++i)
    if (QfxSameValue(m_entries[i].rpm, rpm)) return i;
  return -1;
}

CQxTableData* CQxRpmSelFunc::GetRpmData(double rpm) const {
  const int i = GetRpmIndex(rpm);
  return i < 0 ? nullptr : m_entries[i].data;
}

// The argument type picks the overload: GetRpmData(1000) asks for position 1000,
// GetRpmData(1000.0) for that speed.
CQxTableData* CQxRpmSelFunc::GetRpmData(int i) const { return i < 0 || i >= GetRpmCount() ? nullptr : m_entries[i].data; }

void CQxRpmSelFunc::Serialize(CArchive& ar) {
  CMElement::Serialize(ar);
  SerializeSchemaByte(ar);
  if (ar.IsStoring()) {
    ar << static_cast<LONG>(m_entries.GetSize());
    for (const tagRPMINDEX& entry : m_entries) {
      ar << entry.rpm;
      ar.WriteObject(entry.data);
    }
    return;
  }
  LONG count = 0;
  ar >> count;
  if (count < 0) AfxThrowArchiveException(CArchiveException::generic, "negative rpm count");
  ar.CheckCount(static_cast<ULONGLONG>(count), kMinEntryBytes);
  // Read into a list of its own: the element's list changes only when all entries were read.
  LoadedEntries loaded;
  for (LONG i = 0; i < count; ++i) {
    double rpm = 0;
    ar >> rpm;
    bool created = false;
    auto* data = static_cast<CQxTableData*>(ar.ReadObject(RUNTIME_CLASS(CQxTableData), created));
    // A table may be listed twice in this list, but never belong to anyone else.
    if (!created && (!data || !loaded.Holds(data)))
      AfxThrowArchiveException(CArchiveException::badIndex, "rpm table owned elsewhere");
    // Added only after the check, so a table owned elsewhere never reaches the list whose
    // destructor deletes.
    loaded.entries.push_back({rpm, data, 0});
  }
  // The old tables go only now, when nothing more has to be read.
  RemoveWhere([](const tagRPMINDEX&) { return true; });
  for (tagRPMINDEX& entry : loaded.entries) {
    entry.data->SetParent(this);
    m_entries.Add(entry);
  }
  // Ownership has passed to m_entries; without this the destructor of loaded would delete the
  // tables just handed over.
  loaded.entries.clear();
}
