/*
 * Copies each observed dispatch call into a list that Take hands over. One atomic pointer holds
 * the observer; a recorder puts itself there when built and restores the one it found when
 * destroyed, so nested recorders must go in the reverse order of their making. OnDispatchCall
 * builds its record before it takes the mutex shared with Take.
 */
#include "platform/automation/callrecorder.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<IDispatchCallObserver*> g_observer{nullptr};

bool IsObjectType(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

}  // namespace

IDispatchCallObserver* AfxSetDispatchCallObserver(IDispatchCallObserver* observer) {
  return g_observer.exchange(observer);
}

IDispatchCallObserver* AfxGetDispatchCallObserver() { return g_observer.load(std::memory_order_acquire); }

// ---- CRecordedArgument ----------------------------------------------------------

CRecordedArgument::CRecordedArgument(const VARIANT& sent) : m_sentType(sent.vt) {
  VariantInit(&m_value);
  const VARTYPE type = sent.vt & ~VT_BYREF;
  if (IsObjectType(type)) {
    m_value.vt = type;  // the type only; no reference is kept
    return;
  }
  if (FAILED(VariantCopyInd(&m_value, &sent))) m_value.vt = type;
}

CRecordedArgument::CRecordedArgument(const CRecordedArgument& other) : m_sentType(other.m_sentType) {
  VariantInit(&m_value);
  if (IsObjectType(other.m_value.vt) || FAILED(VariantCopy(&m_value, &other.m_value))) m_value.vt = other.m_value.vt;
}

CRecordedArgument& CRecordedArgument::operator=(const CRecordedArgument& other) {
  if (this == &other) return *this;
  CRecordedArgument copy(other);
  VariantClear(&m_value);
  m_sentType = copy.m_sentType;
  m_value = copy.m_value;
  // The bits, and the text or array they own, now belong to this object; emptying copy keeps its
  // destructor from freeing them.
  VariantInit(&copy.m_value);
  return *this;
}

CRecordedArgument::~CRecordedArgument() {
  // An object type stands here without a counted reference, so there is nothing for VariantClear
  // to release.
  if (!IsObjectType(m_value.vt)) VariantClear(&m_value);
}

// ---- CDispatchCallRecorder --------------------------------------------------------

CDispatchCallRecorder::CDispatchCallRecorder() : m_previous(AfxSetDispatchCallObserver(this)) {}

CDispatchCallRecorder::~CDispatchCallRecorder() { AfxSetDispatchCallObserver(m_previous); }

std::vector<CRecordedCall> CDispatchCallRecorder::Take() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_calls, {});
}

void CDispatchCallRecorder::OnDispatchCall(const DispatchCallInfo& call) {
  CRecordedCall record;
  record.instanceId = call.instanceId;
  record.object = call.object;
  record.member = call.member;
  record.flags = call.flags;
  if (call.params && call.params->rgvarg) {
    record.args.reserve(call.params->cArgs);
    // Walks rgvarg backwards to get call order: three arguments are taken at 2, 1, 0. Testing
    // before the decrement ends the unsigned loop.
    for (UINT i = call.params->cArgs; i-- > 0;) record.args.emplace_back(call.params->rgvarg[i]);
  }
  std::lock_guard lock(m_mutex);
  m_calls.push_back(std::move(record));
}
