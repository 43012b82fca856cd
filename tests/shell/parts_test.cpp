// The small parts of the shell: the busy window, the owner-drawn buttons,
// the message pump, the desktop entry, and the connections' reuse.
#include <QAbstractButton>
#include <QDialog>
#include <QStatusBar>
#include <QCloseEvent>
#include <QPointer>
#include <QWindow>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <atomic>
#include <thread>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardPaths>
#include <filesystem>

#include "app/shell/busydlg.h"
#include "app/shell/colorbutton.h"
#include "app/shell/desktopentry.h"
#include "app/shell/fileversion.h"
#include "app/shell/mainframe.h"
#include "app/shell/velqview.h"
#include "platform/automation/activation.h"
#include "platform/automation/factory.h"
#include "platform/automation/instance.h"
#include "platform/system/settings.h"
#include "platform/system/language.h"
#include "platform/ui/messagesink.h"
#include "platform/ui/keyindicators.h"
#include "platform/ui/resources.h"
#include "tests/app_drivers/fake_programs.h"
#include "tests/shell/shell_support.h"

namespace shelltest {
namespace {

class LanguageScope {
 public:
  LanguageScope() : m_previous(AfxSetResourceLibrary(CLanguageLibrary::Load(9))) {}
  ~LanguageScope() { AfxSetResourceLibrary(std::move(m_previous)); }

 private:
  std::unique_ptr<CLanguageLibrary> m_previous;
};

TEST(BusyWindow, OneWindowThatEscapeDoesNotClose) {
  testing_support::TestApplication();
  LanguageScope language;
  EXPECT_FALSE(CBusyDlg::Get());
  CBusyDlg::SetText("ignored");  // no window: nothing happens
  CBusyDlg* busy = CBusyDlg::Show();
  ASSERT_TRUE(busy);
  EXPECT_EQ(CBusyDlg::Show(), busy);
  CBusyDlg::SetText("model.zov");
  EXPECT_EQ(busy->GetText(), "model.zov");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(busy, &escape);
  EXPECT_EQ(CBusyDlg::Get(), busy);
  EXPECT_TRUE(busy->isVisible());
  CBusyDlg::Close();
  EXPECT_FALSE(CBusyDlg::Get());
  CBusyDlg::Close();
  // A close request by the window system destroys it and clears the pointer.
  CBusyDlg::Show()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(CBusyDlg::Get());
}

// A close request of the window system ends the busy window: a later Show
// makes the one window anew. Shown without a parent it belongs to the
// thread's main window, whichever window is active.
TEST_F(ShellTest, ACloseRequestEndsTheBusyWindowWhichBelongsToTheMainWindow) {
  StartWithFile(MakeProjectFile("p.vlq", 1000));
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_EQ(QApplication::activeWindow(), &other);
  QPointer<CBusyDlg> busy = CBusyDlg::Show();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->parentWidget(), m_app->GetMainFrame());
  ASSERT_TRUE(busy->windowHandle());
  QCloseEvent request;
  QCoreApplication::sendEvent(busy->windowHandle(), &request);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(CBusyDlg::Get());
  EXPECT_FALSE(busy) << "the window stayed after the close request";
  CBusyDlg* second = CBusyDlg::Show();
  int windows = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) windows += dynamic_cast<CBusyDlg*>(window) && window->isVisible();
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(CBusyDlg::Get(), second);
  CBusyDlg::Close();
}

QImage Render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_RGB32);
  widget.render(&image);
  return image;
}

TEST(ColorButton, FillAndCaptionFollowTheStateAndColours) {
  testing_support::TestApplication();
  CColorButton button;
  button.resize(150, 72);
  button.setText("A\nB");
  button.setProperty("buttonStyle", "BS_MULTILINE|BS_CENTER|BS_VCENTER");  // as the form's template gives it
  button.SetColor(0x000000, 0xFF99CC);
  QImage image = Render(button);
  EXPECT_EQ(image.pixelColor(20, 10), QColor(0xCC, 0x99, 0xFF));
  // Two lines, centred: ink above and below the middle, none at the sides.
  const auto inkInRow = [&image](int y) {
    for (int x = 10; x < image.width() - 10; ++x)
      if (image.pixelColor(x, y).lightness() < 100) return true;
    return false;
  };
  bool upper = false, lower = false;
  for (int y = 10; y < 36; ++y) upper = upper || inkInRow(y);
  for (int y = 37; y < 62; ++y) lower = lower || inkInRow(y);
  EXPECT_TRUE(upper && lower);
  // Disabled: the disabled fill whatever colour was set.
  button.setEnabled(false);
  image = Render(button);
  EXPECT_NE(image.pixelColor(20, 10), QColor(0xCC, 0x99, 0xFF));
  EXPECT_EQ(image.pixelColor(20, 10), ColorFromColorRef(button.GetShownFillColor()));
  EXPECT_EQ(button.GetFillColor(), 0xFF99CCu);
}

// The caption follows the button's styles: one line without the multi-line
// style, the block at the top, in the middle or at the bottom, the lines
// left, centred or right. Red text on black: only the caption is red.
TEST(ColorButton, TheCaptionFollowsTheButtonStyles) {
  testing_support::TestApplication();
  struct Ink {
    QRect box;
    int bands = 0;  // runs of rows with ink, one per line of text
  };
  const auto inkOf = [](CColorButton& button) {
    QImage image(button.size(), QImage::Format_RGB32);
    button.render(&image);
    Ink ink;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
      bool row = false;
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 100 && c.green() < 60 && c.blue() < 60) {
          row = true;
          ink.box |= QRect(x, y, 1, 1);
        }
      }
      if (row && !inBand) ++ink.bands;
      inBand = row;
    }
    return ink;
  };
  enum Horizontal { Left, Centre, Right };
  enum Vertical { Top, Middle, Bottom };
  const struct {
    const char* style;
    int lines;
    Horizontal horizontal;
    Vertical vertical;
  } cases[] = {
      {"", 1, Centre, Middle},
      {"BS_CENTER", 1, Centre, Middle},
      {"BS_MULTILINE", 2, Centre, Middle},
      {"BS_MULTILINE|BS_CENTER|BS_VCENTER", 2, Centre, Middle},
      {"BS_MULTILINE|BS_LEFT|BS_TOP", 2, Left, Top},
      {"BS_MULTILINE|BS_RIGHT|BS_BOTTOM", 2, Right, Bottom},
      {"BS_LEFT|BS_BOTTOM", 1, Left, Bottom},
      {"BS_RIGHT|BS_TOP", 1, Right, Top},
  };
  for (const auto& c : cases) {
    CColorButton button;
    button.resize(200, 90);
    button.setText("AB\nCD");
    button.setProperty("buttonStyle", c.style);
    button.SetColor(RGB(255, 0, 0), RGB(0, 0, 0));
    const Ink ink = inkOf(button);
    SCOPED_TRACE(c.style);
    ASSERT_FALSE(ink.box.isEmpty());
    EXPECT_EQ(ink.bands, c.lines);
    // The text rectangle lies one pixel up and left of the button's, the lines 3 pixels in from its sides.
    const int middleX = ink.box.center().x(), middleY = ink.box.center().y();
    switch (c.horizontal) {
      case Left: EXPECT_LE(ink.box.left(), 4); break;
      case Centre: EXPECT_NEAR(middleX, 99, 3); break;
      case Right: EXPECT_GE(ink.box.right(), 200 - 6); break;
    }
    const int lineHeight = button.fontMetrics().height();
    switch (c.vertical) {
      case Top: EXPECT_LE(ink.box.top(), 1 + lineHeight / 2); break;
      case Middle: EXPECT_NEAR(middleY, 45 - 2, lineHeight / 3 + 1); break;
      case Bottom: EXPECT_GE(ink.box.bottom(), 90 - 3 - lineHeight / 2); break;
    }
  }
}

TEST(ColorButton, AStepButtonFollowsTheProgressAtTheEdgesOfItsStepAndAMissingOneIsPassedOver) {
  testing_support::TestApplication();
  CVELQDoc document;
  ASSERT_TRUE(document.OnNewDocument());
  CColorButton button;
  // The output set-up's step: from 1000 (reached) to 1020 (done).
  const struct {
    UINT progress;
    bool enabled;
    COLORREF fill;
  } cases[] = {
      {0, false, kStepGreyColour},     {999, false, kStepGreyColour}, {1000, true, kStepNextColour},
      {1019, true, kStepNextColour},   {1020, true, kStepDoneColour}, {1060, true, kStepDoneColour},
  };
  for (const auto& c : cases) {
    document.GetProject()->SetProgress(c.progress);
    UpdateStepButton(1000, 1020, &button);
    EXPECT_EQ(button.isEnabled(), c.enabled) << c.progress;
    EXPECT_EQ(button.GetFillColor(), c.fill) << c.progress;
    EXPECT_EQ(button.GetTextColor(), kStepTextColour) << c.progress;
    // A step whose button the form does not have: nothing to update, and nothing else changes.
    UpdateStepButton(0, 1000, nullptr);
    EXPECT_EQ(button.isEnabled(), c.enabled) << c.progress;
    EXPECT_EQ(button.GetFillColor(), c.fill) << c.progress;
  }
}

TEST(IconButton, IconAtTheMarginAndTheCaptionInTheRestOfTheButton) {
  testing_support::TestApplication();
  LanguageScope language;
  CIconButton button;
  button.resize(200, 40);
  ASSERT_TRUE(button.SetIcon(143, 24, 24));
  // Without a caption the icon is centred.
  EXPECT_EQ(button.IconRect(), QRect(88, 8, 24, 24));
  button.setText("New project");
  EXPECT_EQ(button.IconRect().left(), 4);
  const int gap8 = button.CaptionOrigin().x();
  EXPECT_EQ(button.SetTextOffset(-5), 8);
  const int gapMinus5 = button.CaptionOrigin().x();
  EXPECT_GE(gap8 - gapMinus5, 6);
  EXPECT_LE(gap8 - gapMinus5, 7);
  EXPECT_FALSE(button.SetIcon(9999, 16, 16));
  EXPECT_FALSE(button.HasIcon());
}

TEST(MessagePump, DrainsWaitingEvents) {
  testing_support::TestApplication();
  int ran = 0;
  QTimer::singleShot(0, [&ran] { ++ran; });
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ++ran; }, Qt::QueuedConnection);
  EXPECT_TRUE(DrainMessageQueue());
  EXPECT_EQ(ran, 2);
}

TEST(DesktopEntry, TheProgramAndItsFileType) {
  const CString entry = MakeDesktopEntry("/opt/My Tools/$bin/VELQ3");
  EXPECT_NE(entry.Find("Exec=\"/opt/My Tools/\\$bin/VELQ3\" %f\n"), -1) << entry.GetString();
  EXPECT_NE(entry.Find("MimeType=application/x-velq-project;"), -1);
  EXPECT_NE(entry.Find("Icon=velq3"), -1);
  EXPECT_NE(MakeMimePackage().Find("<glob pattern=\"*.vlq\"/>"), -1);
}

// The data core's served classes: their class entries name the program
// after a user start.
const char* const kDataCoreProgIds[] = {"QxCore.Element",   "QxCore.ElementList", "QxCore.StringList",
                                        "QxCore.SubsystemTable", "QxCore.Func",   "QxCore.DlfFunc",
                                        "QxCore.PowerFunc", "QxCore.VecFunc",     "QxCore.CavityFunc",
                                        "QxCore.Cavity2Func", "QxCore.MatFunc",   "QxCore.ClfFunc"};

// A user start installs the desktop entry and writes the class entry of
// every class factory of the process, the data core's among them: the
// program serves them, started with /Automation. The outside programs'
// entries are theirs and stay.
TEST_F(ShellTest, AUserStartInstallsTheDesktopEntryAndTheClassEntries) {
  const CString zovServer = "/opt/zov/ZovServer";
  CLSID zovClass{};
  ASSERT_EQ(CLSIDFromProgID("ZOV.Application", &zovClass), S_OK);
  ASSERT_TRUE(AfxRegisterServerProgram("ZOV.Application", zovClass, zovServer, ""));
  ASSERT_TRUE(AfxSetOutOfProcess("ZOV.Application", FALSE));  // the version check starts it in-process
  m_app->SetDesktopRegistration("/opt/velq/VELQ3");
  StartWithFile(MakeProjectFile("p.vlq", 0));
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  EXPECT_TRUE(data.startsWith(QString::fromStdString(m_dir.path().string())));
  QFile entry(data + "/applications/velq3.desktop");
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/velq/VELQ3\" %f"));
  EXPECT_TRUE(QFile::exists(data + "/mime/packages/velq3.xml"));
  EXPECT_TRUE(QFile::exists(data + "/icons/hicolor/scalable/apps/velq3.svg"));

  for (const char* progId : kDataCoreProgIds) {
    SCOPED_TRACE(progId);
    qx_automation::ClassEntry classEntry;
    ASSERT_TRUE(qx_automation::ReadClassEntry(progId, &classEntry));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    EXPECT_TRUE(classEntry.outOfProcess);
    EXPECT_EQ(classEntry.program, "/opt/velq/VELQ3");
    EXPECT_EQ(classEntry.arguments, "/Automation");
    EXPECT_TRUE(classEntry.hasClsid && classEntry.clsid == clsid);
    CString progIdOfClass;
    EXPECT_TRUE(qx_automation::ProgIdOfClass(clsid, &progIdOfClass));
    EXPECT_EQ(progIdOfClass, progId);
  }
  qx_automation::ClassEntry zov;
  ASSERT_TRUE(qx_automation::ReadClassEntry("ZOV.Application", &zov));
  EXPECT_EQ(zov.program, zovServer);
  EXPECT_FALSE(zov.outOfProcess);
  // The entries are this test's: later tests serve the classes themselves.
  for (const char* progId : kDataCoreProgIds)
    for (const char* name : {"CLSID", "LocalServer", "Arguments", "Server"})
      CSettingsStore::Instance().DeleteValue(AfxClassKey(progId), name);
  CSettingsStore::Instance().DeleteValue(AfxClassKey("ZOV.Application"), "Server");
  CSettingsStore::Instance().DeleteValue(AfxClassKey("ZOV.Application"), "LocalServer");
}

TEST_F(ShellTest, AConnectionOpensAnotherProjectInTheSameProgram) {
  StartWithFile(MakeProjectFile("p.vlq", 1000));
  const std::string model = m_dir.file("model.zov");
  const std::string other = m_dir.file("other.zov");
  std::filesystem::copy_file(std::string(VELQ_DATA_DIR) + "/VELQ_BASE.zov", model);
  std::filesystem::copy_file(std::string(VELQ_DATA_DIR) + "/VELQ_BASE_NI.zov", other);
  CZovApplication& zov = m_app->ConnectZOV(model.c_str(), FALSE);
  const DWORD instance = zov.GetStartedInstanceId();
  EXPECT_EQ(zov.GetFilePathName(), model.c_str());
  EXPECT_FALSE(CBusyDlg::Get());
  // The open project again: nothing is opened; another: the same program.
  EXPECT_EQ(&m_app->ConnectZOV(model.c_str(), FALSE), &zov);
  m_app->ConnectZOV(other.c_str(), FALSE);
  EXPECT_EQ(zov.GetFilePathName(), other.c_str());
  EXPECT_EQ(zov.GetStartedInstanceId(), instance);
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  m_app->CloseZOV();
  EXPECT_FALSE(AfxIsInstanceRunning(instance));
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

struct ServedLog {
  int made = 0;
  int revoked = 0;
};

class FakeServed : public IServedApplication {
 public:
  explicit FakeServed(ServedLog& log) : m_log(log) { ++m_log.made; }
  void Revoke() override { ++m_log.revoked; }

 private:
  ServedLog& m_log;
};

TEST_F(ShellTest, AUserStartServesTheApplicationAndRevokesItAtShutdown) {
  ServedLog log;
  CVELQApp::SetServedApplicationFactory([&log](CVELQApp&) { return std::make_unique<FakeServed>(log); });
  StartWithFile(MakeProjectFile("p.vlq", 0));
  EXPECT_EQ(log.made, 1);
  EXPECT_TRUE(m_app->GetServedApplication());
  m_app->GetMainFrame()->SendMessage(0x0010, 0, 0);
  EXPECT_EQ(log.revoked, 1);
  EXPECT_FALSE(m_app->GetServedApplication());
  // An automation start serves none of its own.
  m_app->ExitInstance();
  m_app = std::make_unique<CVELQApp>();
  CVELQCommandLine line;
  line.automation = TRUE;
  ASSERT_TRUE(m_app->InitInstance(line));
  EXPECT_EQ(log.made, 1);
  CVELQApp::SetServedApplicationFactory(nullptr);
}

// A second start with a file hands it to the program the user started
// first and ends, having made nothing of its own; when that program does
// not take it (there is none, or it is busy) the start opens it itself.
TEST_F(ShellTest, ASecondStartWithAFileEndsWhenTheFirstProgramTakesIt) {
  const std::string file = MakeProjectFile("handed.vlq", 1000);
  ServedLog log;
  CVELQApp::SetServedApplicationFactory([&log](CVELQApp&) { return std::make_unique<FakeServed>(log); });
  std::vector<std::string> handed;
  BOOL take = TRUE;
  CVELQApp::SetFileHandOver([&](const char* path) {
    handed.emplace_back(path);
    return take;
  });
  CVELQCommandLine line;
  line.file = file.c_str();
  EXPECT_FALSE(m_app->InitInstance(line));
  EXPECT_EQ(handed, std::vector<std::string>{file});
  EXPECT_FALSE(m_app->GetDocument());
  EXPECT_FALSE(m_app->GetMainFrame());
  EXPECT_EQ(log.made, 0);

  m_app->ExitInstance();
  m_app = std::make_unique<CVELQApp>();
  take = FALSE;
  ASSERT_TRUE(m_app->InitInstance(line));
  EXPECT_EQ(handed.size(), 2u);
  ASSERT_TRUE(m_app->GetDocument());
  EXPECT_EQ(m_app->GetDocument()->GetPathName(), file.c_str());
  EXPECT_EQ(log.made, 1);
  // A start by automation hands nothing over.
  m_app->ExitInstance();
  m_app = std::make_unique<CVELQApp>();
  line.automation = TRUE;
  ASSERT_TRUE(m_app->InitInstance(line));
  EXPECT_EQ(handed.size(), 2u);
  CVELQApp::SetFileHandOver(nullptr);
  CVELQApp::SetServedApplicationFactory(nullptr);
}

// The program started first takes a handed file and opens it as File Open
// does once the call has returned: a changed project is offered for saving
// first. A modal window opened meanwhile is waited for.
TEST_F(ShellTest, TheFirstProgramOpensAHandedFileAsFileOpenDoes) {
  const std::string first = MakeProjectFile("first.vlq", 1000);
  const std::string second = MakeProjectFile("second.vlq", 1020);
  StartWithFile(first);
  m_app->GetDocument()->SetModifiedFlag(TRUE);
  std::vector<std::string> asked;
  testing_support::AnswerMessagesWith([&asked](const MessageBoxRequest& request) {
    asked.emplace_back(request.text.GetString());
    return IDNO;
  });
  ASSERT_TRUE(m_app->AcceptHandedFile(second.c_str()));
  EXPECT_TRUE(asked.empty());  // the caller is not held up by the question
  // A window the user opened before the file is opened: it waits for it.
  QDialog dialog(m_app->GetMainFrame());
  bool keptMeanwhile = false;
  QTimer::singleShot(3 * 200, &dialog, [&] {
    keptMeanwhile = m_app->GetDocument()->GetPathName() == first.c_str() && asked.empty();
    dialog.reject();
  });
  dialog.exec();
  EXPECT_TRUE(keptMeanwhile);
  ASSERT_TRUE(WaitFor([&] { return m_app->GetDocument()->GetPathName() == second.c_str(); }));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("first.vlq"), std::string::npos) << asked[0];
  EXPECT_TRUE(m_app->GetMainFrame()->isVisible());
}

// A busy program does not take a file (the second start then opens it in a
// program of its own): while a modal window is open, while a run goes on;
// nor does a program started by automation, which its client drives.
TEST_F(ShellTest, ABusyProgramDoesNotTakeAHandedFile) {
  const std::string first = MakeProjectFile("first.vlq", 1020);
  const std::string second = MakeProjectFile("second.vlq", 1000);
  StartWithFile(first);
  BOOL taken = TRUE;
  {
    QDialog dialog(m_app->GetMainFrame());
    QTimer::singleShot(0, &dialog, [&] {
      taken = m_app->AcceptHandedFile(second.c_str());
      dialog.reject();
    });
    dialog.exec();
  }
  EXPECT_FALSE(taken);
  taken = TRUE;
  m_steps->duringRun = [&] { taken = m_app->AcceptHandedFile(second.c_str()); };
  long elapsed = 0;
  ASSERT_TRUE(GetRunSteps().RunAll(*m_app->GetDocument(), elapsed));
  m_steps->duringRun = nullptr;
  EXPECT_FALSE(taken);
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(m_app->GetDocument()->GetPathName(), first.c_str());
  EXPECT_TRUE(m_app->AcceptHandedFile(second.c_str()));  // no longer busy

  m_app->ExitInstance();
  m_app = std::make_unique<CVELQApp>();
  CVELQCommandLine line;
  line.automation = TRUE;
  ASSERT_TRUE(m_app->InitInstance(line));
  EXPECT_FALSE(m_app->AcceptHandedFile(second.c_str()));
}

// The status bar ends in the lock-key panes, kana, caps, num and scroll;
// where the window system does not tell the lock keys (offscreen, as here)
// they stay empty.
TEST_F(ShellTest, TheLockKeyPanesStayEmptyWhereTheKeysCannotBeRead) {
  StartWithFile(MakeProjectFile("p.vlq", 0));
  QStatusBar* bar = m_app->GetMainFrame()->statusBar();
  int previousRight = -1;
  for (UINT id : {ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
    const auto* pane = bar->findChild<QLabel*>(ControlName(static_cast<int>(id)));
    ASSERT_TRUE(pane) << id;
    EXPECT_EQ(pane->text(), "") << id;
    EXPECT_GT(pane->geometry().left(), previousRight) << id;
    previousRight = pane->geometry().right();
  }
  for (LockKey key : {LockKey::Caps, LockKey::Num, LockKey::Scroll}) EXPECT_FALSE(IsLockKeyOn(key));
}

// The form's template gives the step buttons their styles: captions of
// several lines, centred both ways, in either language.
TEST_F(ShellTest, TheStepButtonsTakeTheirStylesFromTheFormTemplate) {
  StartWithFile(MakeProjectFile("p.vlq", 0));
  for (int language : {9, 17}) {
    ASSERT_TRUE(m_app->SetLanguage(language));
    for (const CVELQView::Step& step : CVELQView::kSteps) {
      const CColorButton* button = m_app->GetMainFrame()->GetView()->GetStepButton(step.controlId);
      ASSERT_TRUE(button);
      EXPECT_EQ(GetButtonStyle(button), static_cast<DWORD>(BS_MULTILINE | BS_CENTER | BS_VCENTER)) << step.controlId;
    }
  }
}

// The about box: "<file description>", a line break, "Version. <version
// text>", in either language; the legal notice below.
TEST_F(ShellTest, TheAboutBoxShowsTheProgramFilesVersion) {
  StartWithFile(MakeProjectFile("p.vlq", 0));
  CFileVersionInfo version;
  ASSERT_TRUE(version.LoadOwnModule());
  const QString expected = QString::fromUtf8(version.GetFileDescription().GetString()) + "\nVersion. " +
                           QString::fromUtf8(version.GetFileVersion().GetString());
  for (int language : {9, 17}) {
    ASSERT_TRUE(m_app->SetLanguage(language));
    bool shown = false;
    WhenModal([&](QWidget* modal) {
      shown = true;
      const auto* text = modal->findChild<QLabel*>("id1001");
      ASSERT_TRUE(text);
      EXPECT_EQ(text->text(), expected) << language;
      EXPECT_EQ(modal->findChild<QLabel*>("id1002")->text().toStdString(), version.GetLegalCopyright().GetString());
      modal->close();
    });
    m_app->GetMainFrame()->OnCommand(0xE140);
    EXPECT_TRUE(shown);
  }
}

// A message box asked for by a worker thread is shown by the window thread,
// and the worker gets the user's answer.
TEST_F(ShellTest, MessageBoxesOfWorkerThreadsAreShownOnTheWindowThread) {
  const MessageBoxSink previous = SetMessageBoxSink(nullptr);
  InstallWindowMessageBoxSink();
  QThread* shownOn = nullptr;
  WhenModal([&shownOn](QWidget* modal) {
    shownOn = QThread::currentThread();
    auto* box = dynamic_cast<QMessageBox*>(modal);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Go on?");
    box->button(QMessageBox::No)->click();
  });
  std::atomic<int> answer{0};
  std::thread worker([&answer] { answer = AfxMessageBox("Go on?", MB_YESNO | MB_ICONQUESTION); });
  EXPECT_TRUE(WaitFor([&answer] { return answer.load() != 0; }));
  worker.join();
  SetMessageBoxSink(previous);
  EXPECT_EQ(answer.load(), IDNO);
  EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

TEST_F(ShellTest, ASpreadsheetThatCannotStartIsReported) {
  ASSERT_TRUE(m_app->CQxWinApp::InitInstance());
  enginetest::FakeProgram noExcel("Excel.Application", enginetest::FakeProgram::Kind::CannotStart);
  EXPECT_THROW(m_app->ConnectExcel(nullptr, FALSE), CUserException);
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].textId, 5006u);
}

}  // namespace
}  // namespace shelltest
