// The calculation setup driven as a user drives it: a case filled in
// completely (material list read from the sample pre/post project through the
// stand-in, target spectra computed from a pasted absorption/IL table), every
// wrong input refused with its message, Cancel undoing what the sub-dialogs
// wrote, and shown values that keep their digits.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "app/shell/alphaildlg.h"
#include "app/shell/basemodeldlg.h"
#include "app/shell/calcsetupdlg.h"
#include "app/shell/dialogsupport.h"
#include "app/shell/paramgriddlg.h"
#include "lang/textids.h"
#include "platform/system/clipboard.h"
#include "platform/ui/gridview.h"
#include "tests/shell_dialogs/dialog_fixture.h"

namespace dialogtest {
namespace {

using namespace velq_text;

// Everything of a case the setup and its sub-dialogs may touch.
struct CaseState {
  explicit CaseState(const CVELQInputData& d)
      : name(d.GetName()), outputName(d.GetOutputName()), start(d.GetStartFreq()), end(d.GetEndFreq()),
        orvel(d.GetORVELFilePath()), zov(d.GetZOVFilePath()), method(d.GetCalcMethod()), mark(d.GetResultMark()),
        counts{d.GetFm1Cyc(), d.GetFm1PS(), d.GetFm2Cyc(), d.GetYfCyc(), d.GetYfPS()} {
    for (int i = 0; i < d.GetMaterialCount(); ++i) materials.push_back(d.GetMaterial(i));
    for (int i = 0; i < 2; ++i) {
      for (int b = 0; b < d.Exp(i).GetSize(); ++b) exp[i].push_back(d.Exp(i)[b]);
      for (int b = 0; b < d.TargetSPL(i).GetSize(); ++b) target[i].push_back(d.TargetSPL(i)[b]);
    }
  }
  bool operator==(const CaseState&) const = default;
  CString name, outputName, start, end, orvel, zov;
  int method, mark;
  std::vector<int> counts;
  std::vector<CMaterialRecord> materials;
  std::vector<double> exp[2], target[2];
};

class CalcSetupTest : public DialogTest {
 protected:
  std::unique_ptr<CCalcSetupDlg> Open(CVELQInputData* data, int index) {
    auto dialog = std::make_unique<CCalcSetupDlg>(data, index);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    return dialog;
  }
  // The next file dialog chooses path.
  static void ChooseFileNext(const std::string& path) {
    OnNextModal(
        [path](QDialog* dialog) {
          auto* files = qobject_cast<QFileDialog*>(dialog);
          ASSERT_TRUE(files);
          auto* name = files->findChild<QLineEdit*>("fileNameEdit");
          ASSERT_TRUE(name);
          name->setText(QString::fromStdString(path));
          QTest::keyClick(name, Qt::Key_Return);
        });
  }
  // Spreadsheet text of two columns, one line per band, lines ended by
  // LF, the last one without an end.
  QString AlphaILText() const {
    QStringList lines;
    for (int b = 0; b < s_labels.GetCount(); ++b)
      lines << QString("%1\t%2").arg(0.05 + 0.9 * b / s_labels.GetCount(), 0, 'f', 3).arg(2 + b * 0.5);
    return lines.join('\n');
  }
};

TEST_F(CalcSetupTest, ACaseFilledInCompletely) {
  TestConnections connections;
  const int n = s_labels.GetCount();
  CVELQInputData* data = Group().AddInputData(m_model.c_str());
  auto dialog = Open(data, 0);
  EXPECT_EQ(FindControlAs<QLineEdit>(dialog.get(), 1028)->text(), "VELQ base model (diffuse field)");
  for (int id : {1, 1011, 1013}) EXPECT_FALSE(dialog->GetDlgItem(id)->isEnabled()) << id;

  // The material list of the sample pre/post project.
  ChooseFileNext(m_sample);
  Click(dialog.get(), 1012);
  EXPECT_EQ(FindControlAs<QLineEdit>(dialog.get(), 1027)->text(), "sample.orvel");
  ASSERT_EQ(data->GetMaterialCount(), 4);
  EXPECT_EQ(data->GetMaterial(0).text[2], "10 Glass wool 16");
  EXPECT_TRUE(dialog->GetDlgItem(1011)->isEnabled());
  EXPECT_FALSE(dialog->GetDlgItem(1)->isEnabled());  // no name yet

  TypeInto(dialog.get(), 1021, "Roof trim");
  EXPECT_TRUE(dialog->GetDlgItem(1)->isEnabled());
  const char* counts[] = {"4", "6", "2", "1", "7"};
  for (int i = 0; i < 5; ++i) TypeInto(dialog.get(), 1022 + i, counts[i]);
  ChooseInCombo(dialog.get(), 1041, 2);
  ChooseInCombo(dialog.get(), 1042, n - 3);

  // The method IL: the targets are emptied, and with an all-zero absorption
  // the user declines the recomputation.
  Answer(IDS_CONFIRM_METHOD_CHANGE, IDYES);
  Answer(IDS_CONFIRM_ZERO_ABSORPTION, IDNO);
  ChooseInCombo(dialog.get(), 1043, 1);
  EXPECT_EQ(TakeMessageIds(), (std::vector<UINT>{IDS_CONFIRM_METHOD_CHANGE, IDS_CONFIRM_ZERO_ABSORPTION}));
  EXPECT_EQ(data->TargetSPL(0).GetSize(), 0);

  // The absorption/IL table pasted from a spreadsheet; OK computes the targets.
  OnNextModal(
      [this, n](QDialog* table) {
        GridView* grid = static_cast<CAlphaILDlg*>(table)->GetGrid();
        ASSERT_EQ(grid->Cells().RowCount(), n);
        WriteClipboardText(FromQ(AlphaILText()));
        grid->setFocus();
        ASSERT_TRUE(grid->SetCurrentCell(1, 1));
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(grid->Cells().Text(n, 2), QString::number(2 + (n - 1) * 0.5));
        Click(table, 1);
      });
  Click(dialog.get(), 1011);
  ASSERT_EQ(data->Exp(0).GetSize(), n);
  EXPECT_DOUBLE_EQ(data->Exp(0)[0], 0.05);
  EXPECT_DOUBLE_EQ(data->Exp(1)[n - 1], 2 + (n - 1) * 0.5);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{});
  ASSERT_EQ(data->TargetSPL(0).GetSize(), n);
  ASSERT_EQ(data->TargetSPL(1).GetSize(), n);
  const CArray<double> computed0 = data->TargetSPL(0), computed1 = data->TargetSPL(1);
  EXPECT_GT(computed0[n / 2], 0.0);
  EXPECT_NE(computed0[n / 2], computed1[n / 2]);  // the trim changes the cavity's level
  EXPECT_EQ(dialog->GetTargetGrid()->Cells().Text(1, 1), ToQ(CString::Formatted("%.2f", computed0[0])));

  // Bounds of the glass wool's porosity (0.99) in the parameter grid.
  OnNextModal(
      [](QDialog* grid) {
        GridView& cells = *static_cast<CParamGridDlg*>(grid)->GetGrid();
        TypeCell(cells, 5, CParamGridDlg::kColUpper, "100.5%");
        TypeCell(cells, 5, CParamGridDlg::kColLower, "0.9");
        Click(grid, 1);
      });
  Click(dialog.get(), 1013);

  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{});
  EXPECT_EQ(data->GetName(), "Roof trim");
  EXPECT_EQ(data->GetOutputName(), "Roof trim");
  EXPECT_EQ(data->GetORVELFilePath(), m_sample.c_str());
  EXPECT_EQ(data->GetZOVFilePath(), m_model.c_str());
  EXPECT_EQ((std::vector<int>{data->GetFm1Cyc(), data->GetFm1PS(), data->GetFm2Cyc(), data->GetYfCyc(), data->GetYfPS()}),
            (std::vector<int>{4, 6, 2, 1, 7}));
  EXPECT_EQ(data->GetStartFreq(), s_labels.GetAt(2));
  EXPECT_EQ(data->GetEndFreq(), s_labels.GetAt(n - 3));
  EXPECT_EQ(data->GetCalcMethod(), 1);
  EXPECT_EQ(data->GetMaterial(0).param[4].upperBound, "100.5%");
  EXPECT_EQ(data->GetMaterial(0).param[4].lowerBound, "0.9");
  EXPECT_EQ(data->GetResultMark(), CVELQInputData::kMarkedBySetup);
  // The computed targets keep their digits: the cells were not touched.
  for (int b = 0; b < n; ++b) {
    EXPECT_EQ(data->TargetSPL(0)[b], computed0[b]) << b;
    EXPECT_EQ(data->TargetSPL(1)[b], computed1[b]) << b;
  }
}

TEST_F(CalcSetupTest, WrongInputIsRefusedWithItsMessageAndNothingChanges) {
  const int n = s_labels.GetCount();
  struct Case {
    const char* what;
    std::function<void(CCalcSetupDlg&)> act;
    UINT message;
  };
  const Case cases[] = {
      {"unsafe name", [](CCalcSetupDlg& d) { TypeInto(&d, 1021, "roof/trim"); }, IDS_OUTPUT_NAME_INVALID},
      {"dot dot", [](CCalcSetupDlg& d) { TypeInto(&d, 1021, ".."); }, IDS_OUTPUT_NAME_INVALID},
      {"reserved character", [](CCalcSetupDlg& d) { TypeInto(&d, 1021, "a:b"); }, IDS_OUTPUT_NAME_INVALID},
      {"taken without regard to case", [](CCalcSetupDlg& d) { TypeInto(&d, 1021, "b"); }, IDS_OUTPUT_NAME_TAKEN},
      {"zero cycles", [](CCalcSetupDlg& d) { TypeInto(&d, 1022, "0"); }, IDS_COUNT_OUT_OF_RANGE},
      {"empty points", [](CCalcSetupDlg& d) { TypeInto(&d, 1026, ""); }, IDS_COUNT_OUT_OF_RANGE},
      {"start above end",
       [n](CCalcSetupDlg& d) {
         ChooseInCombo(&d, 1041, n - 1);
         ChooseInCombo(&d, 1042, n - 2);
       },
       IDS_BAND_RANGE_INVALID},
      {"empty target", [](CCalcSetupDlg& d) { d.GetTargetGrid()->Cells().SetText(4, 2, ""); }, IDS_TARGET_INCOMPLETE},
      {"target not a number", [](CCalcSetupDlg& d) { TypeCell(*d.GetTargetGrid(), 5, 1, "8O.5"); },
       IDS_BAND_VALUE_NOT_NUMBER},
      {"a run holds the cases",
       [this](CCalcSetupDlg& d) {
         TypeInto(&d, 1021, "Renamed");
         Group().GetItem(1)->SetRunState(CVELQInputData::kRunning);
       },
       IDS_EDIT_REFUSED_DURING_RUN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_doc->OnNewDocument();
    Project().GetFrequencyLabels() = s_labels;
    CVELQInputData* data = AddCase("A");
    AddCase("B");
    const CaseState before(*data);
    auto dialog = Open(data, 0);
    c.act(*dialog);
    Click(dialog.get(), 1);
    EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(CaseState(*data) == before);
    Click(dialog.get(), 2);
    EXPECT_TRUE(CaseState(*data) == before);
    Group().GetItem(1)->SetRunState(CVELQInputData::kIdle);
  }

  // An all-zero absorption asks; No keeps the dialog open.
  CVELQInputData* data = Group().GetItem(0);
  for (int b = 0; b < n; ++b) data->Exp(0)[b] = 0;
  const CaseState before(*data);
  auto dialog = Open(data, 0);
  Answer(IDS_CONFIRM_ZERO_ABSORPTION, IDNO);
  Click(dialog.get(), 1);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_CONFIRM_ZERO_ABSORPTION});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(CaseState(*data) == before);
  // Yes goes on; editing without renaming passes the name check.
  Answer(IDS_CONFIRM_ZERO_ABSORPTION, IDYES);
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_CONFIRM_ZERO_ABSORPTION});
  // No fitted parameter is refused.
  CMaterialRecord wool = data->GetMaterial(0);
  wool.param[0].upperBound.Empty();
  data->SetMaterial(0, wool);
  auto unfitted = Open(data, 0);
  Click(unfitted.get(), 1);
  EXPECT_EQ(TakeMessageIds(), (std::vector<UINT>{IDS_CONFIRM_ZERO_ABSORPTION, IDS_NO_FITTED_PARAMETER}));
  EXPECT_TRUE(unfitted->isVisible());
}

TEST_F(CalcSetupTest, CancelPutsBackWhatTheSubDialogsWrote) {
  TestConnections connections;
  CVELQInputData* data = AddCase("A");
  const CaseState before(*data);
  auto dialog = Open(data, 0);
  // The absorption/IL table: new values; the recomputation runs.
  OnNextModal(
      [this](QDialog* table) {
        GridView* grid = static_cast<CAlphaILDlg*>(table)->GetGrid();
        WriteClipboardText(FromQ(AlphaILText()));
        grid->setFocus();
        grid->SetCurrentCell(1, 1);
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        Click(table, 1);
      });
  Click(dialog.get(), 1011);
  // The parameter grid: a bound changed.
  OnNextModal(
      [](QDialog* grid) {
        TypeCell(*static_cast<CParamGridDlg*>(grid)->GetGrid(), 1, CParamGridDlg::kColUpper, "30");
        Click(grid, 1);
      });
  Click(dialog.get(), 1013);
  // Another method: the targets are computed again for it.
  Answer(IDS_CONFIRM_METHOD_CHANGE, IDYES);
  ChooseInCombo(dialog.get(), 1043, 1);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_CONFIRM_METHOD_CHANGE});
  EXPECT_EQ(data->GetCalcMethod(), 1);
  EXPECT_EQ(data->TargetSPL(0).GetSize(), s_labels.GetCount());
  // A new material list (bounds entered before are gone), targets emptied.
  ChooseFileNext(m_sample);
  Click(dialog.get(), 1012);
  ASSERT_EQ(data->GetMaterialCount(), 4);
  EXPECT_EQ(data->TargetSPL(0).GetSize(), 0);
  EXPECT_FALSE(CaseState(*data) == before);
  Click(dialog.get(), 2);
  EXPECT_EQ(dialog->result(), IDCANCEL);
  EXPECT_EQ(data->GetCalcMethod(), before.method);
  EXPECT_TRUE(CaseState(*data) == before);
}

TEST_F(CalcSetupTest, ShownValuesKeepTheirDigitsUnlessEdited) {
  CVELQInputData* data = AddCase("A");
  const CaseState before(*data);
  // The absorption/IL table's OK without an edit keeps every value.
  CAlphaILDlg table(data);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  TypeCell(*table.GetGrid(), 3, 2, table.GetGrid()->Cells().Text(3, 2));  // retyped as shown
  TypeCell(*table.GetGrid(), 4, 2, "7.25");
  Click(&table, 1);
  EXPECT_EQ(table.result(), IDOK);
  for (int b = 0; b < s_labels.GetCount(); ++b) {
    EXPECT_EQ(data->Exp(0)[b], before.exp[0][static_cast<size_t>(b)]) << b;
    if (b != 3) {
      EXPECT_EQ(data->Exp(1)[b], before.exp[1][static_cast<size_t>(b)]) << b;
    }
  }
  EXPECT_EQ(data->Exp(1)[3], 7.25);
  // Its Cancel changes nothing.
  CAlphaILDlg cancelled(data);
  cancelled.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cancelled));
  TypeCell(*cancelled.GetGrid(), 1, 1, "0.99");
  Click(&cancelled, 2);
  EXPECT_EQ(cancelled.result(), IDCANCEL);
  EXPECT_EQ(data->Exp(0)[0], before.exp[0][0]);

  // The setup's OK: only the edited target changes.
  auto dialog = Open(data, 0);
  TypeCell(*dialog->GetTargetGrid(), 2, 1, "85.5");
  Click(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
  for (int b = 0; b < s_labels.GetCount(); ++b) {
    EXPECT_EQ(data->TargetSPL(1)[b], before.target[1][static_cast<size_t>(b)]) << b;
    EXPECT_EQ(data->TargetSPL(0)[b], b == 1 ? 85.5 : before.target[0][static_cast<size_t>(b)]) << b;
  }
}

// A case without files yet browses from the project's folder, not from
// wherever the program was started.
TEST_F(CalcSetupTest, FileDialogsStartInTheProjectsFolder) {
  const std::string folder = m_dir.file("projects/door");
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(m_doc->DoSave((folder + "/door.vlq").c_str()));
  ASSERT_NE(std::filesystem::current_path().string(), folder);
  CVELQInputData* data = Group().AddInputData("");
  data->SetORVELPath("");
  auto dialog = Open(data, Group().GetItemCount() - 1);
  QString started;
  OnNextModal([&started](QDialog* modal) {
    if (auto* files = dynamic_cast<QFileDialog*>(modal)) started = files->directory().absolutePath();
    modal->reject();
  });
  Click(dialog.get(), 1012);
  EXPECT_EQ(started.toStdString(), folder);
  CBaseModelDlg baseModel(dialog.get());
  baseModel.show();
  started.clear();
  OnNextModal([&started](QDialog* modal) {
    if (auto* files = dynamic_cast<QFileDialog*>(modal)) started = files->directory().absolutePath();
    modal->reject();
  });
  Click(&baseModel, 1011);
  EXPECT_EQ(started.toStdString(), folder);
  dialog->reject();
}

TEST_F(CalcSetupTest, BaseModelChoiceAndMethodChange) {
  CVELQInputData* data = AddCase("A");
  const std::string own = m_dir.file("Own model.zov");
  std::filesystem::copy_file(m_model, own);
  auto dialog = Open(data, 0);
  EXPECT_EQ(dialog->GetBaseModelKind(), 0);
  // The user-file choice without a file is reported with an empty path; nothing changes.
  OnNextModal(
      [](QDialog* choice) {
        auto* own = FindControlAs<QRadioButton>(choice, 1019);
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(8, own->height() / 2));  // on its indicator
        Click(choice, 1);
      });
  Click(dialog.get(), 1014);
  std::vector<MessageBoxRequest> shown = testing_support::TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].textId, IDS_BASE_MODEL_MISSING);
  EXPECT_EQ(shown[0].text, CString::Formatted(LoadText(IDS_BASE_MODEL_MISSING).GetString(), ""));
  EXPECT_EQ(data->TargetSPL(0).GetSize(), s_labels.GetCount());
  // Cancel of the choice changes nothing either.
  OnNextModal([](QDialog* choice) { Click(choice, 2); });
  Click(dialog.get(), 1014);
  EXPECT_EQ(dialog->GetBaseModelPath(), m_model.c_str());
  // A file of the user's: chosen through the browse button.
  OnNextModal(
      [own](QDialog* choice) {
        ChooseFileNext(own);
        Click(choice, 1011);
        EXPECT_TRUE(FindControlAs<QRadioButton>(choice, 1019)->isChecked());
        Click(choice, 1);
      });
  Click(dialog.get(), 1014);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{});
  EXPECT_EQ(FindControlAs<QLineEdit>(dialog.get(), 1028)->text(), "Own model.zov");
  EXPECT_EQ(dialog->GetBaseModelKind(), 2);
  EXPECT_EQ(data->TargetSPL(0).GetSize(), 0);  // emptied: OK now needs targets
  Click(dialog.get(), 1);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_TARGET_INCOMPLETE});

  // Answering No to the method question restores the previous method.
  Answer(IDS_CONFIRM_METHOD_CHANGE, IDNO);
  ChooseInCombo(dialog.get(), 1043, 1);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{IDS_CONFIRM_METHOD_CHANGE});
  EXPECT_EQ(FindControlAs<QComboBox>(dialog.get(), 1043)->currentIndex(), 0);
  Click(dialog.get(), 2);

  // Without a pre/post file the method changes without a question.
  CVELQInputData* fresh = Group().AddInputData(m_model.c_str());
  auto second = Open(fresh, 2);
  ChooseInCombo(second.get(), 1043, 2);
  EXPECT_EQ(TakeMessageIds(), std::vector<UINT>{});
  EXPECT_EQ(FindControlAs<QComboBox>(second.get(), 1043)->currentIndex(), 2);
}

}  // namespace
}  // namespace dialogtest
