#pragma once
// The progress window: a bar, three lines of text, the time left and the
// time elapsed in its title, and Cancel. A modeless singleton reached through
// static operations: the window owns its object and clears the process-wide
// pointer whenever it goes, by Close or otherwise.
//
// It is made, configured and closed on the window thread. StepIt and
// UpdateTimeEstimate may also be called from worker threads: they are then
// carried out on the window thread (queued), never touching a widget from
// the worker, and do nothing once the window has gone.
//
// Cancel (the button, or the window's close box) raises a flag that the
// caller polls with PumpMessages; it does not close the window. Escape is
// swallowed.
#include <functional>

#include "app/run/runwindows.h"
#include "platform/classlib/cstring.h"
#include "platform/ui/resourcedialog.h"

class QLabel;
class QProgressBar;

class CProgressDlg : public CResourceDialog, public IRunProgress {
 public:
  static constexpr UINT kTemplateId = 137;
  enum : int { IDC_LINE1 = 1001, IDC_LINE2 = 1002, IDC_LINE3 = 1003, IDC_PROGRESS = 4731 };
  enum : UINT { IDS_CANCELLING = 5000, IDS_CANCELLED = 5001, IDS_TIME_ESTIMATE = 7000 };
  // Lines 1 and 2 keep at most this many bytes of their text.
  static constexpr int kShortLineBytes = 60;
  // The event the window sends its parent when Cancel is pressed (the
  // window message 0x2403 with the template id).
  static constexpr int kCancelledEventType = 1000 + 0x2403;

  // The existing window, or a new one made over parent, centred and shown.
  static CProgressDlg* Show(QWidget* parent);
  // The window or nullptr; any thread.
  static CProgressDlg* Get();
  // Destroys the window if there is one.
  static void Close();

  // The current time in whole seconds; tests give their own clock (nullptr:
  // the system clock).
  using Clock = std::function<long long()>;
  static void SetClock(Clock clock);

  // Range lower..upper, step, position lower, start time now.
  void SetRange(int lower, int upper, int step) override;
  // Line 1 and 2 keep the first 60 bytes of the text (never half a
  // character), line 3 all of it; with update the three lines are shown at once.
  void SetLine1(const char* text, BOOL update) override;
  void SetLine2(const char* text, BOOL update) override;
  void SetLine3(const char* text, BOOL update) override;
  // Advances the bar by its step and updates the estimate. Any thread.
  void StepIt() override;
  // Dispatches the waiting events of the window thread, updates the
  // estimate and reports a pending cancel once (after message 5001).
  BOOL PumpMessages() override;
  // Writes the time left and the time elapsed into the title, unless the
  // cancel-pending title stands or nothing is done yet. Any thread.
  void UpdateTimeEstimate();
  // Seconds since SetRange.
  long GetElapsedTime() const override;

  int GetPosition() const;
  CString GetLine(int line) const;
  BOOL IsCancelPending() const { return m_cancel; }

 protected:
  void OnCancel() override;
  void OnOK() override {}
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  explicit CProgressDlg(QWidget* parent);
  ~CProgressDlg() override;
  // Runs the call on the window thread: at once there, queued from another.
  void OnWindowThread(std::function<void()> call);
  void DoStepIt();
  void DoUpdateTimeEstimate();
  void ShowLines();

  QProgressBar* m_bar = nullptr;
  CString m_line3;
  CString m_line2;
  CString m_line1;
  BOOL m_cancel = FALSE;
  long long m_startTime = 0;
  int m_step = 1;
};
