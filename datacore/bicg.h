#pragma once
// The preconditioned biconjugate-gradient iteration that solves one band's
// SEA power balance A x = b (A dense, row-major, n by n), with the diagonal
// of A as preconditioner and squared norms as its error measure.
//
// The work vectors are allocated once per size; an iteration allocates
// nothing, and every loop runs over contiguous rows.
#include <functional>
#include <vector>

class CBiConjugateGradient {
 public:
  enum Result { kFailed = 0, kDone = 1, kCancelled = 2 };

  // Largest relative squared residual at which an iteration that used up its
  // iterations without reaching the tolerance still counts as converged.
  static constexpr double kAcceptedResidual = 1e-20;

  // Makes room for systems of n unknowns.
  void Reserve(int n);

  // Iterates from the x given (the caller sets it, usually to 0), at most n
  // times. Returns kDone when the relative squared residual fell below tol,
  // or when the iteration ran out or broke down with a finite residual of at
  // most kAcceptedResidual; kFailed on any other breakdown, on divergence or
  // on a residual that is not finite; kCancelled when cancelled() said so
  // between iterations.
  Result Solve(const double* a, const double* b, double* x, int n, double tol, const std::function<bool()>& cancelled = {});

  double LastError() const { return m_error; }
  int LastIteration() const { return m_iteration; }

 private:
  Result Settle() const;

  std::vector<double> m_r, m_rt, m_p, m_pt, m_z, m_zt, m_diag;
  double m_error = 0;
  int m_iteration = 0;
};
