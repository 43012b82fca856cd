// One band's SEA power balance: the biconjugate-gradient iteration, alone and
// through the matrix solver (band loop, tolerance ladder, the division by
// the angular frequency), beside Eigen's partial-pivot LU on the same matrix.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include "datacore/bicg.h"
#include "datacore/matfunc.h"
#include "datacore/matrixsolver.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/support/sea_systems.h"

namespace {

// All three benchmarks pass 11 with the same n, so their times can be compared size by size.
void BM_BiConjugateGradient(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto s = testing_support::RandomSeaSystem(n, 11);
  std::vector<double> x(static_cast<size_t>(n));
  CBiConjugateGradient solver;
  solver.Reserve(n);
  for (auto _ : state) {
    // Clears the last round's answer, so no round begins with the solution already in x; the fill
    // is part of the measured time.
    std::fill(x.begin(), x.end(), 0.0);
    // A solve that does not finish is repeated with a tolerance 1e5 times looser: 1e-50, 1e-45,
    // 1e-40, 1e-35, then about 1e-30. x is not cleared between these tries.
    double tol = 1e-50;
    while (solver.Solve(s.a.data(), s.b.data(), x.data(), n, tol) != CBiConjugateGradient::kDone && tol < 1e-30) tol *= 1e5;
    benchmark::DoNotOptimize(x.data());
  }
  // Read after the loop, so it comes from the last solve alone and is no sum over tries or rounds.
  state.counters["iterations"] = solver.LastIteration();
}

void BM_CGMSolverBand(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto s = testing_support::RandomSeaSystem(n, 11);
  // The same table serves as rows and columns of the matrix and as the index of both vectors,
  // which keeps their sizes equal to n.
  CQxSubsystemTable table;
  for (int i = 0; i < n; ++i) table.Add(CString::Formatted("S%d", i));
  CQxMatFunc matrix("Eta", &table, &table, 1, nullptr, 2);
  CQxVecFunc power("Power", &table, 1, nullptr, 3);
  CQxVecFunc energy("Energy", &table, 1, nullptr, 4);
  matrix.DataIndex(0) = 1000;
  // Copies all n * n coefficients in one run, 90,000 for n = 300; the setup stays outside the
  // timed loop.
  std::copy(s.a.begin(), s.a.end(), matrix.GetDataPointer(0));
  std::copy(s.b.begin(), s.b.end(), power.GetDataPointer(0));
  CCGMSolver solver(&matrix, &power, &energy);
  solver.ShowProgress(FALSE, FALSE, nullptr);
  for (auto _ : state) {
    if (!solver.Solve()) state.SkipWithError("not solved");
    benchmark::DoNotOptimize(energy.GetDataPointer(0));
  }
  state.counters["iterations"] = solver.GetLastIteration();
}

void BM_EigenPartialPivLu(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto s = testing_support::RandomSeaSystem(n, 11);
  // The maps read s.a and s.b in place, so s must outlive them. RowMajor is spelled out because
  // Eigen's default is column-major and would read the transpose.
  Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> a(s.a.data(), n, n);
  Eigen::Map<const Eigen::VectorXd> b(s.b.data(), n);
  Eigen::VectorXd x(n);
  for (auto _ : state) {
    // Factorises anew in every round, so the time covers the decomposition as well as the
    // substitution.
    x = a.partialPivLu().solve(b);
    benchmark::DoNotOptimize(x.data());
  }
}

}  // namespace

BENCHMARK(BM_BiConjugateGradient)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CGMSolverBand)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenPartialPivLu)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
