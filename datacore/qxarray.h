#pragma once
// The data core's array templates over CArray.
#include <cstddef>
#include <utility>

#include "platform/classlib/array.h"

// Pointers; the array never owns them.
template <typename T>
class CQxPtrArray : public CArray<T*, T*> {};

// Values, with a search for an equal value and an exchange of two entries.
template <typename T>
class CQxArray : public CArray<T, const T&> {
 public:
  // Index of the first entry equal to value at or after start, -1 when none.
  int Find(const T& value, int start = 0) const {
    for (int i = start < 0 ? 0 : start; i < this->GetSize(); ++i)
      if (this->m_items[static_cast<size_t>(i)] == value) return i;
    return -1;
  }
  void Swap(int i, int j) { std::swap(this->m_items[this->Check(i)], this->m_items[this->Check(j)]); }
};

// Records passed by reference.
template <typename T>
class CArrayEx : public CArray<T, T&> {};
