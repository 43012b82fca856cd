#include "platform/ui/messagesink.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/system/messages.h"

namespace {

// Sets the box up for the request: caption, text, icon, buttons.
void Configure(QMessageBox& box, const MessageBoxRequest& request) {
  box.setWindowTitle(QGuiApplication::applicationDisplayName());
  box.setText(QString::fromUtf8(request.text.GetString()));
  switch (request.type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
  const bool second = (request.type & MB_DEFBUTTON2) != 0;
  switch (request.type & 0xF) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      defaultButton = second ? QMessageBox::Cancel : QMessageBox::Ok;
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      defaultButton = second ? QMessageBox::No : QMessageBox::Yes;
      break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      defaultButton = second ? QMessageBox::No : QMessageBox::Yes;
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  box.setDefaultButton(defaultButton);
}

int Answer(int button, UINT type) {
  switch (button) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Ok: return IDOK;
    default: return DefaultMessageBoxAnswer(type);
  }
}

int ShowOnWindowThread(const MessageBoxRequest& request) {
  QMessageBox box(QApplication::activeWindow());
  Configure(box, request);
  return Answer(box.exec(), request.type);
}

// The answer a worker waits for. It is given once: by the user, or, when
// the box goes without an answer or is never shown (the window thread has
// stopped serving events), the box's default answer.
class PendingAnswer {
 public:
  explicit PendingAnswer(UINT type) : m_type(type) {}
  ~PendingAnswer() { Give(DefaultMessageBoxAnswer(m_type)); }
  void Give(int answer) {
    {
      std::lock_guard lock(m_state->mutex);
      if (m_state->given) return;
      m_state->given = true;
      m_state->answer = answer;
    }
    m_state->done.notify_all();
  }
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool given = false;
    int answer = 0;
  };
  std::shared_ptr<State> GetState() const { return m_state; }

 private:
  UINT m_type;
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A box asked for by a worker thread: modal for the user, but shown on the
// window thread without a nested event loop, so that the window thread goes
// on with its own work (a run's polling loop) while the box is open.
void ShowForWorker(const MessageBoxRequest& request, std::shared_ptr<PendingAnswer> pending) {
  auto* box = new QMessageBox(QApplication::activeWindow());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  Configure(*box, request);
  const UINT type = request.type;
  QObject::connect(box, &QMessageBox::finished, box,
                   [pending, type](int result) { pending->Give(Answer(result, type)); });
  box->show();
}

}  // namespace

void InstallWindowMessageBoxSink() {
  SetMessageBoxSink([](const MessageBoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return DefaultMessageBoxAnswer(request.type);
    if (QThread::currentThread() == app->thread()) return ShowOnWindowThread(request);
    auto pending = std::make_shared<PendingAnswer>(request.type);
    const std::shared_ptr<PendingAnswer::State> state = pending->GetState();
    QMetaObject::invokeMethod(
        app, [pending, request] { ShowForWorker(request, pending); }, Qt::QueuedConnection);
    // From here only the posted call and the box hold the answer: when they
    // go unanswered, the default answer is given.
    pending.reset();
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->given; });
    return state->answer;
  });
}
