#include "app/shell/busydlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>

#include "app/shell/progressdlg.h"
#include "app/shell/resource.h"
#include "platform/ui/placement.h"
#include "platform/system/hostwindow.h"

namespace {
CBusyDlg* g_busy = nullptr;
}  // namespace

CBusyDlg::CBusyDlg(QWidget* parent) : CResourceDialog(IDD_BUSY, parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
}

CBusyDlg::~CBusyDlg() {
  if (g_busy == this) g_busy = nullptr;
}

CBusyDlg* CBusyDlg::Get() { return g_busy; }

CBusyDlg* CBusyDlg::Show(QWidget* parent) {
  if (g_busy) return g_busy;
  if (!parent) parent = dynamic_cast<QWidget*>(GetThreadMainWindow());
  g_busy = new CBusyDlg(parent);
  g_busy->adjustSize();
  const QRect area = parent ? parent->frameGeometry()
                            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect());
  if (area.isValid()) g_busy->move(area.center() - g_busy->rect().center());
  // The progress window of a run or of the result writing stays in view:
  // the busy window opens just below it, or above it without room below.
  if (const CProgressDlg* progress = CProgressDlg::Get(); progress && progress->isVisible()) {
    constexpr int kGap = 8;
    const QRect beside = progress->frameGeometry();
    const int height = g_busy->height() + FrameMargins(progress).top() + FrameMargins(progress).bottom();
    int top = beside.bottom() + 1 + kGap;
    if (top + height > AvailableScreenArea(progress).bottom() + 1) top = beside.top() - kGap - height;
    g_busy->move(beside.center().x() - g_busy->width() / 2, top);
  }
  g_busy->show();
  // Painted before the caller blocks in its long call.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return g_busy;
}

void CBusyDlg::Close() {
  if (!g_busy) return;
  CBusyDlg* window = g_busy;
  g_busy = nullptr;
  delete window;
}

void CBusyDlg::SetText(const char* text) {
  if (!g_busy) return;
  if (auto* label = g_busy->Item<QLabel>(1001)) label->setText(QString::fromUtf8(text ? text : ""));
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString CBusyDlg::GetText() const {
  const auto* label = Item<QLabel>(1001);
  return label ? label->text() : QString();
}

void CBusyDlg::closeEvent(QCloseEvent* event) {
  // A close request destroys the window (deleted on close): no one may reach
  // it any more. The dialog's own close handling is not asked: it would
  // cancel, which the busy window ignores, and keep the window.
  if (g_busy == this) g_busy = nullptr;
  event->accept();
}
