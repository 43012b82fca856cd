/*
 * Routes message boxes to an installed sink and looks up and fills in the program's texts. Each
 * box passes through Show, which first records it with the calling thread's collectors and then
 * asks the sink, or prints it and takes the default answer. The sink and the text table each have
 * their own mutex, while collectors are kept per thread and need none.
 */
#include "platform/system/messages.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::mutex g_sinkMutex;
MessageBoxSink g_sink;

std::mutex g_textMutex;
// Built on first use; callers hold g_textMutex while they use the reference.
std::map<UINT, CString>& Texts() {
  static std::map<UINT, CString> texts;
  return texts;
}

}  // namespace

// The collectors of the calling thread, outermost first.
struct MessageCollectors {
  static std::vector<CMessageCollector*>& OfThread() {
    thread_local std::vector<CMessageCollector*> collectors;
    return collectors;
  }
  static void Record(const MessageBoxRequest& request) {
    for (CMessageCollector* collector : OfThread()) collector->m_messages.push_back(request);
  }
};

namespace {

int Show(const MessageBoxRequest& request) {
  MessageCollectors::Record(request);
  MessageBoxSink sink;
  {
    std::lock_guard lock(g_sinkMutex);
    // Copied so that the box runs without the lock: a sink may wait long, open another box or
    // replace the sink.
    sink = g_sink;
  }
  if (sink) return sink(request);
  std::fprintf(stderr, "[message] %s\n", request.text.GetString());
  return DefaultMessageBoxAnswer(request.type);
}

// Replaces %1 and %2 in one pass, so that an argument holding "%2" stays as it is.
CString Substitute(const CString& text, const char* arg1, const char* arg2) {
  std::string out;
  const std::string& in = text.str();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 1 < in.size() && (in[i + 1] == '1' || in[i + 1] == '2')) {
      const char* arg = in[i + 1] == '1' ? arg1 : arg2;
      out += arg ? arg : "";
      // Skips the digit. With arguments "a%2" and "b", "%1 of %2" becomes "a%2 of b".
      ++i;
    } else {
      out += in[i];
    }
  }
  return CString(std::move(out));
}

}  // namespace

CMessageCollector::CMessageCollector() { MessageCollectors::OfThread().push_back(this); }

// Removes by address, so the order of destruction is free, but it must happen on the constructing
// thread, whose list holds the pointer.
CMessageCollector::~CMessageCollector() { std::erase(MessageCollectors::OfThread(), this); }

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard lock(g_sinkMutex);
  std::swap(g_sink, sink);
  return sink;
}

int DefaultMessageBoxAnswer(UINT type) {
  // The low four bits select the buttons: 0x134 gives 4, MB_YESNO, and its 0x100 bit makes the
  // answer IDNO.
  switch (type & 0xF) {
    case MB_YESNO: return (type & MB_DEFBUTTON2) ? IDNO : IDYES;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_OKCANCEL: return (type & MB_DEFBUTTON2) ? IDCANCEL : IDOK;
    default: return IDOK;
  }
}

int AfxMessageBox(const char* text, UINT type, UINT) { return Show({CString(text), type, 0}); }

int AfxMessageBox(UINT textId, UINT type, UINT) { return Show({LoadText(textId), type, textId}); }

int AfxMessageBoxFormatted(UINT textId, const CString& text, UINT type) { return Show({text, type, textId}); }

void CTextTable::Set(UINT id, const CString& text) {
  std::lock_guard lock(g_textMutex);
  Texts()[id] = text;
}

void CTextTable::Clear() {
  std::lock_guard lock(g_textMutex);
  Texts().clear();
}

void CTextTable::Replace(const std::map<UINT, CString>& texts) {
  std::lock_guard lock(g_textMutex);
  Texts() = texts;
}

BOOL CTextTable::Find(UINT id, CString& text) {
  std::lock_guard lock(g_textMutex);
  const auto found = Texts().find(id);
  if (found == Texts().end()) return FALSE;
  text = found->second;
  return TRUE;
}

CString LoadText(UINT id) {
  CString text;
  if (!CTextTable::Find(id, text)) text.Format("#%u", id);
  return text;
}

void AfxFormatString1(CString& out, UINT id, const char* arg1) {
  CString text;
  // Format turns %%1 into %1, so an unknown id 57 with argument "x" still shows "#57: x".
  if (!CTextTable::Find(id, text)) text.Format("#%u: %%1", id);
  out = Substitute(text, arg1, nullptr);
}

void AfxFormatString2(CString& out, UINT id, const char* arg1, const char* arg2) {
  CString text;
  if (!CTextTable::Find(id, text)) text.Format("#%u: %%1 %%2", id);
  out = Substitute(text, arg1, arg2);
}
