#pragma once
// Archive forms shared by the project's classes.
#include <type_traits>

#include "platform/classlib/archive.h"
#include "platform/classlib/array.h"

// The stored schema of the object being read: the archive's current object
// schema, or `current` when the object is not read through the object form.
// A schema above `current` is refused (badSchema): the file comes from a
// newer program, and reading it with the older layout would lose or garble
// what that program added.
UINT CheckedObjectSchema(const CArchive& ar, UINT current, const char* className);

// The class library's array form of plain values: a count (16 bits below
// 0xFFFF, else 0xFFFF and 32 bits), then the values as raw bytes. Loading
// replaces the array.
template <typename T>
void SerializeRawArray(CArchive& ar, CArray<T>& values) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<DWORD>(values.GetSize()));
    if (!values.IsEmpty()) ar.Write(values.GetData(), static_cast<UINT>(values.GetSize() * sizeof(T)));
    return;
  }
  const DWORD count = ar.ReadCount();
  ar.CheckCount(count, sizeof(T));
  CArray<T> loaded;
  loaded.SetSize(static_cast<int>(count));
  const UINT bytes = static_cast<UINT>(count * sizeof(T));
  if (bytes && ar.Read(loaded.GetData(), bytes) != bytes) AfxThrowArchiveException(CArchiveException::endOfFile);
  values = std::move(loaded);
}
