/*
 * Lets automation clients call C++ objects through IDispatch and keeps their interface pointers
 * usable after the object is gone. GetIDispatch creates one CCmdTargetDispatch per object on
 * demand and files it in DispatchTable under the object's address. A client call looks its DISPID
 * up in the object's chain of maps, then InvokeMember checks the arguments and runs the entry's
 * function inside CallGuarded. While the object lives, client references are counted on the object
 * itself; its destructor takes the interface out of the table and hands it the count that remains.
 */
#include "platform/classlib/cmdtarget.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/automation/callrecorder.h"
#include "platform/automation/instance.h"
#include "platform/automation/oleexception.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace {

// The null name is the end mark that the lookup loops stop at, so a map without members still
// needs this one entry.
const AFX_DISPMAP_ENTRY kNoDispatchEntries[] = {{nullptr, AfxDispKind::method, nullptr, nullptr, nullptr, VT_EMPTY}};
const AFX_INTERFACEMAP_ENTRY kNoInterfaceEntries[] = {{nullptr}};

// Atomic because calls on other threads may load these while they are being installed; null
// selects the default behaviour.
std::atomic<CCmdTarget::DeletedObjectRaiser> g_deletedObjectRaiser{nullptr};
std::atomic<CCmdTarget::ServedCallWrapper> g_servedCallWrapper{nullptr};

// Folds ASCII letters only, so the result does not depend on the locale. A shorter name fails when
// its terminator meets a character of the longer one.
bool NamesEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

void FillExcepInfo(EXCEPINFO* info, WORD code, SCODE sc, const CString& source, const CString& description,
                   const CString& helpFile, DWORD helpContext) {
  if (!info) return;
  std::memset(info, 0, sizeof(EXCEPINFO));
  // Only one of wCode and scode is nonzero: a nonzero code wins, else sc is reported, and E_FAIL
  // stands in when both are zero.
  info->wCode = code;
  info->scode = code ? 0 : (sc ? sc : E_FAIL);
  // The strings are allocated here and pass to the receiver of the record, who frees them.
  info->bstrSource = source.IsEmpty() ? nullptr : SysAllocString(source);
  info->bstrDescription = description.IsEmpty() ? nullptr : SysAllocString(description);
  info->bstrHelpFile = helpFile.IsEmpty() ? nullptr : SysAllocString(helpFile);
  info->dwHelpContext = helpContext;
}

// Runs one served call; an exception becomes DISP_E_EXCEPTION with the
// error record filled, so that nothing is thrown across to the client.
template <typename F>
HRESULT CallGuarded(EXCEPINFO* info, F&& call) {
  // Handlers are tried in order, so the specific types must stay ahead of CException; otherwise a
  // type derived from it would lose its own error code and help fields.
  try {
    return call();
  } catch (const COleDispatchException& e) {
    FillExcepInfo(info, e.m_wCode, e.m_scError, e.m_strSource, e.m_strDescription, e.m_strHelpFile, e.m_dwHelpContext);
  } catch (const COleException& e) {
    FillExcepInfo(info, 0, e.m_sc, CString(), e.GetErrorMessage(), CString(), 0);
  } catch (const CMemoryException& e) {
    FillExcepInfo(info, 0, E_OUTOFMEMORY, CString(), e.GetErrorMessage(), CString(), 0);
  } catch (const CException& e) {
    FillExcepInfo(info, 0, E_FAIL, CString(), e.GetErrorMessage(), CString(), 0);
  } catch (const std::bad_alloc&) {
    FillExcepInfo(info, 0, E_OUTOFMEMORY, CString(), AfxOleErrorText(E_OUTOFMEMORY), CString(), 0);
  } catch (const std::exception& e) {
    FillExcepInfo(info, 0, E_UNEXPECTED, CString(), e.what(), CString(), 0);
  }
  return DISP_E_EXCEPTION;
}

}  // namespace

const AFX_DISPMAP CCmdTarget::dispatchMap = {nullptr, kNoDispatchEntries};
const AFX_INTERFACEMAP CCmdTarget::interfaceMap = {nullptr, kNoInterfaceEntries};

namespace {

// The dispatch interfaces of the objects that have one, in shards so that
// threads serving different objects rarely meet on a lock.
class DispatchTable {
 public:
  static DispatchTable& Instance() {
    // Allocated once and not destroyed, so that objects deleted during process exit can still
    // reach the table.
    static auto* table = new DispatchTable;
    return *table;
  }

  template <typename Make>
  CCmdTargetDispatch* FindOrAdd(const CCmdTarget* target, Make make) {
    Shard& shard = ShardOf(target);
    // make runs under the lock, so two threads asking for the same object get one interface. It
    // must not call back into the table, since the mutex is not recursive. If make throws, the
    // slot stays null and counts as absent.
    std::lock_guard lock(shard.mutex);
    CCmdTargetDispatch*& slot = shard.map[target];
    if (!slot) slot = make();
    return slot;
  }

  CCmdTargetDispatch* Find(const void* address) {
    Shard& shard = ShardOf(address);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.map.find(static_cast<const CCmdTarget*>(address));
    return it == shard.map.end() ? nullptr : it->second;
  }

  CCmdTargetDispatch* Remove(const CCmdTarget* target) {
    Shard& shard = ShardOf(target);
    std::lock_guard lock(shard.mutex);
    const auto it = shard.map.find(target);
    if (it == shard.map.end()) return nullptr;
    CCmdTargetDispatch* dispatch = it->second;
    shard.map.erase(it);
    return dispatch;
  }

 private:
  struct Shard {
    std::mutex mutex;
    std::unordered_map<const CCmdTarget*, CCmdTargetDispatch*> map;
  };
  Shard& ShardOf(const void* target) {
    // The low four bits are dropped because alignment tends to make them equal. For example,
    // 0x1010 gives 0x101 and shard 1, while 0x1020 gives shard 2.
    return m_shards[(reinterpret_cast<std::uintptr_t>(target) >> 4) % kShards];
  }
  static constexpr size_t kShards = 16;
  Shard m_shards[kShards];
};

}  // namespace

// The dispatch interface of one CCmdTarget. It lives as long as the object
// and, when the object is deleted while clients hold references, until the
// last of those is released; calls then fail.
class CCmdTargetDispatch final : public IDispatch {
 public:
  // The map is kept here because it must still answer DISPID lookups once the target is gone.
  explicit CCmdTargetDispatch(CCmdTarget* target) : m_target(target), m_map(target->GetDispatchMap()) {}

  CCmdTarget* Target() const { return m_target.load(std::memory_order_acquire); }

  // The object is being deleted; outstanding client references remain.
  void Detach(DWORD outstanding) {
    if (outstanding == 0) {
      delete this;
      return;
    }
    // The count must be in place before the target is cleared. A thread that sees the null target
    // through the acquire load then also sees the count, and its Release cannot count down from
    // zero.
    m_orphanRefs.store(outstanding);
    m_target.store(nullptr, std::memory_order_release);
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    bool answers = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch);
    // Further interface ids come from the object's map chain, so a detached interface answers only
    // IUnknown and IDispatch. Each id that is answered yields this same IDispatch pointer.
    if (CCmdTarget* target = Target(); target && !answers) {
      for (const AFX_INTERFACEMAP* map = target->GetInterfaceMap(); map && !answers; map = map->pBaseMap)
        for (const AFX_INTERFACEMAP_ENTRY* entry = map->pEntries; entry->piid && !answers; ++entry)
          answers = IsEqualIID(iid, *entry->piid);
    }
    if (!answers) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }

  // References go to the object while it lives and to m_orphanRefs after Detach, so there is one
  // count at a time.
  ULONG AddRef() override {
    if (CCmdTarget* target = Target()) return target->InternalAddRef();
    return ++m_orphanRefs;
  }

  ULONG Release() override {
    if (CCmdTarget* target = Target()) return target->InternalRelease();
    const ULONG count = --m_orphanRefs;
    if (count == 0) delete this;
    return count;
  }

  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Names after the first would be argument names, which are not supported. With count above 1
    // the call therefore reports an unknown name, even though ids[0] may hold a valid member id.
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    ids[0] = names[0] ? AfxFindDispatchId(m_map, names[0]) : DISPID_UNKNOWN;
    if (ids[0] == DISPID_UNKNOWN && names[0])
      if (CCmdTarget* target = Target()) target->OnUnknownDispatchName(names[0]);
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }

  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_INVALIDARG;
    // The lookup comes before the target test, so an id outside the map gives
    // DISP_E_MEMBERNOTFOUND even for a deleted object.
    const AFX_DISPMAP_ENTRY* entry = AfxFindDispatchEntry(m_map, id);
    if (!entry) return DISP_E_MEMBERNOTFOUND;
    if (CCmdTarget* target = Target()) return target->InvokeMember(*entry, flags, params, result, excepInfo, argErr);
    if (result) VariantInit(result);
    const CCmdTarget::DeletedObjectRaiser raiser = g_deletedObjectRaiser.load();
    if (!raiser) return RPC_E_DISCONNECTED;
    // A raiser that throws ends as DISP_E_EXCEPTION with the record filled; one that returns
    // leaves the plain disconnected error.
    return CallGuarded(excepInfo, [raiser] {
      raiser();
      return RPC_E_DISCONNECTED;
    });
  }

  const AFX_DISPMAP* Map() const { return m_map; }

 private:
  ~CCmdTargetDispatch() = default;

  std::atomic<CCmdTarget*> m_target;
  const AFX_DISPMAP* m_map;
  std::atomic<ULONG> m_orphanRefs{0};
};

CCmdTarget::~CCmdTarget() {
  // Objects that never handed out an interface skip the table and its lock.
  if (!m_hasDispatch.load()) return;
  if (CCmdTargetDispatch* dispatch = DispatchTable::Instance().Remove(this)) {
    // The deleter held one reference; the rest belong to clients.
    const DWORD count = m_refCount.load();
    // Deleted directly at count 3, the object leaves 2 client references. Deleted at count 1, or
    // at 0 through InternalRelease, it leaves none and the interface goes at once.
    dispatch->Detach(count > 1 ? count - 1 : 0);
  }
}

void CCmdTarget::OnFinalRelease() { delete this; }

DWORD CCmdTarget::InternalAddRef() { return ++m_refCount; }

DWORD CCmdTarget::InternalRelease() {
  // The count is copied because OnFinalRelease may delete the object, after which no member can be
  // read.
  const DWORD count = --m_refCount;
  if (count == 0) OnFinalRelease();
  return count;
}

IDispatch* CCmdTarget::GetIDispatch(BOOL addRef) {
  if (!m_automationEnabled) return nullptr;
  CCmdTargetDispatch* dispatch = DispatchTable::Instance().FindOrAdd(this, [this] {
    m_hasDispatch.store(true);
    return new CCmdTargetDispatch(this);
  });
  // Without addRef the pointer is borrowed: the caller must not release it, and it may go away
  // with the object.
  if (addRef) InternalAddRef();
  return dispatch;
}

CCmdTarget* CCmdTarget::FromIDispatch(IDispatch* dispatch) {
  // The cast tells this module's interfaces from foreign ones, and a null pointer gives null. The
  // interface itself must still be alive, since its type information is read.
  auto* own = dynamic_cast<CCmdTargetDispatch*>(dispatch);
  return own ? own->Target() : nullptr;
}

const AFX_DISPMAP* CCmdTarget::DispatchMapOf(IDispatch* dispatch) {
  auto* own = dynamic_cast<CCmdTargetDispatch*>(dispatch);
  return own ? own->Map() : nullptr;
}

CCmdTarget* CCmdTarget::FromServedAddress(const void* address) {
  if (!address) return nullptr;
  CCmdTargetDispatch* dispatch = DispatchTable::Instance().Find(address);
  return dispatch ? dispatch->Target() : nullptr;
}

void CCmdTarget::GetNotSupported() {
  COleDispatchException e("Property is write-only.", 0, 0);
  // FillExcepInfo passes m_scError on only while wCode is zero.
  e.m_scError = CTL_E_GETNOTSUPPORTED;
  throw e;
}

void CCmdTarget::SetNotSupported() {
  COleDispatchException e("Property is read-only.", 0, 0);
  e.m_scError = CTL_E_SETNOTSUPPORTED;
  throw e;
}

void CCmdTarget::SetDeletedObjectRaiser(DeletedObjectRaiser raiser) { g_deletedObjectRaiser.store(raiser); }
void CCmdTarget::SetServedCallWrapper(ServedCallWrapper wrapper) { g_servedCallWrapper.store(wrapper); }

HRESULT CCmdTarget::InvokeMember(const AFX_DISPMAP_ENTRY& entry, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excepInfo, UINT* argErr) {
  constexpr WORD kAnyFlag = DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
  if (!(flags & kAnyFlag)) return E_INVALIDARG;
  // Put wins when the flags also ask for a get or a method call.
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put) {
    if (entry.kind == AfxDispKind::method) return DISP_E_MEMBERNOTFOUND;
    // A put may name just its new value, under DISPID_PROPERTYPUT; other calls take no named
    // arguments.
    if (params->cNamedArgs > 1 ||
        (params->cNamedArgs == 1 && (!params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
      return DISP_E_NONAMEDARGS;
    result = nullptr;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  if (result) VariantInit(result);
  // Gives the invoker a valid place to write to when the client passed none.
  UINT ignored = 0;
  if (!argErr) argErr = &ignored;
  // The observer is told before the member runs, and only of calls that passed the checks above.
  if (IDispatchCallObserver* observer = AfxGetDispatchCallObserver())
    observer->OnDispatchCall({AfxGetInstanceId(), this, entry.lpszName, flags, params});
  // pfnGet runs methods as well as property reads.
  const AfxDispInvoker call = put ? entry.pfnSet : entry.pfnGet;
  const ServedCallWrapper wrapper = g_servedCallWrapper.load();
  if (!wrapper) return CallGuarded(excepInfo, [&] { return call(this, params, result, argErr); });
  auto member = [&] { return call(this, params, result, argErr); };
  return CallGuarded(excepInfo, [&] {
    try {
      // The wrapper takes a plain function pointer, so the lambda captures nothing and gets member
      // through context. member lives on this stack frame, so the wrapper must call it before
      // returning.
      return wrapper([](void* context) { return (*static_cast<decltype(member)*>(context))(); }, &member);
    } catch (...) {
      // The client gets an error instead of a value, so a result the member already stored is
      // released here before CallGuarded records the exception.
      if (result) VariantClear(result);
      throw;
    }
  });
}

const AFX_DISPMAP_ENTRY* AfxFindDispatchEntry(const AFX_DISPMAP* map, DISPID id) {
  if (id <= 0) return nullptr;
  // Explicit ids are searched through the whole chain first, derived maps before base maps, so
  // they win over ids built from a position.
  for (const AFX_DISPMAP* m = map; m; m = m->pBaseMap)
    for (const AFX_DISPMAP_ENTRY* entry = m->lpEntries; entry->lpszName; ++entry)
      if (entry->lDispID == id) return entry;
  // The low 16 bits hold the position from 1 and the high bits the number of maps to go down. For
  // example, 0x00010002 is the second entry of the first base map.
  const unsigned position = static_cast<unsigned>(id) & 0xFFFF;
  unsigned level = static_cast<unsigned>(id) >> 16;
  for (; map && level; --level) map = map->pBaseMap;
  if (!map || position == 0) return nullptr;
  const AFX_DISPMAP_ENTRY* entry = map->lpEntries;
  // Steps one entry at a time to stop at the end mark when the position exceeds the map's length.
  for (unsigned i = 1; i < position; ++i, ++entry)
    if (!entry->lpszName) return nullptr;
  return entry->lpszName ? entry : nullptr;
}

DISPID AfxFindDispatchId(const AFX_DISPMAP* map, const char* name) {
  // The search starts at the most derived map, so its names hide equal ones in a base. Position
  // and level are counted the way AfxFindDispatchEntry takes them apart.
  for (unsigned level = 0; map; map = map->pBaseMap, ++level) {
    unsigned position = 1;
    for (const AFX_DISPMAP_ENTRY* entry = map->lpEntries; entry->lpszName; ++entry, ++position)
      if (NamesEqualNoCase(entry->lpszName, name)) return entry->lDispID > 0 ? entry->lDispID : MakeDispId(position, level);
  }
  return DISPID_UNKNOWN;
}
