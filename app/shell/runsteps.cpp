/*
 * Holds one process-wide pointer to the object that carries out the run steps and, while none is
 * installed, hands out a fallback that reports each step to stderr and refuses it, so callers of
 * GetRunSteps need no null test.
 */
#include "app/shell/runsteps.h"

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
std::atomic<IRunSteps*> g_steps{nullptr};

}  // namespace

IRunSteps* SetRunSteps(IRunSteps* steps) { return g_steps.exchange(steps); }

BOOL HasRunSteps() { return g_steps.load() != nullptr; }

IRunSteps& GetRunSteps() {
  // Loaded once into a local, so that the test and the returned reference use the same pointer
  // even if SetRunSteps swaps it in between.
  IRunSteps* steps = g_steps.load();
  return steps ? *steps : g_notAvailable;
}
