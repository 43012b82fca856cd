// The wrappers of the two outside programs: the calls each operation sends,
// in order and with their argument types, what it gives back, and the
// errors it raises; against the stand-ins, and against small fakes where a
// stand-in cannot show a case.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/drivers/comapplication.h"
#include "app/drivers/orvelcom.h"
#include "app/drivers/zovcom.h"
#include "platform/automation/instance.h"
#include "tests/app_drivers/fake_programs.h"
#include "tests/app_drivers/programs_support.h"

namespace enginetest {
namespace {

using Calls = std::vector<std::string>;
using Kind = FakeProgram::Kind;

// Writes text the way the call log shows a BSTR argument: /x.zov becomes "/x.zov". Quotes inside
// the text are not escaped.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// TakeCalls empties the log as it returns it, so each expectation below covers what was sent since
// the previous take. A bare TakeCalls() whose result is dropped clears away the set-up's calls.
class ComApplicationTest : public OutsideProgramTest {
 protected:
  // The dispatch error an operation raises; code 0 when it raises none.
  static std::pair<WORD, CString> ErrorOf(const std::function<void()>& operation) {
    // Only dispatch errors are turned into a pair; an exception of another type leaves ErrorOf and
    // fails the test.
    try {
      operation();
    } catch (const COleDispatchException& e) {
      return {e.m_wCode, e.m_strDescription};
    }
    // Code 0 with an empty text equals the pair "none" of the tables, so operations that quietly
    // do nothing can be listed beside those that raise.
    return {0, CString()};
  }
};

TEST_F(ComApplicationTest, ModellingProgramFromStartToForcedEnd) {
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  // Create itself asks for the project file, to pick up a project the program may already have
  // open. Here it gets none, so HasProject is false below.
  EXPECT_EQ(TakeCalls(), Calls{"get ProjectFile()"});
  // Kept from here on: the later comparison with LastInstance shows that neither the second Create
  // nor the open started another program.
  const DWORD instance = LastInstance();
  EXPECT_NE(instance, AfxGetInstanceId());
  EXPECT_TRUE(zov.HasApplication());
  EXPECT_FALSE(zov.HasProject());

  // A second Create reuses the program.
  EXPECT_TRUE(zov.Create());
  // The empty log shows that a repeated Create does not even ask for the project file again.
  EXPECT_EQ(TakeCalls(), Calls{});

  zov.SetVisible(TRUE);
  zov.SetVisible(FALSE);
  EXPECT_FALSE(zov.IsVisible());
  // TRUE travels as -1, the automation value for true. The spelling IsVisisble is the member name
  // the wrapper sends to this program; the pre/post program's wrapper sends IsVisible.
  EXPECT_EQ(TakeCalls(), (Calls{"method SetVisible(BOOL -1)", "method SetVisible(BOOL 0)", "get IsVisisble()"}));

  const std::string path = CopyOfData("VELQ_BASE.zov");
  EXPECT_TRUE(zov.OpenProjectFile(path.c_str()));
  EXPECT_TRUE(zov.HasProject());
  EXPECT_EQ(zov.GetFilePathName(), path);
  EXPECT_TRUE(zov.Save());
  EXPECT_EQ(zov.GetVersion(), "4.3.7 build(10430)");
  EXPECT_EQ(zov.GetModelProjectCount(), 1);
  IDispatch* project = zov.AttachProjectFile();
  ASSERT_NE(project, nullptr);
  // The reference that AttachProjectFile returns is the caller's to release; the wrapper keeps its
  // own project besides.
  project->Release();
  // One open sends two calls, the open and then the fetch of the project object. HasProject leaves
  // no entry, as it answers from what the wrapper holds, while AttachProjectFile asks the program
  // anew, which is the last entry.
  EXPECT_EQ(TakeCalls(), (Calls{"method OpenProjectFile(BSTR " + Quoted(path) + ")", "get ProjectFile()",
                                "get FilePathName()", "method Save()", "get Version()", "get ModelProjectCount()",
                                "get ProjectFile()"}));
  EXPECT_EQ(LastInstance(), instance);

  zov.ForceQuit();
  // The order counts: the process id is asked for before the windows are closed.
  EXPECT_EQ(TakeCalls(), (Calls{"method GetProcessID()", "method CloseWindows()"}));
  EXPECT_FALSE(AfxIsInstanceRunning(instance));
  EXPECT_FALSE(zov.HasApplication());
  EXPECT_FALSE(zov.HasProject());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

// The same walk for the other wrapper, which adds the worksheet index and the config items and
// whose Quit takes the place of ForceQuit.
TEST_F(ComApplicationTest, PrePostProgramFromStartToForcedEnd) {
  COrvelApplication orvel;
  ASSERT_TRUE(orvel.Create());
  EXPECT_EQ(TakeCalls(), Calls{"get ProjectFile()"});
  const DWORD instance = LastInstance();

  orvel.SetVisible(TRUE);
  EXPECT_TRUE(orvel.IsVisible());
  // The program reports its id as a signed LONG while instance ids are DWORD, hence the cast.
  EXPECT_EQ(orvel.GetProcessID(), static_cast<LONG>(instance));
  EXPECT_EQ(orvel.GetVersion(), "2.4.1 build(2318)");
  const std::string path = CopyOfData("samples/sample.orvel");
  EXPECT_TRUE(orvel.OpenProjectFile(path.c_str()));
  EXPECT_EQ(orvel.GetFilePathName(), path);
  EXPECT_TRUE(orvel.Save());
  orvel.SetWorksheetIndex(0);
  EXPECT_EQ(orvel.GetConfigCount(), 6);
  COrvelCOM_ConfigItem config;
  EXPECT_TRUE(orvel.GetConfig(1, config));
  // Only calls to this instance are taken. Setting the worksheet index is logged as "put" because
  // it is a property, whereas SetVisible is a method of the program.
  EXPECT_EQ(TakeCalls(instance),
            (Calls{"method SetVisible(BOOL -1)", "get IsVisible()", "method GetProcessID()", "get Version()",
                   "method OpenProjectFile(BSTR " + Quoted(path) + ")", "get ProjectFile()", "get FilePathName()",
                   "method Save()", "put WorksheetIndex(I4 0)", "get ConfigCount()", "method GetConfig(I4 1)"}));
  // The config wrapper talks to its own object: each getter sends one property call that does not
  // pass through orvel.
  EXPECT_EQ(config.GetKeyword(), "LDB_DEFAULT_FOAM");
  EXPECT_EQ(config.GetValue(), "Foams");
  EXPECT_EQ(TakeCalls(), (Calls{"get Keyword()", "get Value()"}));

  // The pre/post program's Quit is the forced shutdown.
  orvel.Quit();
  EXPECT_EQ(TakeCalls(), (Calls{"method GetProcessID()", "method CloseWindows()"}));
  EXPECT_FALSE(AfxIsInstanceRunning(instance));
  EXPECT_FALSE(orvel.HasApplication());
  EXPECT_FALSE(orvel.HasProject());
  // A reference still held to the ended program raises, by name too.
  EXPECT_THROW(config.GetKeyword(), COleException);
  // The failed read has left no entry in the log.
  EXPECT_EQ(TakeCalls(), Calls{});
}

// Quit here differs from ForceQuit: it closes the project and lets go of the references, but asks
// for no process id and closes no windows.
TEST_F(ComApplicationTest, TheModellingProgramsOwnQuitClosesWithoutEndingIt) {
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  ASSERT_TRUE(zov.OpenProjectFile(CopyOfData("VELQ_BASE.zov").c_str()));
  // Drops the entries of Create and the open, so that the next take holds what Quit alone sends.
  TakeCalls();
  const DWORD instance = LastInstance();
  zov.Quit();
  EXPECT_EQ(TakeCalls(), Calls{"method CloseProjectFile()"});
  EXPECT_FALSE(zov.HasApplication());
  EXPECT_FALSE(zov.HasProject());
  // Its last reference gone, the program ended by itself.
  EXPECT_FALSE(AfxIsInstanceRunning(instance));
}

// Neither wrapper has been created, so both the application and the project are missing. Project
// operations nevertheless raise code 2 and not code 1: they report the project they need, not the
// application behind it.
TEST_F(ComApplicationTest, CallsWithoutProgramOrProjectRaiseOrDoNothingAsDocumented) {
  CZovApplication zov;
  COrvelApplication orvel;
  COrvelCOM_Worksheet worksheet;
  CZovCOM_ModelProject model;
  CQxCOM_VecFunc damping;
  const CArray<int> list;
  const std::pair<WORD, CString> noApplication{1, "QX_COM:Application not available"};
  const std::pair<WORD, CString> noProject{2, "QX_COM:Project not available"};
  const std::pair<WORD, CString> none{0, ""};
  // One row of the table: the operation is run inside ErrorOf, and error is the code and text it
  // must give, or "none".
  struct Case {
    const char* name;
    std::function<void()> operation;
    std::pair<WORD, CString> error;
  };
  // The lambdas capture the wrappers by reference and run only in the loop below. The rows fall
  // into three groups: operations on the application raise code 1, queries and imports on the
  // project raise code 2, and the rest return FALSE, nullptr or nothing without an error. The
  // quits belong to the last group, so they may be called on a wrapper that was not created.
  const std::vector<Case> cases = {
      {"SetVisible", [&] { zov.SetVisible(TRUE); }, noApplication},
      {"IsVisible", [&] { orvel.IsVisible(); }, noApplication},
      {"OpenProjectFile", [&] { zov.OpenProjectFile("/x.zov"); }, noApplication},
      {"GetVersion", [&] { orvel.GetVersion(); }, noApplication},
      {"GetProcessID", [&] { orvel.GetProcessID(); }, noApplication},
      {"CloseWindows", [&] { zov.CloseWindows(); }, noApplication},
      {"GetApplicationDispatch", [&] { orvel.GetApplicationDispatch(); }, noApplication},
      {"GetFilePathName", [&] { zov.GetFilePathName(); }, noProject},
      {"GetModelProjectCount", [&] { zov.GetModelProjectCount(); }, noProject},
      {"ImportORVELFromFile", [&] { zov.ImportORVELFromFile(0, "/p.orvel", list); }, noProject},
      {"GetInitialCavityIDlfData", [&] { zov.GetInitialCavityIDlfData(damping); }, noProject},
      {"SetWorksheetIndex", [&] { orvel.SetWorksheetIndex(0); }, noProject},
      {"GetConfigCount", [&] { orvel.GetConfigCount(); }, noProject},
      {"Save", [&] { EXPECT_FALSE(zov.Save()); }, none},
      {"AttachProjectFile", [&] { EXPECT_EQ(orvel.AttachProjectFile(), nullptr); }, none},
      {"CloseProjectFile", [&] { zov.CloseProjectFile(); }, none},
      {"UpdateSelfAdjustingParams", [&] { zov.UpdateSelfAdjustingParams(); }, none},
      {"RemoveModelProject 0", [&] { EXPECT_FALSE(zov.RemoveModelProject(0)); }, none},
      {"ForceQuit", [&] { zov.ForceQuit(); }, none},
      {"Quit", [&] { orvel.Quit(); }, none},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.operation), c.error) << c.name;

  // The object operations catch the missing project and show it.
  EXPECT_FALSE(zov.GetModelProject(0, model));
  EXPECT_FALSE(orvel.GetWorksheet(0, worksheet));
  const std::vector<MessageBoxRequest> messages = testing_support::TakeMessages();
  // Each of the two refused operations shows exactly one box, so the caller gets FALSE and need
  // not catch anything.
  ASSERT_EQ(messages.size(), 2u);
  for (const MessageBoxRequest& message : messages) {
    EXPECT_EQ(message.text, "QX_COM:Project not available");
    EXPECT_EQ(message.type, static_cast<UINT>(MB_OK));
  }
  EXPECT_EQ(TakeCalls(), Calls{});
  // None of the attempts has started a program on its own.
  EXPECT_FALSE(zov.HasApplication());
}

// The wrapper checks the index itself: a negative one is refused at once, others are compared with
// a freshly asked count. An index equal to the count is already outside.
TEST_F(ComApplicationTest, ModelProjectIndicesOutsideTheirRangeSendNothing) {
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  ASSERT_TRUE(zov.OpenProjectFile(CopyOfData("VELQ_BASE.zov").c_str()));
  EXPECT_FALSE(zov.CopyModelProject(1, "ZV", TRUE));  // the source equals the count
  // Each successful copy adds one model project, so the count goes from 1 to 2 and then to 3. That
  // is why source 1, refused above, is accepted in the next copy.
  EXPECT_TRUE(zov.CopyModelProject(0, "ZV", TRUE));
  EXPECT_TRUE(zov.CopyModelProject(1, "ZW", FALSE));
  TakeCalls();
  struct Case {
    const char* name;
    std::function<BOOL()> operation;
    BOOL result;
    Calls calls;
  };
  const std::string count = "get ModelProjectCount()";
  // The rows depend on their order. With three model projects "remove 3" fails after asking the
  // count, then "remove 2" succeeds and leaves two, so index 2 is out of range for the copy,
  // update and ASEA rows after it. Removing 0 is refused without asking the count: model project 0
  // cannot be removed, although it can be updated.
  const std::vector<Case> cases = {
      {"remove 0", [&] { return zov.RemoveModelProject(0); }, FALSE, {}},
      {"remove -1", [&] { return zov.RemoveModelProject(-1); }, FALSE, {}},
      {"remove 3", [&] { return zov.RemoveModelProject(3); }, FALSE, {count}},
      {"remove 2", [&] { return zov.RemoveModelProject(2); }, TRUE, {count, "method RemoveModelProject(I4 2)"}},
      {"copy 2", [&] { return zov.CopyModelProject(2, "ZV", TRUE); }, FALSE, {count}},
      {"copy -1", [&] { return zov.CopyModelProject(-1, "ZV", TRUE); }, FALSE, {}},
      {"update -1", [&] { return zov.UpdateModelProject(-1); }, FALSE, {}},
      {"update 2", [&] { return zov.UpdateModelProject(2); }, FALSE, {count}},
      {"update 1", [&] { return zov.UpdateModelProject(1); }, TRUE, {count, "method UpdateModelProject(I4 1)"}},
      {"ASEA 0", [&] { return zov.UpdateASEAData(0); }, TRUE, {count, "method UpdateASEAData(I4 0)"}},
      {"ASEA 2", [&] { return zov.UpdateASEAData(2); }, FALSE, {count}},
      {"HSEA 1", [&] { return zov.UpdateHSEAData(1, TRUE); }, TRUE,
       {count, "method UpdateHSEAData(I4 1, BOOL -1)"}},
      {"HSEA -1", [&] { return zov.UpdateHSEAData(-1, TRUE); }, FALSE, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.operation(), c.result) << c.name;
    // Taking the calls in each pass keeps the rows apart, so a refused index is seen to send the
    // count query at most.
    EXPECT_EQ(TakeCalls(), c.calls) << c.name;
  }
  // Still two, so the refused rows changed nothing. This query is also the first entry expected in
  // the next take.
  EXPECT_EQ(zov.GetModelProjectCount(), 2);
  zov.UpdateSelfAdjustingParams();
  EXPECT_EQ(TakeCalls(), (Calls{count, "method UpdateSelfAdjustingParams()"}));
  zov.ForceQuit();
}

TEST_F(ComApplicationTest, CopiesAndObjectsOfTheModellingProgram) {
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  ASSERT_TRUE(zov.OpenProjectFile(CopyOfData("VELQ_BASE.zov").c_str()));
  TakeCalls();
  // The copy of model project 0 gets the next free index, 1, which is where it is fetched from
  // below.
  EXPECT_TRUE(zov.CopyModelProject(0, "ZV", TRUE));
  EXPECT_EQ(TakeCalls(), (Calls{"get ModelProjectCount()", "method CopyModelProject(I4 0, BSTR \"ZV\", BOOL -1)"}));

  CZovCOM_ModelProject model;
  EXPECT_TRUE(zov.GetModelProject(1, model));
  EXPECT_EQ(model.GetName(), "ZV");
  // No model project 5: a message, and the wrapper keeps model project 1.
  EXPECT_FALSE(zov.GetModelProject(5, model));
  EXPECT_EQ(model.GetName(), "ZV");
  // Unlike copy, update and remove, GetModelProject does not ask the count first: index 5 is sent,
  // and the failure follows from the program's answer. The second name query shows that the old
  // object is still attached.
  EXPECT_EQ(TakeCalls(),
            (Calls{"method ModelProject(I4 1)", "get Name()", "method ModelProject(I4 5)", "get Name()"}));
  const std::vector<MessageBoxRequest> messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  // The text names the failed operation, in contrast to the "Project not available" shown when the
  // wrapper holds no project.
  EXPECT_EQ(messages[0].text, "ZOV_COM:GetModelProject");
  EXPECT_EQ(messages[0].type, static_cast<UINT>(MB_OK));

  CQxCOM_VecFunc damping;
  EXPECT_TRUE(zov.GetInitialCavityIDlfData(damping));
  EXPECT_EQ(damping.GetSubsystemCount(), 2);
  EXPECT_EQ(TakeCalls(), (Calls{"get InitialCavityIDlfData()", "get SubsystemCount()"}));
  zov.ForceQuit();
}

// Covers both ways of importing, by file and from a running pre/post program. The wrapper takes
// the index first, while the program's method takes the source first, as the logged argument order
// shows.
TEST_F(ComApplicationTest, TrimsAreImportedWithTheListAsAnArrayFromZero) {
  const std::string orvelPath = CopyOfData("samples/sample.orvel");
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  ASSERT_TRUE(zov.OpenProjectFile(CopyOfData("VELQ_BASE.zov").c_str()));
  ASSERT_TRUE(zov.CopyModelProject(0, "ZV", TRUE));
  TakeCalls();
  // Must be read before the pre/post program starts, because LastInstance would then give that
  // program's id.
  const DWORD zovInstance = LastInstance();
  CArray<int> list;
  list.Add(0);
  EXPECT_TRUE(zov.ImportORVELFromFile(1, orvelPath.c_str(), list));
  EXPECT_EQ(TakeCalls(),
            Calls{"method ImportORVELFromFile(BSTR " + Quoted(orvelPath) + ", I4 1, ARRAY I4 lb 0 {0})"});

  COrvelApplication orvel;
  ASSERT_TRUE(orvel.Create());
  ASSERT_TRUE(orvel.OpenProjectFile(orvelPath.c_str()));
  TakeCalls();
  EXPECT_TRUE(zov.ImportORVELFromIDispatch(0, orvel.GetApplicationDispatch(), list));
  // Filtered by instance, since two programs are running and the calls the pre/post program
  // receives are not the subject here.
  EXPECT_EQ(TakeCalls(zovInstance), Calls{"method ImportORVELFromIDispatch(DISPATCH, I4 0, ARRAY I4 lb 0 {0})"});
  // A list the program cannot use: its answer.
  list.Add(7);
  // The list {0,7} is sent in full and the program answers FALSE; the wrapper neither checks the
  // entries nor raises.
  EXPECT_FALSE(zov.ImportORVELFromIDispatch(0, orvel.GetApplicationDispatch(), list));
  EXPECT_EQ(TakeCalls(zovInstance), Calls{"method ImportORVELFromIDispatch(DISPATCH, I4 0, ARRAY I4 lb 0 {0,7})"});
  orvel.Quit();
  zov.ForceQuit();

  // The result is the program's answer.
  FakeProgram fake("ZOV.Application");
  // Set after the fake is constructed, because its constructor resets the script, and before
  // Create, because the fake application reads this field when it is constructed.
  Script().projectBeforeOpen = true;
  CZovApplication faked;
  ASSERT_TRUE(faked.Create());
  const CArray<int> none;
  // Both answers are tried for both imports, so a wrapper returning a fixed value would fail. The
  // fake ignores the arguments, which is why its own application object can serve as the source.
  for (const BOOL answer : {TRUE, FALSE}) {
    Script().importAnswer = answer;
    EXPECT_EQ(faked.ImportORVELFromFile(0, "/p.orvel", none), answer);
    EXPECT_EQ(faked.ImportORVELFromIDispatch(0, faked.GetApplicationDispatch(), none), answer);
  }
  // An empty list is still passed as an array, with no elements, and not left out.
  EXPECT_EQ(TakeCalls().back(), "method ImportORVELFromIDispatch(DISPATCH, I4 0, ARRAY I4 lb 0 {})");
  faked.ForceQuit();
}

// The project comes from the query that Create makes, so Save and GetFilePathName work though the
// log holds no OpenProjectFile.
TEST_F(ComApplicationTest, AProgramWithAProjectOpenAtStartNeedsNoOpen) {
  FakeProgram fake("ZOV.Application");
  Script().projectBeforeOpen = true;
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  EXPECT_TRUE(zov.HasProject());
  EXPECT_TRUE(zov.Save());
  EXPECT_EQ(zov.GetFilePathName(), "/fake/project");
  EXPECT_EQ(TakeCalls(), (Calls{"get ProjectFile()", "method Save()", "get FilePathName()"}));
  zov.ForceQuit();
}

TEST_F(ComApplicationTest, AnOpenAnsweredWithoutAProjectFailsAndKeepsTheHeldProject) {
  FakeProgram fake("ORVEL2.Application");
  COrvelApplication orvel;
  ASSERT_TRUE(orvel.Create());
  TakeCalls();
  // Answered TRUE, but no project object: the open counts as failed.
  EXPECT_FALSE(orvel.OpenProjectFile("/a.orvel"));
  EXPECT_FALSE(orvel.HasProject());
  EXPECT_EQ(TakeCalls(), (Calls{"method OpenProjectFile(BSTR \"/a.orvel\")", "get ProjectFile()"}));

  // The fake reads this field at each open, so the change takes effect in the program already
  // running.
  Script().projectAfterOpen = true;
  EXPECT_TRUE(orvel.OpenProjectFile("/b.orvel"));
  ASSERT_TRUE(orvel.HasProject());
  Script().projectAfterOpen = false;
  EXPECT_FALSE(orvel.OpenProjectFile("/c.orvel"));
  EXPECT_TRUE(orvel.HasProject());
  // The fake let go of its project during the open of /c.orvel. The wrapper's own reference, from
  // /b.orvel, keeps that object alive to answer.
  EXPECT_EQ(orvel.GetFilePathName(), "/fake/project");
  // Refused: nothing more is asked, the project stays.
  Script().openAnswer = FALSE;
  TakeCalls();
  EXPECT_FALSE(orvel.OpenProjectFile("/d.orvel"));
  EXPECT_TRUE(orvel.HasProject());
  // A refused open ends after one call; the project file is fetched only when the program answers
  // TRUE.
  EXPECT_EQ(TakeCalls(), Calls{"method OpenProjectFile(BSTR \"/d.orvel\")"});
  orvel.Quit();
}

TEST_F(ComApplicationTest, ObjectOperationsWithoutAnObjectFailAndKeepTheCallersWrapper) {
  FakeProgram fake("ZOV.Application");
  Script().projectBeforeOpen = true;
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  CZovCOM_ModelProject model;
  CQxCOM_VecFunc damping;
  EXPECT_FALSE(zov.GetModelProject(0, model));
  EXPECT_FALSE(zov.GetInitialCavityIDlfData(damping));
  EXPECT_FALSE(zov.CopyModelProject(0, "ZV", TRUE));
  // The caller's wrappers were empty before the failures and must be empty after them; no
  // half-made object is attached.
  EXPECT_FALSE(model.HasDispatch());
  EXPECT_FALSE(damping.HasDispatch());
  Script().modelProject = FakeScript::Result::Raise;
  EXPECT_FALSE(zov.GetModelProject(0, model));
  const std::vector<MessageBoxRequest> messages = testing_support::TakeMessages();
  // Four operations failed but only the two GetModelProject calls show a box; the damping and copy
  // operations just return FALSE.
  ASSERT_EQ(messages.size(), 2u);
  // When the program returns no object the wrapper names its own operation; when the program
  // raises, the text of its error is shown instead.
  EXPECT_EQ(messages[0].text, "ZOV_COM:GetModelProject");
  EXPECT_EQ(messages[1].text, "FAKE:broken");
  zov.ForceQuit();

  FakeProgram orvelFake("ORVEL2.Application");
  // Constructing the second fake has reset the script, so the Raise set above is gone and the open
  // project has to be asked for again.
  Script().projectBeforeOpen = true;
  COrvelApplication orvel;
  ASSERT_TRUE(orvel.Create());
  COrvelCOM_Worksheet worksheet;
  COrvelCOM_ConfigItem config;
  EXPECT_FALSE(orvel.GetWorksheet(0, worksheet));
  EXPECT_FALSE(orvel.GetConfig(0, config));
  EXPECT_FALSE(worksheet.HasDispatch());
  // One box for two failures: one of the operations returns FALSE without showing anything.
  ASSERT_EQ(testing_support::TakeMessages().size(), 1u);
  orvel.Quit();
}

// The two wrappers differ when the program cannot start: the modelling one waits
// kCreateRetryWaitMs before it gives up, the pre/post one fails without such a wait. The inner
// block removes the first fake before the second is made.
TEST_F(ComApplicationTest, AProgramThatCannotStartFailsCreate) {
  {
    FakeProgram fake("ORVEL2.Application", Kind::CannotStart);
    COrvelApplication orvel;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(orvel.Create());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(orvel.HasApplication());
  }
  FakeProgram fake("ZOV.Application", Kind::CannotStart);
  CZovApplication zov;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(zov.Create());
  // Only a lower bound is checked, so a slow machine cannot make this line fail.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CZovApplication::kCreateRetryWaitMs));
  EXPECT_FALSE(zov.HasApplication());
  EXPECT_EQ(TakeCalls(), Calls{});
}

// The forced shutdown ends the instance its wrapper started, whatever id
// the program reports, and never a program the user started.
TEST_F(ComApplicationTest, AForcedShutdownEndsOnlyTheInstanceItsWrapperStarted) {
  COrvelApplication usersProgram;  // stands for another running program
  ASSERT_TRUE(usersProgram.Create());
  // A true id of a running program, given below as a false answer: a shutdown that trusted the
  // reported id would end this program.
  const LONG otherId = usersProgram.GetProcessID();
  struct Case {
    const char* name;
    LONG reported;
  };
  // Here -1 tells the fake to report its real id; the other values are reported as they stand, 0
  // included.
  const Case cases[] = {
      {"its own id", -1},
      {"another program's id", otherId},
      {"this program's id", static_cast<LONG>(AfxGetInstanceId())},
      {"no id", 0},
  };
  for (const Case& c : cases) {
    FakeProgram fake("ZOV.Application");
    Script().reportedProcessId = c.reported;
    CZovApplication zov;
    ASSERT_TRUE(zov.Create()) << c.name;
    TakeCalls();
    // Taken from the fixture and not from the program, whose report is false in three of the four
    // rows.
    const DWORD started = LastInstance();
    zov.ForceQuit();
    EXPECT_EQ(TakeCalls(), (Calls{"method GetProcessID()", "method CloseWindows()"})) << c.name;
    EXPECT_FALSE(AfxIsInstanceRunning(started)) << c.name;
    // The program whose id was borrowed must survive every row, not just the one that reports it.
    EXPECT_TRUE(AfxIsInstanceRunning(static_cast<DWORD>(otherId))) << c.name;
    EXPECT_FALSE(zov.HasApplication()) << c.name;
  }

  // A program served by an instance that was running before (the user's):
  // asked for its id, its project closed, but its windows are not closed
  // and it is not ended.
  FakeProgram users("ORVEL2.Application", Kind::StartedElsewhere);
  COrvelApplication orvel;
  ASSERT_TRUE(orvel.Create());
  TakeCalls();
  // Create has connected to the instance that was already running instead of starting one.
  EXPECT_EQ(LastInstance(), users.ServingInstanceId());
  orvel.Quit();
  // CloseProjectFile stands where CloseWindows would be for an instance the wrapper had started.
  EXPECT_EQ(TakeCalls(), (Calls{"method GetProcessID()", "method CloseProjectFile()"}));
  EXPECT_TRUE(AfxIsInstanceRunning(users.ServingInstanceId()));
  EXPECT_FALSE(orvel.HasApplication());
  usersProgram.Quit();
}

// Both ways of quitting have to cope with calls that fail because the program has ended, and must
// still clear the wrapper so that it can be used again.
TEST_F(ComApplicationTest, QuittingAProgramThatHasGoneLetsGoOfIt) {
  struct Case {
    const char* name;
    std::function<void(CZovApplication&)> quit;
  };
  const Case cases[] = {
      {"forced", [](CZovApplication& zov) { zov.ForceQuit(); }},
      {"orderly", [](CZovApplication& zov) { zov.Quit(); }},
  };
  for (const Case& c : cases) {
    CZovApplication zov;
    ASSERT_TRUE(zov.Create());
    ASSERT_TRUE(zov.OpenProjectFile(CopyOfData("VELQ_BASE.zov").c_str()));
    TakeCalls();
    const DWORD gone = LastInstance();
    // Ends the program without the wrapper's knowledge, so it still holds references to objects
    // that are gone.
    ASSERT_EQ(AfxEndInstance(gone), S_OK);
    EXPECT_NO_THROW(c.quit(zov)) << c.name;
    EXPECT_FALSE(zov.HasApplication()) << c.name;
    EXPECT_FALSE(zov.HasProject()) << c.name;
    // The next Create starts the program again.
    ASSERT_TRUE(zov.Create()) << c.name;
    TakeCalls();
    // A new id shows that a fresh program was started and the old connection was not taken up
    // again.
    EXPECT_NE(LastInstance(), gone) << c.name;
    zov.ForceQuit();
  }
}

}  // namespace
}  // namespace enginetest
