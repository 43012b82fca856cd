#pragma once
// CStringList: the class library's ordered list of strings.
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/object.h"

class CArchive;

class CStringList : public CObject {
 public:
  int GetCount() const { return static_cast<int>(m_items.size()); }
  BOOL IsEmpty() const { return m_items.empty(); }
  void AddTail(const CString& text) { m_items.push_back(text); }
  void RemoveAll() { m_items.clear(); }
  // The list must not be empty.
  const CString& GetHead() const { return m_items.front(); }
  const CString& GetTail() const { return m_items.back(); }
  // Entry i, 0 <= i < GetCount().
  const CString& GetAt(int i) const { return m_items[static_cast<size_t>(i)]; }

  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

  bool operator==(const CStringList& other) const { return m_items == other.m_items; }

  // A count (16 bits below 0xFFFF, else 0xFFFF and 32 bits), then the
  // strings. Loading appends to the list.
  void Serialize(CArchive& ar) override;

 private:
  std::vector<CString> m_items;
};
