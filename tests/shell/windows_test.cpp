// The windows: the main frame with its form view at every progress value,
// the start-up dialog, the close sequence, the quit request, switching the
// language while the window is shown, and pictures of both windows in both
// languages.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

#include "app/shell/aboutdlg.h"
#include "app/shell/busydlg.h"
#include "app/shell/colorbutton.h"
#include "app/shell/fileversion.h"
#include "app/shell/mainframe.h"
#include "app/shell/outputlistdlg.h"
#include "app/shell/progressdlg.h"
#include "app/shell/regkey.h"
#include "app/shell/startupdlg.h"
#include "app/shell/velqview.h"
#include "lang/textids.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"
#include "tests/shell/shell_support.h"
#include "tests/shell/shell_texts.h"
#include "tests/support/library_texts.h"
#include "tests/support/pictures.h"

namespace shelltest {
namespace {

using testing_support::AnswerMessagesWith;
using testing_support::TakeMessages;

constexpr int kButtons[] = {1011, 1012, 1014, 1015, 1016, 1017};

struct Expected {
  UINT progress;
  // Per button of kButtons: 'g' grey and disabled, 'n' next step, 'd' done.
  const char* states;
};

class ProgressTest : public ShellTest, public ::testing::WithParamInterface<Expected> {};

TEST_P(ProgressTest, StepButtonsFollowTheProgressValue) {
  StartWithFile(MakeProjectFile("p.vlq", GetParam().progress));
  const CVELQView* view = m_app->GetMainFrame()->GetView();
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    const CColorButton* button = view->GetStepButton(kButtons[i]);
    ASSERT_TRUE(button) << kButtons[i];
    const char state = GetParam().states[i];
    EXPECT_EQ(button->isEnabled(), state != 'g') << kButtons[i];
    const COLORREF colour = state == 'g' ? kStepGreyColour : state == 'n' ? kStepNextColour : kStepDoneColour;
    EXPECT_EQ(button->GetFillColor(), colour) << kButtons[i] << " at " << GetParam().progress;
    EXPECT_EQ(button->GetTextColor(), 0x000000u);
  }
}

//                                                1011 1012 1014 1015 1016 1017
INSTANTIATE_TEST_SUITE_P(Values, ProgressTest,
                         ::testing::Values(Expected{0, "nggdgg"}, Expected{1000, "dngdgg"}, Expected{1020, "ddndgg"},
                                           Expected{1040, "ddddnn"}, Expected{1060, "dddddd"}));

TEST_F(ShellTest, StepsRunThroughTheProjectAndLowerItWhenRepeated) {
  StartWithFile(MakeProjectFile("p.vlq", 1060));
  CVELQView* view = m_app->GetMainFrame()->GetView();
  // Repeating the output setup lowers the progress to 1020.
  view->GetStepButton(1012)->click();
  EXPECT_EQ(GetProjectProgress(), 1020u);
  EXPECT_EQ(view->GetStepButton(1014)->GetFillColor(), kStepNextColour);
  EXPECT_FALSE(view->GetStepButton(1016)->isEnabled());
  ASSERT_EQ(TakeMessages().back().textId, 5012u);
  // Run all asks first; No does nothing.
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDNO; });
  view->GetStepButton(1014)->click();
  EXPECT_EQ(GetProjectProgress(), 1020u);
  AnswerMessagesWith(nullptr);
  view->GetStepButton(1014)->click();
  EXPECT_EQ(GetProjectProgress(), 1040u);
  auto messages = TakeMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].textId, 5065u);
  EXPECT_EQ(messages[2].text, "All outputs were calculated in 2 h 5 min.");
  // A failed run says so.
  m_steps->fail = true;
  view->GetStepButton(1014)->click();
  EXPECT_EQ(TakeMessages().back().textId, 5047u);
  m_steps->fail = false;
  view->GetStepButton(1016)->click();
  EXPECT_EQ(GetProjectProgress(), 1060u);
  EXPECT_EQ(TakeMessages().back().textId, 5058u);
  view->GetStepButton(1017)->click();
  EXPECT_EQ(m_steps->showResults, 1);
}

// ---------------------------------------------------------------- start-up dialog

TEST_F(ShellTest, StartUpWithoutAFileShowsTheDialogAndCancelEndsTheProgram) {
  bool sawDialog = false;
  WhenModal([&sawDialog](QWidget* modal) {
    auto* startup = dynamic_cast<CStartupDlg*>(modal);
    sawDialog = startup != nullptr;
    // No recent files: an empty list, and opening a recent file is off.
    EXPECT_EQ(startup->GetRecentList()->topLevelItemCount(), 0);
    EXPECT_FALSE(startup->GetButton(0xE110)->isEnabled());
    startup->reject();
  });
  EXPECT_FALSE(m_app->InitInstance(CVELQCommandLine{}));
  EXPECT_TRUE(sawDialog);
  EXPECT_FALSE(m_app->GetMainFrame());
}

TEST_F(ShellTest, NewInTheStartUpDialogMakesTheProjectAndShowsTheWindow) {
  WhenModal([](QWidget* modal) { modal->findChild<QAbstractButton*>("id57600")->click(); });
  ASSERT_TRUE(m_app->InitInstance(CVELQCommandLine{}));
  ASSERT_TRUE(m_app->GetMainFrame());
  EXPECT_TRUE(m_app->GetMainFrame()->isVisible());
  EXPECT_EQ(GetProjectProgress(), 1000u);
  EXPECT_EQ(m_steps->calls, 1);
  // The new project heads the recent files.
  CStringList files;
  m_app->GetRecentFileList(files);
  ASSERT_EQ(files.GetCount(), 1);
  EXPECT_NE(files.GetAt(0).Find("new-project.vlq"), -1);
}

TEST_F(ShellTest, ANewProjectThatFailsLeavesTheStartUpDialogOpen) {
  m_steps->fail = true;
  int rounds = 0;
  WhenModal([&rounds](QWidget* modal) {
    modal->findChild<QAbstractButton*>("id57600")->click();
    ++rounds;
    // Still open: the program has no project to show.
    EXPECT_TRUE(modal->isVisible());
    modal->close();
  });
  EXPECT_FALSE(m_app->InitInstance(CVELQCommandLine{}));
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(TakeMessages().back().textId, 5007u);
}

TEST_F(ShellTest, OpenInTheStartUpDialogOpensTheChosenFile) {
  const std::string path = MakeProjectFile("chosen.vlq", 1020);
  WhenModal([path](QWidget* startup) {
    WhenModal([path](QWidget* prompt) {
      auto* dialog = dynamic_cast<QFileDialog*>(prompt);
      ASSERT_TRUE(dialog);
      // As a user does: the whole path typed into the name, then Return.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(name);
      name->setText(QString::fromStdString(path));
      QTest::keyClick(name, Qt::Key_Return);
      EXPECT_FALSE(dialog->isVisible());
    });
    startup->findChild<QAbstractButton*>("id57601")->click();
  });
  ASSERT_TRUE(m_app->InitInstance(CVELQCommandLine{}));
  EXPECT_EQ(m_app->GetDocument()->GetPathName(), path.c_str());
  EXPECT_EQ(GetProjectProgress(), 1020u);
}

// File > Open starts in the open project's folder, not where the program was started.
TEST_F(ShellTest, OpenStartsInTheProjectsFolder) {
  std::filesystem::create_directories(m_dir.file("projects"));
  const std::string project = MakeProjectFile("projects/p.vlq", 1000);
  StartWithFile(project);
  ASSERT_NE(std::filesystem::current_path().string(), m_dir.file("projects"));
  QString started;
  WhenModal([&started](QWidget* prompt) {
    if (auto* dialog = dynamic_cast<QFileDialog*>(prompt)) started = dialog->directory().absolutePath();
    prompt->close();
  });
  m_app->GetMainFrame()->OnCommand(ID_FILE_OPEN);
  EXPECT_EQ(started.toStdString(), m_dir.file("projects"));
}

TEST_F(ShellTest, RecentFilesOpenAndAMissingOneIsDropped) {
  const std::string kept = MakeProjectFile("kept.vlq", 1040);
  const std::string gone = MakeProjectFile("gone.vlq", 1000);
  const CString key = "Software\\Wendmoor\\VELQ3\\Recent File List";
  CSettingsStore::Instance().WriteString(key, "File1", gone.c_str());
  CSettingsStore::Instance().WriteString(key, "File2", kept.c_str());
  std::filesystem::remove(gone);
  WhenModal([](QWidget* modal) {
    auto* startup = dynamic_cast<CStartupDlg*>(modal);
    QTreeWidget* list = startup->GetRecentList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "gone");
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(startup->GetButton(0xE110)->isEnabled());
    startup->OnOpenRecent();
    // The dialog stays, without the entry that could not be opened.
    EXPECT_TRUE(startup->isVisible());
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "kept");
    list->setCurrentItem(list->topLevelItem(0));
    startup->OnOpenRecent();
  });
  ASSERT_TRUE(m_app->InitInstance(CVELQCommandLine{}));
  EXPECT_EQ(m_app->GetDocument()->GetPathName(), kept.c_str());
  EXPECT_EQ(GetProjectProgress(), 1040u);
  CStringList files;
  m_app->GetRecentFileList(files);
  ASSERT_EQ(files.GetCount(), 1);
  CString stored;
  EXPECT_TRUE(CSettingsStore::Instance().ReadString(key, "File1", stored));
  EXPECT_EQ(stored, kept.c_str());
  EXPECT_FALSE(CSettingsStore::Instance().ReadString(key, "File2", stored));
}

// Enter on the chosen recent project opens it (not the about box); no other
// modal window opens meanwhile.
TEST_F(ShellTest, EnterOnTheRecentListOpensTheChosenProject) {
  const std::string project = MakeProjectFile("entered.vlq", 1020);
  CSettingsStore::Instance().WriteString("Software\\Wendmoor\\VELQ3\\Recent File List", "File1", project.c_str());
  QStringList others;
  WhenModal([&others](QWidget* modal) {
    auto* startup = dynamic_cast<CStartupDlg*>(modal);
    ASSERT_TRUE(startup);
    // Whatever else opens modally is recorded and closed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&others, startup] {
      QWidget* active = QApplication::activeModalWidget();
      if (!active || active == startup) return;
      others << active->windowTitle();
      active->close();
    });
    watch.start(10);
    QTreeWidget* list = startup->GetRecentList();
    QApplication::setActiveWindow(startup);
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    if (startup->isVisible()) startup->reject();
  });
  ASSERT_TRUE(m_app->InitInstance(CVELQCommandLine{}));
  EXPECT_TRUE(others.isEmpty()) << others.join(", ").toStdString();
  EXPECT_EQ(m_app->GetDocument()->GetPathName(), project.c_str());
}

// A recent file asks once to save a modified project; an entry not opened
// because of a run or a cancelled question stays in the list.
TEST_F(ShellTest, ARecentFileAsksToSaveOnceAndStaysWhenNotTried) {
  const std::string first = MakeProjectFile("first.vlq", 1020);
  StartWithFile(first);
  ASSERT_TRUE(m_app->OpenDocumentFile(MakeProjectFile("second.vlq", 1020).c_str()));
  CVELQDoc* document = m_app->GetDocument();
  const CString second = document->GetPathName();
  document->SetModifiedFlag(TRUE);
  TakeMessages();
  auto entries = [this] {
    CStringList files;
    m_app->GetRecentFileList(files);
    return files.GetCount();
  };
  constexpr UINT kSecondEntry = 0xE111;  // first.vlq

  // During a run: refused at once, nothing asked.
  m_steps->duringRun = [&] { EXPECT_FALSE(m_app->OpenRecentFile(kSecondEntry)); };
  long elapsed = 0;
  ASSERT_TRUE(GetRunSteps().RunAll(*document, elapsed));
  m_steps->duringRun = nullptr;
  std::vector<UINT> ids;
  for (const auto& message : TakeMessages()) ids.push_back(message.textId);
  EXPECT_EQ(ids, std::vector<UINT>{7108u});
  EXPECT_EQ(entries(), 2);
  document->SetModifiedFlag(TRUE);

  // The question cancelled: the project and the entry stay.
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDCANCEL; });
  EXPECT_FALSE(m_app->OpenRecentFile(kSecondEntry));
  EXPECT_EQ(TakeMessages().size(), 1u);
  EXPECT_EQ(m_app->GetDocument()->GetPathName(), second);
  EXPECT_EQ(entries(), 2);

  // Not saved: asked once, then opened.
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDNO; });
  EXPECT_TRUE(m_app->OpenRecentFile(kSecondEntry));
  EXPECT_EQ(TakeMessages().size(), 1u);
  EXPECT_NE(m_app->GetDocument()->GetPathName().Find("first.vlq"), -1);
  EXPECT_EQ(entries(), 2);
}

TEST_F(ShellTest, TheRecentFileListKeepsFiveEntries) {
  const std::string first = MakeProjectFile("p0.vlq", 0);
  StartWithFile(first);
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(m_app->OpenDocumentFile(MakeProjectFile(CString::Formatted("p%d.vlq", i).str(), 0).c_str()));
  CStringList files;
  m_app->GetRecentFileList(files);
  ASSERT_EQ(files.GetCount(), 5);
  EXPECT_NE(files.GetAt(0).Find("p6.vlq"), -1);
  EXPECT_NE(files.GetAt(4).Find("p2.vlq"), -1);
  // The menu offers them.
  QAction* entry = m_app->GetMainFrame()->FindAction(0xE110);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isVisible());
  EXPECT_TRUE(entry->text().contains("p6.vlq"));
}

// ---------------------------------------------------------------- closing

TEST_F(ShellTest, ClosingAModifiedProjectAsksAndCancelKeepsTheWindow) {
  StartWithFile(MakeProjectFile("p.vlq", 1000));
  CMainFrame* frame = m_app->GetMainFrame();
  m_app->GetDocument()->SetModifiedFlag(TRUE);
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDCANCEL; });
  frame->SendMessage(0x0010, 0, 0);
  EXPECT_TRUE(frame->isVisible());
  ASSERT_EQ(TakeMessages().size(), 1u);
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDNO; });
  frame->SendMessage(0x0010, 0, 0);
  EXPECT_FALSE(frame->isVisible());
}

// A save that fails used to let the window close and the changes go.
TEST_F(ShellTest, ASaveThatFailsOnClosingKeepsTheProgramOpenAndSaysSo) {
  const std::string path = MakeProjectFile("p.vlq", 1000);
  StartWithFile(path);
  CMainFrame* frame = m_app->GetMainFrame();
  m_app->GetDocument()->SetModifiedFlag(TRUE);
  // The project's place can no longer be written.
  m_app->GetDocument()->SetPathName(m_dir.file("gone/p.vlq").c_str());
  AnswerMessagesWith([](const MessageBoxRequest& request) {
    return (request.type & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
  });
  frame->SendMessage(0x0010, 0, 0);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(m_app->GetDocument()->IsModified());
  const auto messages = TakeMessages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.back().textId, 5090u);
  // The quit request of a client that asks to save stops the same way.
  frame->SendMessage(0x1400, 1, 0);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(m_app->GetDocument()->IsModified());
}

// The run's workers use the open project's cases: while it goes on, the
// project is neither replaced nor closed, whatever the user asks for.
TEST_F(ShellTest, TheProjectIsNeitherReplacedNorClosedWhileARunGoesOn) {
  const std::string other = MakeProjectFile("other.vlq", 1020);
  StartWithFile(MakeProjectFile("p.vlq", 1020));
  CMainFrame* frame = m_app->GetMainFrame();
  CVELQDoc* document = m_app->GetDocument();
  const CString path = document->GetPathName();
  int prompts = 0;
  CDocument::SetSavePathPrompt([&](CDocument&, CString&) {
    ++prompts;
    return FALSE;
  });
  m_steps->duringRun = [&] {
    EXPECT_FALSE(m_app->OnFileNew());
    EXPECT_FALSE(m_app->OpenDocumentFile(other.c_str()));
    frame->SendMessage(0x0010, 0, 0);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(m_app->GetDocument(), document);
    EXPECT_EQ(document->GetPathName(), path);
    // Nor saved: the workers write the cases meanwhile.
    document->SetModifiedFlag(TRUE);
    EXPECT_FALSE(m_app->OnFileSave());
    EXPECT_TRUE(document->IsModified());
    EXPECT_FALSE(m_app->OnFileSaveAs());
    EXPECT_EQ(prompts, 0);
  };
  long elapsed = 0;
  ASSERT_TRUE(GetRunSteps().RunAll(*document, elapsed));
  std::vector<UINT> ids;
  for (const auto& message : TakeMessages()) ids.push_back(message.textId);
  EXPECT_EQ(ids, std::vector<UINT>(5, 7108u));
  CDocument::SetSavePathPrompt([](CDocument&, CString&) { return FALSE; });  // prompts is about to go
  // Once the run has ended the project can be closed again.
  m_steps->duringRun = nullptr;
  frame->SendMessage(0x0010, 0, 0);
  EXPECT_FALSE(frame->isVisible());
}

TEST_F(ShellTest, TheQuitRequestClosesWithoutAskingOrAfterAskingOnce) {
  StartWithFile(MakeProjectFile("p.vlq", 1000));
  m_app->GetDocument()->SetModifiedFlag(TRUE);
  m_app->GetMainFrame()->SendMessage(0x1400, 0, 0);
  EXPECT_FALSE(m_app->GetMainFrame()->isVisible());
  EXPECT_TRUE(TakeMessages().empty());

  m_app->ExitInstance();
  m_app = std::make_unique<CVELQApp>();
  StartWithFile(MakeProjectFile("q.vlq", 1000));
  m_app->GetDocument()->SetModifiedFlag(TRUE);
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDNO; });
  m_app->GetMainFrame()->SendMessage(0x1400, 1, 0);
  EXPECT_FALSE(m_app->GetMainFrame()->isVisible());
  const auto messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.Find("q.vlq"), -1);
}

// ---------------------------------------------------------------- language

QStringList MenuTitles(QMenuBar* bar) {
  QStringList titles;
  for (QAction* action : bar->actions()) titles << action->text();
  return titles;
}

TEST_F(ShellTest, TheLanguageSwitchesWhileTheWindowIsShown) {
  StartWithFile(MakeProjectFile("p.vlq", 1000));
  CMainFrame* frame = m_app->GetMainFrame();
  EXPECT_EQ(MenuTitles(frame->menuBar()).first(), "&File");
  EXPECT_TRUE(frame->FindAction(0xA14)->isChecked());
  frame->OnCommand(0xA15);
  EXPECT_EQ(MenuTitles(frame->menuBar()).first(), "ファイル(&F)");
  EXPECT_EQ(frame->GetView()->GetStepButton(1015)->text(), "終了");
  EXPECT_TRUE(frame->FindAction(0xA15)->isChecked());
  EXPECT_FALSE(frame->FindAction(0xA14)->isChecked());
  EXPECT_EQ(GetLanguageSetting(), 17);
  // The colours follow the project after the form was built anew.
  EXPECT_EQ(frame->GetView()->GetStepButton(1012)->GetFillColor(), kStepNextColour);
  frame->OnCommand(0xA14);
  EXPECT_EQ(frame->GetView()->GetStepButton(1015)->text(), "Close");
  EXPECT_EQ(GetLanguageSetting(), 9);
}

// The frame fits the form of the new language at once: switching either way
// gives the size a start in that language gives, and the menus and tool-bar
// actions of the language before are destroyed, not piled up.
TEST_F(ShellTest, TheWindowKeepsItsSizeAndItsMenusOverLanguageSwitches) {
  const std::string project = MakeProjectFile("p.vlq", 1000);
  SetSetting("Software\\Wendmoor", "Language", 17);
  StartWithFile(project);
  const QSize japanese = m_app->GetMainFrame()->size();
  m_app->ExitInstance();
  m_app = std::make_unique<CVELQApp>();
  SetSetting("Software\\Wendmoor", "Language", 9);
  StartWithFile(project);
  CMainFrame* frame = m_app->GetMainFrame();
  const QSize english = frame->size();
  ASSERT_GT(english.width(), 300);
  const auto liveMenus = [frame] { return frame->findChildren<QMenu*>().size(); };
  const auto liveActions = [frame] { return frame->findChildren<QAction*>().size(); };
  const qsizetype menus = liveMenus(), actions = liveActions();
  for (int round = 1; round <= 5; ++round) {
    const bool toJapanese = round % 2 == 1;
    frame->OnCommand(toJapanese ? 0xA15 : 0xA14);
    QApplication::processEvents();
    EXPECT_EQ(frame->size(), toJapanese ? japanese : english) << "switch " << round;
    EXPECT_TRUE(frame->GetView()->GetStepButton(1017)->isVisible()) << "switch " << round;
    EXPECT_EQ(liveMenus(), menus) << "switch " << round;
    EXPECT_EQ(liveActions(), actions) << "switch " << round;
  }
}

TEST_F(ShellTest, TheAutomaticCheckMenuCommandTogglesItsSetting) {
  StartWithFile(MakeProjectFile("p.vlq", 1000));
  CMainFrame* frame = m_app->GetMainFrame();
  SetAutoCheckLastVer(1);
  frame->OnCommand(0x8004);
  EXPECT_EQ(GetAutoCheckLastVer(), 0);
  EXPECT_FALSE(frame->FindAction(0x8004)->isChecked());
  frame->OnCommand(0x8004);
  EXPECT_EQ(GetAutoCheckLastVer(), 1);
  EXPECT_TRUE(frame->FindAction(0x8004)->isChecked());
  SetAutoCheckLastVer(0);
}

// ---------------------------------------------------------------- pictures


class PictureTest : public ShellTest, public ::testing::WithParamInterface<int> {};

// Each window after the language was switched to the one pictured, from the
// other: the main window, the start-up dialog, the about box, the busy and
// progress windows and the output list. In Japanese none shows a text that
// the Japanese library does not hold.
TEST_P(PictureTest, MainWindowStartUpDialogAboutBoxAndBusyWindow) {
  const bool japanese = GetParam() == 17;
  SetSetting("Software\\Wendmoor", "Language", static_cast<DWORD>(japanese ? 9 : 17));
  const std::string recent = MakeProjectFile("Door trim 2026.vlq", 1040);
  CSettingsStore::Instance().WriteString("Software\\Wendmoor\\VELQ3\\Recent File List", "File1",
                                         "/home/engineer/VELQ/Roof liner B.vlq");
  CSettingsStore::Instance().WriteString("Software\\Wendmoor\\VELQ3\\Recent File List", "File2", recent.c_str());
  const QString suffix = japanese ? "jpn" : "eng";
  // What the windows show of the test's own data: file names and folders.
  // What the windows show of data that is no text of the library: file names
  // and folders, the program file's version block and the about box's
  // version line, which is the same in every language.
  CFileVersionInfo version;
  version.LoadOwnModule();
  const QStringList data{"/home/engineer/VELQ/Roof liner B.vlq", QString::fromStdString(recent), "zov", "xls",
                         QString::fromUtf8(version.GetFileDescription().GetString()),
                         QString::fromUtf8(version.GetLegalCopyright().GetString()),
                         QString::fromUtf8(version.GetFileVersion().GetString()), kAboutTextFormat};
  const auto walk = [&](QWidget* window) {
    CheckTexts(window);
    if (japanese) {
      EXPECT_EQ(testing_support::TextsOutsideLibrary(window, 17, data).join(" | ").toStdString(), "")
          << window->windowTitle().toStdString();
    }
  };
  WhenModal([](QWidget* modal) {
    auto* startup = dynamic_cast<CStartupDlg*>(modal);
    ASSERT_TRUE(startup);
    startup->GetRecentList()->setCurrentItem(startup->GetRecentList()->topLevelItem(1));
    startup->OnOpenRecent();
  });
  ASSERT_TRUE(m_app->InitInstance(CVELQCommandLine{}));
  CMainFrame* frame = m_app->GetMainFrame();
  ASSERT_TRUE(frame->isVisible());
  frame->OnCommand(japanese ? 0xA15 : 0xA14);
  WaitFor([] { return false; }, 100);
  EXPECT_EQ(frame->windowTitle(), "Door trim 2026.vlq - VELQ3");
  EXPECT_EQ(frame->GetView()->GetStepButton(1014)->text(), japanese ? "全出力の\n計算実行" : "Run all\noutputs");
  walk(frame);
  EXPECT_TRUE(testing_support::SavePicture(frame, "mainframe-" + suffix + ".png"));

  bool sawStartup = false;
  WhenModal([&](QWidget* modal) {
    auto* startup = dynamic_cast<CStartupDlg*>(modal);
    ASSERT_TRUE(startup);
    sawStartup = true;
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(startup->windowTitle(), japanese ? "VELQ へようこそ" : "Welcome to VELQ");
    EXPECT_EQ(startup->GetRecentList()->headerItem()->text(0), japanese ? "プロジェクト" : "Project");
    EXPECT_EQ(startup->GetRecentList()->topLevelItem(1)->text(0), "Roof liner B");
    walk(startup);
    EXPECT_TRUE(testing_support::SavePicture(startup, "startup-" + suffix + ".png"));
    startup->reject();
  });
  frame->GetView()->GetStepButton(1011)->click();
  EXPECT_TRUE(sawStartup);

  bool sawAbout = false;
  WhenModal([&](QWidget* about) {
    sawAbout = true;
    WaitFor([] { return false; }, 50);
    walk(about);
    EXPECT_TRUE(testing_support::SavePicture(about, "about-" + suffix + ".png"));
    about->close();
  });
  frame->OnCommand(ID_APP_ABOUT);
  EXPECT_TRUE(sawAbout);

  bool sawList = false;
  WhenModal([&](QWidget* list) {
    sawList = true;
    WaitFor([] { return false; }, 50);
    walk(list);
    EXPECT_TRUE(testing_support::SavePicture(list, "outputlist-" + suffix + ".png"));
    list->close();
  });
  COutputListDlg(frame).DoModal();
  EXPECT_TRUE(sawList);

  CProgressDlg* progress = CProgressDlg::Show(frame);
  progress->SetLine1(LoadText(velq_text::IDS_PROGRESS_WRITING), FALSE);
  progress->SetLine2(CString(recent.c_str()).Left(60), FALSE);
  progress->SetLine3(CString::Formatted(LoadText(velq_text::IDS_PROGRESS_WORKERS).GetString(), 3, "--", 11534336ull, 1441792ull), TRUE);
  CBusyDlg* busy = CBusyDlg::Show(frame);
  ASSERT_TRUE(busy);
  CBusyDlg::SetText("[VELQ]Door trim 2026.xls");
  WaitFor([] { return false; }, 50);
  EXPECT_EQ(busy->GetText(), "[VELQ]Door trim 2026.xls");
  walk(busy);
  walk(progress);
  EXPECT_TRUE(testing_support::SavePicture(busy, "busy-" + suffix + ".png"));
  EXPECT_TRUE(testing_support::SavePicture(progress, "progress-" + suffix + ".png"));
  CBusyDlg::Close();
  CProgressDlg::Close();
}

INSTANTIATE_TEST_SUITE_P(Languages, PictureTest, ::testing::Values(9, 17));

// The windows of the shell on a screen of a real size (the ctest entries
// shell_screen_*): each opens inside the screen's available geometry.
class ScreenPlacement : public ShellTest {};

TEST_F(ScreenPlacement, TheMainWindowItsDialogsAndTheBusyAndProgressWindowsOpenInsideTheScreen) {
  const QSize screen = testing_support::RequestedTestScreen();
  if (!screen.isValid()) GTEST_SKIP() << "runs on a screen of a real size: VELQ_TEST_SCREEN=1280x1024";
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), screen);
  const std::string project = MakeProjectFile("p.vlq", 1040);
  CSettingsStore::Instance().WriteString("Software\\Wendmoor\\VELQ3\\Recent File List", "File1", project.c_str());
  std::vector<std::string> faults;
  const auto check = [&faults](const QWidget* window) {
    if (const std::string fault = testing_support::PlacementFault(window); !fault.empty()) faults.push_back(fault);
  };
  WhenModal([&check](QWidget* startup) {
    check(startup);
    dynamic_cast<CStartupDlg*>(startup)->GetRecentList()->setCurrentItem(dynamic_cast<CStartupDlg*>(startup)->GetRecentList()->topLevelItem(0));
    dynamic_cast<CStartupDlg*>(startup)->OnOpenRecent();
  });
  ASSERT_TRUE(m_app->InitInstance(CVELQCommandLine{}));
  CMainFrame* frame = m_app->GetMainFrame();
  check(frame);
  // The main window placed partly off the screen comes back when it is laid out anew.
  frame->move(screen.width() - 100, screen.height() - 100);
  frame->OnCommand(0xA15);
  check(frame);
  frame->OnCommand(0xA14);
  WhenModal([&check](QWidget* about) {
    check(about);
    about->close();
  });
  frame->OnCommand(ID_APP_ABOUT);
  CProgressDlg* progress = CProgressDlg::Show(frame);
  progress->SetLine3(CString::Formatted(LoadText(7019).GetString(), 15, "--", 115343360ull, 1441792ull), TRUE);
  QApplication::processEvents();
  check(progress);
  CBusyDlg::Show(frame);
  CBusyDlg::SetText("[VELQ]Door trim 2026.xls");
  check(CBusyDlg::Get());
  EXPECT_FALSE(CBusyDlg::Get()->frameGeometry().intersects(progress->frameGeometry()));
  CBusyDlg::Close();
  CProgressDlg::Close();
  EXPECT_TRUE(faults.empty()) << faults.front();
}

}  // namespace
}  // namespace shelltest
