#pragma once
// Activation of served classes by ProgID or class id, the running-object
// table and the application lock.
//
// Every COleObjectFactory of the loaded libraries is known by its ProgID.
// A factory with the multiple-instance flag (an outside program) starts a
// new instance (platform/automation/instance.h) for each activation. Any
// other factory serves its objects from the instance that registered it
// (Register, RegisterAll); until then activating it fails.
#include "platform/automation/idispatch.h"
#include "platform/classlib/object.h"

class CCmdTarget;

class COleObjectFactory {
 public:
  COleObjectFactory(REFCLSID clsid, CRuntimeClass* runtimeClass, BOOL multiInstance, LPCSTR progId);
  virtual ~COleObjectFactory();
  COleObjectFactory(const COleObjectFactory&) = delete;
  COleObjectFactory& operator=(const COleObjectFactory&) = delete;

  REFCLSID GetClassID() const { return m_clsid; }
  LPCSTR GetProgID() const { return m_progId; }
  BOOL IsMultiInstance() const { return m_multiInstance; }

  // Serves the class from the calling instance.
  BOOL Register();
  void Revoke();
  BOOL IsRegistered() const;
  // Register or Revoke every factory of the loaded libraries (the
  // multiple-instance ones need no registration and are left alone).
  static BOOL RegisterAll();
  static void RevokeAll();
  // Writes the class entry of every factory that serves from the instance
  // that registers it (the multiple-instance ones, outside programs, keep
  // their own entries): program, started with switches, serves the class
  // (activation.h), so that other processes create its objects there.
  // FALSE when an entry cannot be written.
  static BOOL UpdateRegistryAll(const char* program, const char* switches);

  // Creates one object in the calling instance (dynamic creation of the
  // run-time class); NULL when that fails or gives no CCmdTarget.
  virtual CCmdTarget* OnCreateObject();

 private:
  friend HRESULT AfxCreateObject(REFCLSID, REFIID, void**, DWORD*);
  const CLSID m_clsid;
  CRuntimeClass* const m_runtimeClass;
  const BOOL m_multiInstance;
  LPCSTR const m_progId;
};

#define DECLARE_OLECREATE(class_name) \
 public:                              \
  static COleObjectFactory factory;   \
  static const GUID guid;

#define IMPLEMENT_OLECREATE(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  const GUID class_name::guid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                   \
  COleObjectFactory class_name::factory(class_name::guid, RUNTIME_CLASS(class_name), FALSE, external_name);

enum : DWORD { CLSCTX_INPROC_SERVER = 0x1, CLSCTX_LOCAL_SERVER = 0x4, CLSCTX_SERVER = 0x15, CLSCTX_ALL = 0x17 };
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);

// The class of the latest factory made with that ProgID (a later
// registration replaces an earlier one, until it goes); CO_E_CLASSSTRING
// when no factory has that ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// One new object of the class, as the calling instance sees it.
// REGDB_E_CLASSNOTREG for an unknown class, CO_E_SERVER_EXEC_FAILURE when
// no instance serves it or the object cannot be made, E_NOINTERFACE when it
// does not answer iid.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// CoCreateInstance that also tells which instance the activation started
// for the object: *startedInstanceId receives the new instance's id (an
// outside program), or 0 when an instance that was already running serves
// the object. A client that ends a program by id ends only one it started.
HRESULT AfxCreateObject(REFCLSID clsid, REFIID iid, void** object, DWORD* startedInstanceId);
// Activation in this process only, whatever the class table says about
// server programs: what a server program does for its clients.
HRESULT AfxCreateLocalObject(REFCLSID clsid, REFIID iid, void** object);

// The running-object table. A strong registration holds a reference to the
// object; a weak one does not, and must be revoked before the object goes.
// An instance's registrations end with it.
enum : DWORD { ACTIVEOBJECT_STRONG = 0, ACTIVEOBJECT_WEAK = 1 };
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
// The first object registered for the class; MK_E_UNAVAILABLE when none.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);

// The application lock of the calling instance: an application that holds
// locks keeps running while clients use its objects.
void AfxOleLockApp();
void AfxOleUnlockApp();
BOOL AfxOleCanExitApp();
