/*
 * Shows one modeless progress window for a long piece of work, with three text lines, a bar and a
 * time estimate in the title. Show creates the window or returns the existing one, and Close
 * destroys it; g_progress names the current window and is guarded by g_mutex. StepIt and
 * UpdateTimeEstimate go through OnWindowThread and so may come from a worker, whereas the other
 * setters touch the widgets directly and belong on the GUI thread. Cancelling only sets a flag,
 * which the working code collects by calling PumpMessages regularly.
 */
#include "app/shell/progressdlg.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <mutex>

#include "platform/system/messages.h"

namespace {

// The window, guarded so that a worker's StepIt never posts to a window
// that is being destroyed.
std::mutex g_mutex;
CProgressDlg* g_progress = nullptr;

std::mutex g_clockMutex;
// An empty function means the system time in whole seconds; a clock that is set must count in
// seconds too.
CProgressDlg::Clock g_clock;

// The clock runs with g_clockMutex held, so it must not call SetClock or anything that asks for
// the time here, or it would deadlock.
long long Now() {
  std::lock_guard lock(g_clockMutex);
  return g_clock ? g_clock() : QDateTime::currentSecsSinceEpoch();
}

// The first bytes of a UTF-8 text, at most max, ending on a whole character.
CString FirstBytes(const char* text, int max) {
  // A null text becomes an empty one.
  std::string s = text ? text : "";
  if (static_cast<int>(s.size()) <= max) return CString(std::move(s));
  // s[cut] is the first byte dropped. While it is a continuation byte, the cut lies inside a
  // character and moves back. For the bytes 61 C3 A9 and max 2, A9 is a continuation byte, so the
  // cut moves to 1 and only 61 is kept.
  size_t cut = static_cast<size_t>(max);
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  return CString(std::move(s));
}

// Without an application object there is no GUI thread, and the answer is false.
bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void DispatchPendingEvents() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) return;
  // Bounded, so that a timer that fires again at once cannot hold the caller.
  for (int round = 0; round < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
  }
}

}  // namespace

CProgressDlg::CProgressDlg(QWidget* parent) : CResourceDialog(kTemplateId, parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  m_bar = Item<QProgressBar>(IDC_PROGRESS);
}

// The window can also go without Close, for instance together with its parent, so the pointer is
// cleared here. The test keeps a window that is no longer the current one from clearing another's
// entry.
CProgressDlg::~CProgressDlg() {
  std::lock_guard lock(g_mutex);
  if (g_progress == this) g_progress = nullptr;
}

CProgressDlg* CProgressDlg::Show(QWidget* parent) {
  {
    std::lock_guard lock(g_mutex);
    // An existing window is returned as it is; the parent passed in then has no effect.
    if (g_progress) return g_progress;
  }
  auto* window = new CProgressDlg(parent);
  {
    std::lock_guard lock(g_mutex);
    g_progress = window;
  }
  window->adjustSize();
  // Centred on the parent's frame, or on the primary screen when there is no parent or its frame
  // is not valid.
  QRect area = parent ? parent->frameGeometry() : QRect();
  if (!area.isValid() && QGuiApplication::primaryScreen()) area = QGuiApplication::primaryScreen()->availableGeometry();
  if (area.isValid()) window->move(area.center() - window->rect().center());
  window->show();
  return window;
}

CProgressDlg* CProgressDlg::Get() {
  std::lock_guard lock(g_mutex);
  return g_progress;
}

void CProgressDlg::Close() {
  CProgressDlg* window = nullptr;
  {
    std::lock_guard lock(g_mutex);
    window = g_progress;
    g_progress = nullptr;
  }
  // Deleted after the lock is released, because the destructor locks g_mutex itself and the mutex
  // is not recursive. With no window this deletes null, which does nothing.
  delete window;
}

void CProgressDlg::SetClock(Clock clock) {
  std::lock_guard lock(g_clockMutex);
  g_clock = std::move(clock);
}

void CProgressDlg::OnWindowThread(std::function<void()> call) {
  if (OnGuiThread()) {
    call();
    return;
  }
  // The lock is held across the posting, so the destructor cannot get past its own lock in
  // between. A call for a window that is no longer current is dropped, and Qt discards queued
  // calls whose receiver is destroyed.
  std::lock_guard lock(g_mutex);
  if (g_progress != this) return;
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// Also restarts the time measurement, so it belongs before the first step of each stage of work.
void CProgressDlg::SetRange(int lower, int upper, int step) {
  if (!m_bar) return;
  m_bar->setRange(lower, upper);
  m_bar->setValue(lower);
  m_step = step;
  m_startTime = Now();
}

void CProgressDlg::SetLine1(const char* text, BOOL update) {
  m_line1 = FirstBytes(text, kShortLineBytes);
  if (update) ShowLines();
}

void CProgressDlg::SetLine2(const char* text, BOOL update) {
  m_line2 = FirstBytes(text, kShortLineBytes);
  if (update) ShowLines();
}

void CProgressDlg::SetLine3(const char* text, BOOL update) {
  m_line3 = text ? text : "";
  if (update) ShowLines();
}

void CProgressDlg::ShowLines() {
  const std::pair<int, const CString*> lines[] = {{IDC_LINE1, &m_line1}, {IDC_LINE2, &m_line2}, {IDC_LINE3, &m_line3}};
  for (const auto& [id, text] : lines)
    if (auto* label = Item<QLabel>(id)) label->setText(QString::fromUtf8(text->GetString()));
}

CString CProgressDlg::GetLine(int line) const {
  const auto* label = Item<QLabel>(line == 1 ? IDC_LINE1 : line == 2 ? IDC_LINE2 : IDC_LINE3);
  return label ? CString(label->text().toUtf8().constData()) : CString();
}

int CProgressDlg::GetPosition() const { return m_bar ? m_bar->value() : 0; }

void CProgressDlg::StepIt() {
  OnWindowThread([this] { DoStepIt(); });
}

void CProgressDlg::DoStepIt() {
  if (!m_bar) return;
  // A step past the upper bound starts the bar again from its lower bound.
  int position = m_bar->value() + m_step;
  // With a range of 0 to 10 and a step of 4 the bar goes 0, 4, 8 and then back to 0, since 12 is
  // past the end.
  if (position > m_bar->maximum()) position = m_bar->minimum();
  m_bar->setValue(position);
  DoUpdateTimeEstimate();
}

void CProgressDlg::UpdateTimeEstimate() {
  OnWindowThread([this] { DoUpdateTimeEstimate(); });
}

// Projects the average time per step so far onto the steps left. For a range of 0 to 100 at
// position 25 after 1250 seconds, a step takes 50 seconds and 75 steps need 3750, which shows as 1
// hour and 3 minutes, the 2.5 minutes being rounded up.
void CProgressDlg::DoUpdateTimeEstimate() {
  if (!m_bar) return;
  const long long lower = m_bar->minimum(), upper = m_bar->maximum(), position = m_bar->value();
  // No step is done yet, so there is no average, and the division below would be by zero.
  if (position == lower) return;
  const long long elapsed = GetElapsedTime();
  const long long perStep = elapsed / (position - lower);
  const long long remaining = (upper - position) * perStep;
  const int remainingHours = static_cast<int>(remaining / 3600);
  const int remainingMinutes = static_cast<int>(static_cast<double>(remaining - 3600 * remainingHours) / 60.0 + 0.5);
  const int elapsedHours = static_cast<int>((elapsed / 3600) % 24);
  const int elapsedMinutes = static_cast<int>((elapsed / 60) % 60);
  // Once OnCancel has set the cancelling title, the estimate must not overwrite it.
  if (windowTitle() == QString::fromUtf8(LoadText(IDS_CANCELLING).GetString())) return;
  const CString title = CString::Formatted(LoadText(IDS_TIME_ESTIMATE).GetString(), remainingHours, remainingMinutes,
                                           elapsedHours, elapsedMinutes);
  setWindowTitle(QString::fromUtf8(title.GetString()));
}

long CProgressDlg::GetElapsedTime() const { return static_cast<long>(Now() - m_startTime); }

// To be called regularly on the GUI thread while work goes on there; TRUE means that the user has
// cancelled. After events have run, this may point to a deleted window, so its address is compared
// before a member is touched, and the caller must not use the window either if it is gone.
BOOL CProgressDlg::PumpMessages() {
  DispatchPendingEvents();
  // The events may have closed the window.
  if (Get() != this) return FALSE;
  DoUpdateTimeEstimate();
  if (m_cancel) AfxMessageBox(IDS_CANCELLED, MB_OK);
  // Read after the message box, so a further cancel made while the box is open belongs to the same
  // report. Clearing the flag makes each cancel count once.
  const BOOL cancelled = m_cancel;
  m_cancel = FALSE;
  return cancelled;
}

// Does not stop the work or close the window: it sets the flag for PumpMessages and tells the
// parent at once through a directly sent event.
void CProgressDlg::OnCancel() {
  m_cancel = TRUE;
  setWindowTitle(QString::fromUtf8(LoadText(IDS_CANCELLING).GetString()));
  if (QWidget* parent = parentWidget()) {
    QEvent event(static_cast<QEvent::Type>(kCancelledEventType));
    QCoreApplication::sendEvent(parent, &event);
  }
}

// Escape is swallowed here, before the base class can treat it as a cancel.
void CProgressDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  CResourceDialog::keyPressEvent(event);
}

void CProgressDlg::closeEvent(QCloseEvent* event) {
  // The close box is Cancel: the caller closes the window when its work ends.
  event->ignore();
  OnCancel();
}

void CProgressDlg::timerEvent(QTimerEvent* event) {
  DoUpdateTimeEstimate();
  CResourceDialog::timerEvent(event);
}
