/*
 * Edits the project's cases in a tree list, working on a duplicate group that the constructor
 * makes and the destructor frees. Row numbers and case indexes in that group are the same thing,
 * so the editing commands take the selected row as the index, change the group, rebuild the list
 * with FillList and, where a row should stay chosen, call SelectRow. Only the last step of OnOK
 * touches the project. m_selectionMode has to be set before the modal run, because OnInitDialog
 * hides the editing buttons by it, and OnDoubleClick and OnOK branch on it later.
 */
#include "app/shell/outputlistdlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "app/model/paths.h"
#include "app/shell/calcsetupdlg.h"
#include "app/shell/dialogsupport.h"
#include "app/shell/recordseldlg.h"
#include "lang/textids.h"

using namespace velq_text;

namespace {
// Buttons of the editing commands; hidden in selection mode with the label 1001.
constexpr int kEditingButtons[] = {1011, 1012, 1013, 1014, 1015, 1016, 1017};
}  // namespace

COutputListDlg::COutputListDlg(QWidget* parent) : CResourceDialog(kTemplateId, parent), m_project(GetDocumentProject()) {
  // Without a project the dialog gets an empty group of its own, so the other methods use
  // m_workingCopy without a null test.
  m_workingCopy = m_project ? static_cast<CVELQInputDataGroup*>(m_project->GetInputDataGroup()->Duplicate(nullptr))
                            : new CVELQInputDataGroup;
  m_list = Item<QTreeWidget>(1031);
  MakeIconButton(GetForm(), 1011, 142);
  MakeIconButton(GetForm(), 1012, 140);
  MakeIconButton(GetForm(), 1013, 141);
  MakeIconButton(GetForm(), 1014, 139);
  // An id that the form does not have is skipped, so its command is simply not connected.
  auto bind = [this](int id, auto handler) {
    if (auto* button = Item<QPushButton>(id)) connect(button, &QPushButton::clicked, this, handler);
  };
  bind(1011, [this] { OnAdd(); });
  bind(1012, [this] { OnEdit(); });
  bind(1013, [this] { OnDelete(); });
  bind(1014, [this] { OnCopy(); });
  bind(1015, [this] { OnRecordSelect(); });
  bind(1016, [this] { OnMove(-1); });
  bind(1017, [this] { OnMove(+1); });
  if (m_list) connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnDoubleClick(); });
}

// OnOK gives the project a further duplicate, never this group, so deleting it here is right after
// OK and after Cancel alike.
COutputListDlg::~COutputListDlg() { delete m_workingCopy; }

BOOL COutputListDlg::OnInitDialog() {
  if (m_selectionMode) {
    for (int id : kEditingButtons)
      if (QWidget* button = GetDlgItem(id)) button->hide();
    if (QWidget* label = GetDlgItem(1001)) label->hide();
  }
  if (m_list) {
    m_list->setColumnCount(4);
    QStringList heads;
    for (UINT id : {IDS_OUTPUT_HEAD_NUMBER, IDS_OUTPUT_HEAD_NAME, IDS_OUTPUT_HEAD_PREPOST_NAME, IDS_OUTPUT_HEAD_PREPOST_PATH})
      heads << ToQ(LoadText(id));
    m_list->setHeaderLabels(heads);
    const int widths[] = {60, 150, 150, 300};
    for (int c = 0; c < 4; ++c) {
      m_list->setColumnWidth(c, widths[c]);
      m_list->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  }
  FillList();
  return TRUE;
}

void COutputListDlg::FillList() {
  if (!m_list) return;
  m_list->clear();
  for (int i = 0; i < m_workingCopy->GetItemCount(); ++i) {
    CVELQInputData* data = m_workingCopy->GetItem(i);
    const int mark = data->GetResultMark();
    // Mark 0 shows a blank, 1 one star and any other value two stars; the first case with mark 1
    // reads "1 *".
    const char* markText = mark == 0 ? " " : mark == 1 ? "*" : "**";
    const CString path = data->GetORVELPath(0);
    auto* item = new QTreeWidgetItem(QStringList{ToQ(CString::Formatted("%d %s", i + 1, markText)),
                                                 ToQ(data->GetName()),
                                                 path.IsEmpty() ? QString() : ToQ(GetFileName(path, TRUE)), ToQ(path)});
    for (int c = 0; c < 4; ++c) item->setTextAlignment(c, Qt::AlignCenter);
    // The stored address holds only as long as the case exists, one more reason to refill the list
    // after a case is deleted.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    m_list->addTopLevelItem(item);
  }
  // An empty list leaves nothing to accept or to pick records for, so OK and the record button are
  // disabled until a case exists.
  const bool any = m_list->topLevelItemCount() > 0;
  if (QWidget* ok = GetDlgItem(1)) ok->setEnabled(any);
  if (QWidget* records = GetDlgItem(1015)) records->setEnabled(any);
}

// Gives -1 when there is no list or no selection; the callers test for a negative row before they
// index the group.
int COutputListDlg::SelectedRow() const {
  if (!m_list) return -1;
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
}

void COutputListDlg::SelectRow(int row) {
  if (m_list && row >= 0 && row < m_list->topLevelItemCount()) m_list->setCurrentItem(m_list->topLevelItem(row));
}

// The new case joins the group before its setup dialog opens and is deleted again if the user
// cancels. The index is the count before the addition, so with three cases the new one gets index
// 3, which is also the row to select afterwards.
void COutputListDlg::OnAdd() {
  if (RefuseEditDuringRun()) return;
  const int index = m_workingCopy->GetItemCount();
  CVELQInputData* data = m_workingCopy->AddInputData(m_project ? m_project->GetModelPath(0) : CString());
  CCalcSetupDlg setup(data, index, this);
  if (setup.DoModal() == IDOK) {
    FillList();
    SelectRow(index);
  } else {
    m_workingCopy->DeleteChild(data, TRUE);
  }
}

// The setup dialog gets the case of the working group itself, not a copy, so after OK only the
// rows need refreshing.
void COutputListDlg::OnEdit() {
  const int row = SelectedRow();
  if (row < 0 || RefuseEditDuringRun()) return;
  CCalcSetupDlg setup(m_workingCopy->GetItem(row), row, this);
  if (setup.DoModal() == IDOK) {
    FillList();
    SelectRow(row);
  }
}

void COutputListDlg::OnDelete() {
  const int row = SelectedRow();
  if (row < 0 || RefuseEditDuringRun()) return;
  CVELQInputData* data = m_workingCopy->GetItem(row);
  if (ShowMessageF(IDS_CONFIRM_DELETE_OUTPUT, MB_OKCANCEL | MB_ICONQUESTION, data->GetName().GetString()) == IDOK)
    m_workingCopy->DeleteChild(data, TRUE);
  // The refill runs for both answers and clears the selection, so the next command needs a newly
  // chosen row.
  FillList();
}

// Unlike in OnAdd, the copy stays out of the group's items until the setup is accepted. Until
// AddChild takes it, this method owns it and must delete it on cancel.
void COutputListDlg::OnCopy() {
  const int row = SelectedRow();
  if (row < 0 || RefuseEditDuringRun()) return;
  // The copy keeps the group as its parent, so the name check sees the other cases.
  auto* copy = static_cast<CVELQInputData*>(m_workingCopy->GetItem(row)->Duplicate(nullptr));
  const int index = m_workingCopy->GetItemCount();
  CCalcSetupDlg setup(copy, index, this);
  if (setup.DoModal() == IDOK) {
    m_workingCopy->AddChild(copy);
    FillList();
    SelectRow(index);
  } else {
    delete copy;
  }
}

// Swaps the selected case with its neighbour, -1 for up and +1 for down. The test of row is needed
// beside that of target: with nothing selected, row is -1 and a step of +1 gives target 0, which
// looks valid.
void COutputListDlg::OnMove(int step) {
  const int row = SelectedRow();
  const int target = row + step;
  if (row < 0 || target < 0 || target >= m_workingCopy->GetItemCount() || RefuseEditDuringRun()) return;
  std::vector<CMElement*> order;
  for (int i = 0; i < m_workingCopy->GetItemCount(); ++i) order.push_back(m_workingCopy->GetItem(i));
  std::swap(order[static_cast<size_t>(row)], order[static_cast<size_t>(target)]);
  // The group is emptied and filled again in the new order. The cases must survive RemoveAll,
  // since the pointers gathered in order are added back right after; moving row 2 up among four
  // cases adds them as 0, 2, 1, 3.
  m_workingCopy->RemoveAll(FALSE);
  for (CMElement* element : order) m_workingCopy->AddChild(element);
  FillList();
  SelectRow(target);
}

void COutputListDlg::OnRecordSelect() {
  if (RefuseEditDuringRun()) return;
  if (!CheckMaterials()) {
    FillList();
    return;
  }
  CRecordSelectDlg dialog(this);
  // The record dialog works directly on the working group, so its changes reach the project only
  // through this dialog's OK.
  dialog.m_group = m_workingCopy;
  if (dialog.DoModal() == IDOK) FillList();
}

void COutputListDlg::OnDoubleClick() {
  if (m_selectionMode)
    OnOK();
  else
    OnEdit();
}

BOOL COutputListDlg::CheckMaterials() {
  BOOL removed = FALSE;
  BOOL declined = FALSE;
  // Runs from the last case to the first, so a deletion does not shift the cases still to be
  // visited, and i + 1 in the question still matches the number in the list. If cases 1 and 3 have
  // no materials, 3 goes first and 1 keeps its index.
  for (int i = m_workingCopy->GetItemCount() - 1; i >= 0; --i) {
    CVELQInputData* data = m_workingCopy->GetItem(i);
    if (data->GetMaterialCount() > 0) continue;
    if (ShowMessageF(IDS_OUTPUT_WITHOUT_MATERIALS, MB_OKCANCEL | MB_ICONQUESTION, i + 1, data->GetName().GetString()) !=
        IDOK) {
      // Declining ends the check, but cases already removed in this pass stay removed.
      declined = TRUE;
      break;
    }
    m_workingCopy->DeleteChild(data, TRUE);
    removed = TRUE;
  }
  // Every row always stands for a case of the working copy.
  if (removed) FillList();
  return !declined && m_workingCopy->GetItemCount() > 0;
}

// Stops at the first case without a fitted parameter and names it by its list number, for example
// "[2.name]". An empty group would pass, but OnOK runs CheckMaterials first, which refuses one.
BOOL COutputListDlg::CheckFittedParams() {
  for (int i = 0; i < m_workingCopy->GetItemCount(); ++i) {
    CVELQInputData* data = m_workingCopy->GetItem(i);
    if (data->HasFittedParams()) continue;
    const CString label = CString::Formatted("[%d.%s]", i + 1, data->GetName().GetString());
    ShowMessageF(IDS_NO_FITTED_PARAMETER, MB_OK, label.GetString());
    return FALSE;
  }
  return TRUE;
}

void COutputListDlg::OnOK() {
  if (m_selectionMode) {
    // Choosing a case changes nothing, so this branch comes before the run check and the case
    // checks. Without a selected row the dialog stays open.
    const int row = SelectedRow();
    if (row < 0) return;
    m_selectedIndex = row;
    CResourceDialog::OnOK();
    return;
  }
  if (RefuseEditDuringRun()) return;
  if (!CheckMaterials()) {
    FillList();
    return;
  }
  if (!CheckFittedParams()) return;
  // The project gets its own duplicate, made with the project as argument, because the destructor
  // still deletes the working group.
  if (m_project) m_project->SetInputDataGroup(static_cast<CVELQInputDataGroup*>(m_workingCopy->Duplicate(m_project)));
  CResourceDialog::OnOK();
}
