// The small parts of the shell: the busy window, the owner-drawn buttons,
// the message pump, the desktop entry, and the connections' reuse.
#include <QAbstractButton>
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
#include "platform/automation/instance.h"
#include "platform/system/language.h"
#include "platform/ui/messagesink.h"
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

TEST(ColorButton, UpdateStepButtonWithoutAButtonDoesNothing) {
  UpdateStepButton(0, 1000, nullptr);
  SUCCEED();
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

TEST_F(ShellTest, AUserStartInstallsTheDesktopEntry) {
  m_app->SetDesktopRegistration("/opt/velq/VELQ3");
  StartWithFile(MakeProjectFile("p.vlq", 0));
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  EXPECT_TRUE(data.startsWith(QString::fromStdString(m_dir.path().string())));
  QFile entry(data + "/applications/velq3.desktop");
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/velq/VELQ3\" %f"));
  EXPECT_TRUE(QFile::exists(data + "/mime/packages/velq3.xml"));
  EXPECT_TRUE(QFile::exists(data + "/icons/hicolor/scalable/apps/velq3.svg"));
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

TEST_F(ShellTest, TheAboutBoxShowsTheProgramFilesVersion) {
  StartWithFile(MakeProjectFile("p.vlq", 0));
  WhenModal([](QWidget* modal) {
    const auto* text = modal->findChild<QLabel*>("id1001");
    ASSERT_TRUE(text);
    CFileVersionInfo version;
    ASSERT_TRUE(version.LoadOwnModule());
    EXPECT_TRUE(text->text().contains(QString::fromUtf8(version.GetFileVersion().GetString()))) << text->text().toStdString();
    EXPECT_TRUE(text->text().startsWith("VELQ"));
    EXPECT_FALSE(modal->findChild<QLabel*>("id1002")->text().isEmpty());
    modal->close();
  });
  m_app->GetMainFrame()->OnCommand(0xE140);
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
