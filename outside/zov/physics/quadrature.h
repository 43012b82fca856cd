// Quadrature rules of the physics library. Internal.
#pragma once

#include "outside/zov/physics/trim.h"

#include <array>
#include <vector>

namespace zov::detail {

struct GaussRule {
  std::vector<double> nodes;
  std::vector<double> weights;
};

// The n-point Gauss-Legendre rule on [-1, 1] (1 <= n <= 64), computed once.
const GaussRule& gaussLegendre(int n);

inline constexpr int kAngleNodes = 16;

struct AngleNode {
  double sinTheta;
  double weight;  // the weights sum to 1
};

using AngleNodes = std::array<AngleNode, kAngleNodes>;

// Nodes for the diffuse-field average (Paris) of a quantity up to the limit
// angle, u = sin^2(theta) <= uLimit, placed for the coincidence peak of the
// given plate.
AngleNodes diffuseNodes(const CompositePlate& plate, double frequency, double uLimit, const Air& air);

}  // namespace zov::detail
