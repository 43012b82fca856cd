/*
 * Moves a three-way choice and a file path between two members and the dialog's controls:
 * OnInitDialog writes them out, OnOK reads them back, and a successful browse sets both at once.
 * The path is not tested here; CCalcSetupDlg::OnBaseModel does that after the modal run.
 */
#include "app/shell/basemodeldlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/model/windows.h"
#include "app/shell/colorbutton.h"
#include "app/shell/dialogsupport.h"
#include "lang/textids.h"

using namespace velq_text;

namespace {
// Indexed by Choice, so the order must follow the enum: kUserFile = 2 is control 1019.
constexpr int kRadioIds[] = {1017, 1018, 1019};
}

CBaseModelDlg::CBaseModelDlg(QWidget* parent) : CResourceDialog(kTemplateId, parent) {
  if (QPushButton* browse = MakeIconButton(GetForm(), 1011, 144)) connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

BOOL CBaseModelDlg::OnInitDialog() {
  for (int i = 0; i < 3; ++i)
    if (auto* radio = Item<QRadioButton>(kRadioIds[i])) radio->setChecked(i == m_choice);
  if (auto* edit = Item<QLineEdit>(1021)) edit->setText(ToQ(m_userPath));
  return TRUE;
}

void CBaseModelDlg::OnBrowse() {
  CString path = StartPathForBrowsing(m_userPath);
  if (!BrowseForFile(path, LoadText(IDS_FILTER_MODEL_FILES), 1, this, LoadText(IDS_TITLE_SELECT_BASE_MODEL))) return;
  m_userPath = path;
  m_choice = kUserFile;
  if (auto* edit = Item<QLineEdit>(1021)) edit->setText(ToQ(m_userPath));
  if (auto* radio = Item<QRadioButton>(kRadioIds[kUserFile])) radio->setChecked(true);
}

void CBaseModelDlg::OnOK() {
  // Remains -1 when no button is checked.
  m_choice = -1;
  for (int i = 0; i < 3; ++i)
    if (auto* radio = Item<QRadioButton>(kRadioIds[i]); radio && radio->isChecked()) m_choice = i;
  if (auto* edit = Item<QLineEdit>(1021)) m_userPath = FromQ(edit->text());
  CResourceDialog::OnOK();
}
