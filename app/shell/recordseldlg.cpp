/*
 * Two modal dialogs that narrow down materials and hand the choice on through the marks of the
 * group's records, not through return values. CRecordSelectDlg lists the layer databases of all
 * cases, marks the ticked ones on OK and runs CRecordTableDlg on the same group. That dialog shows
 * the marked records of one database at a time, gathers the ticked ones into a working
 * CVELQInputData for CParamGridDlg, and replaces the records in the cases once the grid is
 * confirmed. m_group must be set before DoModal, as the lists are filled from it in OnInitDialog.
 */
#include "app/shell/recordseldlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "app/shell/dialogsupport.h"
#include "app/shell/paramgriddlg.h"
#include "lang/textids.h"

using namespace velq_text;

namespace {

// The row whose column-0 text equals the text without regard to case; NULL when none.
QTreeWidgetItem* FindRow(QTreeWidget* list, const CString& text) {
  const QList<QTreeWidgetItem*> found = list->findItems(ToQ(text), Qt::MatchFixedString, 0);
  return found.isEmpty() ? nullptr : found.first();
}

// A width is a minimum: 120 with a heading that needs 150 gives 150. The labels are set before the
// widths because the size hint is measured from them.
void PrepareList(QTreeWidget* list, const QStringList& heads, const std::vector<int>& widths) {
  list->clear();
  list->setColumnCount(static_cast<int>(heads.size()));
  list->setHeaderLabels(heads);
  // At least as wide as its heading, in any language.
  for (size_t c = 0; c < widths.size(); ++c) {
    const int column = static_cast<int>(c);
    list->setColumnWidth(column, std::max(widths[c], list->header()->sectionSizeHint(column)));
  }
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
}

bool IsChecked(const QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; }

}  // namespace

// ---- record selection ----------------------------------------------------------

CRecordSelectDlg::CRecordSelectDlg(QWidget* parent) : CResourceDialog(kTemplateId, parent) {
  m_list = Item<QTreeWidget>(1031);
}

BOOL CRecordSelectDlg::OnInitDialog() {
  if (m_list)
    PrepareList(m_list, {ToQ(LoadText(IDS_HEAD_LAYER_DATABASE)), ToQ(LoadText(IDS_HEAD_KIND))}, {120, 200});
  FillList();
  return TRUE;
}

// A database found in several records or cases gets one row, ticked as soon as one of its records
// has a mark other than 0.
void CRecordSelectDlg::FillList() {
  if (!m_list || !m_group) return;
  m_list->clear();
  for (int i = 0; i < m_group->GetItemCount(); ++i) {
    const CVELQInputData* data = m_group->GetItem(i);
    for (int m = 0; m < data->GetMaterialCount(); ++m) {
      const CMaterialRecord& record = data->GetMaterial(m);
      if (QTreeWidgetItem* row = FindRow(m_list, record.text[0])) {
        if (record.mark != 0) row->setCheckState(0, Qt::Checked);  // a set box stays set
        continue;
      }
      auto* row = new QTreeWidgetItem(QStringList{ToQ(record.text[0]), ToQ(record.text[1])});
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, record.mark != 0 ? Qt::Checked : Qt::Unchecked);
      // Inserting at the top reverses the order of discovery: databases met as A, B, C are listed
      // C, B, A.
      m_list->insertTopLevelItem(0, row);
    }
  }
}

// The marks are written before the table opens, since its combo boxes list only marked records.
// When the table is cancelled this dialog stays open with its ticks, and the next OK writes the
// marks again from them.
void CRecordSelectDlg::OnOK() {
  if (!m_group) return;
  if (m_list)
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
      const QTreeWidgetItem* row = m_list->topLevelItem(r);
      m_group->MarkMaterialsByName(IsChecked(row) ? 1 : 0, FromQ(row->text(0)));
    }
  CRecordTableDlg table(this);
  table.m_group = m_group;
  if (table.DoModal() != IDCANCEL) CResourceDialog::OnOK();
}

void CRecordSelectDlg::OnCancel() {
  if (m_group) m_group->MarkMaterialsByName(0, CString());
  CResourceDialog::OnCancel();
}

// ---- record table ----------------------------------------------------------------

CRecordTableDlg::CRecordTableDlg(QWidget* parent) : CResourceDialog(kTemplateId, parent) {
  m_keyCombo = Item<QComboBox>(23133);
  m_companionCombo = Item<QComboBox>(23132);
  m_list = Item<QTreeWidget>(1031);
  // The activated signal comes only from a choice by the user, so the setCurrentIndex calls in
  // FillCombos and OnChoose do not lead back here.
  if (m_keyCombo) connect(m_keyCombo, &QComboBox::activated, this, [this](int index) { OnChoose(index); });
  if (m_companionCombo)
    connect(m_companionCombo, &QComboBox::activated, this, [this](int index) { OnChoose(index); });
}

BOOL CRecordTableDlg::OnInitDialog() {
  if (m_list) {
    // Column 0 holds the material name (text 2), so it is headed so.
    QStringList heads{ToQ(LoadText(IDS_HEAD_MATERIAL)), ToQ(LoadText(IDS_HEAD_E_SPECTRUM_1)),
                      ToQ(LoadText(IDS_HEAD_E_SPECTRUM_2)), ToQ(LoadText(IDS_HEAD_KIND_DATABASE))};
    std::vector<int> widths{180, 120, 120, 70};
    // The headings must keep the order in which ShowRecords fills the columns, after the four text
    // columns. For p = 2 the heading is text IDS_PARAM_DENSITY + 2 in column 6, and ShowRecords
    // puts parameter 9 there.
    for (int p = 0; p < CMaterialRecord::kShownParamCount; ++p) {
      heads << ToQ(LoadText(IDS_PARAM_DENSITY + p));
      widths.push_back(90);
    }
    PrepareList(m_list, heads, widths);
  }
  FillCombos();
  return TRUE;
}

// Both boxes are filled in step, so one index means the same database in each, which OnChoose
// relies on. Duplicates are judged by the key alone; the companion shows text 1 of the first
// marked record with that key.
void CRecordTableDlg::FillCombos() {
  if (!m_keyCombo || !m_companionCombo || !m_group) return;
  m_keyCombo->clear();
  m_companionCombo->clear();
  for (int i = 0; i < m_group->GetItemCount(); ++i) {
    const CVELQInputData* data = m_group->GetItem(i);
    for (int m = 0; m < data->GetMaterialCount(); ++m) {
      const CMaterialRecord& record = data->GetMaterial(m);
      if (record.mark == 0 || m_keyCombo->findText(ToQ(record.text[0]), Qt::MatchFixedString) >= 0) continue;
      m_keyCombo->addItem(ToQ(record.text[0]));
      m_companionCombo->addItem(ToQ(record.text[1]));
    }
  }
  // Nothing chosen: the list stays empty until a key is chosen.
  m_keyCombo->setCurrentIndex(-1);
  m_companionCombo->setCurrentIndex(-1);
}

void CRecordTableDlg::OnChoose(int index) {
  if (index < 0 || !m_keyCombo || index >= m_keyCombo->count()) return;
  m_keyCombo->setCurrentIndex(index);
  m_companionCombo->setCurrentIndex(index);
  ShowRecords(FromQ(m_keyCombo->itemText(index)));
}

void CRecordTableDlg::ShowRecords(const CString& key) {
  if (!m_list || !m_group) return;
  // Must come before the list is cleared: the ticks exist only in the rows until then, and
  // m_currentKey still names the database they belong to.
  StoreChecks();
  m_list->clear();
  for (int i = 0; i < m_group->GetItemCount(); ++i) {
    const CVELQInputData* data = m_group->GetItem(i);
    for (int m = 0; m < data->GetMaterialCount(); ++m) {
      const CMaterialRecord& record = data->GetMaterial(m);
      // A material name gets one row, with the values of the first matching record; later cases
      // holding the same name add nothing.
      if (record.mark == 0 || record.text[0] != key || FindRow(m_list, record.text[2])) continue;
      QStringList columns{ToQ(record.text[2]), ToQ(record.text[3]), ToQ(record.text[4]), ToQ(record.text[5])};
      for (int p = 0; p < CMaterialRecord::kShownParamCount; ++p)
        columns << ToQ(CVELQInputData::GetMaterialParamText(record, 7 + p, 0));
      auto* row = new QTreeWidgetItem(columns);
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, record.mark == 2 ? Qt::Checked : Qt::Unchecked);
      // The case index serves as the row position, capped at the end of the list. If case 0 gives
      // A then B, both go in at 0 and read B, A; C from case 1 then goes in at 1, giving B, C, A.
      m_list->insertTopLevelItem(std::min(i, m_list->topLevelItemCount()), row);
    }
  }
  // Changed only now, so that the next StoreChecks files these rows under the right database.
  m_currentKey = key;
}

void CRecordTableDlg::StoreChecks() {
  if (m_currentKey.IsEmpty() || !m_list || !m_group) return;
  for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* row = m_list->topLevelItem(r);
    m_group->MarkMaterialsByKeys(IsChecked(row) ? 1 : 0, m_currentKey, FromQ(row->text(0)));
  }
}

void CRecordTableDlg::OnOK() {
  if (!m_group) return;
  // The ticks of the database on show have not been stored yet; those of the others were stored
  // when the choice moved on.
  StoreChecks();
  // The ticked records of all cases, the first of each pair of keys.
  auto working = std::make_unique<CVELQInputData>(nullptr);
  CArray<CMaterialRecord> records;
  for (int i = 0; i < m_group->GetItemCount(); ++i) {
    const CVELQInputData* data = m_group->GetItem(i);
    for (int m = 0; m < data->GetMaterialCount(); ++m) {
      const CMaterialRecord& record = data->GetMaterial(m);
      if (record.mark != 2 || working->HasMaterial(record.text[0], record.text[2])) continue;
      records.Add(record);
      // Handed over after each addition because HasMaterial above asks working, not records. Done
      // once after the loop, the same pair of keys from a second case would get in again.
      working->SetMaterials(records);
    }
  }
  CParamGridDlg grid(working.get(), this);
  // Cancelling the grid returns to this dialog. The edits were made in working, so the cases have
  // not been changed.
  if (grid.DoModal() == IDCANCEL) return;
  // Each edited record goes to all cases here, including those whose own copy was skipped as a
  // duplicate above.
  for (int m = 0; m < working->GetMaterialCount(); ++m) m_group->ReplaceMaterialEverywhere(working->GetMaterial(m));
  CResourceDialog::OnOK();
}

void CRecordTableDlg::OnCancel() {
  if (m_group) m_group->MarkMaterialsByKeys(0, CString(), CString());
  CResourceDialog::OnCancel();
}
