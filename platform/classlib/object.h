#pragma once
// Run-time classes: creation by class name, kind-of tests and the schema
// number that the archive stores with every class.
#include "platform/classlib/types.h"

class CObject;
class CArchive;

// Marks a schema under which older stored schemas may still be read.
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;

struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;  // 0xFFFF: not serialisable
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // The schema number without the versionable mark.
  UINT GetSchema() const { return m_wSchema & ~VERSIONABLE_SCHEMA; }

  // The registered class of that name, or nullptr.
  static CRuntimeClass* FromName(const char* className);

  // Archive form of a class: schema word, name length word, name.
  void Store(CArchive& ar) const;
  static CRuntimeClass* Load(CArchive& ar, UINT* schema);
};

// Adds a class to the by-name table; run once per class at load time.
struct CClassRegistration {
  explicit CClassRegistration(CRuntimeClass* runtimeClass);
};

class CObject {
 public:
  static CRuntimeClass classCObject;

  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
  virtual ~CObject() = default;

  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual void Serialize(CArchive& ar);

  BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
  BOOL IsSerializable() const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)            \
 public:                                       \
  static CRuntimeClass class##class_name;      \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNCREATE(class_name)    \
  friend CArchive& operator>>(CArchive& ar, class_name*& object);

#define QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create)                   \
  CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), \
                                                 schema, create, RUNTIME_CLASS(base_class_name)};     \
  static const CClassRegistration qx_registration_##class_name(RUNTIME_CLASS(class_name));           \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                      \
  CObject* class_name::CreateObject() { return new class_name; }              \
  QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                           \
  CObject* class_name::CreateObject() { return new class_name; }                        \
  QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, class_name::CreateObject) \
  CArchive& operator>>(CArchive& ar, class_name*& object) {                             \
    object = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));        \
    return ar;                                                                          \
  }
