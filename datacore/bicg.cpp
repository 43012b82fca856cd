/*
 * Solves A x = b with two coupled recurrences, one using A on r and p, the other its transpose on
 * rt and pt. Solve sizes the member work vectors, starts from the x it is given and corrects it in
 * place; when it cannot go on, Settle judges the last x by m_error and m_iteration. Each call
 * overwrites these members, so one object serves one solve at a time.
 */
#include "datacore/bicg.h"

#include <Eigen/Dense>
#include <cmath>

namespace {

// A NaN counts as zero in the breakdown tests.
bool IsZero(double v) { return !(v != 0.0) || std::isnan(v); }

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixView = Eigen::Map<const RowMatrix>;
using ConstVector = Eigen::Map<const Eigen::VectorXd>;
using Vector = Eigen::Map<Eigen::VectorXd>;

double Dot(const double* a, const double* b, int n) { return ConstVector(a, n).dot(ConstVector(b, n)); }

// y = A x
void Multiply(const double* a, const double* x, double* y, int n) {
  // noalias() makes Eigen write straight into y, so y must not overlap a or x.
  Vector(y, n).noalias() = MatrixView(a, n, n) * ConstVector(x, n);
}

// y = A' x
void MultiplyTransposed(const double* a, const double* x, double* y, int n) {
  Vector(y, n).noalias() = MatrixView(a, n, n).transpose() * ConstVector(x, n);
}

}  // namespace

// The vectors only grow. Solve takes its pointers after this call because a resize may move the
// data.
void CBiConjugateGradient::Reserve(int n) {
  const size_t size = static_cast<size_t>(n > 0 ? n : 0);
  for (auto* v : {&m_r, &m_rt, &m_p, &m_pt, &m_z, &m_zt, &m_diag})
    if (v->size() < size) v->resize(size);
}

CBiConjugateGradient::Result CBiConjugateGradient::Solve(const double* a, const double* b, double* x, int n, double tol,
                                                         const std::function<bool()>& cancelled) {
  m_error = 0;
  m_iteration = 0;
  if (n <= 0) return kDone;
  Reserve(n);
  double* r = m_r.data();
  double* rt = m_rt.data();
  double* p = m_p.data();
  double* pt = m_pt.data();
  double* z = m_z.data();
  double* zt = m_zt.data();
  double* diag = m_diag.data();

  for (int i = 0; i < n; ++i) diag[i] = a[static_cast<size_t>(i) * n + i];
  Multiply(a, x, z, n);
  for (int i = 0; i < n; ++i) {
    r[i] = b[i] - z[i];
    rt[i] = r[i];
    p[i] = pt[i] = 0;
    z[i] = r[i] / diag[i];
  }
  const double bnrm = Dot(b, b, n);
  double bkden = 1;

  for (int iteration = 1; iteration <= n; ++iteration) {
    if (cancelled && cancelled()) return kCancelled;
    for (int i = 0; i < n; ++i) zt[i] = rt[i] / diag[i];
    const double bknum = Dot(z, rt, n);
    if (IsZero(bkden)) return Settle();
    const double bk = bknum / bkden;
    for (int i = 0; i < n; ++i) {
      p[i] = bk * p[i] + z[i];
      pt[i] = bk * pt[i] + zt[i];
    }
    bkden = bknum;
    // From here z holds A p; the end of the pass turns it back into r / diag for the next one.
    Multiply(a, p, z, n);
    const double akden = Dot(z, pt, n);
    if (IsZero(akden)) return Settle();
    const double ak = bknum / akden;
    MultiplyTransposed(a, pt, zt, n);
    double rr = 0;
    for (int i = 0; i < n; ++i) {
      x[i] += ak * p[i];
      r[i] -= ak * z[i];
      rt[i] -= ak * zt[i];
      z[i] = r[i] / diag[i];
      rr += r[i] * r[i];
    }
    // Squared norms: a tol of 1e-12 asks for a residual of 1e-6 times the length of b.
    m_error = rr / bnrm;
    m_iteration = iteration;
    if (m_error < tol) return kDone;
    if (m_error > 1e50 || std::isnan(m_error)) return kFailed;
  }
  return Settle();
}

// A breakdown in the first pass leaves m_iteration at 0 and so counts as kFailed.
CBiConjugateGradient::Result CBiConjugateGradient::Settle() const {
  // Out of iterations, or a breakdown (which also happens once the residual
  // is exactly zero): the last x stands only when its residual says it
  // solves the system.
  return m_iteration > 0 && std::isfinite(m_error) && m_error <= kAcceptedResidual ? kDone : kFailed;
}
