#pragma once
// Modal windows driven as a user drives them: a test says what to do with the
// next modal window, then makes the click that opens it; the action runs
// while the window's own loop does.
#include <functional>

class QWidget;

namespace testing_support {

// Runs act on the next modal window that opens: the active modal window, once
// it is visible and was not a visible modal window when WhenModal was called
// (so a window opened from inside the one shown then is the next one).
// Polled every 10 ms on the window thread. act must end the window; one it
// leaves open is ended (a dialog as rejected, whatever its own Cancel does)
// and the test fails, so that it cannot hang. When no window opens within
// timeoutMs the test fails.
void WhenModal(std::function<void(QWidget*)> act, int timeoutMs = 10000);

// Drops the waits whose windows have not opened; their number (a fixture's
// tear-down expects 0).
int CancelPendingModals();

}  // namespace testing_support
