#include "platform/classlib/cmdtarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

void CCmdTarget::OnFinalRelease() { delete this; }

DWORD CCmdTarget::InternalAddRef() { return ++m_refCount; }

DWORD CCmdTarget::InternalRelease() {
  const DWORD count = --m_refCount;
  if (count == 0) OnFinalRelease();
  return count;
}
