/*
 * Keeps a process-wide table of run-time classes by name and answers kind-of tests by walking the
 * base-class links. Registrations fill the table and FromName searches it, both under one mutex.
 * Store and Load carry a class through an archive as schema and name; Load ends with a lookup in
 * that table, so a class must be registered before it can be loaded.
 */
#include "platform/classlib/object.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/classlib/archive.h"

namespace {

// Longest class name the archive accepts.
constexpr WORD kMaxClassNameLength = 64;

struct ClassTable {
  std::mutex mutex;
  std::map<std::string, CRuntimeClass*> byName;
};

// A function-local static is built on first use, so registrations in other source files may run
// before this file's own statics.
ClassTable& Classes() {
  static ClassTable table;
  return table;
}

}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
static const CClassRegistration qx_registration_CObject(RUNTIME_CLASS(CObject));

CClassRegistration::CClassRegistration(CRuntimeClass* runtimeClass) {
  ClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  // emplace leaves an existing entry alone: the first class registered under a name stays.
  table.byName.emplace(runtimeClass->m_lpszClassName, runtimeClass);
}

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className) {
  ClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  const auto it = table.byName.find(className ? className : "");
  return it == table.byName.end() ? nullptr : it->second;
}

void CRuntimeClass::Store(CArchive& ar) const {
  const WORD length = static_cast<WORD>(std::strlen(m_lpszClassName));
  // The cast drops the versionable mark: 0x80000002 is stored as 2.
  ar << static_cast<WORD>(m_wSchema) << length;
  ar.Write(m_lpszClassName, length);
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* schema) {
  WORD storedSchema = 0;
  WORD length = 0;
  ar >> storedSchema >> length;
  if (length >= kMaxClassNameLength) return nullptr;
  char name[kMaxClassNameLength + 1] = {};
  if (ar.Read(name, length) != length) AfxThrowArchiveException(CArchiveException::endOfFile);
  *schema = storedSchema;
  return FromName(name);
}

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const { return GetRuntimeClass()->IsDerivedFrom(runtimeClass); }

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }
