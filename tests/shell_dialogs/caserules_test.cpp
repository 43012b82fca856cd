// The case's rules as the calculation setup and its parameter grid apply
// them, row by row of the table that the served members' test uses too: a
// row is accepted and written into the case, or refused with its message and
// the case left as it was.
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "app/shell/calcsetupdlg.h"
#include "app/shell/paramgriddlg.h"
#include "platform/ui/gridview.h"
#include "platform/ui/resources.h"
#include "tests/shell_dialogs/dialog_fixture.h"
#include "tests/support/case_rules_table.h"

namespace dialogtest {
namespace {

using caserules_table::Field;

// Control ids of the setup's count edits, in the order CountEdit indexes them: Fm1Cyc, Fm1PS,
// Fm2Cyc, YfCyc, YfPS.
constexpr int kCountEdits[] = {1022, 1023, 1024, 1025, 1026};

// The default stands for YfPS and would also catch fields that are not counts, so ThroughSetup
// sorts out the name and the band range first. CountOf pairs fields and getters in the same way; a
// new count needs a case in both.
int CountEdit(Field field) {
  switch (field) {
    case Field::Fm1Cyc: return kCountEdits[0];
    case Field::Fm1PS: return kCountEdits[1];
    case Field::Fm2Cyc: return kCountEdits[2];
    case Field::YfCyc: return kCountEdits[3];
    default: return kCountEdits[4];
  }
}

int CountOf(const CVELQInputData& data, Field field) {
  switch (field) {
    case Field::Fm1Cyc: return data.GetFm1Cyc();
    case Field::Fm1PS: return data.GetFm1PS();
    case Field::Fm2Cyc: return data.GetFm2Cyc();
    case Field::YfCyc: return data.GetYfCyc();
    default: return data.GetYfPS();
  }
}

// The name typed into its edit: what a keyboard cannot type comes as the
// input method commits it.
void TypeName(QWidget* dialog, const QString& text) {
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  // Plain ASCII goes in as key clicks. One character beyond it sends the whole text through the
  // input method, because key clicks carry Latin-1 only.
  if (ascii) return TypeInto(dialog, 1021, text);
  // Typing nothing still deletes the old name and leaves the focus in the edit, so the commit
  // below lands in an empty field.
  TypeInto(dialog, 1021, QString());
  auto* edit = FindControlAs<QLineEdit>(dialog, 1021);
  ASSERT_TRUE(edit);
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(edit, &commit);
  ASSERT_EQ(edit->text(), text);
}

class CaseRulesTest : public DialogTest {
 protected:
  template <class Dialog>
  std::unique_ptr<Dialog> Show(std::unique_ptr<Dialog> dialog) {
    // Shown without a modal loop, so the test goes on driving the dialog and can read its result
    // afterwards. The window has to be exposed and active before keys reach its controls.
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    return dialog;
  }
  // The row typed into the setup; TRUE when it closed with OK.
  bool ThroughSetup(CVELQInputData* data, const caserules_table::Row& row) {
    auto dialog = Show(std::make_unique<CCalcSetupDlg>(data, 0));
    if (row.field == Field::OutputName) {
      TypeName(dialog.get(), QString::fromStdString(row.value));
    } else if (row.field == Field::BandRange) {
      // Both values are positions in the combo lists, which the test later uses as indexes into
      // s_labels.
      ChooseInCombo(dialog.get(), 1041, std::stoi(row.value));
      ChooseInCombo(dialog.get(), 1042, std::stoi(row.second));
    } else {
      TypeInto(dialog.get(), CountEdit(row.field), QString::fromStdString(row.value));
    }
    Click(dialog.get(), 1);
    // A refused OK leaves the dialog on screen, so both the result and the visibility are asked.
    // Cancel then closes it before the next row opens its own.
    const bool closed = dialog->result() == IDOK && !dialog->isVisible();
    if (!closed) Click(dialog.get(), 2);
    return closed;
  }
  // The row typed into the parameter grid; TRUE when it closed with OK.
  bool ThroughGrid(CVELQInputData* data, const caserules_table::Row& row) {
    auto dialog = Show(std::make_unique<CParamGridDlg>(data));
    GridView& grid = *dialog->GetGrid();
    // Parameter 2 of the first record, the Young's modulus that AddCase stores as 150000.
    const int youngs = CParamGridDlg::RecordRow(0) + 2;
    const bool bounds = row.field == Field::Bounds;
    // A step row needs valid bounds to get as far as the step check: 150% and 50% of 150000 are
    // 225000 and 75000, which enclose the stored value.
    TypeCell(grid, youngs, CParamGridDlg::kColUpper, QString::fromStdString(bounds ? row.value : "150%"));
    TypeCell(grid, youngs, CParamGridDlg::kColLower, QString::fromStdString(bounds ? row.second : "50%"));
    if (!bounds) TypeCell(grid, youngs, CParamGridDlg::kColStep, QString::fromStdString(row.value));
    Click(dialog.get(), 1);
    const bool closed = dialog->result() == IDOK && !dialog->isVisible();
    if (!closed) Click(dialog.get(), 2);
    return closed;
  }
};

TEST_F(CaseRulesTest, TheSetupAndTheGridFollowTheTableOfRules) {
  for (const caserules_table::Row& row : caserules_table::Rows()) {
    SCOPED_TRACE(row.what);
    // Each row starts from a new document, so the case "A" of the row before is gone. The labels
    // belong to the project and have to be set again.
    m_doc->OnNewDocument();
    Project().GetFrequencyLabels() = s_labels;
    ASSERT_GE(s_labels.GetCount(), 18);
    CVELQInputData* data = AddCase("A", false);
    const CArray<CMaterialRecord> materials = data->GetMaterials();
    const CString name = data->GetOutputName(), start = data->GetStartFreq(), end = data->GetEndFreq();
    const std::vector<int> counts = {data->GetFm1Cyc(), data->GetFm1PS(), data->GetFm2Cyc(), data->GetYfCyc(),
                                     data->GetYfPS()};
    const bool grid = row.field == Field::Bounds || row.field == Field::Step;
    if (!grid) {
      // The setup's OK also asks for a fitted parameter.
      CMaterialRecord wool = data->GetMaterial(0);
      // 12 to 20 encloses the stored 16, so these bounds raise no message of their own and the
      // row's value alone decides.
      wool.param[0].upperBound = "20";
      wool.param[0].lowerBound = "12";
      data->SetMaterial(0, wool);
    }
    // Taken after the bounds are set, so that a refusal is compared with the record the dialog was
    // opened on.
    const CMaterialRecord fitted = data->GetMaterial(0);
    const bool closed = grid ? ThroughGrid(data, row) : ThroughSetup(data, row);
    // Collected after a possible Cancel too, so a refused row must have raised exactly its one
    // message over the dialog's whole life.
    const std::vector<UINT> messages = TakeMessageIds();
    if (row.refusal != 0) {
      EXPECT_FALSE(closed);
      EXPECT_EQ(messages, std::vector<UINT>{row.refusal});
      EXPECT_EQ(data->GetOutputName(), name);
      EXPECT_EQ(data->GetStartFreq(), start);
      EXPECT_EQ(data->GetEndFreq(), end);
      EXPECT_EQ(data->GetMaterial(0), fitted);
      continue;
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(messages.empty());
    switch (row.field) {
      case Field::OutputName: EXPECT_EQ(data->GetOutputName(), row.value.c_str()); break;
      case Field::BandRange:
        EXPECT_EQ(data->GetStartFreq(), s_labels.GetAt(std::stoi(row.value)));
        EXPECT_EQ(data->GetEndFreq(), s_labels.GetAt(std::stoi(row.second)));
        break;
      case Field::Bounds:
        // Bounds are kept as the text that was typed; a percentage is not turned into a number.
        EXPECT_EQ(data->GetMaterial(0).param[2].upperBound, row.value.c_str());
        EXPECT_EQ(data->GetMaterial(0).param[2].lowerBound, row.second.c_str());
        break;
      case Field::Step: EXPECT_EQ(data->GetMaterial(0).param[2].step, row.value.c_str()); break;
      default: EXPECT_EQ(CountOf(*data, row.field), std::stoi(row.value)); break;
    }
  }
}

}  // namespace
}  // namespace dialogtest
