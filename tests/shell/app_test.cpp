// The application: its language, its version block, the outside programs'
// connections and version check, start-up and shutdown.
#include <QMenu>
#include <QMenuBar>
#include <filesystem>

#include "app/drivers/comapplication.h"
#include "app/shell/busydlg.h"
#include "app/shell/fileversion.h"
#include "app/shell/mainframe.h"
#include "app/shell/resource.h"
#include "app/shell/velqview.h"
#include "app/shell/regkey.h"
#include "lang/textids.h"
#include "platform/automation/instance.h"
#include "platform/system/hostwindow.h"
#include "platform/system/language.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"
#include "tests/app_drivers/fake_programs.h"
#include "tests/shell/shell_support.h"

namespace shelltest {
namespace {

using testing_support::TakeMessages;

// ---------------------------------------------------------------- language

struct StoredLanguage {
  // The language number in the settings before the start.
  int stored;
  // The language whose library must be in use afterwards: 9 for English, 17 for Japanese.
  int loaded;
};

// Gives each case the fresh application of ShellTest together with one pair of stored and expected
// language.
class StartLanguageTest : public ShellTest, public ::testing::WithParamInterface<StoredLanguage> {};

TEST_P(StartLanguageTest, TheStoredLanguageIsLoadedAtStart) {
  // Has to come before InitInstance, which reads the setting.
  SetSetting("Software\\Wendmoor", "Language", static_cast<DWORD>(GetParam().stored));
  // The qualified name runs the start-up of CQxWinApp itself, not an override in CVELQApp, so the
  // language is loaded without opening a project.
  ASSERT_TRUE(m_app->CQxWinApp::InitInstance());
  ASSERT_TRUE(AfxGetResourceLibrary());
  EXPECT_EQ(AfxGetResourceLibrary()->GetLanguageId(), GetParam().loaded == 17 ? 17 : 9);
  EXPECT_EQ(m_app->GetAppName(), "VELQ3");
  // Checks a real text as well as the library's id, so a library with the right id but the wrong
  // texts would be noticed. The unknown number 7 must end in "Close" like 9.
  EXPECT_EQ(LoadText(velq_text::IDS_STEP_CLOSE), GetParam().loaded == 17 ? "終了" : "Close");
}

// A stored 0 loads English (it used to load nothing and leave the program
// without texts).
INSTANTIATE_TEST_SUITE_P(Stored, StartLanguageTest,
                         ::testing::Values(StoredLanguage{9, 9}, StoredLanguage{17, 17}, StoredLanguage{0, 9},
                                           StoredLanguage{7, 9}));

TEST_F(ShellTest, AMissingLibraryAtStartEndsTheProgram) {
  // The temporary folder holds no language library, so the start finds none, shows one message and
  // returns FALSE.
  SetLanguageLibraryFolder(m_dir.path().string());
  EXPECT_FALSE(m_app->CQxWinApp::InitInstance());
  const auto messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Failed to load the resource dll.");
}

// The order matters when the new library cannot be loaded: the old one must still be there to go
// on with.
TEST_F(ShellTest, SwitchingTheLanguageLoadsTheNewLibraryBeforeLettingGoOfTheOld) {
  ASSERT_TRUE(m_app->CQxWinApp::InitInstance());
  EXPECT_EQ(m_app->GetLanguage(), 9);
  // Only the English library is where libraries are looked for.
  const auto english = std::filesystem::path(AfxGetResourceLibrary()->GetPath());
  // With English copied and Japanese left out, the failure below can only come from the missing
  // Japanese library.
  std::filesystem::copy_file(english, m_dir.path() / english.filename());
  SetLanguageLibraryFolder(m_dir.path().string());
  EXPECT_FALSE(m_app->SetLanguage(17));
  EXPECT_EQ(TakeMessages().size(), 1u);
  // The program keeps its language and its texts; the setting stays.
  EXPECT_EQ(m_app->GetLanguage(), 9);
  ASSERT_TRUE(AfxGetResourceLibrary());
  EXPECT_EQ(LoadText(velq_text::IDS_STEP_CLOSE), "Close");
  // The setting changes only when a switch succeeds. Otherwise the next start would ask for a
  // language that could not be loaded.
  EXPECT_EQ(GetLanguageSetting(), 9);
  // The same language again does nothing.
  EXPECT_TRUE(m_app->SetLanguage(9));
  EXPECT_TRUE(TakeMessages().empty());
  SetLanguageLibraryFolder("");
  // The libraries can be found again, so the same switch now goes through, and the setting follows
  // it.
  EXPECT_TRUE(m_app->SetLanguage(17));
  EXPECT_EQ(LoadText(velq_text::IDS_STEP_CLOSE), "終了");
  EXPECT_EQ(GetLanguageSetting(), 17);
}

// ---------------------------------------------------------------- document templates

// The program registers one single-document template, id 128, joining the
// document, the main frame and the form view, and holding the open document.
TEST_F(ShellTest, TheProgramRegistersItsOneDocumentTemplate) {
  StartWithFile(MakeProjectFile("p.vlq", 0));
  ASSERT_EQ(m_app->GetDocTemplates().size(), 1u);
  // The application's list owns the template; this pointer only borrows it.
  CDocTemplate* docTemplate = m_app->GetDocTemplates()[0].get();
  EXPECT_EQ(docTemplate->GetRuntimeClass(), RUNTIME_CLASS(CSingleDocTemplate));
  EXPECT_EQ(docTemplate->GetResourceId(), 128u);
  EXPECT_EQ(docTemplate->GetDocClass(), RUNTIME_CLASS(CVELQDoc));
  // The template stores classes, not objects, so the live frame and view are tested against them
  // by kind.
  EXPECT_TRUE(m_app->GetMainFrame()->IsKindOf(docTemplate->GetFrameClass()));
  EXPECT_TRUE(m_app->GetMainFrame()->GetView()->IsKindOf(docTemplate->GetViewClass()));
  EXPECT_EQ(docTemplate->GetDocuments(), std::vector<CDocument*>{m_app->GetDocument()});
  CString part;
  EXPECT_TRUE(docTemplate->GetDocString(part, CDocTemplate::filterExt));
  EXPECT_EQ(part, ".vlq");
  EXPECT_FALSE(docTemplate->GetDocString(part, CDocTemplate::windowTitle));  // empty: the frame names the file
  // The template answers to its document name here and to the id of its whole document string on
  // the next line.
  EXPECT_EQ(m_app->FindDocTemplate("VELQ"), docTemplate);
  EXPECT_EQ(m_app->GetDocTemplateFromString(velq_text::IDS_DOCUMENT_TEMPLATE), docTemplate);
}

// A template is found by exactly its document name (part 1 of its document
// string), the first registered one when several share it; or by a text
// whose part 1 is that name.
TEST_F(ShellTest, FindDocTemplateTakesTheFirstTemplateWithExactlyThatDocumentName) {
  ASSERT_TRUE(m_app->CQxWinApp::InitInstance());
  // The parts are separated by line breaks and counted from 0: "Graphs" is part 0, "Graph" part 1
  // and "New graph" part 2.
  CTextTable::Set(60001, "Graphs\nGraph\nNew graph");
  CTextTable::Set(60002, "\nGraph");
  CTextTable::Set(60003, "\nTable\n");
  // No template is registered under 60004. Its text only shares part 1, "Table", with 60003, which
  // is enough to find that template.
  CTextTable::Set(60004, "Any title\nTable");
  CTextTable::Set(60005, "Graph");  // no part 1
  auto* graph = new CQxMultiDocTemplate(60001, RUNTIME_CLASS(CDocument), nullptr, nullptr);
  auto* secondGraph = new CMSDITemplate(60002, RUNTIME_CLASS(CDocument), nullptr, nullptr);
  auto* table = new CQxSingleDocTemplate(60003, RUNTIME_CLASS(CDocument), nullptr, nullptr);
  // The order of this list is the order of registration, and it decides that graph is found before
  // secondGraph. The application owns the templates from here on, so the test deletes none.
  for (CDocTemplate* docTemplate : std::initializer_list<CDocTemplate*>{graph, secondGraph, table})
    m_app->AddDocTemplate(docTemplate);
  const struct {
    const char* name;
    CDocTemplate* found;
  } byName[] = {{"Graph", graph}, {"Table", table}, {"graph", nullptr}, {"Graph ", nullptr}, {"", nullptr}};
  for (const auto& c : byName) EXPECT_EQ(m_app->FindDocTemplate(c.name), c.found) << c.name;
  const struct {
    UINT id;
    CDocTemplate* found;
  } byText[] = {{60002, graph}, {60004, table}, {60005, nullptr}, {60099, nullptr}};
  for (const auto& c : byText) EXPECT_EQ(m_app->GetDocTemplateFromString(c.id), c.found) << c.id;
}

// A frame of an open document, counting the language changes it is told.
class LanguageFrame : public IHostWindow, public IDocumentView {
 public:
  LPARAM SendMessage(UINT message, WPARAM, LPARAM) override {
    if (message == WM_LANGUAGE_CHANGED) ++changes;
    return 0;
  }
  void OnUpdate(IDocumentView*, LPARAM, CObject*) override {}
  // The method is const but has to hand out a frame that can be changed, hence the cast.
  IHostWindow* GetParentFrame() const override { return const_cast<LanguageFrame*>(this); }
  int changes = 0;
};

// A language switch gives the templates of the program's multi-document
// kind (and theirs only) their shared menu and document string from the new
// library, and tells the frame of each open document once.
TEST_F(ShellTest, ALanguageSwitchReloadsTheSharedResourcesOfMultiDocumentTemplates) {
  StartWithFile(MakeProjectFile("p.vlq", 0));
  // All four templates use the same id, 128, so any difference after the switch comes from their
  // kind and not from their texts.
  auto* shared = new CQxMultiDocTemplate(128, RUNTIME_CLASS(CDocument), nullptr, nullptr);
  auto* msdi = new CMSDITemplate(128, RUNTIME_CLASS(CDocument), nullptr, nullptr);
  auto* plain = new CMultiDocTemplate(128, RUNTIME_CLASS(CDocument), nullptr, nullptr);
  auto* single = new CQxSingleDocTemplate(128, RUNTIME_CLASS(CDocument), nullptr, nullptr);
  for (CDocTemplate* docTemplate : std::initializer_list<CDocTemplate*>{shared, msdi, plain, single})
    m_app->AddDocTemplate(docTemplate);
  // Kept for comparison: the plain template must still have exactly this menu after the switch.
  const CString englishMenu = shared->GetSharedMenu();
  ASSERT_NE(englishMenu.Find("&File"), -1);
  LanguageFrame frame, otherFrame;
  // Both documents are local to the test while the templates live in the application, so they are
  // taken out of the templates at the end, before they are destroyed.
  CDocument document, other;
  document.AddView(&frame);
  other.AddView(&otherFrame);
  shared->AddDocument(&document);
  plain->AddDocument(&other);

  ASSERT_TRUE(m_app->SetLanguage(17));
  const auto newFileName = [](CDocTemplate* docTemplate) {
    CString name;
    docTemplate->GetDocString(name, CDocTemplate::fileNewName);
    return std::string(name.GetString());
  };
  // CMSDITemplate is handled as a CQxMultiDocTemplate here, so both kinds must show the Japanese
  // menu and file name.
  for (CQxMultiDocTemplate* reloaded : std::initializer_list<CQxMultiDocTemplate*>{shared, msdi}) {
    EXPECT_NE(reloaded->GetSharedMenu().Find("ファイル(&F)"), -1);
    EXPECT_EQ(newFileName(reloaded), "VELQ プロジェクト");
  }
  EXPECT_EQ(plain->GetSharedMenu(), englishMenu);
  EXPECT_EQ(newFileName(plain), "VELQ project");
  EXPECT_EQ(newFileName(single), "VELQ project");
  EXPECT_EQ(frame.changes, 1);
  // The frame under the plain template is told too, although that template keeps its English
  // texts: telling the frames does not depend on reloading.
  EXPECT_EQ(otherFrame.changes, 1);
  // The same language again: nothing is reloaded, nobody is told.
  ASSERT_TRUE(m_app->SetLanguage(17));
  EXPECT_EQ(frame.changes, 1);
  // Without these calls the templates would keep pointers to documents that end with this test.
  shared->RemoveDocument(&document);
  plain->RemoveDocument(&other);
}

// ---------------------------------------------------------------- version block

TEST(FileVersion, TheProgramFileCarriesItsVersionBlock) {
  CFileVersionInfo version;
  // Reads the block out of the running test program's own file, so the numbers compiled into the
  // test can be compared with those in the file.
  ASSERT_TRUE(version.LoadOwnModule());
  EXPECT_EQ(version.GetFileVersion(), CString::Formatted("%d.%d.%d build(%d)", VELQ_VERSION_MAJOR, VELQ_VERSION_MINOR,
                                                          VELQ_VERSION_PATCH, VELQ_VERSION_BUILD));
  EXPECT_NE(version.GetFileDescription().Find("VELQ"), -1);
  EXPECT_FALSE(version.GetLegalCopyright().IsEmpty());
}

// Covers a file that is no program at all, a file that does not exist, and a program without a
// block. Each makes Load return FALSE.
TEST(FileVersion, FilesWithoutABlockLoadNothing) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.file("text"), {'h', 'e', 'l', 'l', 'o'});
  CFileVersionInfo version;
  EXPECT_FALSE(version.Load(dir.file("text").c_str()));
  EXPECT_FALSE(version.Load(dir.file("missing").c_str()));
  EXPECT_FALSE(version.Load("/bin/sh"));  // an ELF file without a block
  // After a failed load the getters return empty texts, so callers can show them without asking
  // first.
  EXPECT_EQ(version.GetFileVersion(), "");
  EXPECT_EQ(version.GetFileDescription(), "");
}

TEST_F(ShellTest, TheProjectFileHeadsWithTheProgramsVersion) {
  const std::string path = MakeProjectFile("a.vlq", 1000);
  CFileVersionInfo version;
  ASSERT_TRUE(version.LoadOwnModule());
  EXPECT_EQ(m_app->GetVersionText(), version.GetFileVersion());
  // The archive's string: a length byte, then the text.
  const auto bytes = testing_support::ReadFileBytes(path);
  const std::string text = version.GetFileVersion().str();
  // Makes sure that the length byte and the whole text are there before they are read.
  ASSERT_GT(bytes.size(), text.size() + 1);
  // A single byte is enough for the length because the version text is short.
  EXPECT_EQ(bytes[0], text.size());
  // The text starts at offset 1, after the length byte, and has no closing zero of its own.
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 1 + static_cast<long>(text.size())), text);
}

// ---------------------------------------------------------------- outside programs

TEST_F(ShellTest, TheOutsideProgramsVersionsAreCheckedAgainstTheirMinima) {
  ASSERT_TRUE(m_app->CQxWinApp::InitInstance());
  // The stand-ins are recent enough.
  EXPECT_TRUE(m_app->CheckServerVersions());
  EXPECT_TRUE(TakeMessages().empty());
  {
    // An old pre/post program.
    enginetest::FakeProgram oldOrvel("ORVEL2.Application");
    EXPECT_TRUE(m_app->CheckServerVersions());
  }
  {
    // No modelling program at all (the fakes serve one program at a time).
    enginetest::FakeProgram noZov("ZOV.Application", enginetest::FakeProgram::Kind::CannotStart);
    EXPECT_TRUE(m_app->CheckServerVersions());
  }
  const auto messages = TakeMessages();
  // The messages come in the order of the two blocks, ORVEL first. The good run before them added
  // none.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].text.Find("ORVEL II"), -1);
  // The version found comes first, then the minimum that was asked for. A program that cannot
  // start shows N/A as its version.
  EXPECT_NE(messages[0].text.Find("1.2.3 build(4)"), -1);
  EXPECT_NE(messages[0].text.Find("2.3.4 build(2310)"), -1);
  EXPECT_NE(messages[1].text.Find("ZOV III"), -1);
  EXPECT_NE(messages[1].text.Find("N/A"), -1);
  EXPECT_NE(messages[1].text.Find("4.3.7 build(10430)"), -1);
  // The mask 0xF0 keeps the icon part of the box type, so the buttons do not affect the
  // comparison.
  EXPECT_EQ(messages[0].type & 0xF0u, static_cast<UINT>(MB_ICONWARNING));
}

TEST_F(ShellTest, ShutdownEndsTheProgramsItStartedAndNoOther) {
  const std::string project = MakeProjectFile("p.vlq", 1000);
  // A pre/post program the user runs: the application must leave it alone.
  auto users = qx_automation::StartInstance();
  StartWithFile(project);
  TakeMessages();
  // ConnectZOV returns a reference to a connection held by the application. That is why it can
  // still be asked below, after its program has ended.
  CZovApplication& zov = m_app->ConnectZOV(nullptr, FALSE);
  COrvelApplication& orvel = m_app->ConnectORVEL(nullptr, FALSE);
  ASSERT_TRUE(zov.HasApplication());
  ASSERT_TRUE(orvel.HasApplication());
  // The same connection is used again while the program runs.
  EXPECT_EQ(&m_app->ConnectZOV(nullptr, FALSE), &zov);
  // Both ids are read while the programs run, so that these very instances can be looked up after
  // the shutdown.
  const DWORD zovInstance = zov.GetStartedInstanceId();
  const DWORD orvelInstance = orvel.GetStartedInstanceId();
  EXPECT_TRUE(AfxIsInstanceRunning(zovInstance));
  EXPECT_TRUE(AfxIsInstanceRunning(orvelInstance));
  // Message 0x0010 closes the main frame. Closing hides it, ends the programs the application
  // started and empties their connections.
  m_app->GetMainFrame()->SendMessage(0x0010, 0, 0);
  EXPECT_FALSE(m_app->GetMainFrame()->isVisible());
  EXPECT_FALSE(AfxIsInstanceRunning(zovInstance));
  EXPECT_FALSE(AfxIsInstanceRunning(orvelInstance));
  EXPECT_FALSE(zov.HasApplication());
  EXPECT_TRUE(AfxIsInstanceRunning(users->Id()));
  // The application left this instance running, so the test has to end it.
  AfxEndInstance(users->Id());
}

// A failed open both shows a message and throws: the message names the file for the user, and the
// exception stops the caller from going on without a model.
TEST_F(ShellTest, OpeningAFileThatFailsInTheProgramIsReported) {
  ASSERT_TRUE(m_app->CQxWinApp::InitInstance());
  const std::string missing = m_dir.file("missing.zov");
  EXPECT_THROW(m_app->ConnectZOV(missing.c_str(), FALSE), CUserException);
  const auto messages = TakeMessages();
  ASSERT_FALSE(messages.empty());
  // The last message is looked at, since others may have come before it.
  EXPECT_NE(messages.back().text.Find("missing.zov"), -1);
  EXPECT_FALSE(CBusyDlg::Get());  // closed before the message
  m_app->CloseZOV();
}

TEST_F(ShellTest, AnAutomationStartShowsNoWindowAndTellsItsClientWhenItCloses) {
  std::vector<std::tuple<LONG, UINT, WPARAM>> posted;
  // Replaces the real posting with a record of window, message and first parameter. It refers to
  // the local vector, so it is removed at the end of the test.
  SetClientMessagePoster([&posted](LONG window, UINT message, WPARAM wParam, LPARAM) {
    posted.emplace_back(window, message, wParam);
    return TRUE;
  });
  CVELQCommandLine line;
  line.automation = TRUE;
  ASSERT_TRUE(m_app->InitInstance(line));
  // A start by automation means that a client drives the program. The frame exists so that the
  // client can use it, but it stays hidden.
  EXPECT_FALSE(m_app->IsStandAlone());
  ASSERT_TRUE(m_app->GetMainFrame());
  EXPECT_FALSE(m_app->GetMainFrame()->isVisible());
  EXPECT_EQ(m_steps->calls, 0);  // no project is made from the base model
  // The window that is told when the frame closes. It is only a number here, as the recorder above
  // sends nothing.
  m_app->GetMainFrame()->SetClientHWnd(4711);
  m_app->GetMainFrame()->show();
  m_app->GetMainFrame()->SendMessage(0x0010, 0, 0);
  // Exactly one message is posted: to window 4711, number 0x0400, with 16 as its first parameter.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(std::get<0>(posted[0]), 4711);
  EXPECT_EQ(std::get<1>(posted[0]), 0x0400u);
  EXPECT_EQ(std::get<2>(posted[0]), 16u);
  SetClientMessagePoster(nullptr);
}

// A switch may begin with a slash, one dash or two dashes. A path that begins with a slash must
// still be taken as a file, so the slash alone does not make a switch.
TEST(CommandLine, SwitchesAndFile) {
  // Puts the program's name in front, as in a real argument list, so each case gives only what
  // follows it.
  const auto parse = [](QStringList args) { return ParseVELQCommandLine(QStringList{"VELQ3"} + args); };
  EXPECT_TRUE(parse({"/Automation"}).automation);
  EXPECT_TRUE(parse({"-embedding"}).embedding);
  EXPECT_TRUE(parse({"--automation"}).IsAutomationStart());
  EXPECT_EQ(parse({"/home/u/p.vlq"}).file, "/home/u/p.vlq");
  EXPECT_FALSE(parse({"/home/u/p.vlq"}).IsAutomationStart());
  // The file is found when it stands before the switch as well.
  EXPECT_EQ(parse({"p.vlq", "/Automation"}).file, "p.vlq");
  EXPECT_TRUE(parse({}).file.IsEmpty());
}

TEST_F(ShellTest, TheAccessCodeIsSeededOnceWhenNoneIsSet) {
  // Both places are emptied, so that the start below finds no code and has to make one.
  CSettingsStore::Instance().DeleteValue("Software\\Wendmoor\\VELQ3\\Settings", "OrvelAccessCode");
  CSettingsStore::Instance().DeleteValue("Software\\Wendmoor\\ORVEL2", "AccessCode");
  const std::string project = MakeProjectFile("p.vlq", 1000);
  StartWithFile(project);
  CString own, orvel;
  ASSERT_TRUE(CSettingsStore::Instance().ReadString("Software\\Wendmoor\\VELQ3\\Settings", "OrvelAccessCode", own));
  ASSERT_TRUE(CSettingsStore::Instance().ReadString("Software\\Wendmoor\\ORVEL2", "AccessCode", orvel));
  // The same code is stored for VELQ3 and for ORVEL2, because the two programs have to agree on
  // it.
  EXPECT_EQ(own, orvel);
  // Eight characters, each a digit from 0 to 9. Leading zeros count, so the code is kept as text
  // and not as a number.
  EXPECT_EQ(own.GetLength(), 8);
  for (int i = 0; i < own.GetLength(); ++i) EXPECT_TRUE(own[i] >= '0' && own[i] <= '9');
  // A code that is set stays.
  CSettingsStore::Instance().WriteString("Software\\Wendmoor\\VELQ3\\Settings", "OrvelAccessCode", "12345678");
  // Ends the first run before a second application object takes its place, so the next start reads
  // the settings anew.
  m_app->ExitInstance();
  m_app = std::make_unique<CVELQApp>();
  StartWithFile(project);
  ASSERT_TRUE(CSettingsStore::Instance().ReadString("Software\\Wendmoor\\VELQ3\\Settings", "OrvelAccessCode", own));
  // Had the second start made a code again, it would have replaced the one written by hand above.
  EXPECT_EQ(own, "12345678");
}

}  // namespace
}  // namespace shelltest
