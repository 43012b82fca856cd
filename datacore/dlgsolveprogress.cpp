/*
 * Shows which band a solver is working on and hands a Cancel press back to it by polling, all on
 * the application's own thread. CanCreate has to be true before a dialog is constructed.
 * SetProgress then updates the widgets, and PumpMessages lets them repaint and lets clicks arrive.
 * A click ends in reject, which sets m_cancelled for PumpMessages to report.
 */
#include "datacore/dlgsolveprogress.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "platform/bands/gfxutil.h"

bool CDlgSolveProgress::CanCreate() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

CDlgSolveProgress::CDlgSolveProgress(int bandCount, QWidget* parent, BOOL cancelEnabled)
    : QDialog(parent ? parent->window() : nullptr),
      m_bandText(new QLineEdit(this)),
      m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_owner(parentWidget()) {
  setWindowTitle(QStringLiteral("Solving"));
  m_bandText->setObjectName(QString::number(IDC_BAND_TEXT));
  m_bandText->setReadOnly(true);
  m_progress->setObjectName(QString::number(IDC_PROGRESS));
  // A count of 0 or less gives the range 0 to 0, which Qt draws as a busy indicator.
  m_progress->setRange(0, bandCount > 0 ? bandCount : 0);
  m_progress->setValue(0);
  m_cancel->setEnabled(cancelEnabled != FALSE);
  connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_bandText);
  layout->addWidget(m_progress);
  layout->addWidget(buttons);

  if (m_owner) {
    // The owner takes no input while the solver runs.
    setWindowModality(Qt::WindowModal);
    show();
  }
}

CDlgSolveProgress::~CDlgSolveProgress() {
  hide();
  if (m_owner) m_owner->raise();
}

void CDlgSolveProgress::SetProgress(int band, double frequency) {
  const CString label = CGfxUtil::GetManipulatedFrequencyString(frequency) + " Hz";
  m_bandText->setText(QString::fromUtf8(label.GetString()));
  m_progress->setValue(band);
}

BOOL CDlgSolveProgress::PumpMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Read after the events have run, so a click handled in this call is reported by it; clearing
  // the flag keeps the next call from reporting it again.
  const bool cancelled = m_cancelled;
  m_cancelled = false;
  return cancelled ? TRUE : FALSE;
}

QString CDlgSolveProgress::GetBandText() const { return m_bandText->text(); }

int CDlgSolveProgress::GetPosition() const { return m_progress->value(); }

void CDlgSolveProgress::reject() {
  m_cancelled = true;
  QDialog::reject();
}
