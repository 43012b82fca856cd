#pragma once
// The message-box sink of a windowed program: every AfxMessageBox becomes a
// Qt message box on the window thread, whichever thread asked. A box of the
// window thread is modal; a box a worker asks for is shown without blocking
// the window thread, and the worker waits for the user's answer (the box's
// default answer when it goes unanswered). The caption is the
// application's display name.
void InstallWindowMessageBoxSink();
