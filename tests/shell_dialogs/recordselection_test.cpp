// Record selection across cases driven as a user drives it: layer databases
// ticked, materials ticked database by database, one parameter grid for
// them, and every case holding an edited material receiving it.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include "app/shell/paramgriddlg.h"
#include "app/shell/recordseldlg.h"
#include "lang/textids.h"
#include "platform/ui/gridview.h"
#include "tests/shell_dialogs/dialog_fixture.h"

namespace dialogtest {
namespace {

using namespace velq_text;

QStringList Rows(QTreeWidget* list, int col = 0) {
  QStringList texts;
  for (int r = 0; r < list->topLevelItemCount(); ++r) texts << list->topLevelItem(r)->text(col);
  return texts;
}

// Ticks or unticks the row with the keyboard.
void ToggleRow(QTreeWidget* list, int row) {
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(row));
  QTest::keyClick(list, Qt::Key_Space);
}

class RecordSelectionTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    a = AddCase("A", false);
    b = AddCase("B", false);
    b->InsertMaterialSorted(MakeRecord(2, "Foams", "20 PU foam 30", 1, {{0, "30"}}));
  }
  std::vector<int> Marks() {
    std::vector<int> marks;
    for (CVELQInputData* data : {a, b})
      for (int m = 0; m < data->GetMaterialCount(); ++m) marks.push_back(data->GetMaterial(m).mark);
    return marks;
  }
  CVELQInputData* a = nullptr;
  CVELQInputData* b = nullptr;
};

TEST_F(RecordSelectionTest, AMaterialEditedOnceReachesEveryCaseThatHoldsIt) {
  CRecordSelectDlg select;
  select.m_group = &Group();
  select.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
  QTreeWidget* databases = select.GetList();
  // One row per layer database, the newest on top.
  EXPECT_EQ(Rows(databases), (QStringList{"Foams", "Heavy layers", "Fibres"}));
  EXPECT_EQ(Rows(databases, 1), (QStringList{"Trim", "Plate", "Trim"}));
  ToggleRow(databases, 2);
  EXPECT_EQ(databases->topLevelItem(2)->checkState(0), Qt::Checked);

  OnNextModal(
      [this](QDialog* dialog) {
        auto* table = static_cast<CRecordTableDlg*>(dialog);
        ASSERT_EQ(table->GetKeyCombo()->count(), 1);
        EXPECT_EQ(table->GetKeyCombo()->itemText(0), "Fibres");
        EXPECT_EQ(table->GetCompanionCombo()->itemText(0), "Trim");
        EXPECT_EQ(table->GetList()->topLevelItemCount(), 0);  // nothing chosen yet
        ChooseInCombo(table, 23133, 0);
        // The glass wool of both cases is one row, not ticked yet.
        ASSERT_EQ(Rows(table->GetList()), QStringList{"10 Glass wool 16"});
        EXPECT_EQ(table->GetList()->topLevelItem(0)->text(4), "16");
        EXPECT_EQ(table->GetList()->topLevelItem(0)->checkState(0), Qt::Unchecked);
        ToggleRow(table->GetList(), 0);

        // Cancelling the grid leaves the table open with its ticks.
        OnNextModal([](QDialog* grid) { Click(grid, 2); });
        Click(table, 1);
        EXPECT_TRUE(table->isVisible());
        EXPECT_EQ(table->GetList()->topLevelItem(0)->checkState(0), Qt::Checked);

        OnNextModal(
            [](QDialog* dialog) {
              GridView& grid = *static_cast<CParamGridDlg*>(dialog)->GetGrid();
              EXPECT_EQ(grid.Cells().RowCount(), 14);  // the one material
              TypeCell(grid, 1, CParamGridDlg::kColUpper, "18");
              TypeCell(grid, 1, CParamGridDlg::kColLower, "14");
              Click(dialog, 1);
            });
        Click(table, 1);
      });
  Click(&select, 1);
  EXPECT_EQ(select.result(), IDOK);
  EXPECT_TRUE(TakeMessageIds().empty());
  for (CVELQInputData* data : {a, b}) {
    const CMaterialRecord& wool = data->GetMaterial(0);
    ASSERT_EQ(wool.text[2], "10 Glass wool 16");
    EXPECT_EQ(wool.param[0].upperBound, "18");
    EXPECT_EQ(wool.param[0].lowerBound, "14");
    EXPECT_EQ(data->GetResultMark(), CVELQInputData::kMaterialReplaced);
  }
  EXPECT_TRUE(b->GetMaterial(1).param[0].upperBound.IsEmpty());  // the foam was not edited
}

TEST_F(RecordSelectionTest, CancelAtEveryLevelChangesNoRecord) {
  const CArray<CMaterialRecord> beforeA = a->GetMaterials(), beforeB = b->GetMaterials();
  CRecordSelectDlg select;
  select.m_group = &Group();
  select.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
  ToggleRow(select.GetList(), 0);  // Foams
  ToggleRow(select.GetList(), 2);  // Fibres
  OnNextModal(
      [](QDialog* dialog) {
        auto* table = static_cast<CRecordTableDlg*>(dialog);
        EXPECT_EQ(table->GetKeyCombo()->count(), 2);
        ChooseInCombo(table, 23133, 0);
        ToggleRow(table->GetList(), 0);
        // Switching the key keeps the ticks of the records shown before.
        ChooseInCombo(table, 23133, 1);
        ChooseInCombo(table, 23133, 0);
        EXPECT_EQ(table->GetList()->topLevelItem(0)->checkState(0), Qt::Checked);
        Click(table, 2);
      });
  Click(&select, 1);
  // Cancelling the table leaves the selection open; every chosen record is marked 1 again.
  EXPECT_TRUE(select.isVisible());
  EXPECT_EQ(Marks(), (std::vector<int>{1, 1, 1, 1, 1}));
  Click(&select, 2);
  EXPECT_EQ(select.result(), IDCANCEL);
  EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 0, 0}));
  for (int m = 0; m < beforeA.GetSize(); ++m) EXPECT_EQ(a->GetMaterial(m), beforeA[m]);
  for (int m = 0; m < beforeB.GetSize(); ++m) EXPECT_EQ(b->GetMaterial(m), beforeB[m]);

  // The next opening shows no ticks.
  CRecordSelectDlg again;
  again.m_group = &Group();
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  for (int r = 0; r < again.GetList()->topLevelItemCount(); ++r)
    EXPECT_EQ(again.GetList()->topLevelItem(r)->checkState(0), Qt::Unchecked);
}

TEST_F(RecordSelectionTest, KeysDifferingOnlyInCaseShareARowButRecordsNeedTheExactKey) {
  CVELQInputData* c = AddCase("C", false);
  CMaterialRecord rock = MakeRecord(3, "FIBRES", "50 Rock wool 40", 0, {{0, "40"}});
  c->InsertMaterialSorted(rock);
  CRecordSelectDlg select;
  select.m_group = &Group();
  select.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
  EXPECT_EQ(Rows(select.GetList()), (QStringList{"Foams", "Heavy layers", "Fibres"}));
  ToggleRow(select.GetList(), 2);
  OnNextModal(
      [](QDialog* dialog) {
        auto* table = static_cast<CRecordTableDlg*>(dialog);
        ASSERT_EQ(table->GetKeyCombo()->count(), 1);
        ChooseInCombo(table, 23133, 0);
        // The rock wool's key is "FIBRES": it was not chosen.
        EXPECT_EQ(Rows(table->GetList()), QStringList{"10 Glass wool 16"});
        Click(table, 2);
      });
  Click(&select, 1);
  Click(&select, 2);
}

}  // namespace
}  // namespace dialogtest
