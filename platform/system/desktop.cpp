#include "platform/system/desktop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

BOOL OpenWithDesktop(const char* path) {
  const QString file = QString::fromUtf8(path ? path : "");
  if (file.isEmpty() || !QFileInfo::exists(file)) return FALSE;
  // gio tells whether a program took the file: it exits 0 once the program
  // is launched, and fails when none is registered for the file's type.
  if (const QString gio = QStandardPaths::findExecutable("gio"); !gio.isEmpty()) {
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(gio, {"open", file});
    if (!process->waitForStarted(5000)) {
      delete process;
      return FALSE;
    }
    if (!process->waitForFinished(10000)) {
      // Still launching: it goes on by itself (ending it could end the program).
      QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
      return TRUE;
    }
    const BOOL opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
  }
  if (const QString xdgOpen = QStandardPaths::findExecutable("xdg-open"); !xdgOpen.isEmpty())
    return QProcess::startDetached(xdgOpen, {file}) ? TRUE : FALSE;
  return FALSE;
}
