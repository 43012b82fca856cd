/*
 * Wraps std::vector in an interface that counts and indexes with int, so sizes are cast to int on
 * the way out and indices pass through Check on the way in. Iterators and GetData expose the
 * vector's own storage, so a call that grows the array can invalidate them.
 */
#pragma once
// CArray: the class library's growable array, on std::vector.
#include <cassert>
#include <cstddef>
#include <vector>

template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CArray {
 public:
  using value_type = TYPE;

  int GetSize() const { return static_cast<int>(m_items.size()); }
  int GetCount() const { return GetSize(); }
  // An empty array gives -1, so a loop that runs up to and including this bound makes no pass.
  int GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return m_items.empty(); }
  void SetSize(int size) { m_items.resize(static_cast<size_t>(size < 0 ? 0 : size)); }
  void RemoveAll() { m_items.clear(); }

  TYPE GetAt(int i) const { return m_items[Check(i)]; }
  void SetAt(int i, ARG_TYPE value) { m_items[Check(i)] = value; }
  TYPE& ElementAt(int i) { return m_items[Check(i)]; }
  const TYPE& operator[](int i) const { return m_items[Check(i)]; }
  TYPE& operator[](int i) { return m_items[Check(i)]; }
  TYPE* GetData() { return m_items.data(); }
  const TYPE* GetData() const { return m_items.data(); }

  int Add(ARG_TYPE value) {
    m_items.push_back(value);
    return GetSize() - 1;
  }
  int Append(const CArray& other) {
    const int first = GetSize();
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    return first;
  }
  void Copy(const CArray& other) { m_items = other.m_items; }
  // Inserts at i; beyond the end the array first grows with default entries.
  void InsertAt(int i, ARG_TYPE value, int count = 1) {
    // With 3 entries and i = 5, entries 3 and 4 are default ones and value lands at 5.
    if (i > GetSize()) SetSize(i);
    m_items.insert(m_items.begin() + i, static_cast<size_t>(count), value);
  }
  void RemoveAt(int i, int count = 1) { m_items.erase(m_items.begin() + Check(i), m_items.begin() + i + count); }

  auto begin() { return m_items.begin(); }
  auto end() { return m_items.end(); }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

 protected:
  // Where asserts are active, stops a negative index before the cast turns it into a huge size_t.
  static size_t Check(int i) {
    assert(i >= 0);
    return static_cast<size_t>(i);
  }
  std::vector<TYPE> m_items;
};
