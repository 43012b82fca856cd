#pragma once
// Watching the calls that served objects receive.
//
// The dispatch implementation tells one observer about every call that
// reaches a member of a served object, in the instance that serves it, just
// before the member runs: the instance id, the member's name, the invoke
// flags and the arguments as the object received them. There is no observer
// by default; then a call pays one atomic load for this.
//
// CDispatchCallRecorder is the observer that tests use to check the calls a
// client makes of another program, in order and with their argument types.
#include <mutex>
#include <vector>

#include "platform/automation/idispatch.h"
#include "platform/classlib/cstring.h"

class CCmdTarget;

struct DispatchCallInfo {
  DWORD instanceId;           // the instance that serves the object
  const CCmdTarget* object;   // for telling objects apart only
  const char* member;         // the name as the object's map spells it
  WORD flags;                 // DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT ...
  const DISPPARAMS* params;   // as received: rgvarg holds the last argument first
};

class IDispatchCallObserver {
 public:
  // Runs on the calling thread, inside the call; must not throw.
  virtual void OnDispatchCall(const DispatchCallInfo& call) = 0;

 protected:
  ~IDispatchCallObserver() = default;
};

// Installs the observer (NULL: none) and returns the one it replaces.
// Install and remove observers while no served call runs.
IDispatchCallObserver* AfxSetDispatchCallObserver(IDispatchCallObserver* observer);

// The installed observer, NULL when there is none (one atomic load).
IDispatchCallObserver* AfxGetDispatchCallObserver();

// One argument as the object received it. Texts, numbers and arrays are
// copied (by-reference values are read through); an object argument keeps
// its type only, so that a record holds no object alive.
class CRecordedArgument {
 public:
  explicit CRecordedArgument(const VARIANT& sent);
  CRecordedArgument(const CRecordedArgument& other);
  CRecordedArgument& operator=(const CRecordedArgument& other);
  ~CRecordedArgument();

  VARTYPE SentType() const { return m_sentType; }  // with VT_BYREF when sent by reference
  const VARIANT& Value() const { return m_value; }

 private:
  VARTYPE m_sentType;
  VARIANT m_value;
};

struct CRecordedCall {
  DWORD instanceId = 0;
  const CCmdTarget* object = nullptr;
  CString member;
  WORD flags = 0;
  // In call order: the first argument first (a put's new value last).
  std::vector<CRecordedArgument> args;
};

// Records every served call while it lives (it installs itself as the
// observer and puts the previous one back when it goes).
class CDispatchCallRecorder : public IDispatchCallObserver {
 public:
  CDispatchCallRecorder();
  ~CDispatchCallRecorder();
  CDispatchCallRecorder(const CDispatchCallRecorder&) = delete;
  CDispatchCallRecorder& operator=(const CDispatchCallRecorder&) = delete;

  // The calls recorded since the last Take, oldest first.
  std::vector<CRecordedCall> Take();

  void OnDispatchCall(const DispatchCallInfo& call) override;

 private:
  IDispatchCallObserver* m_previous;
  std::mutex m_mutex;
  std::vector<CRecordedCall> m_calls;
};
