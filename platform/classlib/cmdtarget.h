#pragma once
// CCmdTarget: the base of objects that can be served to automation clients.
// It carries the reference count; an object whose last reference goes calls
// OnFinalRelease, which deletes it.
//
// A class serves members through its dispatch map (platform/automation/
// dispmap.h) once its constructor has called EnableAutomation. Clients hold
// the object's IDispatch (GetIDispatch); each client reference counts on the
// object. An object deleted while clients still hold references (an element
// removed from its tree) leaves them a detached interface: its calls fail
// instead of reaching freed memory.
#include <atomic>

#include "platform/automation/dispmap.h"
#include "platform/classlib/object.h"

class CCmdTargetDispatch;

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  ~CCmdTarget() override;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  void EnableAutomation() { m_automationEnabled = true; }
  bool IsAutomationEnabled() const { return m_automationEnabled; }

  // Called when the last reference is released.
  virtual void OnFinalRelease();

  DWORD InternalAddRef();
  DWORD InternalRelease();
  DWORD ExternalAddRef() { return InternalAddRef(); }
  DWORD ExternalRelease() { return InternalRelease(); }
  DWORD GetRefCount() const { return m_refCount.load(); }

  // The object's dispatch interface (NULL unless automation is enabled),
  // with one more reference when addRef is TRUE.
  IDispatch* GetIDispatch(BOOL addRef);
  // The object behind a dispatch interface of this process's objects; NULL
  // for any other interface (another instance's object, a deleted object).
  static CCmdTarget* FromIDispatch(IDispatch* dispatch);
  // The dispatch map behind a dispatch interface of this process's objects
  // (also once the object is deleted); NULL for any other interface.
  static const AFX_DISPMAP* DispatchMapOf(IDispatch* dispatch);
  // The live object at address when it has a dispatch interface; NULL
  // otherwise. Nothing is read at address, so the address of an object that
  // may have been deleted can be tested.
  static CCmdTarget* FromServedAddress(const void* address);

  // Called when a client looks up a member name that the object's map does
  // not hold; the lookup then fails as usual. Does nothing here: a server
  // that must not let a misspelt member pass silently logs it.
  virtual void OnUnknownDispatchName(const char* name) {}

  // Used in dispatch maps in place of a getter or setter: raise the
  // write-only or read-only property error.
  void GetNotSupported();
  void SetNotSupported();

  virtual const AFX_DISPMAP* GetDispatchMap() const { return &dispatchMap; }
  virtual const AFX_INTERFACEMAP* GetInterfaceMap() const { return &interfaceMap; }

  // Raises the error a client gets for a call on a deleted object (it
  // should throw a COleDispatchException). Without one such calls fail
  // with RPC_E_DISCONNECTED.
  using DeletedObjectRaiser = void (*)();
  static void SetDeletedObjectRaiser(DeletedObjectRaiser raiser);

  // Runs every served call of this process around the member's own work:
  // an application installs one to tell the caller what happened during the
  // call. It calls invoke(context) once and gives its result, or raises (a
  // COleDispatchException) after it; a result the member gave is then let
  // go. Without one the member's work is all.
  using ServedCallWrapper = HRESULT (*)(HRESULT (*invoke)(void* context), void* context);
  static void SetServedCallWrapper(ServedCallWrapper wrapper);

 protected:
  static const AFX_DISPMAP dispatchMap;
  static const AFX_INTERFACEMAP interfaceMap;

 private:
  friend class CCmdTargetDispatch;
  // The dispatch implementation: entry lookup and the call with its checks.
  HRESULT InvokeMember(const AFX_DISPMAP_ENTRY& entry, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excepInfo, UINT* argErr);

  std::atomic<DWORD> m_refCount{1};
  bool m_automationEnabled = false;
  // Set once the object has a dispatch interface; the interfaces live in a
  // table of their own, so that objects never served cost nothing for them.
  std::atomic<bool> m_hasDispatch{false};
};

// The entry of a DISPID in the map chain that starts at map; NULL when none.
const AFX_DISPMAP_ENTRY* AfxFindDispatchEntry(const AFX_DISPMAP* map, DISPID id);
// The DISPID of a member name (case-insensitive); DISPID_UNKNOWN when none.
DISPID AfxFindDispatchId(const AFX_DISPMAP* map, const char* name);
