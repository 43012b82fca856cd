#pragma once
// The latest-version check: an HTTP GET of the maker's version file, whose
// first line holds the latest version with its build number after a "B".
// It runs asynchronously, so the window never waits for the server, reads
// no more than the first line (at most 4 KB; then the transfer stops), and
// ends at one deadline for the whole check (UpdateTimeoutMs), however slowly
// the server answers.
#include <functional>

#include "platform/classlib/cstring.h"

// Settings (key "Software\Wendmoor\VELQ3\Settings"): UpdateHost, UpdatePort
// (80), UpdatePath ("software/velq3.txt"), ProductPage, UpdateTimeoutMs
// (10000).
struct VersionCheckSettings {
  CString host;
  int port = 80;
  CString path;
  CString productPage;
  int timeoutMs = 10000;
};
VersionCheckSettings LoadVersionCheckSettings();

// The decimal number after the first "B" (the whole text without one); 0
// when no number follows.
int ParseBuildNumber(const char* text);
// "%d%d%dB%d" of the program's file version; empty when it cannot be read.
CString GetCompactVersionText();
// "path?seconds&mode", seconds 0..59 of the current local time.
CString MakeVersionQuery(const char* path, const char* mode);

// Outcome of a check: 1 a newer build exists, 0 up to date, -1 the check
// failed (no answer in time, no connection, a status other than 200, an
// empty first line).
using VersionCheckDone = std::function<void(int result)>;
// Starts one check; done runs later on the calling (window) thread.
void StartLastVersionCheck(const VersionCheckSettings& settings, const char* mode, VersionCheckDone done);
// The result for the server's first line against the program's own compact
// version text.
int CompareWithServerLine(const CString& ownText, const CString& serverLine);

// The menu command: messages 5069 (up to date), 5068 (newer: Yes opens the
// product page), 5070 (failed), once the answer is in.
void CheckLastVersionMenu(const VersionCheckSettings& settings);
// At a user start when AutoCheckLastVer is set: only a newer build is
// reported (5068).
void CheckLastVersionAuto(const VersionCheckSettings& settings, BOOL standAlone);
// Opens "<product page>#his" in the desktop's browser.
void OpenVersionHistory(const VersionCheckSettings& settings);
// Opens the product page in the desktop's browser; only http and https
// addresses are opened. FALSE when it cannot be opened.
BOOL OpenProductPage(const CString& address);

// How the product page is opened (tests replace it); returns the previous one.
using UrlOpener = std::function<bool(const CString& address)>;
UrlOpener SetUrlOpener(UrlOpener opener);
