#pragma once
// CStringList: the class library's list of texts, in order.
#include <list>

#include "platform/classlib/cstring.h"

class CStringList {
 public:
  // The block size of the class library's node allocation; kept for its callers.
  explicit CStringList(int blockSize = 10) {}

  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetSize() const { return GetCount(); }
  bool IsEmpty() const { return m_items.empty(); }
  void AddTail(const CString& text) { m_items.push_back(text); }
  void AddHead(const CString& text) { m_items.push_front(text); }
  const CString& GetHead() const { return m_items.front(); }
  const CString& GetTail() const { return m_items.back(); }
  void RemoveAll() { m_items.clear(); }

  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

 private:
  std::list<CString> m_items;
};
