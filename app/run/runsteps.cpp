#include "app/run/runsteps.h"

#include <atomic>
#include <cstdio>

namespace {

class NotAvailable : public IRunSteps {
 public:
  BOOL CreateProjectFromBaseModel(CVELQDoc&, const CString&) override { return Report("making a project from the base model"); }
  BOOL RunSetupDialog(CVELQDoc&) override { return Report("the output setup"); }
  BOOL RunAll(CVELQDoc&, long&) override { return Report("running all outputs"); }
  BOOL WriteAllResults(CVELQDoc&) override { return Report("writing the result workbooks"); }
  void ShowResults(CVELQDoc&) override { Report("the result display"); }

 private:
  static BOOL Report(const char* step) {
    std::fprintf(stderr, "[VELQ] %s is not available in this build (no run controller installed)\n", step);
    return FALSE;
  }
};

NotAvailable g_notAvailable;
// Not owned: the replaced pointer goes back to the caller of SetRunSteps, and an installed object
// must outlive its use here.
std::atomic<IRunSteps*> g_steps{nullptr};

// A count, not a flag: if one counted step starts inside another it goes 1, 2, 1, and still reads
// as in progress until the outer one returns.
std::atomic<int> g_runsInProgress{0};

IRunSteps& InstalledSteps() {
  // Loaded once, so a change between the test and the use cannot give a null reference.
  IRunSteps* steps = g_steps.load();
  return steps ? *steps : g_notAvailable;
}

// Counts the run and the result writing while they go on: both keep handling
// events, and what arrives then must not take the cases from under them.
class CountingSteps : public IRunSteps {
 public:
  BOOL CreateProjectFromBaseModel(CVELQDoc& document, const CString& documentPath) override {
    return InstalledSteps().CreateProjectFromBaseModel(document, documentPath);
  }
  BOOL RunSetupDialog(CVELQDoc& document) override { return InstalledSteps().RunSetupDialog(document); }
  BOOL RunAll(CVELQDoc& document, long& elapsedSeconds) override {
    InProgress counted;
    return InstalledSteps().RunAll(document, elapsedSeconds);
  }
  BOOL WriteAllResults(CVELQDoc& document) override {
    InProgress counted;
    return InstalledSteps().WriteAllResults(document);
  }
  void ShowResults(CVELQDoc& document) override { InstalledSteps().ShowResults(document); }

 private:
  // The destructor lowers the count, so a step that leaves by an exception is uncounted too.
  struct InProgress {
    InProgress() { ++g_runsInProgress; }
    ~InProgress() { --g_runsInProgress; }
  };
};

CountingSteps g_counting;

}  // namespace

IRunSteps* SetRunSteps(IRunSteps* steps) { return g_steps.exchange(steps); }
BOOL HasRunSteps() { return g_steps.load() != nullptr; }
BOOL IsRunStepInProgress() { return g_runsInProgress.load() > 0; }

IRunSteps& GetRunSteps() { return g_counting; }
