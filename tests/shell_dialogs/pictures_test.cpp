// Every case dialog rendered in English and in Japanese, filled as a user
// sees it: its texts have their glyphs and are not cut, and its picture is
// saved for a person to look at (nothing overlapping).
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "app/engine/identificationengine.h"
#include "app/shell/alphaildlg.h"
#include "app/shell/basemodeldlg.h"
#include "app/shell/calcsetupdlg.h"
#include "app/shell/dialogsupport.h"
#include "app/shell/outputlistdlg.h"
#include "app/shell/paramgriddlg.h"
#include "app/shell/recordseldlg.h"
#include "app/shell/spectrumtabledlg.h"
#include "platform/system/language.h"
#include "platform/ui/gridview.h"
#include "tests/shell/shell_texts.h"
#include "tests/shell_dialogs/dialog_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/support/library_texts.h"

namespace dialogtest {
namespace {

// Every case dialog after the language was switched to the one pictured,
// from the other; in Japanese none shows a text that the Japanese library
// does not hold.
TEST_P(BothLanguagesTest, EveryDialogRendered) {
  AfxSetResourceLibrary(CLanguageLibrary::Load(GetParam() == 17 ? 9 : 17));
  AfxSetResourceLibrary(CLanguageLibrary::Load(GetParam()));
  CVELQInputData* a = AddCase("Roof trim");
  AddCase("Floor trim")->SetResultMark(CVELQInputData::kMarkedBySetup);
  // What the dialogs show of the cases: names, files, the materials' keys.
  QStringList data{m_model.c_str(), "E_Wool"};
  for (int i = 0; i < Group().GetItemCount(); ++i) {
    CVELQInputData* c = Group().GetItem(i);
    data << ToQ(c->GetName()) << ToQ(c->GetORVELPath(0)) << ToQ(c->GetZOVPath(0));
    for (int m = 0; m < c->GetMaterialCount(); ++m)
      for (const CString& key : c->GetMaterial(m).text) data << ToQ(key);
  }
  auto show = [this, &data](QDialog& dialog, const char* name) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Picture(&dialog, name);
    SCOPED_TRACE(name);
    shelltest::CheckTexts(&dialog);
    if (GetParam() == 17) {
      EXPECT_EQ(testing_support::TextsOutsideLibrary(&dialog, 17, data).join(" | ").toStdString(), "") << name;
    }
    dialog.reject();
  };
  {
    COutputListDlg list;
    show(list, "outputlist");
  }
  {
    CCalcSetupDlg setup(a, 0);
    show(setup, "calcsetup");
  }
  {
    CAlphaILDlg table(a);
    show(table, "alphail");
  }
  {
    CBaseModelDlg choice;
    choice.m_choice = 2;
    choice.m_userPath = m_model.c_str();
    show(choice, "basemodel");
  }
  {
    CParamGridDlg grid(a);
    show(grid, "paramgrid");
  }
  {
    CRecordSelectDlg select;
    select.m_group = &Group();
    show(select, "recordselect");
  }
  {
    Group().MarkMaterialsByName(1, "Fibres");
    CRecordTableDlg table;
    table.m_group = &Group();
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    ChooseInCombo(&table, 23133, 0);
    Picture(&table, "recordtable");
    SCOPED_TRACE("recordtable");
    shelltest::CheckTexts(&table);
    if (GetParam() == 17) {
      EXPECT_EQ(testing_support::TextsOutsideLibrary(&table, 17, data).join(" | ").toStdString(), "");
    }
    table.reject();
  }
  {
    CIdentificationEngine engine(a);
    CCalcWorkbook& book = engine.GetWorkbook();
    book.SetCase(a);
    book.SetMinimumOutputSize(7 + s_labels.GetCount(), 75);
    ASSERT_TRUE(book.Open(TRUE));
    book.SetCell(6, 74, "E_Wool");
    for (int b = 0; b < s_labels.GetCount(); ++b) book.SetCell(7 + b, 74, CString::Formatted("%g", 1e5 * (1 + b / 10.0)));
    CSpectrumTableDlg spectrum(&engine, "E_Wool");
    show(spectrum, "spectrumtable");
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, BothLanguagesTest, ::testing::Values(9, 17));

// Every case dialog on a screen of a real size (the ctest entries
// shell_dialogs_screen_*) opens inside the screen's available geometry.
class ScreenPlacement : public DialogTest {};

TEST_F(ScreenPlacement, EveryCaseDialogOpensInsideTheScreen) {
  const QSize screen = testing_support::RequestedTestScreen();
  if (!screen.isValid()) GTEST_SKIP() << "runs on a screen of a real size: VELQ_TEST_SCREEN=1280x1024";
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), screen);
  CVELQInputData* a = AddCase("Roof trim");
  auto check = [](QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(testing_support::PlacementFault(&dialog), "");
    dialog.reject();
  };
  {
    COutputListDlg list;
    check(list);
  }
  {
    CCalcSetupDlg setup(a, 0);
    check(setup);
  }
  {
    CAlphaILDlg table(a);
    check(table);
  }
  {
    CBaseModelDlg choice;
    check(choice);
  }
  {
    CParamGridDlg grid(a);
    check(grid);
  }
  {
    CRecordSelectDlg select;
    select.m_group = &Group();
    check(select);
  }
  {
    CRecordTableDlg table;
    table.m_group = &Group();
    check(table);
  }
}

}  // namespace
}  // namespace dialogtest
