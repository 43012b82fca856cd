#pragma once
// Messages while nobody sees the program. A program started by automation
// whose window has not been shown to a person, or that runs without a
// display of its own, has nobody to answer a message box: every message
// then goes to the log (the error stream) and gets its default answer at
// once, and no box waits. A client's call during which the program had a
// message for the user raises a dispatch exception in place of its result
// (velq_served::kMessageForCaller, the first message's text, its text id as
// the help context); a run tells its client through VELQRun's answer and the
// run-failed notification, which carries each failed case's messages.
class CVELQApp;

// Routes the messages of the application around the message-box sink
// installed before (the program's windows), and reports them to the caller
// of every served call; nullptr takes the routing away again.
void InstallUnattendedMessages(CVELQApp* app);
