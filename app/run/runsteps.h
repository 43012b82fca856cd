#pragma once
// The steps of a project that the run controller carries out for the
// application and the form view: making a project from the base model, the
// output setup, running all outputs, writing the result workbooks and
// opening the result display. The run controller installs its steps; until
// it does, a step is not available: it reports so on the error stream and
// fails, and the window does nothing further.
#include "platform/classlib/cstring.h"

class CVELQDoc;

class IRunSteps {
 public:
  virtual BOOL CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) = 0;
  virtual BOOL RunSetupDialog(CVELQDoc& document) = 0;
  // elapsedSeconds: the run's elapsed time on success.
  virtual BOOL RunAll(CVELQDoc& document, long& elapsedSeconds) = 0;
  virtual BOOL WriteAllResults(CVELQDoc& document) = 0;
  virtual void ShowResults(CVELQDoc& document) = 0;

 protected:
  ~IRunSteps() = default;
};

// Installs the steps (nullptr: none); returns the ones they replace.
IRunSteps* SetRunSteps(IRunSteps* steps);
// TRUE when a run controller installed its steps.
BOOL HasRunSteps();
// TRUE while a run of all outputs or the writing of the result workbooks
// goes on (both keep handling events, so calls can arrive meanwhile).
BOOL IsRunStepInProgress();
// The installed steps (or the stand-in that reports each step as not
// available), through which every caller goes.
IRunSteps& GetRunSteps();
