// The fibre model against a published reference: the empirical laws that
// Delany and Bazley fitted to impedance-tube measurements of fibrous
// absorbents ("Acoustical properties of fibrous absorbent materials",
// Applied Acoustics 3, 1970, pp. 105-116), valid for 0.01 <= rho0 f / sigma <= 1:
//   Zc = rho0 c0 [1 + 0.0571 X^-0.754 - j 0.087 X^-0.732]
//   k  = (w / c0) [1 + 0.0978 X^-0.700 - j 0.189 X^-0.595],  X = rho0 f / sigma.
// The fibre's characteristic lengths follow from its flow resistivity by the
// usual estimate for fibrous media (Allard and Atalla, 2nd ed., ch. 5):
// Lambda = sqrt(8 eta a_inf / (sigma phi)), Lambda' = 2 Lambda.
// The laws are a fit to measured materials with their own scatter, and the
// largest differences sit on the flank of the first quarter-wave peak of thin,
// open layers; 0.15 in absorption separates that from a model fault (a flow
// resistivity off by a factor of two already exceeds it).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "outside/zov/physics/trim.h"

namespace {

using cd = std::complex<double>;
constexpr cd j{0.0, 1.0};

double DelanyBazleyAbsorption(double sigma, double thickness, double f, const zov::Air& air) {
  const double x = air.density * f / sigma;
  const double w = 2.0 * std::numbers::pi * f;
  const cd zc = air.impedance() * (1.0 + 0.0571 * std::pow(x, -0.754) - j * 0.087 * std::pow(x, -0.732));
  const cd k = w / air.soundSpeed * (1.0 + 0.0978 * std::pow(x, -0.700) - j * 0.189 * std::pow(x, -0.595));
  const cd zs = -j * zc / std::tan(k * thickness);
  return 1.0 - std::norm((zs - air.impedance()) / (zs + air.impedance()));
}

zov::LayerParams GlassWool(double sigma, double thickness, const zov::Air& air) {
  zov::LayerParams m;
  m.kind = zov::LayerKind::Fibre;
  m.thickness = thickness;
  m.density = 1e6;  // a rigid frame, as in the tube measurements on a rigid backing
  m.flowResistivity = sigma;
  m.porosity = 0.98;
  m.tortuosity = 1.0;
  m.viscousLength = std::sqrt(8.0 * air.viscosity * m.tortuosity / (sigma * m.porosity));
  m.thermalLength = 2.0 * m.viscousLength;
  return m;
}

}  // namespace

TEST(PublishedReference, FibreAbsorptionFollowsDelanyBazleyWithinTheirRange) {
  const zov::Air air;
  for (double sigma : {10000.0, 20000.0, 40000.0}) {
    for (double thickness : {0.025, 0.05}) {
      const std::vector<zov::LayerParams> stack{GlassWool(sigma, thickness, air)};
      int compared = 0;
      for (double f = 100.0; f <= 10000.0; f *= std::pow(10.0, 0.1)) {
        const double x = air.density * f / sigma;
        if (x < 0.01 || x > 1.0) continue;
        SCOPED_TRACE("sigma=" + std::to_string(sigma) + " d=" + std::to_string(thickness) + " f=" + std::to_string(f));
        const zov::PlaneWaveResult r = zov::solvePlaneWave(stack, zov::Backing::Rigid, f, 0.0, air);
        EXPECT_NEAR(r.absorption, DelanyBazleyAbsorption(sigma, thickness, f, air), 0.15);
        ++compared;
      }
      EXPECT_GT(compared, 10);
    }
  }
}
