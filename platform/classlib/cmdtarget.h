#pragma once
// CCmdTarget: the base of objects that can be served to automation clients.
// It carries the reference count; an object whose last reference goes calls
// OnFinalRelease, which deletes it.
#include <atomic>

#include "platform/classlib/object.h"

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  ~CCmdTarget() override = default;

  void EnableAutomation() { m_automationEnabled = true; }
  bool IsAutomationEnabled() const { return m_automationEnabled; }

  // Called when the last reference is released.
  virtual void OnFinalRelease();

  DWORD InternalAddRef();
  DWORD InternalRelease();
  DWORD ExternalAddRef() { return InternalAddRef(); }
  DWORD ExternalRelease() { return InternalRelease(); }
  DWORD GetRefCount() const { return m_refCount.load(); }

 private:
  std::atomic<DWORD> m_refCount{1};
  bool m_automationEnabled = false;
};
