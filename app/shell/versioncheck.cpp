/*
 * Asks a web server for one line of text holding the latest version and compares its build number
 * with the program's own. StartLastVersionCheck returns at once; the answer comes later through
 * the event loop as 0 (up to date), 1 (newer on the server) or -1 (no usable answer). The menu
 * check reports each outcome, while the automatic one speaks up only for a newer version. Both can
 * lead to the product page, which is opened through a replaceable opener. Host, path, port, page
 * and time limit have defaults that registry values can override.
 */
#include "app/shell/versioncheck.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/shell/fileversion.h"
#include "app/shell/regkey.h"
#include "lang/textids.h"
#include "platform/system/messages.h"

namespace {

constexpr const char* kUserAgent = "GetQxLastVer";
constexpr int kMaxLineBytes = 4096;

// Returned by reference so that SetUrlOpener can exchange the stored function; the default is made
// on first use.
UrlOpener& Opener() {
  static UrlOpener opener = [](const CString& address) {
    return QDesktopServices::openUrl(QUrl(QString::fromUtf8(address.GetString())));
  };
  return opener;
}

// One manager serves all checks and belongs to the application object, so call this only while
// that object exists. Redirects are not followed: a 3xx answer lacks status 200 and counts as a
// failed check.
QNetworkAccessManager& Network() {
  static QNetworkAccessManager* manager = [] {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    auto* made = new QNetworkAccessManager(QCoreApplication::instance());
    made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return made;
  }();
  return *manager;
}

}  // namespace

VersionCheckSettings LoadVersionCheckSettings() {
  VersionCheckSettings settings;
  settings.host = "www.wendmoor.example";
  settings.path = "software/velq3.txt";
  settings.productPage = "http://www.wendmoor.example/software/velq3.html";
  CQxRegKey key;
  // Without the key the defaults stand. Below, each value replaces its default only when present
  // and usable, so an empty text or a port outside 1 to 65535 changes nothing.
  if (!key.Open()) return settings;
  CString text;
  DWORD number = 0;
  if (key.GetString("UpdateHost", text) && !text.IsEmpty()) settings.host = text;
  if (key.GetDWord("UpdatePort", number) && number > 0 && number < 65536) settings.port = static_cast<int>(number);
  if (key.GetString("UpdatePath", text) && !text.IsEmpty()) settings.path = text;
  if (key.GetString("ProductPage", text) && !text.IsEmpty()) settings.productPage = text;
  if (key.GetDWord("UpdateTimeoutMs", number) && number > 0) settings.timeoutMs = static_cast<int>(number);
  return settings;
}

// Reads the digits after the first capital B, so "437B10430" gives 10430. Without a B the number
// is read from the start of the text; null or text without a leading number gives 0.
int ParseBuildNumber(const char* text) {
  const char* start = text ? text : "";
  if (const char* b = std::strchr(start, 'B')) start = b + 1;
  // As atoi reads it, but a number beyond an int (the server's text is not
  // trusted) is the largest int.
  const long value = std::strtol(start, nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// Version 4.3.7 with build 10430 becomes "437B10430". The first three numbers run together without
// separators, so only the part after the B can be read back reliably.
CString GetCompactVersionText() {
  CFileVersionInfo info;
  if (!info.LoadOwnModule()) return CString();
  int major, minor, patch, build;
  info.GetVersionNumbers(major, minor, patch, build);
  return CString::Formatted("%d%d%dB%d", major, minor, patch, build);
}

// The current second, 0 to 59, goes into the query, so checks made in different seconds usually
// ask for different addresses.
CString MakeVersionQuery(const char* path, const char* mode) {
  return CString::Formatted("%s?%d&%s", path, QTime::currentTime().second(), mode);
}

int CompareWithServerLine(const CString& ownText, const CString& serverLine) {
  if (serverLine.IsEmpty()) return -1;
  // Only the builds count: own 2310 against 2400 gives 1, while an equal or lower server build
  // gives 0.
  return ParseBuildNumber(ownText) >= ParseBuildNumber(serverLine) ? 0 : 1;
}

void StartLastVersionCheck(const VersionCheckSettings& settings, const char* mode, VersionCheckDone done) {
  const CString ownText = GetCompactVersionText();
  QUrl url;
  url.setScheme("http");
  url.setHost(QString::fromUtf8(settings.host.GetString()));
  url.setPort(settings.port);
  const CString query = MakeVersionQuery(settings.path, mode);
  // The mark is always found, since MakeVersionQuery writes it. Path and query are set apart
  // because setPath would encode a question mark as part of the path.
  const int mark = query.Find('?');
  url.setPath("/" + QString::fromUtf8(query.Left(mark).GetString()));
  url.setQuery(QString::fromUtf8(query.Mid(mark + 1).GetString()));
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
  // This limit starts anew whenever bytes arrive, so the single-shot timer at the end is what
  // bounds the whole check.
  request.setTransferTimeout(settings.timeoutMs);
  QNetworkReply* reply = Network().get(request);
  // Only the first line is wanted: no more than that is kept, and the
  // transfer stops once it is in. The whole check has one deadline, which a
  // server dripping its answer byte by byte cannot put off.
  reply->setReadBufferSize(kMaxLineBytes);
  struct Check {
    QByteArray line;
    bool over = false;
  };
  // The handlers below each hold their own copy of finish, so the text and the over flag are
  // shared through one object.
  auto check = std::make_shared<Check>();
  auto finish = [reply, ownText, check, done = std::move(done)](bool answered) {
    if (check->over) return;
    // Set before abort, which can emit finished at once; that handler then sees the flag and
    // returns, so done is called no more than once.
    check->over = true;
    int result = -1;
    if (answered) {
      QByteArray line = check->line.left(check->line.indexOf('\n') < 0 ? check->line.size() : check->line.indexOf('\n'));
      while (line.endsWith('\r')) line.chop(1);
      result = CompareWithServerLine(ownText, CString(line.toStdString()));
    }
    reply->abort();
    // finish may be running inside one of the reply's own signals, so the reply is deleted later
    // rather than here.
    reply->deleteLater();
    if (done) done(result);
  };
  auto answeredOk = [reply] {
    return reply->error() == QNetworkReply::NoError &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, check, finish, answeredOk] {
    if (check->over) return;
    if (!answeredOk()) return finish(false);
    // Reads only what still fits: with 4000 bytes held, at most 96 more. A full buffer without a
    // line end is taken as the line.
    check->line += reply->read(kMaxLineBytes - check->line.size());
    if (check->line.contains('\n') || check->line.size() >= kMaxLineBytes) finish(true);
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, check, finish, answeredOk] {
    if (check->over) return;
    // A short answer without a line end is completed here, with the bytes not yet read.
    if (answeredOk()) check->line += reply->read(kMaxLineBytes - check->line.size());
    finish(answeredOk());
  });
  // With the reply as context, the timer does nothing once the reply has been deleted.
  QTimer::singleShot(settings.timeoutMs, reply, [finish] { finish(false); });
}

BOOL OpenProductPage(const CString& address) {
  const QUrl url(QString::fromUtf8(address.GetString()));
  // The address can come from the registry, so only web schemes pass; a file address, for
  // instance, never reaches the opener.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return FALSE;
  return Opener()(CString(url.toString().toStdString())) ? TRUE : FALSE;
}

// Returns the previous opener so that the caller can put it back. The new one must be callable, as
// OpenProductPage calls it without a test.
UrlOpener SetUrlOpener(UrlOpener opener) {
  std::swap(Opener(), opener);
  return opener;
}

void CheckLastVersionMenu(const VersionCheckSettings& settings) {
  // Copied because the callback runs after this function has returned, when the settings may be
  // gone.
  const CString page = settings.productPage;
  StartLastVersionCheck(settings, "MENU", [page](int result) {
    if (result == 0) {
      AfxMessageBox(velq_text::IDS_VERSION_UP_TO_DATE, MB_OK);
    } else if (result == 1) {
      if (AfxMessageBox(velq_text::IDS_NEWER_VERSION, MB_YESNO) == IDYES) OpenProductPage(page);
    } else {
      AfxMessageBox(velq_text::IDS_VERSION_CHECK_FAILED, MB_OK);
    }
  });
}

void CheckLastVersionAuto(const VersionCheckSettings& settings, BOOL standAlone) {
  if (!standAlone || GetAutoCheckLastVer() == 0) return;
  const CString page = settings.productPage;
  StartLastVersionCheck(settings, "AUTO", [page](int result) {
    // Up to date and failed checks pass silently, as the user did not ask for this one.
    if (result == 1 && AfxMessageBox(velq_text::IDS_NEWER_VERSION, MB_YESNO) == IDYES) OpenProductPage(page);
  });
}

void OpenVersionHistory(const VersionCheckSettings& settings) {
  // Adds a fragment to the product page, so the configured address should not carry one itself.
  OpenProductPage(CString::Formatted("%s#his", settings.productPage.GetString()));
}
