// The served application object, in the program's own process.
#include <unistd.h>

#include <QFileInfo>
#include <filesystem>
#include <fstream>

#include "app/shell/mainframe.h"
#include "app/shell/progressdlg.h"
#include "app/shell/unattended.h"
#include "lang/textids.h"
#include "platform/system/hostwindow.h"
#include "tests/shell_served/served_support.h"

using namespace servedtest;

namespace {

// The map order is the interface: each member's DISPID.
TEST_F(ServedTest, TheApplicationsMembersKeepTheirDispatchIds) {
  const char* members[] = {"Version", "IsVisible", "Project", "ProjectFile", "ClientHWnd", "ModuleFileName", "SetVisible",
                           "NewDocument", "OpenProjectFile", "Save", "SaveAs", "GetHwnd", "GetProcessID", "Quit",
                           "ShellOpen"};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(IdOf(m_appObject, members[i]), i + 1) << members[i];
  EXPECT_EQ(IdOf(m_appObject, "getprocessid"), 13);  // names match without regard to case
  EXPECT_EQ(IdOf(m_appObject, "Name"), DISPID_UNKNOWN);
}

TEST_F(ServedTest, AStartByAutomationShowsNoWindowUntilTheClientAsks) {
  CMainFrame* frame = m_app->GetMainFrame();
  EXPECT_FALSE(Get(m_appObject, "IsVisible").AsBool());
  EXPECT_TRUE(Method(m_appObject, "SetVisible", {Bool(true)}).ok());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(Get(m_appObject, "IsVisible").AsBool());
  EXPECT_TRUE(Method(m_appObject, "SetVisible", {Bool(true)}).ok());  // already shown: nothing
  EXPECT_TRUE(frame->isVisible());
  Method(m_appObject, "SetVisible", {Bool(false)});
  EXPECT_FALSE(frame->isVisible());
  frame->showMinimized();
  frame->hide();
  Method(m_appObject, "SetVisible", {Bool(true)});  // later shows restore the window
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(frame->isMinimized());
}

TEST_F(ServedTest, TheWindowProcessAndModuleAreTold) {
  const LONG hwnd = Get(m_appObject, "GetHwnd").AsLong();
  EXPECT_NE(hwnd, 0);
  EXPECT_EQ(hwnd, static_cast<LONG>(reinterpret_cast<intptr_t>(m_app->GetMainFrame()->GetWindowHandle())));
  EXPECT_EQ(Method(m_appObject, "GetProcessID").AsLong(), static_cast<LONG>(::getpid()));
  const std::string module = Get(m_appObject, "ModuleFileName").AsText();
  EXPECT_TRUE(QFileInfo(QString::fromStdString(module)).isAbsolute());
  EXPECT_TRUE(std::filesystem::exists(module));
  EXPECT_TRUE(Get(m_appObject, "Version").ok());

  IDispatch* project = ProjectObject();
  ASSERT_TRUE(project);
  EXPECT_EQ(CCmdTarget::FromIDispatch(project), &Project());
  project->Release();
}

TEST_F(ServedTest, TheClientWindowReceivesTheNotifications) {
  std::vector<std::pair<LONG, WPARAM>> posted;
  SetClientMessagePoster([&posted](LONG window, UINT, WPARAM wParam, LPARAM) {
    posted.emplace_back(window, wParam);
    return TRUE;
  });
  EXPECT_EQ(Get(m_appObject, "ClientHWnd").AsLong(), 0);
  Put(m_appObject, "ClientHWnd", {Long(4711)});
  EXPECT_EQ(Get(m_appObject, "ClientHWnd").AsLong(), 4711);
  Method(m_appObject, "Quit");
  SetClientMessagePoster(nullptr);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 4711);
  EXPECT_EQ(posted[0].second, 16u);  // the application closes
}

TEST_F(ServedTest, DocumentsAreMadeOpenedAndSavedWithoutQuestions) {
  EXPECT_FALSE(Method(m_appObject, "NewDocument", {Text("")}).AsBool());
  EXPECT_FALSE(Method(m_appObject, "OpenProjectFile", {Text(m_dir.file("missing.vlq").c_str())}).AsBool());
  EXPECT_FALSE(Method(m_appObject, "OpenProjectFile", {Text("")}).AsBool());
  EXPECT_TRUE(testing_support::TakeMessages().empty());

  const std::string made = m_dir.file("made.vlq");
  EXPECT_TRUE(Method(m_appObject, "NewDocument", {Text(made.c_str())}).AsBool());
  EXPECT_TRUE(std::filesystem::exists(made));
  EXPECT_EQ(Get(m_appObject, "ProjectFile").AsText(), made);

  // The path put changes where the next save writes, and nothing on disk.
  const std::string moved = m_dir.file("moved.vlq");
  EXPECT_TRUE(Put(m_appObject, "ProjectFile", {Text(moved.c_str())}).ok());
  EXPECT_EQ(Get(m_appObject, "ProjectFile").AsText(), moved);
  EXPECT_FALSE(std::filesystem::exists(moved));
  EXPECT_TRUE(Method(m_appObject, "Save").AsBool());
  EXPECT_TRUE(std::filesystem::exists(moved));

  const std::string copy = m_dir.file("copy.vlq");
  EXPECT_TRUE(Method(m_appObject, "SaveAs", {Text(copy.c_str())}).AsBool());
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_TRUE(Method(m_appObject, "OpenProjectFile", {Text(made.c_str())}).AsBool());
  EXPECT_EQ(Get(m_appObject, "ProjectFile").AsText(), made);
}

TEST_F(ServedTest, QuitClosesAModifiedProjectWithoutAskingOrSaving) {
  const std::string path = m_dir.file("kept.vlq");
  ASSERT_TRUE(Method(m_appObject, "NewDocument", {Text(path.c_str())}).AsBool());
  const auto before = std::filesystem::last_write_time(path);
  const auto size = std::filesystem::file_size(path);
  Method(m_appObject, "SetVisible", {Bool(true)});
  Group().AddInputData(m_model.c_str());
  m_app->GetDocument()->SetModifiedFlag(TRUE);
  testing_support::TakeMessages();
  EXPECT_TRUE(Method(m_appObject, "Quit").ok());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  EXPECT_FALSE(m_app->GetMainFrame()->isVisible());
  EXPECT_FALSE(m_app->GetDocument()->IsModified());
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  EXPECT_EQ(std::filesystem::file_size(path), size);
}

// A quit that arrives while a run holds the cases waits for the run to end
// (after telling it to stop); only then does the window close.
TEST_F(ServedTest, QuitDuringARunWaitsUntilTheRunHasEnded) {
  Method(m_appObject, "SetVisible", {Bool(true)});
  CVELQInputData* data = Group().AddInputData(m_model.c_str());
  data->SetRunState(CVELQInputData::kRunning);
  CProgressDlg::Show(m_app->GetMainFrame());
  EXPECT_TRUE(Method(m_appObject, "Quit").ok());
  EXPECT_FALSE(CProgressDlg::Get());  // the run is told to stop
  EXPECT_FALSE(shelltest::WaitFor([&] { return !m_app->GetMainFrame()->isVisible(); }, 400));
  ASSERT_TRUE(m_app->GetDocument());
  data->SetRunState(CVELQInputData::kIdle);
  EXPECT_TRUE(shelltest::WaitFor([&] { return !m_app->GetMainFrame()->isVisible(); }, 3000));
}

// A new or opened project would delete the cases a run is using, and a save
// would read them while the run's workers write into them.
TEST_F(ServedTest, ProjectsAreNotReplacedDuringARun) {
  const std::string other = MakeProjectFile("other.vlq", 1000);
  CVELQInputData* data = Group().AddInputData(m_model.c_str());
  data->SetRunState(CVELQInputData::kQueued);
  const Outcome made = Method(m_appObject, "NewDocument", {Text(m_dir.file("new.vlq").c_str())});
  const Outcome opened = Method(m_appObject, "OpenProjectFile", {Text(other.c_str())});
  // Nor saved while the workers write their results into the cases.
  const Outcome saved = Method(m_appObject, "Save");
  const Outcome savedAs = Method(m_appObject, "SaveAs", {Text(m_dir.file("as.vlq").c_str())});
  for (const Outcome* outcome : {&made, &opened, &saved, &savedAs}) {
    EXPECT_EQ(outcome->hr, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome->code, 20);
    EXPECT_NE(outcome->text.find("running"), std::string::npos) << outcome->text;
  }
  EXPECT_EQ(Group().GetItem(0), data);
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("as.vlq")));
  data->SetRunState(CVELQInputData::kIdle);
}

// The running object: a user start registers it; a second one stays
// unregistered, and revoking is answered for both.
TEST_F(ServedTest, OnlyTheFirstUserStartedObjectIsRegistered) {
  auto first = CAppProxy::MakeUserStartFactory()(*m_app);
  auto second = CAppProxy::MakeUserStartFactory()(*m_app);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("VELQ.Application", &clsid), S_OK);
  IUnknown* running = nullptr;
  ASSERT_EQ(GetActiveObject(clsid, nullptr, &running), S_OK);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  running->Release();
  auto* registered = dynamic_cast<CAppProxy*>(CCmdTarget::FromIDispatch(dispatch));
  ASSERT_TRUE(registered);
  EXPECT_TRUE(registered->IsRegistered());
  dispatch->Release();
  first->Revoke();
  second->Revoke();
  EXPECT_EQ(GetActiveObject(clsid, nullptr, &running), MK_E_UNAVAILABLE);
}

}  // namespace

namespace {

// A new project deletes the old one's cases: a client that still holds one
// gets an error for each call, never a crash.
TEST_F(ServedTest, ACaseOfAReplacedProjectFailsItsCalls) {
  IDispatch* data = AddCase();
  ASSERT_TRUE(data);
  ASSERT_TRUE(Method(m_appObject, "NewDocument", {Text(m_dir.file("next.vlq").c_str())}).AsBool());
  const Outcome stale = Get(data, "OutputName");
  EXPECT_FALSE(stale.ok());
  EXPECT_FALSE(Put(data, "Fm1Cyc", {Long(2)}).ok());
  data->Release();
}

}  // namespace

namespace {

// Routes the application's messages as the program does while this lives.
class UnattendedMessages {
 public:
  explicit UnattendedMessages(CVELQApp* app) { InstallUnattendedMessages(app); }
  ~UnattendedMessages() { InstallUnattendedMessages(nullptr); }
};

// Started by automation and not shown to a person, the program asks nobody:
// what it had to say during a client's call comes to the client as the
// call's error (code 23, the message's text) and to the log, and no box is
// shown or waited for.
TEST_F(ServedTest, WhileNobodySeesTheProgramItsMessagesGoToTheCallerAndNoBoxWaits) {
  UnattendedMessages routed(m_app.get());
  ASSERT_FALSE(m_app->IsAttended());
  const std::string broken = m_dir.file("broken.vlq");
  std::ofstream(broken) << "not a project";
  const std::string path = m_app->GetDocument()->GetPathName().GetString();
  struct Call {
    const char* what;
    Outcome outcome;
  };
  testing::internal::CaptureStderr();
  const Call calls[] = {
      {"a project file that cannot be read", Method(m_appObject, "OpenProjectFile", {Text(broken.c_str())})},
      {"a save into a missing folder",
       Method(m_appObject, "SaveAs", {Text(m_dir.file("missing/folder/x.vlq").c_str())})},
  };
  const std::string log = testing::internal::GetCapturedStderr();
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    EXPECT_EQ(call.outcome.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(call.outcome.code, 23);
    EXPECT_FALSE(call.outcome.text.empty());
    EXPECT_NE(log.find(call.outcome.text), std::string::npos) << log;
  }
  EXPECT_EQ(m_app->GetDocument()->GetPathName(), path.c_str()) << "the open project stays";
  // A save without a path would ask for one: there is nobody to ask.
  m_app->GetDocument()->SetPathName("");
  const Outcome unnamed = Method(m_appObject, "Save");
  EXPECT_EQ(unnamed.code, 23);
  EXPECT_EQ(unnamed.text, LoadText(velq_text::IDS_NO_SAVE_PATH).GetString());
  // Nothing reached a box.
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  // Calls that had nothing to say answer as ever.
  EXPECT_EQ(Get(m_appObject, "IsVisible").AsBool(), false);
  EXPECT_FALSE(Method(m_appObject, "OpenProjectFile", {Text(m_dir.file("missing.vlq").c_str())}).AsBool());
}

}  // namespace
