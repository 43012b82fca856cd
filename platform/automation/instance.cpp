/*
 * Lets objects of several server instances in one process call each other as if they lived in
 * separate processes. A thread-local pointer names the instance a thread runs in, and
 * InstanceScope switches it around code that belongs to another instance. MarshalInterface wraps a
 * foreign object in a Proxy; Proxy::Invoke copies the arguments into the server, runs the call
 * there and copies by-reference values and the result back. Proxies are listed as exports of their
 * server and running calls are counted, and these two records decide when an instance ends and
 * when its objects are released.
 */
#include "platform/automation/instance.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/automation/activation.h"
#include "platform/automation/safearray.h"

namespace qx_automation {

namespace {

// Instance ids start far above any process id of the system.
constexpr DWORD kFirstInstanceId = 0x40000000;

thread_local Instance* t_current = nullptr;

// The map's reference keeps a started instance alive until End erases it, even before a proxy
// exists. The mutex guards nextId as well. The main instance is not entered here.
struct InstanceTable {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<Instance>> running;
  DWORD nextId = kFirstInstanceId;
};

// Lives until the process ends, so that late releases still find it.
InstanceTable& Instances() {
  static auto* table = new InstanceTable;
  return *table;
}

std::shared_ptr<Instance> FindInstance(DWORD id) {
  InstanceTable& table = Instances();
  std::lock_guard lock(table.mutex);
  const auto it = table.running.find(id);
  return it == table.running.end() ? nullptr : it->second;
}

}  // namespace

// ---- Instance ------------------------------------------------------------------

struct Instance::State {
  // ended refuses new calls; released follows once the last running call has left, and only then
  // are the objects let go.
  std::atomic<bool> ended{false};
  std::atomic<bool> released{false};
  std::atomic<int> activeCalls{0};
  std::atomic<long> locks{0};
  std::mutex mutex;
  std::unordered_set<Proxy*> exports;
  bool hasExported = false;
};

// A client's reference to an object of another instance. It forwards calls
// while the object's instance runs and fails them once it has ended.
class Instance::Proxy final : public IDispatch {
 public:
  // The proxy takes over the caller's reference to target. When the server has already released
  // its objects, that reference goes back at once and calls through the proxy fail.
  Proxy(IDispatch* target, std::shared_ptr<Instance> server) : m_target(target), m_server(std::move(server)) {
    if (!m_server->AddExport(this)) Disconnect();
  }

  Instance& Server() const { return *m_server; }

  // The object itself with one more reference; NULL once disconnected.
  IDispatch* TargetAddRef() {
    IDispatch* target = m_target.load();
    if (target) target->AddRef();
    return target;
  }

  // One more reference unless the proxy is already being destroyed.
  bool TryAddRef() {
    // A count of 0 has to stay 0, since the destructor has begun; a plain increment would revive a
    // dying proxy.
    ULONG count = m_refs.load();
    while (count != 0)
      if (m_refs.compare_exchange_weak(count, count + 1)) return true;
    return false;
  }

  // Drops the reference to the object, in the object's instance.
  void Disconnect() {
    // The exchange lets just one caller get the pointer, so the destructor and ReleaseObjects can
    // both come here and the object is still released once.
    if (IDispatch* target = m_target.exchange(nullptr)) {
      InstanceScope scope(*m_server);
      target->Release();
    }
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) {
      CallGuard guard(*m_server);
      IDispatch* target = guard ? m_target.load() : nullptr;
      if (!target) return RPC_S_SERVER_UNAVAILABLE_HR;
      void* answer = nullptr;
      InstanceScope scope(*m_server);
      // The answer only shows whether the object supports iid. It is released at once and the
      // client gets the proxy's own IDispatch, not a direct pointer into the server.
      const HRESULT hr = target->QueryInterface(iid, &answer);
      if (FAILED(hr)) return hr;
      static_cast<IUnknown*>(answer)->Release();
    }
    AddRef();
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }

  ULONG AddRef() override { return ++m_refs; }

  ULONG Release() override {
    const ULONG count = --m_refs;
    if (count == 0) delete this;
    return count;
  }

  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    CallGuard guard(*m_server);
    IDispatch* target = guard ? m_target.load() : nullptr;
    if (!target) return RPC_S_SERVER_UNAVAILABLE_HR;
    InstanceScope scope(*m_server);
    return target->GetIDsOfNames(iid, names, count, lcid, ids);
  }

  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

 private:
  // Keeps the instance from releasing its objects during a call.
  class CallGuard {
   public:
    explicit CallGuard(Instance& instance) : m_instance(instance), m_entered(instance.EnterCall()) {}
    ~CallGuard() {
      if (m_entered) m_instance.LeaveCall();
    }
    explicit operator bool() const { return m_entered; }

   private:
    Instance& m_instance;
    bool m_entered;
  };

  ~Proxy() {
    // Leaving the exports may end the server when this was the last one; m_server still keeps it
    // alive for Disconnect.
    m_server->RemoveExport(this);
    Disconnect();
  }

  std::atomic<ULONG> m_refs{1};
  std::atomic<IDispatch*> m_target;
  std::shared_ptr<Instance> m_server;
};

Instance::Instance(DWORD id) : m_id(id), m_state(std::make_unique<State>()) {}

Instance::~Instance() = default;

bool Instance::HasEnded() const { return m_state->ended.load(); }

void Instance::End() {
  if (this == &MainInstance() || m_state->ended.exchange(true)) return;
  {
    InstanceTable& table = Instances();
    std::lock_guard lock(table.mutex);
    // This drops the table's reference, so whoever calls End must hold another one, as
    // AfxEndInstance and a proxy's m_server do; the lines below still use the object.
    table.running.erase(m_id);
  }
  ForgetInstance(*this);
  if (m_state->activeCalls.load() == 0) ReleaseObjects();
}

void Instance::Lock() { ++m_state->locks; }

void Instance::Unlock() {
  if (--m_state->locks == 0) EndWhenIdle();
}

long Instance::LockCount() const { return m_state->locks.load(); }

bool Instance::EnterCall() {
  // Counting first and testing ended second mirrors End, which sets ended first and reads the
  // count second. Whichever comes late sees the other, so a call is either refused or holds off
  // ReleaseObjects.
  ++m_state->activeCalls;
  if (!m_state->ended.load()) return true;
  LeaveCall();
  return false;
}

void Instance::LeaveCall() {
  if (--m_state->activeCalls == 0 && m_state->ended.load()) ReleaseObjects();
}

bool Instance::AddExport(Proxy* proxy) {
  std::lock_guard lock(m_state->mutex);
  // Tested under the mutex: ReleaseObjects sets released before it locks to collect the proxies,
  // so a new proxy is either in the set by then or refused.
  if (m_state->released.load()) return false;
  m_state->exports.insert(proxy);
  m_state->hasExported = true;
  return true;
}

void Instance::RemoveExport(Proxy* proxy) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->exports.erase(proxy);
  }
  EndWhenIdle();
}

// An instance whose clients have released every object it handed out, and
// that holds no application lock, ends as a server process would.
void Instance::EndWhenIdle() {
  bool idle = false;
  {
    std::lock_guard lock(m_state->mutex);
    // hasExported keeps a new instance from ending before it has handed out its first object.
    idle = m_state->hasExported && m_state->exports.empty() && m_state->locks.load() == 0;
  }
  if (idle) End();
}

void Instance::ReleaseObjects() {
  if (m_state->released.exchange(true)) return;
  std::vector<Proxy*> proxies;
  {
    std::lock_guard lock(m_state->mutex);
    // A proxy whose count is 0 has yet to get through RemoveExport, which needs this mutex, so its
    // memory is still valid. It is skipped and lets its object go itself.
    for (Proxy* proxy : m_state->exports)
      if (proxy->TryAddRef()) proxies.push_back(proxy);
    m_state->exports.clear();
  }
  // Done outside the mutex, because the last Release runs the destructor, which locks it again in
  // RemoveExport.
  for (Proxy* proxy : proxies) {
    proxy->Disconnect();
    proxy->Release();
  }
}

// ---- Current instance --------------------------------------------------------

Instance& MainInstance() {
  // Held by a shared_ptr because MarshalInterface calls shared_from_this on it, and not freed, so
  // the reference returned stays valid until the process ends.
  static auto* main = new std::shared_ptr<Instance>(std::make_shared<Instance>(static_cast<DWORD>(getpid())));
  return **main;
}

Instance& CurrentInstance() { return t_current ? *t_current : MainInstance(); }

InstanceScope::InstanceScope(Instance& instance) : m_previous(t_current) { t_current = &instance; }

InstanceScope::~InstanceScope() { t_current = m_previous; }

std::shared_ptr<Instance> StartInstance() {
  InstanceTable& table = Instances();
  std::lock_guard lock(table.mutex);
  DWORD id = table.nextId++;
  while (table.running.count(id)) id = table.nextId++;
  auto instance = std::make_shared<Instance>(id);
  table.running.emplace(id, instance);
  return instance;
}

// ---- Marshalling ---------------------------------------------------------------

namespace {

HRESULT ConvertInPlace(VARIANT& value, Instance& from, Instance& to);

// Replaces the interface in slot (held for from) with its form for to.
HRESULT ConvertInterface(IUnknown*& slot, Instance& from, Instance& to) {
  IUnknown* object = slot;
  if (!object) return S_OK;
  IDispatch* converted = nullptr;
  const HRESULT hr = MarshalInterface(object, from, to, &converted);
  if (FAILED(hr)) return hr;
  // slot changes only after success, so on a failure the value still owns the reference it had and
  // can be cleared.
  slot = converted;
  InstanceScope scope(from);
  object->Release();
  return S_OK;
}

HRESULT ConvertArray(SAFEARRAY* array, Instance& from, Instance& to) {
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  if (vt != VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_VARIANT) return S_OK;
  size_t count = 1;
  for (UINT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
  char* element = static_cast<char*>(array->pvData);
  for (size_t i = 0; i < count; ++i, element += array->cbElements) {
    const HRESULT hr = vt == VT_VARIANT ? ConvertInPlace(*reinterpret_cast<VARIANT*>(element), from, to)
                                        : ConvertInterface(*reinterpret_cast<IUnknown**>(element), from, to);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ConvertInPlace(VARIANT& value, Instance& from, Instance& to) {
  if (value.vt & VT_BYREF) {
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    // A by-reference value owns nothing, so it can be overwritten without clearing.
    value = copy;
  }
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) return ConvertInterface(value.punkVal, from, to);
  if ((value.vt & VT_ARRAY) && value.parray) return ConvertArray(value.parray, from, to);
  return S_OK;
}

}  // namespace

HRESULT MarshalInterface(IUnknown* object, Instance& from, Instance& to, IDispatch** out) {
  *out = nullptr;
  if (!object) return S_OK;
  // A proxy is not wrapped again: its own server gets the real object back, other instances share
  // the same proxy. If the object is already gone, the server gets the proxy too, and its calls
  // fail.
  if (auto* proxy = dynamic_cast<Instance::Proxy*>(object)) {
    if (&proxy->Server() == &to)
      if (IDispatch* target = proxy->TargetAddRef()) {
        *out = target;
        return S_OK;
      }
    proxy->AddRef();
    *out = proxy;
    return S_OK;
  }
  void* dispatch = nullptr;
  {
    InstanceScope scope(from);
    if (FAILED(object->QueryInterface(IID_IDispatch, &dispatch))) return E_NOINTERFACE;
  }
  if (&from == &to) {
    *out = static_cast<IDispatch*>(dispatch);
    return S_OK;
  }
  *out = new Instance::Proxy(static_cast<IDispatch*>(dispatch), from.shared_from_this());
  return S_OK;
}

HRESULT MarshalVariant(VARIANT* dest, const VARIANT* src, Instance& from, Instance& to) {
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr;
  {
    InstanceScope scope(from);
    hr = VariantCopyInd(&copy, src);
  }
  if (SUCCEEDED(hr) && &from != &to) hr = ConvertInPlace(copy, from, to);
  if (FAILED(hr)) {
    InstanceScope scope(from);
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// ---- Calls across instances ----------------------------------------------------

namespace {

// The server's copies of one call's arguments. By-reference arguments point
// at server-side copies of the client's values, which go back to the client
// when the call succeeds.
class CallArgs {
 public:
  explicit CallArgs(UINT count) : m_count(count) {
    if (count > kInline) {
      m_heap.resize(2 * static_cast<size_t>(count));
      m_passed = m_heap.data();
    } else {
      m_passed = m_inline;
    }
    // One block holds both halves: with 3 arguments, entries 0 to 2 are passed and 3 to 5 hold the
    // by-reference values. Up to 4 arguments fit inline.
    m_values = m_passed + count;
    for (UINT i = 0; i < 2 * count; ++i) VariantInit(&m_passed[i]);
  }
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;

  DISPPARAMS& Params() { return m_params; }

  HRESULT CopyIn(const DISPPARAMS& in, Instance& from, Instance& to) {
    m_params = {m_passed, in.rgdispidNamedArgs, in.cArgs, in.cNamedArgs};
    for (UINT i = 0; i < m_count; ++i) {
      const VARIANT& arg = in.rgvarg[i];
      if (!(arg.vt & VT_BYREF)) {
        const HRESULT hr = MarshalVariant(&m_passed[i], &arg, from, to);
        if (FAILED(hr)) return hr;
        continue;
      }
      if (!arg.byref) return DISP_E_TYPEMISMATCH;
      const HRESULT hr = MarshalVariant(&m_values[i], &arg, from, to);
      if (FAILED(hr)) return hr;
      // The server sees the client's type, but the pointer leads into m_values[i]: for VT_BYREF |
      // VT_I4 it writes the number straight into that copy.
      m_passed[i].vt = arg.vt;
      if (arg.vt == (VT_BYREF | VT_VARIANT))
        m_passed[i].pvarVal = &m_values[i];
      else
        m_passed[i].byref = &m_values[i].byref;
    }
    return S_OK;
  }

  // Hands the by-reference values back to the client's storage.
  HRESULT CopyOut(const DISPPARAMS& in, Instance& from, Instance& to) {
    for (UINT i = 0; i < m_count; ++i) {
      const VARIANT& arg = in.rgvarg[i];
      if (!(arg.vt & VT_BYREF)) continue;
      VARIANT fresh;
      const HRESULT hr = MarshalVariant(&fresh, &m_values[i], from, to);
      if (FAILED(hr)) return hr;
      if (arg.vt == (VT_BYREF | VT_VARIANT)) {
        VariantClear(arg.pvarVal);
        *arg.pvarVal = fresh;
      } else {
        VARIANT old;
        if (ReadReferenced(arg, &old)) VariantClear(&old);
        WriteReferenced(arg, fresh);
      }
    }
    return S_OK;
  }

  void Clear() {
    // By-reference entries of the first half own nothing; what they point at is cleared in the
    // second half.
    for (UINT i = 0; i < 2 * m_count; ++i)
      if (!(m_passed[i].vt & VT_BYREF)) VariantClear(&m_passed[i]);
  }

 private:
  static constexpr UINT kInline = 4;
  UINT m_count;
  DISPPARAMS m_params{};
  VARIANT m_inline[2 * kInline];
  std::vector<VARIANT> m_heap;
  VARIANT* m_passed;
  VARIANT* m_values;
};

}  // namespace

HRESULT Instance::Proxy::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* excepInfo, UINT* argErr) {
  Instance& caller = CurrentInstance();
  Instance& server = *m_server;
  // Taken before m_target is read, so that the object is not released during the call even if End
  // runs meanwhile. Being declared before the scopes and copies, it leaves after the cleanup
  // below.
  CallGuard guard(server);
  IDispatch* target = guard ? m_target.load() : nullptr;
  if (!target) return RPC_S_SERVER_UNAVAILABLE_HR;
  if (&caller == &server) return target->Invoke(id, iid, lcid, flags, params, result, excepInfo, argErr);
  if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
  if (result) VariantInit(result);
  CallArgs args(params->cArgs);
  HRESULT hr = args.CopyIn(*params, caller, server);
  VARIANT reply;
  VariantInit(&reply);
  if (SUCCEEDED(hr)) {
    InstanceScope scope(server);
    // Arguments keep their positions in the copy, so the index the server puts in argErr also fits
    // the client's rgvarg.
    hr = target->Invoke(id, iid, lcid, flags, &args.Params(), result ? &reply : nullptr, excepInfo, argErr);
  }
  if (SUCCEEDED(hr)) {
    HRESULT copied = args.CopyOut(*params, server, caller);
    if (SUCCEEDED(copied) && result) copied = MarshalVariant(result, &reply, server, caller);
    if (FAILED(copied)) hr = copied;
  }
  // Runs after a failure too: the copies hold references that belong to the server, and where
  // CopyIn stopped halfway the remaining entries are still empty.
  InstanceScope scope(server);
  VariantClear(&reply);
  args.Clear();
  return hr;
}

}  // namespace qx_automation

using namespace qx_automation;

DWORD AfxGetInstanceId() { return CurrentInstance().Id(); }

HRESULT AfxEndInstance(DWORD instanceId) {
  if (instanceId == CurrentInstance().Id() || instanceId == MainInstance().Id()) return E_ACCESSDENIED;
  if (EndStartedServer(instanceId)) return S_OK;
  const std::shared_ptr<Instance> instance = FindInstance(instanceId);
  if (!instance) return E_INVALIDARG;
  instance->End();
  return S_OK;
}

BOOL AfxIsInstanceRunning(DWORD instanceId) {
  if (IsStartedServer(instanceId)) return IsStartedServerRunning(instanceId) ? TRUE : FALSE;
  // The main instance is not in the table, so it is compared by id.
  return instanceId == MainInstance().Id() || FindInstance(instanceId) ? TRUE : FALSE;
}
