// The latest-version check against a local HTTP server: a newer build, the
// same build, a malformed file, a missing file and a server that never
// answers, while the window stays responsive.
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "app/shell/fileversion.h"
#include "app/shell/regkey.h"
#include "app/shell/versioncheck.h"
#include "lang/textids.h"
#include "platform/system/settings.h"
#include "tests/shell/shell_support.h"

namespace shelltest {
namespace {

using testing_support::AnswerMessagesWith;
using testing_support::TakeMessages;

// Answers every request with the status and body given, or never.
class VersionServer {
 public:
  VersionServer() {
    testing_support::TestApplication();  // the server's sockets need the application's event loop
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++m_closed; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          m_request += socket->readAll();
          if (!m_request.contains("\r\n\r\n") || !m_answer) return;
          if (m_dripMs > 0) return Drip(socket);
          const QByteArray body = m_body;
          socket->write("HTTP/1.1 " + m_status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  void Answer(const QByteArray& status, const QByteArray& body) {
    m_answer = true;
    m_status = status;
    m_body = body;
  }
  void NeverAnswer() { m_answer = false; }
  // An answer without end: the body, then chunk after chunk every intervalMs
  // for as long as the client reads.
  void AnswerWithoutEnd(const QByteArray& body, const QByteArray& chunk, int intervalMs) {
    m_answer = true;
    m_body = body;
    m_chunk = chunk;
    m_dripMs = intervalMs;
  }
  // Connections the client closed or the server ended.
  int Closed() const { return m_closed; }
  qint64 Sent() const { return m_sent; }
  quint16 Port() const { return m_server.serverPort(); }
  QByteArray Request() const { return m_request; }

 private:
  void Drip(QTcpSocket* socket) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + m_body);
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [this, socket] {
      if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > (1 << 20)) return;
      m_sent += socket->write(m_chunk);
    });
    timer->start(m_dripMs);
  }

  QTcpServer m_server;
  bool m_answer = true;
  int m_dripMs = 0;
  int m_closed = 0;
  qint64 m_sent = 0;
  QByteArray m_chunk;
  QByteArray m_status = "200 OK";
  QByteArray m_body;
  QByteArray m_request;
};

class VersionCheckTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    CSettingsStore& store = CSettingsStore::Instance();
    store.WriteString("Software\\Wendmoor\\VELQ3\\Settings", "UpdateHost", "127.0.0.1");
    store.WriteDword("Software\\Wendmoor\\VELQ3\\Settings", "UpdatePort", m_server.Port());
    store.WriteDword("Software\\Wendmoor\\VELQ3\\Settings", "UpdateTimeoutMs", 700);
    store.WriteString("Software\\Wendmoor\\VELQ3\\Settings", "ProductPage", "https://example.org/velq3");
    m_settings = LoadVersionCheckSettings();
    m_previousOpener = SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address.str());
      return true;
    });
  }
  void TearDown() override {
    SetUrlOpener(m_previousOpener);
    for (const char* name : {"UpdateHost", "UpdatePort", "UpdateTimeoutMs", "ProductPage"})
      CSettingsStore::Instance().DeleteValue("Software\\Wendmoor\\VELQ3\\Settings", name);
    ShellTest::TearDown();
  }
  // The menu check's one message, once it is in.
  MessageBoxRequest MenuCheck() {
    std::vector<MessageBoxRequest> messages;
    CheckLastVersionMenu(m_settings);
    EXPECT_TRUE(WaitFor([&messages] {
      auto taken = TakeMessages();
      messages.insert(messages.end(), taken.begin(), taken.end());
      return !messages.empty();
    }));
    return messages.empty() ? MessageBoxRequest{} : messages.front();
  }
  // Checks whose answer has not come yet (a reply is finished once its
  // outcome was handled).
  static int ChecksUnderWay() {
    int count = 0;
    for (const QNetworkReply* reply : QCoreApplication::instance()->findChildren<QNetworkReply*>())
      count += reply->isFinished() ? 0 : 1;
    return count;
  }
  static QByteArray OwnBuild(int delta) {
    CFileVersionInfo version;
    version.LoadOwnModule();
    int major, minor, patch, build;
    version.GetVersionNumbers(major, minor, patch, build);
    return QByteArray::number(major) + QByteArray::number(minor) + QByteArray::number(patch) + "B" +
           QByteArray::number(build + delta);
  }

  VersionServer m_server;
  VersionCheckSettings m_settings;
  UrlOpener m_previousOpener;
  std::vector<std::string> m_opened;
};

TEST_F(VersionCheckTest, ANewerBuildOffersTheProductPage) {
  m_server.Answer("200 OK", OwnBuild(1) + "\r\nchanges...\r\n");
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDYES; });
  const MessageBoxRequest message = MenuCheck();
  EXPECT_EQ(message.textId, velq_text::IDS_NEWER_VERSION);
  EXPECT_EQ(message.type & 0xF, static_cast<UINT>(MB_YESNO));
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(m_opened[0], "https://example.org/velq3");
  // The request names the file, the seconds and the mode.
  const QByteArray request = m_server.Request();
  const QRegularExpression line("^GET /software/velq3\\.txt\\?([0-9]+)&MENU HTTP/1\\.1\r\n");
  const auto match = line.match(QString::fromLatin1(request));
  ASSERT_TRUE(match.hasMatch()) << request.toStdString();
  EXPECT_LE(match.captured(1).toInt(), 59);
  EXPECT_TRUE(request.contains("User-Agent: GetQxLastVer"));
}

TEST_F(VersionCheckTest, TheSameOrAnOlderBuildIsUpToDate) {
  for (const QByteArray& line : {OwnBuild(0), QByteArray("999B0"), QByteArray("no build here")}) {
    m_server.Answer("200 OK", line + "\n");
    EXPECT_EQ(MenuCheck().textId, velq_text::IDS_VERSION_UP_TO_DATE) << line.toStdString();
  }
  EXPECT_TRUE(m_opened.empty());
}

TEST_F(VersionCheckTest, FailuresAreReportedFromTheMenuOnly) {
  m_server.Answer("404 Not Found", "missing\n");
  EXPECT_EQ(MenuCheck().textId, velq_text::IDS_VERSION_CHECK_FAILED);
  m_server.Answer("200 OK", "\nsecond line\n");
  EXPECT_EQ(MenuCheck().textId, velq_text::IDS_VERSION_CHECK_FAILED);
  // The automatic check says nothing about failures, and nothing at all
  // when it is switched off or the program was started by automation.
  SetAutoCheckLastVer(1);
  CheckLastVersionAuto(m_settings, TRUE);
  EXPECT_EQ(ChecksUnderWay(), 1);
  EXPECT_TRUE(WaitFor([] { return ChecksUnderWay() == 0; })) << "the answer was handled";
  EXPECT_TRUE(m_server.Request().contains("&AUTO HTTP/1.1"));
  EXPECT_TRUE(TakeMessages().empty());
  // Not started at all: no check under way, so no message can come.
  m_server.Answer("200 OK", OwnBuild(5) + "\n");
  CheckLastVersionAuto(m_settings, FALSE);
  EXPECT_EQ(ChecksUnderWay(), 0);
  SetAutoCheckLastVer(0);
  CheckLastVersionAuto(m_settings, TRUE);
  EXPECT_EQ(ChecksUnderWay(), 0);
  EXPECT_TRUE(TakeMessages().empty());
  SetAutoCheckLastVer(1);
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDNO; });
  CheckLastVersionAuto(m_settings, TRUE);
  EXPECT_TRUE(WaitFor([] { return !TakeMessages().empty(); }));
  EXPECT_TRUE(m_opened.empty());
  SetAutoCheckLastVer(0);
}

TEST_F(VersionCheckTest, AServerThatNeverAnswersTimesOutWhileTheWindowResponds) {
  m_server.NeverAnswer();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(20);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(MenuCheck().textId, velq_text::IDS_VERSION_CHECK_FAILED);
  EXPECT_GE(clock.elapsed(), 600);
  EXPECT_GT(ticks, 10);  // the event loop ran all the while
}

// A hostile or broken server: the first line is all that is read, and the
// check ends at its one deadline however the answer trickles in.
TEST_F(VersionCheckTest, AnEndlessAnswerIsReadToItsFirstLineOnly) {
  m_server.AnswerWithoutEnd(OwnBuild(1) + "\n", QByteArray(64 * 1024, 'x'), 1);
  AnswerMessagesWith([](const MessageBoxRequest&) { return IDNO; });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(MenuCheck().textId, velq_text::IDS_NEWER_VERSION);
  EXPECT_LT(clock.elapsed(), 600) << "the first line decides, not the end of the answer";
  // The transfer stopped: the connection is closed, and no more is taken.
  EXPECT_TRUE(WaitFor([this] { return m_server.Closed() > 0; }, 2000));
  // A line that never ends is cut after a few kilobytes.
  m_server.AnswerWithoutEnd(OwnBuild(1), QByteArray(64 * 1024, 'x'), 1);
  EXPECT_EQ(MenuCheck().textId, velq_text::IDS_NEWER_VERSION);
  EXPECT_TRUE(WaitFor([this] { return m_server.Closed() > 1; }, 2000));
}

TEST_F(VersionCheckTest, AnAnswerDrippingInEndsAtTheDeadline) {
  // One byte every 100 ms, never a line's end: the time-out between bytes is
  // never reached, the check's own deadline (700 ms) is.
  m_server.AnswerWithoutEnd("3", "1", 100);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(MenuCheck().textId, velq_text::IDS_VERSION_CHECK_FAILED);
  EXPECT_GE(clock.elapsed(), 600);
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_TRUE(WaitFor([this] { return m_server.Closed() > 0; }, 2000));
}

TEST(VersionCheck, BuildNumbersAndQuery) {
  EXPECT_EQ(ParseBuildNumber("310B501"), 501);
  EXPECT_EQ(ParseBuildNumber("310B"), 0);
  EXPECT_EQ(ParseBuildNumber("42"), 42);
  EXPECT_EQ(ParseBuildNumber("xB7B9"), 7);
  EXPECT_EQ(CompareWithServerLine("310B500", "310B501"), 1);
  EXPECT_EQ(CompareWithServerLine("310B500", "310B500"), 0);
  EXPECT_EQ(CompareWithServerLine("310B500", "999B499"), 0);
  EXPECT_EQ(CompareWithServerLine("310B500", ""), -1);
  const CString query = MakeVersionQuery("software/velq3.txt", "AUTO");
  EXPECT_EQ(query.Left(19), "software/velq3.txt?");
  EXPECT_EQ(query.Right(5), "&AUTO");
}

TEST(VersionCheck, OnlyWebAddressesAreOpened) {
  std::vector<std::string> opened;
  const UrlOpener previous = SetUrlOpener([&opened](const CString& address) {
    opened.push_back(address.str());
    return true;
  });
  EXPECT_TRUE(OpenProductPage("https://example.org/p"));
  EXPECT_FALSE(OpenProductPage("file:///etc/passwd"));
  EXPECT_FALSE(OpenProductPage("javascript:alert(1)"));
  VersionCheckSettings settings;
  settings.productPage = "http://example.org/velq3.html";
  OpenVersionHistory(settings);
  SetUrlOpener(previous);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], "http://example.org/velq3.html#his");
}

}  // namespace
}  // namespace shelltest
