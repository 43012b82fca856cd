/*
 * Routes clipboard reads and writes to the installed clipboard, or to an in-process one while none
 * is installed. Each call picks its target anew, so a swap counts from the next call. Text kept in
 * process outlasts a swap and is back after SetClipboard(nullptr).
 */
#include "platform/system/clipboard.h"

#include <mutex>

namespace {

// The process-wide clipboard used until the application installs its own.
class CInProcessClipboard : public IClipboard {
 public:
  CString GetText() override {
    std::lock_guard lock(m_mutex);
    return m_text;
  }
  void SetText(const CString& text) override {
    std::lock_guard lock(m_mutex);
    m_text = text;
  }

 private:
  std::mutex m_mutex;
  CString m_text;
};

struct ClipboardSlot {
  std::mutex mutex;
  IClipboard* installed = nullptr;
  CInProcessClipboard inProcess;
};

ClipboardSlot& Slot() {
  static ClipboardSlot slot;
  return slot;
}

// The lock covers only the choice, so a replaced clipboard must outlive calls already under way.
IClipboard& Current() {
  ClipboardSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  return slot.installed ? *slot.installed : static_cast<IClipboard&>(slot.inProcess);
}

}  // namespace

IClipboard* SetClipboard(IClipboard* clipboard) {
  ClipboardSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  IClipboard* previous = slot.installed;
  slot.installed = clipboard;
  return previous;
}

CString ReadClipboardText() { return Current().GetText(); }

void WriteClipboardText(const CString& text) { Current().SetText(text); }
