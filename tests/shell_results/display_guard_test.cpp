// The result display holds a case of the open project, its engine and the
// case's working model: whatever replaces or runs the cases again (the
// output setup's OK, a run of all outputs, a client's change of the case)
// closes it first, and is refused while its engine recalculates.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "app/run/runcontroller.h"
#include "app/shell/outputlistdlg.h"
#include "app/shell/servedmodel.h"
#include "app/shell/shellwindows.h"
#include "lang/textids.h"
#include "platform/automation/idispatch.h"
#include "platform/automation/instance.h"
#include "platform/automation/variant.h"
#include "tests/shell_results/results_fixture.h"

namespace resultstest {
namespace {

// The program's windows for the run controller while this lives.
class ProgramWindows {
 public:
  ProgramWindows() : m_previous(SetRunWindows(&m_windows)) {}
  ~ProgramWindows() { SetRunWindows(m_previous); }

 private:
  CShellRunWindows m_windows;
  IRunWindows* m_previous;
};

// A put of a served member of the case with one integer, as a client makes
// it; the dispatch error's code (0 when the call went through).
WORD PutLong(CCmdTarget* object, const char* member, LONG value) {
  IDispatch* dispatch = object->GetIDispatch(FALSE);
  LPOLESTR name = const_cast<LPOLESTR>(member);
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = value;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &put, 1, 1};
  EXCEPINFO info{};
  UINT argErr = 0;
  const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &info, &argErr);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return hr == DISP_E_EXCEPTION ? info.wCode : 0;
}

// Charts that let the test act while the engine fills them, as the events
// of a call across processes would while it waits.
class ActingCharts : public IResultCharts {
 public:
  ActingCharts(CResultChartDlg* il, CResultChartDlg* absorption) : m_pair(il, absorption) {}
  void SetData(CMultiDBFunc* curve, int which) override {
    if (whileWorking) {
      auto act = std::move(whileWorking);
      whileWorking = nullptr;
      act();
    }
    m_pair.SetData(curve, which);
  }
  std::function<void()> whileWorking;

 private:
  CResultChartPair m_pair;
};

class DisplayGuardTest : public ResultsTest {
 protected:
  // An identified case that belongs to the program's open project.
  CVELQInputData* CaseOfTheOpenProject(const char* name) {
    CVELQInputData* data = IdentifiedCase(name);
    data->GetOwner()->DeleteChild(data, FALSE);
    CVELQInputDataGroup* group = m_doc->GetProject()->GetInputDataGroup();
    group->AddChild(data);
    data->SetParent(group);
    return data;
  }
  ProgramWindows m_windows;
};

// The output list opened for the set-up, closed with OK once it is up.
BOOL RunOutputSetupWithOK(CVELQDoc& document) {
  bool clicked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* list = dynamic_cast<COutputListDlg*>(QApplication::activeModalWidget());
    if (!list || clicked) return;
    clicked = true;
    if (auto* ok = qobject_cast<QAbstractButton*>(list->GetDlgItem(IDOK))) ok->click();
  });
  poll.start(10);
  const BOOL done = CRunController(&document).RunSetupDialog();
  EXPECT_TRUE(clicked) << "the output list opened";
  return done;
}

TEST_F(DisplayGuardTest, TheOutputSetupClosesTheDisplayBeforeItsOKReplacesTheCases) {
  CVELQInputData* data = CaseOfTheOpenProject("SetUp");
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  QPointer<CMaterialTuningDlg> window = tuning;
  const DWORD zov = tuning->GetEngine()->GetZov().GetStartedInstanceId();
  EXPECT_TRUE(RunOutputSetupWithOK(*m_doc));
  FlushDeletes();
  // The case the display showed is gone (the project holds a copy of it): so is the display.
  EXPECT_FALSE(window);
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);
  EXPECT_FALSE(AfxIsInstanceRunning(zov));
  EXPECT_EQ(m_doc->GetProject()->GetInputDataGroup()->GetItemCount(), 1);
  EXPECT_EQ(m_doc->GetProject()->GetProgress(), CVELQProject::kProgressSetUp);
  testing_support::TakeMessages();
}

TEST_F(DisplayGuardTest, ARunOfAllOutputsClosesTheDisplayFirst) {
  CVELQInputData* data = CaseOfTheOpenProject("RunAll");
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  QPointer<CMaterialTuningDlg> window = tuning;
  EXPECT_TRUE(CRunController(m_doc.get()).RunAll());
  for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
  FlushDeletes();
  EXPECT_FALSE(window);
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), nullptr);
}

// While the display's engine recalculates, nothing takes its case: the run,
// the output setup and a client's change are refused, and the display stays.
TEST_F(DisplayGuardTest, WhileTheDisplayRecalculatesItsCaseIsNeitherReplacedNorRunNorChanged) {
  CVELQInputData* data = CaseOfTheOpenProject("Busy");
  CMaterialTuningDlg* tuning = OpenDisplay(data);
  ASSERT_TRUE(tuning);
  ActingCharts charts(CResultChartDlg::GetWindow(0), CResultChartDlg::GetWindow(1));
  tuning->GetEngine()->SetResultCharts(&charts);
  const int fm1 = data->GetFm1Cyc();
  bool acted = false;
  charts.whileWorking = [&] {
    acted = true;
    EXPECT_FALSE(CRunController(m_doc.get()).RunAll());
    EXPECT_FALSE(CRunController(m_doc.get()).RunSetupDialog());
    auto messages = testing_support::TakeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].textId, velq_text::IDS_RESULT_DISPLAY_BUSY);
    EXPECT_EQ(messages[1].textId, velq_text::IDS_RESULT_DISPLAY_BUSY);
    EXPECT_EQ(PutLong(data, "Fm1Cyc", fm1 + 1), velq_served::kResultDisplayBusy);
    EXPECT_EQ(CMaterialTuningDlg::GetOpen(), tuning);
  };
  tuning->OnRecalculate();
  EXPECT_TRUE(acted);
  EXPECT_EQ(data->GetFm1Cyc(), fm1);
  EXPECT_EQ(CMaterialTuningDlg::GetOpen(), tuning);
  tuning->GetEngine()->SetResultCharts(nullptr);
  // Once it is done, a client's change closes it first.
  QPointer<CMaterialTuningDlg> window = tuning;
  EXPECT_EQ(PutLong(data, "Fm1Cyc", fm1 + 1), 0);
  FlushDeletes();
  EXPECT_FALSE(window);
  EXPECT_EQ(data->GetFm1Cyc(), fm1 + 1);
  testing_support::TakeMessages();
}

}  // namespace
}  // namespace resultstest
