// One band's SEA power balance: the biconjugate-gradient iteration beside
// Eigen's partial-pivot LU on the same matrix.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include "datacore/bicg.h"
#include "tests/support/sea_systems.h"

namespace {

void BM_BiConjugateGradient(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto s = testing_support::RandomSeaSystem(n, 11);
  std::vector<double> x(static_cast<size_t>(n));
  CBiConjugateGradient solver;
  solver.Reserve(n);
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    double tol = 1e-50;
    while (solver.Solve(s.a.data(), s.b.data(), x.data(), n, tol) != CBiConjugateGradient::kDone && tol < 1e-30) tol *= 1e5;
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["iterations"] = solver.LastIteration();
}

void BM_EigenPartialPivLu(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto s = testing_support::RandomSeaSystem(n, 11);
  Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> a(s.a.data(), n, n);
  Eigen::Map<const Eigen::VectorXd> b(s.b.data(), n);
  Eigen::VectorXd x(n);
  for (auto _ : state) {
    x = a.partialPivLu().solve(b);
    benchmark::DoNotOptimize(x.data());
  }
}

}  // namespace

BENCHMARK(BM_BiConjugateGradient)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenPartialPivLu)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
