/*
 * Checks the iterative solver against an LU solution on random systems, then checks the three
 * outcomes it can report: done, failed and cancelled. Matrices are passed as flat row-major
 * arrays, and the solution is written into a caller's vector of the same size. A result counts
 * only after kDone; the other tests pin down when that answer is refused.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "datacore/bicg.h"
#include "tests/support/sea_systems.h"

namespace {

// The maps read the system's own arrays without copying. RowMajor has to be stated, since Eigen
// defaults to column order and would solve the transposed system.
Eigen::VectorXd DirectSolve(const testing_support::SeaSystem& s) {
  Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> a(s.a.data(), s.n, s.n);
  Eigen::Map<const Eigen::VectorXd> b(s.b.data(), s.n);
  return a.partialPivLu().solve(b);
}

}  // namespace

TEST(BiConjugateGradientTest, MatchesADirectSolveOnSeaSystems) {
  for (int n : {3, 30, 300}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      const auto s = testing_support::RandomSeaSystem(n, seed);
      std::vector<double> x(static_cast<size_t>(n), 0.0);
      CBiConjugateGradient solver;
      // The engine's ladder starts at 1e-50 and ends at 1e-30.
      CBiConjugateGradient::Result result = CBiConjugateGradient::kFailed;
      // Each failed try loosens the tolerance by 1e5: 1e-50, 1e-45, 1e-40 and so on. x is zeroed
      // first so that no try inherits values left by the one before.
      for (double tol = 1e-50; tol <= 1e-30 && result != CBiConjugateGradient::kDone; tol *= 1e5) {
        std::fill(x.begin(), x.end(), 0.0);
        result = solver.Solve(s.a.data(), s.b.data(), x.data(), n, tol);
      }
      ASSERT_EQ(result, CBiConjugateGradient::kDone) << n;
      const Eigen::VectorXd direct = DirectSolve(s);
      const double scale = direct.cwiseAbs().maxCoeff();
      // The bound is relative to the largest component, so tiny components are not held to nine
      // digits of their own.
      for (int i = 0; i < n; ++i) EXPECT_NEAR(x[static_cast<size_t>(i)], direct[i], 1e-9 * scale) << "n=" << n << " i=" << i;
    }
  }
}

TEST(BiConjugateGradientTest, NeverReportsAnUnconvergedResultAsDone) {
  // Near-singular: two identical rows but for 1e-14, and a right-hand side that does not fit them.
  const int n = 3;
  std::vector<double> a = {1, 1, 0, 1, 1 + 1e-14, 0, 0, 0, 1};
  std::vector<double> b = {1, -1, 1};
  std::vector<double> x(3, 0.0);
  CBiConjugateGradient solver;
  const auto result = solver.Solve(a.data(), b.data(), x.data(), n, 1e-30);
  // Either outcome passes. The exact solution is near (2e14, -2e14, 1), so a kDone has to prove
  // itself by its residual.
  if (result == CBiConjugateGradient::kDone) {
    // Accepted only when x really solves the system.
    for (int i = 0; i < n; ++i) {
      double r = b[static_cast<size_t>(i)];
      for (int j = 0; j < n; ++j) r -= a[static_cast<size_t>(i * n + j)] * x[static_cast<size_t>(j)];
      EXPECT_LT(std::fabs(r), 1e-8);
    }
  }
  // A zero pivot on the diagonal gives non-finite steps: a failure, not a result.
  std::vector<double> singular = {0, 1, 1, 0};
  std::vector<double> b2 = {1, 1};
  std::vector<double> x2(2, 0.0);
  EXPECT_EQ(solver.Solve(singular.data(), b2.data(), x2.data(), 2, 1e-50), CBiConjugateGradient::kFailed);
  // A NaN in the matrix fails too.
  std::vector<double> withNan = {1, NAN, 0, 1};
  EXPECT_EQ(solver.Solve(withNan.data(), b2.data(), x2.data(), 2, 1e-50), CBiConjugateGradient::kFailed);
}

TEST(BiConjugateGradientTest, CancelAndTrivialSizes) {
  const auto s = testing_support::RandomSeaSystem(30, 7);
  std::vector<double> x(30, 0.0);
  CBiConjugateGradient solver;
  EXPECT_EQ(solver.Solve(s.a.data(), s.b.data(), x.data(), 30, 1e-50, [] { return true; }), CBiConjugateGradient::kCancelled);
  EXPECT_EQ(solver.Solve(nullptr, nullptr, nullptr, 0, 1e-50), CBiConjugateGradient::kDone);
  const double a = 4, b = 2;
  double one = 0;
  EXPECT_EQ(solver.Solve(&a, &b, &one, 1, 1e-50), CBiConjugateGradient::kDone);
  EXPECT_DOUBLE_EQ(one, 0.5);
}
