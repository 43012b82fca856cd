#include "platform/ui/messagesink.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "platform/system/messages.h"

namespace {

int ShowOnWindowThread(const MessageBoxRequest& request) {
  QMessageBox box(QApplication::activeWindow());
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
  switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Ok: return IDOK;
    default: return DefaultMessageBoxAnswer(request.type);
  }
}

}  // namespace

void InstallWindowMessageBoxSink() {
  SetMessageBoxSink([](const MessageBoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return DefaultMessageBoxAnswer(request.type);
    if (QThread::currentThread() == app->thread()) return ShowOnWindowThread(request);
    int answer = DefaultMessageBoxAnswer(request.type);
    QMetaObject::invokeMethod(
        app, [&answer, request] { answer = ShowOnWindowThread(request); }, Qt::BlockingQueuedConnection);
    return answer;
  });
}
