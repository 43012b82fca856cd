#pragma once
// What the run controller and the result writer need of the program around
// them: the output list in its set-up and selection modes, the result display
// (two result chart windows and the tuning window, which owns the engine),
// the progress window and the application's spreadsheet. The application
// shell implements these and installs them when the program starts; tests
// install their own. Messages go through the message-box sink as everywhere.
#include <memory>

#include "platform/classlib/cstring.h"

class CExcelDriver;
class CIdentificationEngine;
class CVELQInputData;
class CVELQProject;

// The progress window of a run or a result writing.
class IRunProgress {
 public:
  // Range lower..upper, step, position lower, start time now.
  virtual void SetRange(int lower, int upper, int step) = 0;
  virtual void SetLine1(const char* text, BOOL update) = 0;
  virtual void SetLine2(const char* text, BOOL update) = 0;
  virtual void SetLine3(const char* text, BOOL update) = 0;
  // Advances the bar by its step; any thread.
  virtual void StepIt() = 0;
  // Dispatches the waiting events and reports a pending cancel once.
  virtual BOOL PumpMessages() = 0;
  // Seconds since SetRange.
  virtual long GetElapsedTime() const = 0;

 protected:
  ~IRunProgress() = default;
};

class IRunWindows {
 public:
  // The output list, modal, in set-up mode over the project; FALSE when cancelled.
  virtual BOOL RunOutputSetup(CVELQProject& project) = 0;
  // The output list, modal, in selection mode; the chosen case's index, -1
  // when cancelled.
  virtual int SelectOutput(CVELQProject& project) = 0;
  // Opens the result display of the case over the main window; it owns the
  // engine from then on.
  virtual void ShowResultDisplay(std::unique_ptr<CIdentificationEngine> engine, CVELQInputData& data) = 0;
  // Closes the result display, whose engine holds a case and its working
  // model, before cases are replaced or run again. FALSE, after saying so,
  // while its engine is at work: the caller must then change nothing.
  virtual BOOL CloseResultDisplay() = 0;

  // The progress window shown over the main window (the one already shown,
  // if any).
  virtual IRunProgress* ShowProgress() = 0;
  // The progress window while it is shown, nullptr once it has gone (closed
  // by Cancel's owner or otherwise); any thread.
  virtual IRunProgress* GetProgress() = 0;
  // Destroys the progress window if there is one.
  virtual void CloseProgress() = 0;

  // The application's spreadsheet, not visible, with the workbook at path
  // open; nullptr when the program has no spreadsheet of its own (the writer
  // then starts one). shownName is the workbook as the user knows it, named
  // while it opens (the path may be a working file's). A failure is told to
  // the user and thrown as CUserException.
  virtual CExcelDriver* ConnectSpreadsheet(const char* path, const char* shownName) = 0;
  // Ends the application's spreadsheet.
  virtual void CloseSpreadsheet() = 0;

 protected:
  ~IRunWindows() = default;
};

// Installs the windows (nullptr: none); returns the ones they replace.
// Without windows a run shows no progress and cannot be cancelled, the
// output list is never chosen from and no result display opens.
IRunWindows* SetRunWindows(IRunWindows* windows);
// The installed windows, or those of no program.
IRunWindows& GetRunWindows();
