#pragma once
// The modeless dialog shown while the matrix solver runs: the band being
// solved, a progress bar over the bands and a Cancel button. The solver
// pumps the thread's events through it between iterations.
#include <QDialog>
#include <QPointer>

#include "platform/classlib/types.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

class CDlgSolveProgress : public QDialog {
 public:
  // Control ids of the dialog's layout.
  enum : int { IDC_BAND_TEXT = 11304, IDC_PROGRESS = 11305 };

  // Whether the dialog can be made on the calling thread: a widget
  // application exists and this is its thread.
  static bool CanCreate();

  // Progress 0 of bandCount. The owner is parent's top-level window; while
  // the dialog lives it takes the owner's input (window-modal) and is shown
  // over it. Without an owner the dialog stays hidden.
  CDlgSolveProgress(int bandCount, QWidget* parent, BOOL cancelEnabled);
  // Gives the owner its input back and raises it.
  ~CDlgSolveProgress() override;

  // Band number (from 1) and its centre frequency: "<label> Hz" and the
  // progress position.
  void SetProgress(int band, double frequency);
  // Dispatches the thread's pending events, then returns whether Cancel was
  // pressed since the last call and clears that flag.
  BOOL PumpMessages();

  QString GetBandText() const;
  int GetPosition() const;
  QPushButton* GetCancelButton() const { return m_cancel; }

 protected:
  // Cancel (the button or Escape): remembers it, then hides the dialog.
  void reject() override;

 private:
  QLineEdit* m_bandText;
  QProgressBar* m_progress;
  QPushButton* m_cancel;
  QPointer<QWidget> m_owner;
  bool m_cancelled = false;
};
