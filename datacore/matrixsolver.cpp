/*
 * Solves the matrix equation of each band for the solution vector, with the input power as
 * right-hand side. FrequencyLoop drives the work: it creates the work data, then for each selected
 * band calls Initialize, SolveMatrix and EndTask, which subclasses override. CCGMSolver fills
 * these steps with an iterative kernel, retries with a looser tolerance and finally divides by the
 * angular frequency. The solver works directly in the memory of the three functions, so their
 * sizes must stay fixed during a run. A band that fails gets its former solution back and ends the
 * run.
 */
#include "datacore/matrixsolver.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "datacore/dlgsolveprogress.h"
#include "datacore/matfunc.h"
#include "datacore/vecfunc.h"
#include "platform/system/messages.h"
#include "platform/system/settings.h"

namespace {

constexpr double kPi = 3.14159265358979;
constexpr const char* kToleranceKey = "Software\\Wendmoor\\MatrixSolver";
constexpr const char* kToleranceValue = "FUNC_SOLVER_TOLERANCE";

// Shared by all solvers of the process and read again whenever a CCGMSolver is constructed;
// atomic, as solvers may run on different threads.
std::atomic<double> g_tolerance{CCGMSolver::kDefaultTolerance};

// NaN does not count as input, so a band holding only zeros and NaN is treated as having no power.
bool IsNonZero(double v) { return v != 0.0 && !std::isnan(v); }

}  // namespace

// ---- CMatrixSolver --------------------------------------------------------------------

CMatrixSolver::CMatrixSolver(CQxMatFunc* matrix, CQxVecFunc* inputPower, CQxVecFunc* solution)
    : m_n(inputPower ? static_cast<int>(inputPower->GetSubsystemCount()) : 0),
      m_bandCount(inputPower ? static_cast<int>(inputPower->GetDataCount()) : 0),
      m_matrix(matrix),
      m_inputPower(inputPower),
      m_solution(solution),
      m_bandFlags(static_cast<size_t>(m_bandCount), 1) {}

CMatrixSolver::~CMatrixSolver() = default;

void CMatrixSolver::ShowProgress(int show, int cancelEnabled, QWidget* parent) {
  m_showProgress = show;
  m_cancelEnabled = cancelEnabled;
  m_parent = parent;
}

void CMatrixSolver::SetCalcFreq(const int* flags, unsigned count) {
  if (!flags) return;
  // Flags beyond the band count are ignored, and bands without a flag keep their setting, which is
  // on at the start.
  std::copy_n(flags, std::min<size_t>(count, m_bandFlags.size()), m_bandFlags.begin());
}

BOOL CMatrixSolver::Solve() {
  if (m_showProgress && CDlgSolveProgress::CanCreate())
    m_dialog = std::make_unique<CDlgSolveProgress>(m_bandCount, m_parent, m_cancelEnabled);
  // Closes the dialog on each way out of FrequencyLoop, an exception included.
  struct CloseDialog {
    std::unique_ptr<CDlgSolveProgress>& dialog;
    ~CloseDialog() { dialog.reset(); }
  } closeDialog{m_dialog};
  return FrequencyLoop();
}

// The sizes were taken from the input power at construction and may have changed since. The band
// pointers carry no length, so a mismatch would read or write past a page.
bool CMatrixSolver::SizesFit() const {
  if (!m_matrix || !m_inputPower || !m_solution) return false;
  const unsigned n = static_cast<unsigned>(m_n);
  const unsigned bands = static_cast<unsigned>(m_bandCount);
  return m_inputPower->GetSubsystemCount() == n && m_solution->GetSubsystemCount() == n &&
         m_matrix->GetRowSubsystemCount() == n && m_matrix->GetColSubsystemCount() == n &&
         m_inputPower->GetDataCount() == bands && m_solution->GetDataCount() == bands &&
         m_matrix->GetDataCount() == bands;
}

// FALSE means there is no input in this band. The solution is then already complete as zeros, and
// FrequencyLoop goes on without calling SolveMatrix.
BOOL CMatrixSolver::Initialize(unsigned band) {
  m_a = m_matrix->GetDataPointer(band);
  m_b = m_inputPower->GetDataPointer(band);
  m_x = m_solution->GetDataPointer(band);
  std::fill(m_x, m_x + m_n, 0.0);
  return std::any_of(m_b, m_b + m_n, IsNonZero) ? TRUE : FALSE;
}

void CMatrixSolver::EndTask(unsigned) {}

BOOL CMatrixSolver::SolveMatrix() { return FALSE; }

void CMatrixSolver::CreateWorkData() {}

void CMatrixSolver::DeleteWorkData() {}

BOOL CMatrixSolver::PumpMessages() { return m_dialog ? m_dialog->PumpMessages() : FALSE; }

// Only this band is restored; bands solved before it keep their new values, and later ones are not
// tried.
BOOL CMatrixSolver::FailBand(unsigned band) {
  double* x = m_solution->GetDataPointer(band);
  std::copy(m_saved.begin(), m_saved.end(), x);
  AfxMessageBox(CString::Formatted("ERROR: CMatrixSolver::FrequencyLoop at %gHz.", m_frequency));
  DeleteWorkData();
  return FALSE;
}

BOOL CMatrixSolver::FrequencyLoop() {
  if (!SizesFit()) {
    AfxMessageBox("ERROR: CMatrixSolver::FrequencyLoop: the matrix, input power and solution do not fit together.");
    return FALSE;
  }
  CreateWorkData();
  m_saved.resize(static_cast<size_t>(m_n));
  for (unsigned band = 0; band < static_cast<unsigned>(m_bandCount); ++band) {
    m_frequency = m_matrix->DataIndex(band);
    // Comes before the flag test so that the progress also advances over bands that are left out.
    if (m_dialog) m_dialog->SetProgress(static_cast<int>(band) + 1, m_frequency);
    if (!m_bandFlags[band]) continue;
    const double* x = m_solution->GetDataPointer(band);
    // Must precede Initialize, which sets the solution to zeros.
    std::copy(x, x + m_n, m_saved.begin());
    if (Initialize(band) && !SolveMatrix()) return FailBand(band);
    EndTask(band);
    // A solution that is not a finite number solves nothing.
    if (!std::all_of(x, x + m_n, [](double v) { return std::isfinite(v); })) return FailBand(band);
  }
  DeleteWorkData();
  return TRUE;
}

// ---- CCGMSolver -----------------------------------------------------------------------

CCGMSolver::CCGMSolver(CQxMatFunc* matrix, CQxVecFunc* inputPower, CQxVecFunc* solution)
    : CMatrixSolver(matrix, inputPower, solution) {
  ReadTolerance();
}

CCGMSolver::~CCGMSolver() = default;

double CCGMSolver::GetTolerance() { return g_tolerance.load(); }

void CCGMSolver::ReadTolerance() {
  CString text;
  // With no stored setting the tolerance in force stays; a stored one that is zero, negative, NaN
  // or infinite gives the default.
  if (!CSettingsStore::Instance().ReadString(kToleranceKey, kToleranceValue, text)) return;
  const double tolerance = TextToDouble(text.Left(256));
  g_tolerance = tolerance > 0.0 && std::isfinite(tolerance) ? tolerance : kDefaultTolerance;
}

void CCGMSolver::CreateWorkData() { m_kernel.Reserve(m_n); }

void CCGMSolver::DeleteWorkData() { m_kernel = CBiConjugateGradient(); }

CBiConjugateGradient::Result CCGMSolver::MainSolve(double tolerance) {
  std::function<bool()> cancelled;
  // Without a dialog the function object stays empty, and the kernel has nothing to ask for
  // cancelling.
  if (GetDialog()) cancelled = [this] { return PumpMessages() != FALSE; };
  const CBiConjugateGradient::Result result = m_kernel.Solve(m_a, m_b, m_x, m_n, tolerance, cancelled);
  m_lastError = m_kernel.LastError();
  m_lastIteration = m_kernel.LastIteration();
  return result;
}

BOOL CCGMSolver::SolveMatrix() {
  // Loosening works on a local copy, so the next band starts again from the configured tolerance.
  double tolerance = g_tolerance.load();
  for (int tries = 1;; ++tries) {
    // Each try starts from zero, not from what the failed one left behind.
    std::fill(m_x, m_x + m_n, 0.0);
    const CBiConjugateGradient::Result result = MainSolve(tolerance);
    if (result == CBiConjugateGradient::kDone) return TRUE;
    if (result == CBiConjugateGradient::kCancelled) return FALSE;
    // A tolerance already at or above the largest gets one try only.
    if (tolerance >= kLargestTolerance || tries >= kMaxTries) {
      AfxMessageBox(CString::Formatted("ERROR: CCGMSolver::SolveMatrix\nTolerance=%e", tolerance));
      return FALSE;
    }
    // 1e-50 loosened four times falls a rounding short of 1e-30: a step
    // that comes that close to the top lands on it.
    const double next = tolerance * kToleranceStep;
    tolerance = next >= kLargestTolerance * (1 - 1e-9) ? kLargestTolerance : next;
  }
}

void CCGMSolver::EndTask(unsigned band) {
  double* x = GetSolution()->GetDataPointer(band);
  const double omega = 2 * kPi * GetMatrix()->DataIndex(band);
  // A zero stays zero, also in a band centred on 0 Hz.
  for (int i = 0; i < m_n; ++i)
    if (x[i] != 0.0) x[i] /= omega;
}
