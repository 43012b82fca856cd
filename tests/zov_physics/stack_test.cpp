// Plane waves on layer stacks: mass law, energy balance, reciprocity, the
// Biot layer's rigid-frame limit, and the diffuse-field quadrature.
#include <gtest/gtest.h>

#include "outside/zov/physics/media.h"
#include "outside/zov/physics/quadrature.h"
#include "outside/zov/physics/trim.h"
#include "tests/zov_physics/samples.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using zov::Backing;
using zov::LayerParams;
using zov::solvePlaneWave;

constexpr double pi = std::numbers::pi;
const zov::Air air;

// Mass law of a limp panel m between two half-spaces of air (Lyon and
// DeJong; Cremer and Heckl): tau(theta) = 1 / (1 + a^2 cos^2 theta),
// a = omega m / (2 rho0 c0). Paris' field average up to theta_L has the
// closed form ln((1 + a^2) / (1 + a^2 cos^2 theta_L)) / (a^2 sin^2 theta_L).
double massLawA(double f, double m) { return 2.0 * pi * f * m / (2.0 * air.impedance()); }
double normalMassLawTl(double f, double m) { return 10.0 * std::log10(1.0 + std::pow(massLawA(f, m), 2)); }
double fieldMassLawTl(double f, double m, double limitDegrees = 78.0) {
  const double a2 = std::pow(massLawA(f, m), 2);
  const double s2 = std::pow(std::sin(limitDegrees * pi / 180.0), 2);
  return -10.0 * std::log10(std::log((1.0 + a2) / (1.0 + a2 * (1.0 - s2))) / (a2 * s2));
}

TEST(MassLaw, LimpPanelAtNormalIncidence) {
  for (double f : {125.0, 1000.0, 4000.0}) {
    const std::vector<LayerParams> panel{samples::limpPanel(10.0)};
    const double tl = -10.0 * std::log10(solvePlaneWave(panel, Backing::Air, f, 0.0, air).transmission);
    EXPECT_NEAR(tl, normalMassLawTl(f, 10.0), 0.5) << f;
    EXPECT_NEAR(tl, 20.0 * std::log10(f * 10.0) - 42.3, 0.5) << f;  // the textbook rule of thumb
  }
}

TEST(MassLaw, LimpPanelInADiffuseField) {
  const double uLimit = std::pow(std::sin(78.0 * pi / 180.0), 2);
  for (double f : {125.0, 1000.0, 4000.0}) {
    const LayerParams panel = samples::limpPanel(10.0);
    const zov::CompositePlate plate = zov::compositePlate(panel, {}, 0.0, f);
    const zov::detail::PlateMedium medium = zov::detail::plateMedium(plate).plate;
    double tau = 0.0;
    for (const zov::detail::AngleNode& node : zov::detail::diffuseNodes(plate, f, uLimit, air))
      tau += node.weight * zov::detail::plateTransmission(medium, 2.0 * pi * f, node.sinTheta, air);
    EXPECT_NEAR(-10.0 * std::log10(tau), fieldMassLawTl(f, 10.0), 0.5) << f;
    EXPECT_NEAR(-10.0 * std::log10(tau), fieldMassLawTl(f, 10.0), 0.01) << f;  // the quadrature is far better
  }
}

// A limp heavy layer on a limp panel: the trim's insertion loss is the mass
// law of the sum less that of the panel, at normal and at field incidence.
TEST(MassLaw, InsertionLossOfAnAddedLimpMass) {
  zov::Trim trim;
  trim.layers = {samples::limpPanel(5.0)};
  const std::vector<double> bands{125.0, 1000.0, 4000.0};
  for (zov::Incidence incidence : {zov::Incidence::Normal, zov::Incidence::Diffuse}) {
    zov::TrimOptions options;
    options.incidence = incidence;
    const zov::TrimSpectra s = zov::computeTrimSpectra(samples::limpPanel(10.0), trim, bands, options);
    for (std::size_t b = 0; b < bands.size(); ++b) {
      const double f = bands[b];
      const double expected = incidence == zov::Incidence::Normal ? normalMassLawTl(f, 15.0) - normalMassLawTl(f, 10.0)
                                                                  : fieldMassLawTl(f, 15.0) - fieldMassLawTl(f, 10.0);
      EXPECT_NEAR(s.insertionLoss[b], expected, 0.5) << f;
      EXPECT_NEAR(s.absorption[b], 0.0, 1e-9) << f;  // nothing dissipates in lossless panels
    }
  }
}

// Without losses, what is not reflected is transmitted; and the
// transmission is the same from either side (reciprocity), which holds only
// when every interface condition is right.
TEST(StackSolve, LosslessStackConservesEnergy) {
  LayerParams steel = samples::steelSheet();
  steel.lossFactor = 0.0;
  const std::vector<LayerParams> doubleWall{samples::limpPanel(10.0), samples::airGap(0.03), steel};
  for (double f : {80.0, 300.0, 2000.0}) {
    for (double angle : {0.0, 0.5, 1.2}) {
      const zov::PlaneWaveResult r = solvePlaneWave(doubleWall, Backing::Air, f, angle, air);
      EXPECT_NEAR(r.absorption, r.transmission, 1e-12 + 1e-9 * r.transmission);
    }
  }
}

TEST(StackSolve, TransmissionIsReciprocal) {
  const std::vector<std::vector<LayerParams>> stacks{
      {samples::heavyLayer(), samples::foam(), samples::steelSheet()},
      {samples::foam(), samples::fibre(), samples::steelSheet()},
      {samples::fibre(), samples::foam(), samples::airGap(0.005), samples::foam(), samples::bitumenPad()},
  };
  for (std::size_t s = 0; s < stacks.size(); ++s) {
    const std::vector<LayerParams> reversed(stacks[s].rbegin(), stacks[s].rend());
    for (double f : {100.0, 1000.0, 5000.0}) {
      for (double angle : {0.0, 0.8}) {
        SCOPED_TRACE("stack " + std::to_string(s) + " f=" + std::to_string(f));
        const double forward = solvePlaneWave(stacks[s], Backing::Air, f, angle, air).transmission;
        const double backward = solvePlaneWave(reversed, Backing::Air, f, angle, air).transmission;
        EXPECT_NEAR(forward, backward, 1e-8 * forward);
      }
    }
  }
}

// Allard and Atalla (2009, ch. 6): with a frame that is rigid and immovable,
// Biot's theory reduces to the rigid-frame equivalent fluid. No published
// curve is reproduced here; this is the self-consistency check of the Biot
// layer against the JCA fluid, at normal and oblique incidence.
TEST(BiotFoam, RigidHeavyFrameGivesTheRigidFrameFluid) {
  LayerParams foam = samples::foam();
  foam.youngsModulus = 1e12;
  foam.density = 1e8;
  foam.lossFactor = 0.0;
  LayerParams fluid = foam;
  fluid.kind = zov::LayerKind::Fibre;
  fluid.density = 1e12;
  for (double f : {100.0, 1000.0, 4000.0}) {
    for (double angle : {0.0, 0.7}) {
      const double biot = solvePlaneWave(std::vector{foam}, Backing::Rigid, f, angle, air).absorption;
      const double jca = solvePlaneWave(std::vector{fluid}, Backing::Rigid, f, angle, air).absorption;
      EXPECT_NEAR(biot, jca, 1e-6) << f;
    }
  }
}

// The same foam split into two bonded layers is the same foam.
TEST(BiotFoam, SplitLayerIsTheSameLayer) {
  LayerParams whole = samples::foam();
  whole.thickness = 0.05;
  LayerParams front = whole, back = whole;
  front.thickness = 0.02;
  back.thickness = 0.03;
  for (Backing backing : {Backing::Rigid, Backing::Air}) {
    for (double f : {100.0, 1000.0, 5000.0}) {
      const zov::PlaneWaveResult a = solvePlaneWave(std::vector{whole}, backing, f, 0.6, air);
      const zov::PlaneWaveResult b = solvePlaneWave(std::vector{front, back}, backing, f, 0.6, air);
      EXPECT_NEAR(a.absorption, b.absorption, 1e-9);
      EXPECT_NEAR(a.transmission, b.transmission, 1e-9 * a.transmission + 1e-15);
    }
  }
}

// A soft frame matters: the elastic foam differs from the same material with
// a limp frame at low frequency (frame resonance) and joins it at high
// frequency, where the frame is decoupled from the air.
TEST(BiotFoam, ElasticFrameMattersAtLowFrequencyOnly) {
  LayerParams foam = samples::foam();
  foam.thickness = 0.05;
  LayerParams limp = foam;
  limp.kind = zov::LayerKind::Fibre;
  auto absorption = [](const LayerParams& layer, double f) {
    return solvePlaneWave(std::vector{layer}, Backing::Rigid, f, 0.0, air).absorption;
  };
  double lowFrequencyDifference = 0.0;
  for (double f : {200.0, 315.0, 400.0, 500.0}) lowFrequencyDifference += std::abs(absorption(foam, f) - absorption(limp, f));
  EXPECT_GT(lowFrequencyDifference, 0.05);
  EXPECT_NEAR(absorption(foam, 8000.0), absorption(limp, 8000.0), 0.01);
}

// A thick, lossy foam: nothing overflows and the layer acts as a half-space.
TEST(BiotFoam, ThickLossyLayerStaysFinite) {
  LayerParams foam = samples::foam();
  foam.thickness = 2.0;
  foam.flowResistivity = 200000.0;
  const zov::PlaneWaveResult rigid = solvePlaneWave(std::vector{foam}, Backing::Rigid, 10000.0, 0.5, air);
  const zov::PlaneWaveResult open = solvePlaneWave(std::vector{foam}, Backing::Air, 10000.0, 0.5, air);
  ASSERT_TRUE(std::isfinite(rigid.absorption));
  EXPECT_NEAR(rigid.absorption, open.absorption, 1e-9);
  EXPECT_LT(open.transmission, 1e-30);
}

// Paris' integral of a stiff plate's transmission, whose coincidence peak is
// narrow, against a dense midpoint rule.
TEST(DiffuseQuadrature, ResolvesTheCoincidencePeak) {
  const double uLimit = std::pow(std::sin(78.0 * pi / 180.0), 2);
  LayerParams lightlyDamped = samples::aluminiumSheet();
  lightlyDamped.thickness = 0.002;
  lightlyDamped.lossFactor = 1e-4;
  for (const LayerParams& sheet : {samples::steelSheet(), samples::aluminiumSheet(), lightlyDamped}) {
    for (double f = 100.0; f < 12000.0; f *= std::pow(2.0, 1.0 / 6.0)) {
      const zov::CompositePlate plate = zov::compositePlate(sheet, {}, 0.0, f);
      const zov::detail::PlateMedium medium = zov::detail::plateMedium(plate).plate;
      const double omega = 2.0 * pi * f;
      double quadrature = 0.0;
      for (const zov::detail::AngleNode& node : zov::detail::diffuseNodes(plate, f, uLimit, air))
        quadrature += node.weight * zov::detail::plateTransmission(medium, omega, node.sinTheta, air);
      const int n = 200000;
      double dense = 0.0;
      for (int i = 0; i < n; ++i)
        dense += zov::detail::plateTransmission(medium, omega, std::sqrt((i + 0.5) / n * uLimit), air) / n;
      EXPECT_NEAR(10.0 * std::log10(quadrature / dense), 0.0, 0.05) << "f=" << f << " h=" << sheet.thickness;
    }
  }
}

}  // namespace
