// SEA helpers: two rooms through a wall against the analytic power balance
// and against the building-acoustics level difference, loss factors, modal
// densities, radiation efficiency and the sound pressure level.
#include <gtest/gtest.h>

#include "outside/zov/physics/sea.h"
#include "tests/zov_physics/samples.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;
const zov::Air air;

// Two rooms sharing a wall of area S. Room i has volume V_i and absorption
// area A_i; the wall's mass-law transmission gives the coupling.
struct TwoRooms {
  double frequency = 500.0;
  double volume1 = 50.0, volume2 = 60.0;
  double absorptionArea1 = 10.0, absorptionArea2 = 8.0;
  double wallArea = 10.0, wallMass = 20.0;
  double power = 0.01;

  double tau() const { return zov::massLawTransmission(frequency, wallMass, zov::Incidence::Diffuse, 78.0, air); }
  double eta1() const { return zov::cavityDampingLossFactor(frequency, volume1, absorptionArea1, 1.0, air); }
  double eta2() const { return zov::cavityDampingLossFactor(frequency, volume2, absorptionArea2, 1.0, air); }
  double eta12() const { return zov::cavityToCavityClf(frequency, wallArea, volume1, tau(), 0.0, air); }
  double eta21() const { return zov::cavityToCavityClf(frequency, wallArea, volume2, tau(), 0.0, air); }
};

TEST(PowerBalance, TwoRoomsMatchTheAnalyticSolution) {
  const TwoRooms rooms;
  Eigen::MatrixXd clf = Eigen::MatrixXd::Zero(2, 2);
  clf(0, 1) = rooms.eta12();
  clf(1, 0) = rooms.eta21();
  const Eigen::VectorXd dlf = Eigen::Vector2d(rooms.eta1(), rooms.eta2());
  const Eigen::VectorXd energy = zov::solvePowerBalance(rooms.frequency, clf, dlf, Eigen::Vector2d(rooms.power, 0.0));

  // omega [(eta1 + eta12) E1 - eta21 E2] = P, omega [(eta2 + eta21) E2 - eta12 E1] = 0.
  const double omega = 2.0 * pi * rooms.frequency;
  const double d = (rooms.eta1() + rooms.eta12()) * (rooms.eta2() + rooms.eta21()) - rooms.eta12() * rooms.eta21();
  const double e1 = rooms.power * (rooms.eta2() + rooms.eta21()) / (omega * d);
  const double e2 = rooms.power * rooms.eta12() / (omega * d);
  EXPECT_NEAR(energy(0), e1, 1e-12 * e1);
  EXPECT_NEAR(energy(1), e2, 1e-12 * e2);

  // Building acoustics: L1 - L2 = R + 10 log10(A2 / S) while the wall
  // carries little of room 2's loss.
  const double levelDifference = zov::soundPressureLevel(energy(0), rooms.volume1, air) -
                                 zov::soundPressureLevel(energy(1), rooms.volume2, air);
  const double r = -10.0 * std::log10(rooms.tau());
  EXPECT_NEAR(levelDifference, r + 10.0 * std::log10(rooms.absorptionArea2 / rooms.wallArea), 0.1);

  // Room 1 reverberant field: the classic Lp = Lw + 10 log10(4 / A1), with
  // Lw against 1 pW and the wall's tiny loss neglected.
  const double lw = 10.0 * std::log10(rooms.power / 1e-12);
  const double expected = lw + 10.0 * std::log10(4.0 / rooms.absorptionArea1) +
                          10.0 * std::log10(air.impedance() / 400.0);  // reference impedance 400 rayl
  EXPECT_NEAR(zov::soundPressureLevel(energy(0), rooms.volume1, air), expected, 0.1);
}

TEST(PowerBalance, TrimInsertionLossLowersTheReceivingRoom) {
  const TwoRooms rooms;
  auto receivingLevel = [&](double insertionLoss) {
    Eigen::MatrixXd clf = Eigen::MatrixXd::Zero(2, 2);
    clf(0, 1) = zov::cavityToCavityClf(rooms.frequency, rooms.wallArea, rooms.volume1, rooms.tau(), insertionLoss, air);
    clf(1, 0) = zov::cavityToCavityClf(rooms.frequency, rooms.wallArea, rooms.volume2, rooms.tau(), insertionLoss, air);
    const Eigen::VectorXd energy = zov::solvePowerBalance(rooms.frequency, clf, Eigen::Vector2d(rooms.eta1(), rooms.eta2()),
                                                          Eigen::Vector2d(rooms.power, 0.0));
    return zov::soundPressureLevel(energy(1), rooms.volume2, air);
  };
  EXPECT_NEAR(receivingLevel(0.0) - receivingLevel(10.0), 10.0, 0.05);
}

TEST(LossFactors, CavityDampingAndSoundPressureLevel) {
  // The initial damping's formula: c S / (8 pi f V) for alpha = 1, written as
  // 343 S 0.25 / (2 pi f) / V.
  EXPECT_NEAR(zov::cavityDampingLossFactor(250.0, 3.0, 12.0, 1.0, air), 343.0 * 12.0 * 0.25 / (2.0 * pi * 250.0) / 3.0,
              1e-15);
  EXPECT_NEAR(zov::cavityDampingLossFactor(250.0, 3.0, 12.0, 0.4, air),
              0.4 * zov::cavityDampingLossFactor(250.0, 3.0, 12.0, 1.0, air), 1e-15);
  // E = p^2 V / (rho c^2) for p = 1 Pa is 93.98 dB.
  const double energy = 1.0 * 2.0 / (air.density * air.soundSpeed * air.soundSpeed);
  EXPECT_NEAR(zov::soundPressureLevel(energy, 2.0, air), 20.0 * std::log10(1.0 / 20e-6), 1e-9);
}

TEST(LossFactors, PlateToCavityAndReciprocity) {
  const double f = 1000.0, m = 6.28, sigma = 0.1;
  const double eta = zov::plateToCavityClf(f, m, sigma, 0.0, air);
  EXPECT_NEAR(eta, air.density * air.soundSpeed * sigma / (2.0 * pi * f * m), 1e-15);
  EXPECT_NEAR(zov::plateToCavityClf(f, m, sigma, 20.0, air), eta / 100.0, 1e-15);
  EXPECT_DOUBLE_EQ(zov::reciprocalClf(0.01, 3.0, 6.0), 0.005);
}

TEST(ModalDensity, PlateAndCavity) {
  // Plate: n = sqrt(3) A / (h c_L), c_L = sqrt(E / (rho (1 - nu^2))).
  const zov::LayerParams steel = samples::steelSheet();
  const zov::CompositePlate plate = zov::compositePlate(steel, {}, 0.0, 1000.0);
  const double cl = std::sqrt(steel.youngsModulus / (steel.density * (1.0 - 0.09)));
  EXPECT_NEAR(zov::plateModalDensity(2.0, plate), std::sqrt(3.0) * 2.0 / (steel.thickness * cl), 1e-9);
  // Cavity: 4 pi f^2 V / c^3 + pi f S / (2 c^2).
  const double c = air.soundSpeed;
  EXPECT_NEAR(zov::cavityModalDensity(500.0, 3.0, 12.0, air),
              4.0 * pi * 500.0 * 500.0 * 3.0 / (c * c * c) + pi * 500.0 * 12.0 / (2.0 * c * c), 1e-12);
}

TEST(RadiationEfficiency, LimitsAndContinuity) {
  const double area = 1.0, perimeter = 4.0, fc = 4000.0;
  // Far above coincidence a plate radiates like a piston: sigma -> 1.
  EXPECT_NEAR(zov::radiationEfficiency(100.0 * fc, area, perimeter, fc, air), 1.0, 0.01);
  // At coincidence the ceiling 0.45 sqrt(P / lambda_c).
  const double ceiling = 0.45 * std::sqrt(perimeter * fc / air.soundSpeed);
  EXPECT_NEAR(zov::radiationEfficiency(fc, area, perimeter, fc, air), ceiling, 0.02 * ceiling);
  // Well below coincidence edge modes radiate weakly.
  EXPECT_LT(zov::radiationEfficiency(0.1 * fc, area, perimeter, fc, air), 0.1);
  // No jumps: on a four times finer grid of frequencies, or of coincidence
  // frequencies, the largest step shrinks.
  auto largestStep = [&](double ratio, bool sweepCoincidence) {
    auto sigmaAt = [&](double x) {  // x from 1 to 400
      return sweepCoincidence ? zov::radiationEfficiency(1000.0, area, perimeter, 100.0 * x, air)
                              : zov::radiationEfficiency(100.0 * x, area, perimeter, fc, air);
    };
    double largest = 0.0;
    double previous = sigmaAt(1.0);
    for (double x = ratio; x < 400.0; x *= ratio) {
      const double sigma = sigmaAt(x);
      EXPECT_TRUE(std::isfinite(sigma) && sigma > 0.0) << x;
      largest = std::max(largest, std::abs(std::log(sigma / previous)));
      previous = sigma;
    }
    return largest;
  };
  for (bool sweepCoincidence : {false, true})
    EXPECT_LT(largestStep(std::pow(1.01, 0.25), sweepCoincidence), 0.5 * largestStep(1.01, sweepCoincidence));
}

}  // namespace
