/*
 * Places itself between the program's messages and the sink that shows them, and between served
 * calls and their clients. Route picks the earlier sink or the default answer by asking the
 * application whether it is attended. ReportToCaller collects the messages of an outermost served
 * call and throws the first one to the client when nobody sees the program.
 */
#include "app/shell/unattended.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "app/shell/servedmodel.h"
#include "app/shell/velqapp.h"
#include "platform/automation/oleexception.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/system/messages.h"

namespace {

CVELQApp* g_app = nullptr;
MessageBoxSink g_attendedSink;
// Served calls that the program makes inside a client's call (into an
// outside program in this process) belong to it.
thread_local int t_servedCallDepth = 0;

bool NobodySees() { return g_app && !g_app->IsAttended(); }

int Route(const MessageBoxRequest& request) {
  // The state is asked for each message, so showing the window later brings the boxes back.
  if (!NobodySees()) return g_attendedSink ? g_attendedSink(request) : DefaultMessageBoxAnswer(request.type);
  std::fprintf(stderr, "[VELQ] message %u, nobody sees the program: %s\n", request.textId, request.text.GetString());
  return DefaultMessageBoxAnswer(request.type);
}

bool OnWindowThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

HRESULT ReportToCaller(HRESULT (*invoke)(void* context), void* context) {
  // A nested call runs plainly, which leaves its messages to the outermost call's collector; calls
  // on other threads are not collected either.
  if (t_servedCallDepth > 0 || !OnWindowThread()) return invoke(context);
  // The destructor lowers the depth even when invoke or the throw below leaves with an exception.
  struct Depth {
    Depth() { ++t_servedCallDepth; }
    ~Depth() { --t_servedCallDepth; }
  } depth;
  CMessageCollector said;
  const HRESULT hr = invoke(context);
  if (said.Messages().empty() || !NobodySees()) return hr;
  const MessageBoxRequest& first = said.Messages().front();
  AfxThrowOleDispatchException(velq_served::kMessageForCaller, first.text, first.textId);
}

}  // namespace

void InstallUnattendedMessages(CVELQApp* app) {
  // A second install is ignored: it would store Route as the earlier sink, and Route would then
  // call itself.
  if (app && !g_app) {
    g_app = app;
    g_attendedSink = SetMessageBoxSink(Route);
    CCmdTarget::SetServedCallWrapper(ReportToCaller);
  } else if (!app && g_app) {
    CCmdTarget::SetServedCallWrapper(nullptr);
    SetMessageBoxSink(g_attendedSink);
    g_attendedSink = nullptr;
    g_app = nullptr;
  }
}
