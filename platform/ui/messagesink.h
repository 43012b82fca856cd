#pragma once
// The message-box sink of a windowed program: every AfxMessageBox becomes a
// Qt message box on the window thread, whichever thread asked; a worker
// waits for the user's answer. The caption is the application's display
// name.
void InstallWindowMessageBoxSink();
