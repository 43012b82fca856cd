/*
 * Saves and loads the string list through one method, with the archive's mode choosing the
 * direction.
 */
#include "platform/classlib/strlist.h"

#include "platform/classlib/archive.h"

void CStringList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<DWORD>(m_items.size()));
    for (const CString& text : m_items) ar << text;
    return;
  }
  const DWORD count = ar.ReadCount();
  // Every string takes at least its one-byte length.
  ar.CheckCount(count, 1);
  // Loading 3 strings into a list of 2 reserves room for 5.
  m_items.reserve(m_items.size() + count);
  for (DWORD i = 0; i < count; ++i) {
    CString text;
    ar >> text;
    m_items.push_back(std::move(text));
  }
}
