/*
 * The constructor loads the form and wires its two buttons to the virtual handlers, while filling
 * the controls waits for the first show, when a derived class's OnInitDialog can be reached.
 */
#include "platform/ui/resourcedialog.h"

#include <QAbstractButton>
#include <QVBoxLayout>

#include "platform/ui/placement.h"

CResourceDialog::CResourceDialog(UINT templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {
  m_form = LoadTemplateWidget(templateId, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (!m_form) return;
  layout->addWidget(m_form);
  setWindowTitle(m_form->windowTitle());
  if (auto* ok = FindControlAs<QAbstractButton>(m_form, 1)) connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
  if (auto* cancel = FindControlAs<QAbstractButton>(m_form, 2))
    connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

int CResourceDialog::DoModal() {
  const int result = exec();
  // QDialog::Rejected is 0, so EndDialog(0) also comes back as 2.
  return result == QDialog::Rejected ? 2 : result;
}

void CResourceDialog::showEvent(QShowEvent* event) {
  if (!m_initialised) {
    // Set before the call, so that a show event arising inside OnInitDialog does not run it again.
    m_initialised = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
  // Wherever it was put, it opens on the screen.
  if (isWindow()) KeepInsideScreen(this);
}
