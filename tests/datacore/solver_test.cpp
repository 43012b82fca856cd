/*
 * Tests CCGMSolver, which solves 2 pi f A x = b band by band, with A the loss-factor matrix, b the
 * input powers and x the energies. SeaModel builds the three functions on one subsystem table and
 * gives two references, a dense direct solve and a relative residual. Two subclasses override
 * MainSolve: one scripts the result of each try to test the tolerance ladder and the restoring of
 * bands, the other reads the progress dialog and presses Cancel. The tolerance is static and is
 * taken from the settings store when a solver is constructed, so a changed tolerance carries over
 * into later tests unless it is set back.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <QMainWindow>
#include <QPushButton>
#include <cmath>
#include <thread>

#include "datacore/dlgsolveprogress.h"
#include "datacore/matfunc.h"
#include "datacore/matrixsolver.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/bands/octave.h"
#include "platform/system/settings.h"
#include "tests/support/qt_app.h"
#include "tests/support/sea_systems.h"
#include "tests/support/test_support.h"

namespace {

// The ladder test compares results containing this factor with ==, so it must give the same double
// as the factor the solver divides by.
constexpr double kTwoPi = 2 * 3.14159265358979;
constexpr const char* kKey = "Software\\Wendmoor\\MatrixSolver";
constexpr const char* kValue = "FUNC_SOLVER_TOLERANCE";

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// An SEA model of n subsystems over some bands: the loss-factor matrix, the
// input powers and a solution, each band's system a random SEA-like one.
struct SeaModel {
  // The functions are given a pointer to this table. It is declared first because members are
  // destroyed in reverse order, so the table outlives them.
  CQxSubsystemTable table;
  std::unique_ptr<CQxMatFunc> matrix;
  std::unique_ptr<CQxVecFunc> power;
  std::unique_ptr<CQxVecFunc> solution;
  std::vector<testing_support::SeaSystem> systems;

  // Band b gets seed + b, so the bands differ from each other but are the same on each run. The
  // centres are grid steps 0, 4, 8 and so on: 1000 Hz, 1258.93 Hz, one third of an octave apart.
  SeaModel(int n, unsigned bands, double damping = 0.01, unsigned seed = 1) {
    for (int i = 0; i < n; ++i) table.Add(CString::Formatted("S%d", i));
    matrix = std::make_unique<CQxMatFunc>("Eta", &table, &table, bands, nullptr, 2);
    power = std::make_unique<CQxVecFunc>("Power", &table, bands, nullptr, 3);
    solution = std::make_unique<CQxVecFunc>("Energy", &table, bands, nullptr, 4);
    for (unsigned b = 0; b < bands; ++b) {
      matrix->DataIndex(b) = power->DataIndex(b) = solution->DataIndex(b) = StandardBandFrequency(4 * static_cast<int>(b));
      systems.push_back(testing_support::RandomSeaSystem(n, seed + b, damping));
      SetBand(b, systems.back());
    }
  }
  // The sizes are not checked: the system must have the model's n, that is n * n matrix values and
  // n powers, or the copy runs past the band's storage.
  void SetBand(unsigned b, const testing_support::SeaSystem& s) {
    std::copy(s.a.begin(), s.a.end(), matrix->GetDataPointer(b));
    std::copy(s.b.begin(), s.b.end(), power->GetDataPointer(b));
  }
  int n() const { return static_cast<int>(table.GetCount()); }
  std::vector<double> Solution(unsigned b) const {
    return std::vector<double>(solution->GetDataPointer(b), solution->GetDataPointer(b) + n());
  }
  // The energies by a dense direct solve.
  Eigen::VectorXd Direct(unsigned b) const {
    // The map reads the band's storage in place. Eigen's default order is by columns, so without
    // RowMatrix this would solve the transposed system.
    Eigen::Map<const RowMatrix> a(matrix->GetDataPointer(b), n(), n());
    Eigen::Map<const Eigen::VectorXd> rhs(power->GetDataPointer(b), n());
    // The stored matrix does not contain the frequency factor. Solving A y = b and dividing y by 2
    // pi f gives the x of 2 pi f A x = b.
    return a.partialPivLu().solve(rhs) / (kTwoPi * matrix->DataIndex(b));
  }
  // ||A x - b|| / ||b|| of the band's solution.
  double RelativeResidual(unsigned b) const {
    Eigen::Map<const RowMatrix> a(matrix->GetDataPointer(b), n(), n());
    Eigen::Map<const Eigen::VectorXd> rhs(power->GetDataPointer(b), n());
    Eigen::Map<const Eigen::VectorXd> x(solution->GetDataPointer(b), n());
    // Dividing by the norm of b makes the limit independent of the power level, but needs a band
    // with some input power: b = 0 would give 0 / 0. A NaN result fails an EXPECT_LT, so a broken
    // solution cannot pass.
    return (a * x * (kTwoPi * matrix->DataIndex(b)) - rhs).norm() / rhs.norm();
  }
};

// Writing the setting alone changes nothing for GetTolerance(); constructing a solver takes it
// over into the static tolerance. The reader gets null functions because it is not asked to solve.
void SetToleranceSetting(const char* text) {
  CSettingsStore::Instance().WriteString(kKey, kValue, text);
  CCGMSolver reader(nullptr, nullptr, nullptr);
}

// A solver whose tries are scripted: each try's result by its tolerance.
class CScriptedSolver : public CCGMSolver {
 public:
  using CCGMSolver::CCGMSolver;
  // Must be set before Solve(): calling an empty std::function throws std::bad_function_call.
  std::function<CBiConjugateGradient::Result(double)> script;
  // Collects over several Solve() calls until a test clears it. The entry is added before the
  // script runs, so a script sees a size of 1 during the first try.
  std::vector<double> tries;

 protected:
  CBiConjugateGradient::Result MainSolve(double tolerance) override {
    tries.push_back(tolerance);
    // Written whatever the script returns. A failed or cancelled band that is not restored then
    // shows up as values made from 123, and a converged one as 123 / (2 pi f).
    std::fill(m_x, m_x + m_n, 123.0);  // a half-written iterate
    return script(tolerance);
  }
};

TEST(MatrixSolverTest, MatchesADirectSolve) {
  for (int n : {3, 30, 300}) {
    SeaModel model(n, 3, 0.01, static_cast<unsigned>(n));
    CCGMSolver solver(model.matrix.get(), model.power.get(), model.solution.get());
    solver.ShowProgress(FALSE, FALSE, nullptr);
    ASSERT_TRUE(solver.Solve()) << n;
    for (unsigned b = 0; b < 3; ++b) {
      const Eigen::VectorXd direct = model.Direct(b);
      const double scale = direct.cwiseAbs().maxCoeff();
      const std::vector<double> x = model.Solution(b);
      // The allowed error is relative to the band's largest energy, as small components of a
      // solution cannot be expected to hold nine digits of their own.
      for (int i = 0; i < n; ++i) ASSERT_NEAR(x[static_cast<size_t>(i)], direct[i], 1e-9 * scale) << "n=" << n << " band " << b;
    }
  }
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST(MatrixSolverTest, SmallCasesZeroInputAndBandFlags) {
  // a x = b at 100 Hz gives b / a / (2 pi 100).
  CQxSubsystemTable one;
  one.Add("Cav");
  CQxMatFunc a("A", &one, &one, 1, nullptr, 2);
  CQxVecFunc b("b", &one, 1, nullptr, 3), x("x", &one, 1, nullptr, 4);
  // Only the matrix is given a centre here; the expected result at 100 Hz needs the solver to take
  // the frequency from it.
  a.DataIndex(0) = 100;
  a.DataValue(0, 0, 0) = 4;
  b.DataValue(0, 0) = 2;
  CCGMSolver single(&a, &b, &x);
  single.ShowProgress(FALSE, FALSE, nullptr);
  ASSERT_TRUE(single.Solve());
  // 2 / 4 = 0.5, divided by 628.3, gives about 7.96e-4.
  EXPECT_DOUBLE_EQ(x.DataValue(0, 0), 2.0 / 4.0 / (kTwoPi * 100));

  SeaModel model(10, 3);
  // The 5s mark bands that the solver has not written, so the skipped band can be told from the
  // zero one.
  model.solution->SetAllValues(5);
  std::fill(model.power->GetDataPointer(2), model.power->GetDataPointer(2) + 10, 0.0);
  const int flags[] = {1, 0, 1};
  CCGMSolver solver(model.matrix.get(), model.power.get(), model.solution.get());
  solver.ShowProgress(FALSE, FALSE, nullptr);
  solver.SetCalcFreq(flags, 3);
  EXPECT_EQ(solver.GetMatrix(), model.matrix.get());
  EXPECT_EQ(solver.GetInpurPower(), model.power.get());
  EXPECT_EQ(solver.GetSolution(), model.solution.get());
  ASSERT_TRUE(solver.Solve());
  EXPECT_LT(model.RelativeResidual(0), 1e-9);
  EXPECT_EQ(model.Solution(1), std::vector<double>(10, 5.0));  // not flagged: as it was
  EXPECT_EQ(model.Solution(2), std::vector<double>(10, 0.0));  // no input power: zero
}

TEST(MatrixSolverTest, TheToleranceLadder) {
  SetToleranceSetting("1e-50");
  SeaModel model(4, 3);
  model.solution->SetAllValues(5);
  CScriptedSolver solver(model.matrix.get(), model.power.get(), model.solution.get());
  solver.ShowProgress(FALSE, FALSE, nullptr);

  // Fails four times and converges at 1e-30: TRUE without a message.
  solver.script = [](double tol) { return tol >= 1e-30 ? CBiConjugateGradient::kDone : CBiConjugateGradient::kFailed; };
  ASSERT_TRUE(solver.Solve());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  // Each band starts the ladder again at 1e-50: 3 bands with 5 tries each.
  ASSERT_EQ(solver.tries.size(), 15u);
  const double ladder[] = {1e-50, 1e-45, 1e-40, 1e-35, 1e-30};
  // The steps between may carry rounding from repeated multiplication by 1e5, hence the relative
  // margin. The last one is compared exactly below: a product a little under 1e-30 would be
  // refused by the script's tol >= 1e-30.
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(solver.tries[i], ladder[i], ladder[i] * 1e-9) << i;
  EXPECT_EQ(solver.tries[4], 1e-30);

  // Never converges: band 1 fails at 1e-30; band 0 keeps its solution, band 1
  // gets back what it held, band 2 is not touched.
  model.solution->SetAllValues(5);
  solver.tries.clear();
  // Try 1 is band 0 and converges. Tries 2 to 6 are the five steps of band 1, and the loop ends
  // there, so six tries in total also show that band 2 was not started.
  solver.script = [&](double) {
    return solver.tries.size() == 1 ? CBiConjugateGradient::kDone : CBiConjugateGradient::kFailed;
  };
  EXPECT_FALSE(solver.Solve());
  EXPECT_EQ(solver.tries.size(), 6u);
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "ERROR: CCGMSolver::SolveMatrix\nTolerance=1.000000e-30");
  EXPECT_EQ(messages[1].text, "ERROR: CMatrixSolver::FrequencyLoop at 1258.93Hz.");
  // 123 / (2 pi 1000), about 0.0196: the frequency factor is applied to the iterate after the try
  // has converged.
  EXPECT_EQ(model.Solution(0), std::vector<double>(4, 123.0 / (kTwoPi * 1000)));
  EXPECT_EQ(model.Solution(1), std::vector<double>(4, 5.0));
  EXPECT_EQ(model.Solution(2), std::vector<double>(4, 5.0));

  // Cancelled: no ladder message, the loop's message, the band restored.
  solver.tries.clear();
  solver.script = [](double) { return CBiConjugateGradient::kCancelled; };
  EXPECT_FALSE(solver.Solve());
  EXPECT_EQ(solver.tries.size(), 1u);
  const auto cancelled = testing_support::TakeMessages();
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].text, "ERROR: CMatrixSolver::FrequencyLoop at 1000Hz.");
  // The solution was not reset after the previous run, so what band 0 held before this cancelled
  // try is that run's result and not 5.
  EXPECT_EQ(model.Solution(0), std::vector<double>(4, 123.0 / (kTwoPi * 1000)));
}

TEST(MatrixSolverTest, ToleranceSettings) {
  struct Case {
    const char* text;
    double tolerance;
    size_t tries;  // of a band that never converges
  };
  // The ladder climbs by 1e5 up to 1e-30, so 1e-40 gives 1e-40, 1e-35 and 1e-30, and a setting
  // already above 1e-30 gets one try. Text that is not a positive finite number gives 1e-50; 1e400
  // overflows to infinity. From 1e-300 the climb would take 55 tries, so kMaxTries ends it first.
  const std::vector<Case> cases = {
      {"1e-6", 1e-6, 1},    {"1e-40", 1e-40, 3},   {"0", 1e-50, 5},         {"-1e-40", 1e-50, 5},
      {"abc", 1e-50, 5},    {"nan", 1e-50, 5},     {"inf", 1e-50, 5},        {"1e400", 1e-50, 5},
      {"1e-300", 1e-300, CCGMSolver::kMaxTries},  {"5e-324", 5e-324, CCGMSolver::kMaxTries},
  };
  SeaModel model(3, 1);
  for (const Case& c : cases) {
    // Sets a different valid tolerance first, so that the 1e-50 expected for unusable text cannot
    // be a value left over from the case before.
    SetToleranceSetting("1e-20");
    SetToleranceSetting(c.text);
    EXPECT_EQ(CCGMSolver::GetTolerance(), c.tolerance) << c.text;
    CScriptedSolver solver(model.matrix.get(), model.power.get(), model.solution.get());
    solver.ShowProgress(FALSE, FALSE, nullptr);
    solver.script = [](double) { return CBiConjugateGradient::kFailed; };
    EXPECT_FALSE(solver.Solve()) << c.text;
    EXPECT_EQ(solver.tries.size(), c.tries) << c.text;
    // Messages are shared between solvers; these are dropped so that the exact count further down
    // sees only its own.
    testing_support::TakeMessages();
  }
  // A real failure at a setting of 1e-6: one try, then the message.
  SetToleranceSetting("1e-6");
  CQxSubsystemTable two;
  two.Add("A");
  two.Add("B");
  CQxMatFunc a("A", &two, &two, 1, nullptr, 2);
  CQxVecFunc b("b", &two, 1, nullptr, 3), x("x", &two, 1, nullptr, 4);
  a.DataIndex(0) = 100;
  // The matrix is [[0, 1], [1, 0]]. It has an inverse, but the solver is expected to give up on it
  // and to put back the -1 values.
  a.DataValue(0, 0, 1) = a.DataValue(0, 1, 0) = 1;  // nothing on the diagonal
  b.SetAllValues(1);
  x.SetAllValues(-1);
  CCGMSolver solver(&a, &b, &x);
  solver.ShowProgress(FALSE, FALSE, nullptr);
  EXPECT_FALSE(solver.Solve());
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "ERROR: CCGMSolver::SolveMatrix\nTolerance=1.000000e-06");
  EXPECT_EQ(x.DataValue(0, 0), -1);
  EXPECT_EQ(x.DataValue(0, 1), -1);

  // Without the value the tolerance stays as it is.
  CSettingsStore::Instance().DeleteValue(kKey, kValue);
  // Constructed after the value is deleted, so there is nothing to read and the 1e-6 set above
  // must survive.
  CCGMSolver keeps(nullptr, nullptr, nullptr);
  EXPECT_EQ(CCGMSolver::GetTolerance(), 1e-6);
  // The static tolerance outlives this test, so later ones would otherwise run at 1e-6.
  SetToleranceSetting("1e-50");
}

TEST(MatrixSolverTest, NearSingularSystemsAreSolvedOrReported) {
  // Almost no damping: the power balance is nearly singular. Whatever the
  // solver reports as solved must solve the system; what it cannot solve is
  // reported and left as it was.
  int refused = 0;
  for (double damping : {1e-8, 1e-11, 1e-14}) {
    for (int n : {3, 30}) {
      SeaModel model(n, 2, damping, 17);
      model.solution->SetAllValues(-1);
      CCGMSolver solver(model.matrix.get(), model.power.get(), model.solution.get());
      solver.ShowProgress(FALSE, FALSE, nullptr);
      const BOOL solved = solver.Solve();
      refused += solved ? 0 : 1;
      for (unsigned b = 0; b < 2; ++b) {
        const std::vector<double> x = model.Solution(b);
        // Solve() stops at the band it cannot solve, so after a refusal band 0 may hold a real
        // solution while band 1 still has its -1 values. Each band is therefore judged by itself.
        const bool untouched = x == std::vector<double>(static_cast<size_t>(n), -1.0);
        if (solved || !untouched) {
          EXPECT_LT(model.RelativeResidual(b), 1e-9) << "damping " << damping << " n " << n << " band " << b;
          for (double v : x) EXPECT_TRUE(std::isfinite(v));
        }
      }
      testing_support::TakeMessages();
    }
  }
  // Makes sure that at least one of the six models took the refusing path; otherwise the loop
  // would have tested only solved systems.
  EXPECT_GT(refused, 0);

  // Two rows equal but for 1e-14 and a right-hand side that does not fit them.
  CQxSubsystemTable three;
  for (const char* name : {"A", "B", "C"}) three.Add(name);
  CQxMatFunc a("A", &three, &three, 1, nullptr, 2);
  CQxVecFunc b("b", &three, 1, nullptr, 3), x("x", &three, 1, nullptr, 4);
  a.DataIndex(0) = 1000;
  // Subtracting row 0 from row 1 leaves about 1e-14 * x1 = -2, so x1 is near -2e14 before the
  // frequency factor, and x0 nearly cancels it. Rounding decides whether the residual can get
  // small enough, so both outcomes are accepted below.
  const double rows[] = {1, 1, 0, 1, 1 + 1e-14, 0, 0, 0, 1};
  std::copy(std::begin(rows), std::end(rows), a.GetDataPointer(0));
  const double rhs[] = {1, -1, 1};
  std::copy(std::begin(rhs), std::end(rhs), b.GetDataPointer(0));
  x.SetAllValues(7);
  CCGMSolver solver(&a, &b, &x);
  solver.ShowProgress(FALSE, FALSE, nullptr);
  if (solver.Solve()) {
    Eigen::Map<const RowMatrix> m(a.GetDataPointer(0), 3, 3);
    Eigen::Map<const Eigen::VectorXd> solution(x.GetDataPointer(0), 3);
    Eigen::Map<const Eigen::VectorXd> power(b.GetDataPointer(0), 3);
    EXPECT_LT((m * solution * (kTwoPi * 1000) - power).norm() / power.norm(), 1e-9);
  } else {
    EXPECT_EQ(x.DataValue(0, 0), 7);
    EXPECT_EQ(x.DataValue(0, 2), 7);
  }
  testing_support::TakeMessages();
}

TEST(MatrixSolverTest, FunctionsThatDoNotFitAreRefused) {
  SeaModel model(4, 2);
  model.solution->SetAllValues(5);
  CCGMSolver solver(model.matrix.get(), model.power.get(), model.solution.get());
  solver.ShowProgress(FALSE, FALSE, nullptr);
  CQxSubsystemTable five(model.table);
  five.Add("S4");
  // The matrix now has five rows against four columns, powers and energies. The solver was
  // constructed while they still fitted, so the check has to happen in Solve().
  model.matrix->SetRowSubsystemTable(&five);
  EXPECT_FALSE(solver.Solve());
  EXPECT_EQ(testing_support::TakeMessages().size(), 1u);
  EXPECT_EQ(model.Solution(0), std::vector<double>(4, 5.0));

  // A null function is accepted by the constructor and refused only by Solve().
  CCGMSolver missing(nullptr, model.power.get(), model.solution.get());
  missing.ShowProgress(FALSE, FALSE, nullptr);
  EXPECT_FALSE(missing.Solve());
  testing_support::TakeMessages();
}

// Records what the dialog shows and presses Cancel in the second band.
class CCancellingSolver : public CCGMSolver {
 public:
  using CCGMSolver::CCGMSolver;
  std::vector<QString> shown;
  bool hadDialog = false;

 protected:
  CBiConjugateGradient::Result MainSolve(double tolerance) override {
    hadDialog = GetDialog() != nullptr;
    if (GetDialog()) {
      // One entry is added for each try, not each band. The test counts on band 0 converging at
      // its first try, so that the second entry belongs to band 1.
      shown.push_back(GetDialog()->GetBandText());
      // Queued, so the click is delivered when events are next processed, after this call has gone
      // on into the real solve. A direct click would arrive before the band's iteration had begun.
      if (shown.size() == 2) QMetaObject::invokeMethod(GetDialog()->GetCancelButton(), "click", Qt::QueuedConnection);
    }
    return CCGMSolver::MainSolve(tolerance);
  }
};

TEST(MatrixSolverTest, ProgressDialogAndCancel) {
  // Qt needs an application object before the first widget is made.
  testing_support::TestApplication();
  QMainWindow owner;
  owner.show();
  SeaModel model(20, 3);
  model.solution->SetAllValues(5);
  CCancellingSolver solver(model.matrix.get(), model.power.get(), model.solution.get());
  solver.ShowProgress(TRUE, TRUE, &owner);
  EXPECT_FALSE(solver.Solve());
  ASSERT_EQ(solver.shown.size(), 2u);
  EXPECT_EQ(solver.shown[0], QStringLiteral("1000 Hz"));
  // The dialog shows the nominal centre, 1250 Hz, while the message below gives the stored one,
  // 1258.93 Hz.
  EXPECT_EQ(solver.shown[1], QStringLiteral("1250 Hz"));
  const auto messages = testing_support::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "ERROR: CMatrixSolver::FrequencyLoop at 1258.93Hz.");
  EXPECT_LT(model.RelativeResidual(0), 1e-9);
  EXPECT_EQ(model.Solution(1), std::vector<double>(20, 5.0));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Off the application's thread the solver runs without a dialog.
  CCancellingSolver worker(model.matrix.get(), model.power.get(), model.solution.get());
  worker.ShowProgress(TRUE, TRUE, nullptr);
  BOOL solved = FALSE;
  // join() ends the thread within this statement, so solved is written before it is read below.
  std::thread([&] { solved = worker.Solve(); }).join();
  EXPECT_TRUE(solved);
  EXPECT_FALSE(worker.hadDialog);
  // Band 2 still held its 5s from the cancelled run; a small residual shows that the worker, with
  // no Cancel button to press, went through to the last band.
  EXPECT_LT(model.RelativeResidual(2), 1e-9);
}

}  // namespace
