/*
 * Keeps one process-wide table of class factories and running objects and creates, publishes and
 * finds objects through it. Factories enter the table when constructed and leave when destroyed,
 * but a single-instance one can serve only after an instance registers it. Creation resolves a
 * class to a server program, a loaded factory or a library loaded on demand, makes the object
 * inside the serving instance and marshals it to the caller if the two differ. One mutex guards
 * both lists, and calls into the objects' creation and release run after it is dropped.
 */
#include "platform/automation/factory.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/automation/activation.h"
#include "platform/automation/bus.h"
#include "platform/automation/instance.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/classlib/cstring.h"

using namespace qx_automation;

namespace {

struct Registration {
  COleObjectFactory* factory;
  std::weak_ptr<Instance> server;  // expired or empty: not served
};

// The entry shares ownership of its instance, so the owner stays valid while the entry or a copy
// of it exists. The object pointer is raw and counts as a reference only when strong is set.
struct ActiveObject {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  std::shared_ptr<Instance> owner;
  bool strong;
};

struct Registry {
  std::mutex mutex;
  std::vector<Registration> factories;
  std::vector<ActiveObject> running;
  // Starts at 1, so the first registration gets cookie 1 and the next 2.
  DWORD nextCookie = 1;
};

Registry& TheRegistry() {
  // Built on first use and never deleted, so factories that are static objects can enter and leave
  // the table whatever the order of static construction and destruction.
  static auto* registry = new Registry;
  return *registry;
}

// The caller must hold the mutex. The result points into the vector, so it is valid only until a
// factory is added or removed.
Registration* FindRegistration(Registry& registry, const COleObjectFactory* factory) {
  for (Registration& r : registry.factories)
    if (r.factory == factory) return &r;
  return nullptr;
}

}  // namespace

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* runtimeClass, BOOL multiInstance, LPCSTR progId)
    : m_clsid(clsid), m_runtimeClass(runtimeClass), m_multiInstance(multiInstance), m_progId(progId) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.factories.push_back({this, {}});
}

COleObjectFactory::~COleObjectFactory() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.factories, [this](const Registration& r) { return r.factory == this; });
}

BOOL COleObjectFactory::Register() {
  Instance& current = CurrentInstance();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  Registration* r = FindRegistration(registry, this);
  if (!r) return FALSE;
  // Replaces any earlier serving instance. The weak reference lets that instance end without a
  // Revoke.
  r->server = current.shared_from_this();
  return TRUE;
}

void COleObjectFactory::Revoke() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (Registration* r = FindRegistration(registry, this)) r->server.reset();
}

BOOL COleObjectFactory::IsRegistered() const {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const Registration* r = FindRegistration(registry, this);
  return r && !r->server.expired() ? TRUE : FALSE;
}

BOOL COleObjectFactory::RegisterAll() {
  std::shared_ptr<Instance> current = CurrentInstance().shared_from_this();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (Registration& r : registry.factories)
    if (!r.factory->m_multiInstance) r.server = current;
  return TRUE;
}

void COleObjectFactory::RevokeAll() {
  Instance& current = CurrentInstance();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Leaves factories served by other instances alone. An expired server locks to null, which never
  // equals the current instance.
  for (Registration& r : registry.factories)
    if (r.server.lock().get() == &current) r.server.reset();
}

BOOL COleObjectFactory::UpdateRegistryAll(const char* program, const char* switches) {
  // The factories are collected under the lock and the entries written after it, so the mutex is
  // not held during the writes.
  std::vector<COleObjectFactory*> served;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const Registration& r : registry.factories)
      if (!r.factory->m_multiInstance && r.factory->m_progId && *r.factory->m_progId) served.push_back(r.factory);
  }
  BOOL written = TRUE;
  // One failed write makes the result FALSE but does not stop the remaining entries.
  for (COleObjectFactory* factory : served)
    if (!AfxRegisterServerProgram(factory->m_progId, factory->m_clsid, program, switches)) written = FALSE;
  return written;
}

CCmdTarget* COleObjectFactory::OnCreateObject() {
  CObject* object = m_runtimeClass ? m_runtimeClass->CreateObject() : nullptr;
  if (object && !object->IsKindOf(RUNTIME_CLASS(CCmdTarget))) {
    delete object;
    return nullptr;
  }
  return static_cast<CCmdTarget*>(object);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // The latest factory of a ProgID wins, as a program's registration
  // replaces an earlier one's.
  for (auto r = registry.factories.rbegin(); r != registry.factories.rend(); ++r)
    if (r->factory->GetProgID() && CString(r->factory->GetProgID()).CompareNoCase(progId) == 0) {
      *clsid = r->factory->GetClassID();
      return S_OK;
    }
  // A class whose library is not loaded: the class table's entry.
  ClassEntry entry;
  // This runs with the mutex held, and std::mutex is not recursive, so neither the table read nor
  // RememberClass may call back into this registry.
  if (ReadClassEntry(progId, &entry) && entry.hasClsid) {
    // Records the ProgID for this class id, so that ProgIdOf can answer while no factory for it is
    // loaded.
    RememberClass(entry.clsid, progId);
    *clsid = entry.clsid;
    return S_OK;
  }
  return CO_E_CLASSSTRING;
}

namespace {

// Returns the oldest matching factory. The optional server receives a shared reference that keeps
// the instance alive for the caller, or null when nobody serves the class; it is untouched when no
// factory matches.
COleObjectFactory* FindFactory(REFCLSID clsid, std::shared_ptr<Instance>* server) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (Registration& r : registry.factories)
    if (r.factory->GetClassID() == clsid) {
      if (server) *server = r.server.lock();
      return r.factory;
    }
  return nullptr;
}

// The ProgID of a class: its loaded factory's, or the one it was resolved from.
CString ProgIdOf(REFCLSID clsid) {
  if (COleObjectFactory* factory = FindFactory(clsid, nullptr))
    if (factory->GetProgID()) return factory->GetProgID();
  CString progId;
  ProgIdOfClass(clsid, &progId);
  return progId;
}

}  // namespace

namespace {

// Makes one object in the server instance; the result carries one reference.
HRESULT CreateInServer(COleObjectFactory& factory, Instance& server, REFIID iid, IUnknown** object) {
  InstanceScope scope(server);
  CCmdTarget* target = factory.OnCreateObject();
  if (!target) return CO_E_SERVER_EXEC_FAILURE;
  // The creation's reference passes to the interface.
  IDispatch* dispatch = target->GetIDispatch(FALSE);
  // Without a dispatch interface there is no reference to release, so the target is deleted
  // directly.
  if (!dispatch) {
    delete target;
    return E_NOINTERFACE;
  }
  void* answer = nullptr;
  // A successful query adds a reference and the Release below drops the creation's, so the count
  // goes 1, 2, 1. After a failed query that same Release takes it from 1 to 0 and the object goes.
  const HRESULT hr = dispatch->QueryInterface(iid, &answer);
  dispatch->Release();
  if (FAILED(hr)) return E_NOINTERFACE;
  *object = static_cast<IUnknown*>(answer);
  return S_OK;
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (outer) {
    if (object) *object = nullptr;
    return CLASS_E_NOAGGREGATION;
  }
  DWORD started = 0;
  return AfxCreateObject(clsid, iid, object, &started);
}

HRESULT AfxCreateObject(REFCLSID clsid, REFIID iid, void** object, DWORD* startedInstanceId) {
  if (startedInstanceId) *startedInstanceId = 0;
  if (!object) return E_POINTER;
  *object = nullptr;
  std::shared_ptr<Instance> server;
  COleObjectFactory* factory = FindFactory(clsid, &server);
  // The class table decides between the server program and the library.
  const CString progId = ProgIdOf(clsid);
  ClassEntry entry;
  // An entry that names another class id describes another class of that ProgID.
  const bool hasEntry = !progId.IsEmpty() && ReadClassEntry(progId, &entry) && (!entry.hasClsid || entry.clsid == clsid);
  // An out-of-process entry wins even when a factory for the class is loaded here.
  if (hasEntry && entry.outOfProcess) return CreateInServerProgram(entry, iid, object, startedInstanceId);
  // Loading the library can add its factories to the table, so the search is repeated for both the
  // factory and its server.
  if (!factory && hasEntry && LoadInprocLibrary(entry)) factory = FindFactory(clsid, &server);
  if (!factory) return REGDB_E_CLASSNOTREG;
  const bool newInstance = factory->m_multiInstance;
  if (newInstance) server = StartInstance();
  // Server is null when no instance registered the factory or that instance is gone. One still
  // held by a reference may also have ended, hence the second test.
  if (!server || server->HasEnded()) return CO_E_SERVER_EXEC_FAILURE;

  Instance& caller = CurrentInstance();
  IUnknown* created = nullptr;
  HRESULT hr = CreateInServer(*factory, *server, iid, &created);
  if (SUCCEEDED(hr) && server.get() != &caller) {
    IDispatch* proxy = nullptr;
    hr = MarshalInterface(created, *server, caller, &proxy);
    // The server's own reference is released inside the server instance, whether or not
    // marshalling worked. After a failure the proxy is null and the error return below follows.
    InstanceScope scope(*server);
    created->Release();
    created = proxy;
  }
  if (FAILED(hr)) {
    // An instance started just for this object has no other use, so it is ended; one that was
    // already running is left alone.
    if (newInstance) server->End();
    return hr;
  }
  *object = created;
  if (newInstance && startedInstanceId) *startedInstanceId = server->Id();
  return S_OK;
}

// The serving process is the program's instance: the object is made in the
// calling instance whatever the factory's instance flag says.
HRESULT AfxCreateLocalObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  COleObjectFactory* factory = FindFactory(clsid, nullptr);
  if (!factory) return REGDB_E_CLASSNOTREG;
  IUnknown* created = nullptr;
  // Server and caller are the same instance here, so the pointer is handed over without
  // marshalling.
  const HRESULT hr = CreateInServer(*factory, CurrentInstance(), iid, &created);
  if (SUCCEEDED(hr)) *object = created;
  return hr;
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  std::shared_ptr<Instance> owner = CurrentInstance().shared_from_this();
  // Only the weak bit matters: flags 0 gives a strong entry, flags 1 a weak one.
  const bool strong = (flags & ACTIVEOBJECT_WEAK) == 0;
  if (strong) object->AddRef();
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    *cookie = registry.nextCookie++;
    registry.running.push_back({*cookie, clsid, object, std::move(owner), strong});
  }
  // Other processes find the first process that registers the class by
  // its well-known name; a later one stays known to itself only.
  if (AfxBusIsConnected()) {
    const CString progId = ProgIdOf(clsid);
    if (!progId.IsEmpty()) AfxBusRequestName(AfxRunningObjectName(progId));
  }
  return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*) {
  // The copy keeps the owner instance alive after the entry is erased, since the release below
  // still needs it.
  ActiveObject revoked{};
  bool stillRunning = false;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = std::find_if(registry.running.begin(), registry.running.end(),
                                 [cookie](const ActiveObject& a) { return a.cookie == cookie; });
    if (it == registry.running.end()) return E_INVALIDARG;
    revoked = *it;
    registry.running.erase(it);
    // The bus name belongs to the class, not to one entry. With cookies 1 and 2 on the same class,
    // revoking 1 keeps the name and revoking 2 lets it go.
    stillRunning = std::any_of(registry.running.begin(), registry.running.end(),
                               [&](const ActiveObject& a) { return a.clsid == revoked.clsid; });
  }
  if (!stillRunning && AfxBusIsConnected()) {
    const CString progId = ProgIdOf(revoked.clsid);
    if (!progId.IsEmpty() && AfxBusNameOwner(AfxRunningObjectName(progId)) == AfxBusUniqueName())
      AfxBusReleaseName(AfxRunningObjectName(progId));
  }
  // Release runs outside the lock because it may destroy the object, whose code could call back
  // into this table.
  if (revoked.strong) {
    InstanceScope scope(*revoked.owner);
    revoked.object->Release();
  }
  return S_OK;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IUnknown* found = nullptr;
  std::shared_ptr<Instance> owner;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const ActiveObject& a : registry.running)
      if (a.clsid == clsid) {
        found = a.object;
        owner = a.owner;
        // Taken under the lock: a concurrent revoke must erase the entry under the same mutex
        // before it releases, so a strong object cannot vanish in between.
        found->AddRef();
        break;
      }
  }
  if (!found) {
    // The process that registered it first, on the bus.
    const CString progId = AfxBusIsConnected() ? ProgIdOf(clsid) : CString();
    if (progId.IsEmpty()) return MK_E_UNAVAILABLE;
    const CString name = AfxRunningObjectName(progId);
    const CString owner = AfxBusNameOwner(name);
    // If this process itself owns the name, asking over the bus would only lead back to the table
    // just searched.
    if (owner.IsEmpty() || owner == AfxBusUniqueName()) return MK_E_UNAVAILABLE;
    IDispatch* remote = nullptr;
    const HRESULT hr = AfxBusGetActiveObject(owner, progId, &remote);
    if (FAILED(hr)) return MK_E_UNAVAILABLE;
    *object = remote;
    return S_OK;
  }
  IDispatch* marshalled = nullptr;
  const HRESULT hr = MarshalInterface(found, *owner, CurrentInstance(), &marshalled);
  // The lookup's reference is dropped in the owner's instance before the result is checked, so a
  // failed marshal does not leak it.
  InstanceScope scope(*owner);
  found->Release();
  if (FAILED(hr)) return hr;
  *object = marshalled;
  return S_OK;
}

void AfxOleLockApp() { CurrentInstance().Lock(); }

void AfxOleUnlockApp() { CurrentInstance().Unlock(); }

BOOL AfxOleCanExitApp() { return CurrentInstance().LockCount() == 0 ? TRUE : FALSE; }

// Withdraws everything the instance serves or has registered. Entries are moved out under the lock
// and strong references released afterwards, with the instance made current for the objects'
// cleanup.
void qx_automation::ForgetInstance(Instance& instance) {
  std::vector<ActiveObject> revoked;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (Registration& r : registry.factories)
      if (r.server.lock().get() == &instance) r.server.reset();
    for (auto it = registry.running.begin(); it != registry.running.end();)
      if (it->owner.get() == &instance) {
        revoked.push_back(*it);
        it = registry.running.erase(it);
      } else {
        ++it;
      }
  }
  InstanceScope scope(instance);
  for (const ActiveObject& a : revoked)
    if (a.strong) a.object->Release();
}
