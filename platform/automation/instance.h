#pragma once
// Server instances: the in-process stand-in for separate server processes.
//
// The program itself is the main instance; its id is the process id.
// Activating a class whose factory starts a new instance per activation (an
// outside program) creates a separate instance with an id of its own, which
// the instance's code sees as its process id. Objects cross between
// instances only as IDispatch interfaces and VARIANTs: a client holds a
// proxy that copies the arguments in, runs the call in the server instance
// and copies the results out. Ending an instance discards its objects; every
// proxy still held to them then fails with RPC_S_SERVER_UNAVAILABLE_HR.
//
// Calls run on the calling thread. An instance's objects are meant to be
// used from one thread at a time, as a server process's objects would be.
#include <memory>

#include "platform/automation/idispatch.h"

// The id of the instance the calling code runs in (the process id in the
// main instance).
DWORD AfxGetInstanceId();
// Ends the instance: its objects are released and its clients' references
// fail from now on. E_ACCESSDENIED for the calling instance and for the main
// instance; E_INVALIDARG when no running instance has that id.
HRESULT AfxEndInstance(DWORD instanceId);
BOOL AfxIsInstanceRunning(DWORD instanceId);

namespace qx_automation {

class Instance;

// The instance the calling thread runs in.
Instance& CurrentInstance();
Instance& MainInstance();
// A new running instance with a fresh id.
std::shared_ptr<Instance> StartInstance();

// Runs the calling thread in an instance for the scope's lifetime.
class InstanceScope {
 public:
  explicit InstanceScope(Instance& instance);
  ~InstanceScope();
  InstanceScope(const InstanceScope&) = delete;
  InstanceScope& operator=(const InstanceScope&) = delete;

 private:
  Instance* m_previous;
};

class Instance : public std::enable_shared_from_this<Instance> {
 public:
  explicit Instance(DWORD id);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  DWORD Id() const { return m_id; }
  bool HasEnded() const;
  // Ends the instance; its objects are released once no call runs in it.
  void End();

  // The application lock (AfxOleLockApp).
  void Lock();
  void Unlock();
  long LockCount() const;

  // Bookkeeping of calls and proxies, used by the proxies.
  bool EnterCall();
  void LeaveCall();
  class Proxy;
  // FALSE when the instance has already released its objects.
  bool AddExport(Proxy* proxy);
  void RemoveExport(Proxy* proxy);

 private:
  struct State;
  void ReleaseObjects();
  void EndWhenIdle();

  const DWORD m_id;
  std::unique_ptr<State> m_state;
};

// object as the to instance sees it: the object itself when it lives
// there, else a proxy. *out carries one reference; NULL gives NULL.
HRESULT MarshalInterface(IUnknown* object, Instance& from, Instance& to, IDispatch** out);
// dest (empty on entry) := a deep copy of src for the to instance;
// by-reference forms are followed and their values copied.
HRESULT MarshalVariant(VARIANT* dest, const VARIANT* src, Instance& from, Instance& to);

// Called when an instance ends: revokes what it registered for activation.
void ForgetInstance(Instance& instance);

}  // namespace qx_automation
