#include "outside/zov/physics/quadrature.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace zov::detail {

namespace {

constexpr int kMaxNodes = 64;

// P_n(x) and its derivative by the three-term recurrence.
std::pair<double, double> legendre(int n, double x) {
  double p0 = 1.0, p1 = x;
  for (int k = 2; k <= n; ++k) {
    const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  return {p1, n * (x * p1 - p0) / (x * x - 1.0)};
}

// Newton's method on P_n from Chebyshev-like first guesses.
GaussRule makeRule(int n) {
  GaussRule rule;
  rule.nodes.resize(n);
  rule.weights.resize(n);
  for (int i = 0; i < n; ++i) {
    double x = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
    for (int iteration = 0; iteration < 100; ++iteration) {
      const auto [p, derivative] = legendre(n, x);
      const double step = p / derivative;
      x -= step;
      if (std::abs(step) < 1e-15) break;
    }
    const double derivative = legendre(n, x).second;
    rule.nodes[i] = x;
    rule.weights[i] = 2.0 / ((1.0 - x * x) * derivative * derivative);
  }
  return rule;
}

}  // namespace

const GaussRule& gaussLegendre(int n) {
  if (n < 1 || n > kMaxNodes) throw std::invalid_argument("Gauss-Legendre: unsupported number of nodes");
  static const std::array<GaussRule, kMaxNodes + 1> rules = [] {
    std::array<GaussRule, kMaxNodes + 1> all;
    for (int k = 1; k <= kMaxNodes; ++k) all[k] = makeRule(k);
    return all;
  }();
  return rules[n];
}

// Paris' formula: the field average of g is (1/uLimit) * integral of g du
// over [0, uLimit]. The plate's transmission peaks at its coincidence angle,
// u_c = f_c / f, with a half-width of about u_c (eta + 2 rho0 c0 / (omega m)) / 2.
// The substitution u = u_c + w sinh(psi), with Gauss-Legendre nodes in psi,
// puts nodes into that peak and turns smoothly into plain Gauss-Legendre in u
// when the peak lies far outside the range; no case switches, so the nodes
// move continuously with the plate's parameters.
AngleNodes diffuseNodes(const CompositePlate& plate, double frequency, double uLimit, const Air& air) {
  const double omega = 2.0 * std::numbers::pi * frequency;
  const double stiffness = plate.bendingStiffness.real();
  const double lossFactor = stiffness > 0.0 ? plate.lossFactor() : 0.0;
  const double farAway = 100.0;
  const double uc = stiffness > 0.0 ? std::min(plate.coincidenceFrequency(air) / frequency, farAway) : farAway;
  const double width = 0.5 * uc * (lossFactor + 2.0 * air.impedance() / (omega * plate.massPerArea.real()));
  const double psi0 = std::asinh(-uc / width);
  const double psi1 = std::asinh((uLimit - uc) / width);
  const GaussRule& rule = gaussLegendre(kAngleNodes);
  AngleNodes nodes;
  double total = 0.0;
  for (int i = 0; i < kAngleNodes; ++i) {
    const double psi = 0.5 * (psi0 + psi1) + 0.5 * (psi1 - psi0) * rule.nodes[i];
    const double u = std::clamp(uc + width * std::sinh(psi), 0.0, uLimit);
    nodes[i] = {std::sqrt(u), rule.weights[i] * std::cosh(psi)};
    total += nodes[i].weight;
  }
  for (AngleNode& node : nodes) node.weight /= total;
  return nodes;
}

}  // namespace zov::detail
