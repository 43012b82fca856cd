// The material parameter grid driven as a user drives it: bounds, steps and
// flags typed and chosen in the grid, each wrong input refused with its
// message and the case left as it was.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWheelEvent>

#include "app/shell/paramgriddlg.h"
#include "lang/textids.h"
#include "platform/ui/gridview.h"
#include "tests/shell_dialogs/dialog_fixture.h"

namespace dialogtest {
namespace {

using namespace velq_text;

class ParamGridTest : public DialogTest {
 protected:
  // Shows a grid on the case; the caller drives it.
  std::unique_ptr<CParamGridDlg> Open(CVELQInputData* data) {
    auto dialog = std::make_unique<CParamGridDlg>(data);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    return dialog;
  }
  static int Row(int record, int p) { return CParamGridDlg::RecordRow(record) + p; }
};

TEST_F(ParamGridTest, BoundsStepsAndFlagsTypedAndChosenReachTheRecords) {
  CVELQInputData* data = AddCase("A", false);
  const CMaterialRecord before = data->GetMaterial(0);
  const CMaterialRecord untouched = data->GetMaterial(1);
  auto dialog = Open(data);
  GridView& grid = *dialog->GetGrid();
  // The layout: one block of 14 rows per record, scientific values shown rounded.
  ASSERT_EQ(grid.Cells().RowCount(), 28);
  EXPECT_EQ(grid.Cells().Text(Row(0, 2), CParamGridDlg::kColValue), "1.50e+05");
  EXPECT_EQ(grid.Cells().Text(Row(1, 0), CParamGridDlg::kColText2), "30 EPDM heavy layer 4");
  EXPECT_EQ(grid.Cells().CoveredBlock(Row(1, 5), CParamGridDlg::kColText2), QRect(3, 15, 1, 14));
  EXPECT_FALSE(grid.Cells().IsUserEditable(Row(0, 0), CParamGridDlg::kColValue));
  EXPECT_FALSE(grid.Cells().IsEnabled(Row(0, 0), CParamGridDlg::kColFlagA));  // a flag of -1

  TypeCell(grid, Row(0, 0), CParamGridDlg::kColUpper, "110%");
  TypeCell(grid, Row(0, 0), CParamGridDlg::kColLower, "90%");
  TypeCell(grid, Row(0, 0), CParamGridDlg::kColStep, "5");
  // The per-band flag of the Young's modulus, chosen from the cell's list.
  grid.setFocus();
  ASSERT_TRUE(grid.SetCurrentCell(Row(0, 2), CParamGridDlg::kColFlagA));
  QTest::keyClick(&grid, Qt::Key_F2);
  QApplication::processEvents();
  auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
  ASSERT_TRUE(combo);
  combo->setCurrentIndex(combo->findText("On"));
  QTest::keyClick(combo, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cells().Text(Row(0, 2), CParamGridDlg::kColFlagA), "On");

  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_TRUE(TakeMessageIds().empty());
  EXPECT_EQ(dialog->GetChangedFlag(), 1);
  const CMaterialRecord& after = data->GetMaterial(0);
  EXPECT_EQ(after.param[0].upperBound, "110%");
  EXPECT_EQ(after.param[0].lowerBound, "90%");
  EXPECT_EQ(after.param[0].step, "5");
  EXPECT_EQ(after.param[2].perBandFlag, 1);
  EXPECT_EQ(after.param[3].perBandFlag, -1);
  // Shown values are not written back: the stored ones keep their digits.
  EXPECT_EQ(after.param[2].value, before.param[2].value);
  // The other record's block was not edited: it is as it was, its shown
  // (rounded) values not written back either.
  EXPECT_EQ(data->GetMaterial(1), untouched);

  // A second OK without typing reports no change.
  auto again = Open(data);
  Click(again.get(), 1);
  EXPECT_EQ(again->result(), IDOK);
  EXPECT_EQ(again->GetChangedFlag(), 0);
  EXPECT_EQ(data->GetMaterial(0), after);
}

TEST_F(ParamGridTest, WrongInputIsRefusedWithItsMessageAndNothingChanges) {
  const struct {
    int record, p;
    const char *upper, *lower, *step;
    UINT message;  // 0: accepted
  } cases[] = {
      {0, 0, "20", "12", "0", IDS_BAD_STEP_COUNT},
      {0, 0, "20", "12", "x", IDS_BAD_STEP_COUNT},
      {0, 0, "20", "12", "2.5", IDS_BAD_STEP_COUNT},
      {0, 0, "15", "12", "", IDS_BOUNDS_EXCLUDE_VALUE},
      {0, 0, "20", "17", "", IDS_BOUNDS_EXCLUDE_VALUE},
      {0, 0, "90%", "80%", "", IDS_BOUNDS_EXCLUDE_VALUE},
      {0, 0, "abc", "12", "", IDS_BOUND_NOT_NUMBER},
      {0, 0, "20", "1e", "", IDS_BOUND_NOT_NUMBER},
      {0, 0, "16", "16", "", IDS_BOUNDS_EMPTY_RANGE},
      {0, 3, "0.5", "0", "", IDS_POISSON_BOUND},
      {1, 2, "3e9", "99999", "", IDS_PLATE_YOUNGS_BOUND},
      // The stored value 150000 is checked, not the rounded 1.50e+05 shown.
      {0, 2, "149999", "1000", "", IDS_BOUNDS_EXCLUDE_VALUE},
      {0, 0, "20", "", "", IDS_NO_FITTED_PARAMETER},  // one bound only: nothing to identify
      {0, 0, "16", "12", "1", 0},                      // a bound equal to the value
      {0, 0, "110%", "90%", "", 0},
      {1, 2, "3e9", "100000", "", 0},
      {0, 3, "0.49", "0", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.upper << " / " << c.lower << " / " << c.step);
    m_doc->OnNewDocument();
    Project().GetFrequencyLabels() = s_labels;
    CVELQInputData* data = AddCase("A", false);
    const CArray<CMaterialRecord> before = data->GetMaterials();
    auto dialog = Open(data);
    GridView& grid = *dialog->GetGrid();
    TypeCell(grid, Row(c.record, c.p), CParamGridDlg::kColUpper, c.upper);
    if (*c.lower) TypeCell(grid, Row(c.record, c.p), CParamGridDlg::kColLower, c.lower);
    if (*c.step) TypeCell(grid, Row(c.record, c.p), CParamGridDlg::kColStep, c.step);
    Click(dialog.get(), 1);
    if (c.message == 0) {
      EXPECT_EQ(dialog->result(), IDOK);
      EXPECT_TRUE(TakeMessageIds().empty());
      continue;
    }
    EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(data->GetMaterials().GetSize() == before.GetSize());
    for (int m = 0; m < before.GetSize(); ++m) EXPECT_EQ(data->GetMaterial(m), before[m]);
  }
}

// A locale with a decimal comma changes neither the values shown nor the
// bounds read: the grid's numbers always have a decimal point.
TEST_F(ParamGridTest, NumbersKeepTheirDecimalPointInADecimalCommaLocale) {
  testing_support::DecimalCommaLocale locale;
  ASSERT_TRUE(locale.active());
  const struct {
    int record, p;
    const char *upper, *lower;
    UINT message;  // 0: accepted
  } cases[] = {
      {0, 0, "16.5", "12.5", 0},
      {1, 2, "3.5e9", "1.5e5", 0},  // around the stored 2.5e9
      {1, 2, "2.4e9", "1.5e5", IDS_BOUNDS_EXCLUDE_VALUE},
      {0, 0, "16,5", "12", IDS_BOUND_NOT_NUMBER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.upper << " / " << c.lower);
    m_doc->OnNewDocument();
    Project().GetFrequencyLabels() = s_labels;
    CVELQInputData* data = AddCase("A", false);
    auto dialog = Open(data);
    GridView& grid = *dialog->GetGrid();
    EXPECT_EQ(grid.Cells().Text(Row(1, 2), CParamGridDlg::kColValue), "2.50e+09");
    TypeCell(grid, Row(c.record, c.p), CParamGridDlg::kColUpper, c.upper);
    TypeCell(grid, Row(c.record, c.p), CParamGridDlg::kColLower, c.lower);
    Click(dialog.get(), 1);
    if (c.message == 0) {
      EXPECT_EQ(dialog->result(), IDOK);
      EXPECT_TRUE(TakeMessageIds().empty());
      EXPECT_EQ(data->GetMaterial(c.record).param[c.p].upperBound, c.upper);
    } else {
      EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{c.message});
      EXPECT_TRUE(dialog->isVisible());
    }
  }
}

TEST_F(ParamGridTest, CancelWritesNothingAndAnUnknownKindIsReported) {
  CVELQInputData* data = AddCase("A", false);
  const CArray<CMaterialRecord> before = data->GetMaterials();
  auto dialog = Open(data);
  TypeCell(*dialog->GetGrid(), Row(0, 0), CParamGridDlg::kColUpper, "20");
  TypeCell(*dialog->GetGrid(), Row(0, 0), CParamGridDlg::kColLower, "10");
  Click(dialog.get(), 2);
  EXPECT_EQ(dialog->result(), IDCANCEL);
  for (int m = 0; m < before.GetSize(); ++m) EXPECT_EQ(data->GetMaterial(m), before[m]);

  CMaterialRecord unknown = data->GetMaterial(0);
  unknown.tableIndex = -1;
  data->SetMaterial(0, unknown);
  auto second = Open(data);
  TypeCell(*second->GetGrid(), Row(0, 2), CParamGridDlg::kColUpper, "200000");
  TypeCell(*second->GetGrid(), Row(0, 2), CParamGridDlg::kColLower, "100000");
  Click(second.get(), 1);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_NO_MATERIAL_KIND});
  EXPECT_TRUE(second->isVisible());

  // A case without materials can only be cancelled.
  CVELQInputData empty;
  auto none = Open(&empty);
  Click(none.get(), 1);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_NO_FITTED_PARAMETER});
}

// One row per step of the mouse wheel, as the tuning window scrolls.
TEST_F(ParamGridTest, TheWheelScrollsOneRow) {
  CVELQInputData* data = AddCase("A", false);
  auto dialog = Open(data);
  dialog->resize(900, 300);
  QApplication::processEvents();
  GridView* grid = dialog->GetGrid();
  const int top = grid->rowAt(0);
  for (int delta : {-120, -120, 120}) {
    QWheelEvent wheel(QPointF(50, 50), grid->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
  }
  EXPECT_EQ(grid->rowAt(0), top + 1);
}

TEST_F(ParamGridTest, EditsAreRefusedWhileARunHoldsTheCases) {
  CVELQInputData* data = AddCase("A", false);
  CVELQInputData* running = AddCase("B");
  running->SetRunState(CVELQInputData::kRunning);
  const CArray<CMaterialRecord> before = data->GetMaterials();
  auto dialog = Open(data);
  TypeCell(*dialog->GetGrid(), Row(0, 0), CParamGridDlg::kColUpper, "20");
  TypeCell(*dialog->GetGrid(), Row(0, 0), CParamGridDlg::kColLower, "10");
  Click(dialog.get(), 1);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_EDIT_REFUSED_DURING_RUN});
  EXPECT_TRUE(dialog->isVisible());
  for (int m = 0; m < before.GetSize(); ++m) EXPECT_EQ(data->GetMaterial(m), before[m]);
  running->SetRunState(CVELQInputData::kIdle);
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
}

}  // namespace
}  // namespace dialogtest
