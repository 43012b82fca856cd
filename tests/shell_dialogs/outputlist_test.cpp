// The output list driven as a user drives it: cases added, copied, edited,
// moved and deleted through the calculation setup on the working copy, the
// project replaced only by OK, the checks of OK, the selection mode, and
// edits refused while a run holds the cases.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "app/shell/calcsetupdlg.h"
#include "app/shell/outputlistdlg.h"
#include "lang/textids.h"
#include "tests/shell_dialogs/dialog_fixture.h"

namespace dialogtest {
namespace {

using namespace velq_text;

class OutputListTest : public DialogTest {
 protected:
  std::unique_ptr<COutputListDlg> Open(BOOL selectionMode = FALSE) {
    auto dialog = std::make_unique<COutputListDlg>();
    dialog->m_selectionMode = selectionMode;
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    return dialog;
  }
  static void SelectRow(COutputListDlg& dialog, int row) {
    QTreeWidget* list = dialog.GetList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
  }
  static QStringList Column(COutputListDlg& dialog, int col) {
    QStringList texts;
    for (int r = 0; r < dialog.GetList()->topLevelItemCount(); ++r) texts << dialog.GetList()->topLevelItem(r)->text(col);
    return texts;
  }
  QStringList ProjectNames() {
    QStringList names;
    for (int i = 0; i < Group().GetItemCount(); ++i) names << Group().GetItem(i)->GetName().GetString();
    return names;
  }
  // The setup that opens next gets this name typed and OK clicked; the
  // messages OK raised are returned through ids.
  void RenameInNextSetup(const QString& name, std::vector<UINT>* refusals = nullptr,
                         const QString& first = QString()) {
    OnNextModal(
        [this, name, refusals, first](QDialog* dialog) {
          ASSERT_TRUE(dynamic_cast<CCalcSetupDlg*>(dialog));
          if (!first.isNull()) {
            TypeInto(dialog, 1021, first);
            Click(dialog, 1);
            if (refusals) *refusals = TakeMessageIds();
          }
          TypeInto(dialog, 1021, name);
          Click(dialog, 1);
        });
  }
};

TEST_F(OutputListTest, CasesAreAddedCopiedEditedMovedAndDeletedOnlyOnTheWorkingCopy) {
  AddCase("A");
  auto dialog = Open();
  EXPECT_EQ(Column(*dialog, 1), QStringList{"A"});
  EXPECT_EQ(Column(*dialog, 0), QStringList{"1  "});
  EXPECT_EQ(Column(*dialog, 2), QStringList{"sample.orvel"});

  // Add, then cancel the setup: the list stays as it was.
  OnNextModal([](QDialog* setup) { Click(setup, 2); });
  Click(dialog.get(), 1011);
  EXPECT_EQ(Column(*dialog, 1), QStringList{"A"});
  EXPECT_EQ(dialog->m_workingCopy->GetItemCount(), 1);

  // Copy: the copy carries the name of its original, and a name that differs
  // only in case is taken too.
  SelectRow(*dialog, 0);
  std::vector<UINT> refusals;
  RenameInNextSetup("A2", &refusals, "a");
  Click(dialog.get(), 1014);
  EXPECT_EQ(refusals, std::vector<UINT>{IDS_OUTPUT_NAME_TAKEN});
  EXPECT_EQ(Column(*dialog, 1), (QStringList{"A", "A2"}));
  EXPECT_EQ(dialog->m_workingCopy->GetItem(1)->GetOutputName(), "A2");
  EXPECT_EQ(dialog->m_workingCopy->GetItem(1)->GetMaterialCount(), 2);

  // Edit the copy without renaming it passes the name check; renaming it does too.
  SelectRow(*dialog, 1);
  RenameInNextSetup("C");
  Click(dialog.get(), 1012);
  EXPECT_EQ(Column(*dialog, 1), (QStringList{"A", "C"}));
  EXPECT_EQ(dialog->m_workingCopy->GetItem(1)->GetOutputName(), "C");

  // Move C up.
  SelectRow(*dialog, 1);
  Click(dialog.get(), 1016);
  EXPECT_EQ(Column(*dialog, 1), (QStringList{"C", "A"}));
  EXPECT_EQ(Column(*dialog, 0), (QStringList{"1  ", "2  "}));

  // Delete A, first declining.
  SelectRow(*dialog, 1);
  Answer(IDS_CONFIRM_DELETE_OUTPUT, IDCANCEL);
  Click(dialog.get(), 1013);
  EXPECT_EQ(Column(*dialog, 1), (QStringList{"C", "A"}));
  Answer(IDS_CONFIRM_DELETE_OUTPUT, IDOK);
  SelectRow(*dialog, 1);
  Click(dialog.get(), 1013);
  EXPECT_EQ(Column(*dialog, 1), QStringList{"C"});
  TakeMessageIds();

  // Nothing reached the project so far.
  EXPECT_EQ(ProjectNames(), QStringList{"A"});
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(ProjectNames(), QStringList{"C"});
  EXPECT_EQ(Group().GetItem(0)->GetOutputName(), "C");
  EXPECT_EQ(Group().GetItem(0)->GetParent(), &Group());
}

TEST_F(OutputListTest, CancelLeavesTheProjectUntouched) {
  AddCase("A");
  AddCase("B");
  auto dialog = Open();
  SelectRow(*dialog, 0);
  RenameInNextSetup("X");
  Click(dialog.get(), 1012);
  Answer(IDS_CONFIRM_DELETE_OUTPUT, IDOK);
  SelectRow(*dialog, 1);
  Click(dialog.get(), 1013);
  EXPECT_EQ(Column(*dialog, 1), QStringList{"X"});
  Click(dialog.get(), 2);
  EXPECT_EQ(dialog->result(), IDCANCEL);
  EXPECT_EQ(ProjectNames(), (QStringList{"A", "B"}));
  EXPECT_EQ(Group().GetItem(0)->GetOutputName(), "A");
}

TEST_F(OutputListTest, OkChecksMaterialsAndFittedParameters) {
  AddCase("A");
  CVELQInputData* empty = AddCase("B");
  empty->SetMaterials({});
  AddCase("C");
  auto dialog = Open();
  // Declining the removal keeps all three and the dialog open.
  Answer(IDS_OUTPUT_WITHOUT_MATERIALS, IDCANCEL);
  Click(dialog.get(), 1);
  std::vector<MessageBoxRequest> shown = testing_support::TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].textId, IDS_OUTPUT_WITHOUT_MATERIALS);
  EXPECT_EQ(shown[0].text, CString::Formatted(LoadText(IDS_OUTPUT_WITHOUT_MATERIALS).GetString(), 2, "B"));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Column(*dialog, 1), (QStringList{"A", "B", "C"}));
  // Agreeing removes it and goes on.
  Answer(IDS_OUTPUT_WITHOUT_MATERIALS, IDOK);
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(ProjectNames(), (QStringList{"A", "C"}));
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_OUTPUT_WITHOUT_MATERIALS});

  // A case without a fitted parameter keeps the dialog open with its label.
  m_doc->OnNewDocument();
  AddCase("A", false);
  auto second = Open();
  Click(second.get(), 1);
  shown = testing_support::TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].textId, IDS_NO_FITTED_PARAMETER);
  EXPECT_EQ(shown[0].text, CString::Formatted(LoadText(IDS_NO_FITTED_PARAMETER).GetString(), "[1.A]"));
  EXPECT_TRUE(second->isVisible());

  // Deleting the only case disables OK and the record selection.
  Answer(IDS_CONFIRM_DELETE_OUTPUT, IDOK);
  SelectRow(*second, 0);
  Click(second.get(), 1013);
  EXPECT_FALSE(second->GetDlgItem(1)->isEnabled());
  EXPECT_FALSE(second->GetDlgItem(1015)->isEnabled());
}

TEST_F(OutputListTest, SelectionModeChoosesARow) {
  AddCase("A");
  AddCase("B")->SetResultMark(CVELQInputData::kMaterialReplaced);
  auto dialog = Open(TRUE);
  for (int id : {1001, 1011, 1012, 1013, 1014, 1015, 1016, 1017}) EXPECT_FALSE(dialog->GetDlgItem(id)->isVisible()) << id;
  EXPECT_EQ(Column(*dialog, 0), (QStringList{"1  ", "2 **"}));
  Click(dialog.get(), 1);  // no row selected: nothing happens
  EXPECT_TRUE(dialog->isVisible());
  QTreeWidget* list = dialog->GetList();
  const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(dialog->m_selectedIndex, 1);
}

TEST_F(OutputListTest, EditsAreRefusedWhileARunHoldsTheCases) {
  AddCase("A");
  AddCase("B");
  auto dialog = Open();
  Group().GetItem(1)->SetRunState(CVELQInputData::kQueued);
  SelectRow(*dialog, 0);
  for (int id : {1011, 1012, 1013, 1014, 1015, 1017, 1}) {
    Click(dialog.get(), id);  // no setup opens: a modal would block here
    EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_EDIT_REFUSED_DURING_RUN}) << id;
  }
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Column(*dialog, 1), (QStringList{"A", "B"}));
  EXPECT_EQ(ProjectNames(), (QStringList{"A", "B"}));
  Group().GetItem(1)->SetRunState(CVELQInputData::kIdle);
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
}

}  // namespace
}  // namespace dialogtest
