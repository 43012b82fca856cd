// The SEA power balance of the base model, two rooms on either side of a
// steel plate, against its closed-form solution; with and without a
// user-defined trim on the receiving side.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "outside/zov/physics/sea.h"
#include "platform/bands/octave.h"
#include "tests/zov/zov_client.h"

namespace {

using namespace zovtest;

constexpr double kPi = std::numbers::pi;
constexpr double c0 = 343.0;
constexpr double rho0 = 1.204;

// The base model as its file states it.
constexpr double kPlateArea = 1.0, kPlatePerimeter = 4.0;
constexpr double kThickness = 0.0008, kSteelDensity = 7850.0, kE = 2.1e11, kNu = 0.3, kPlateLoss = 0.005;
constexpr double kV1 = 2.0, kS1 = 10.0;   // "Cav Lwr", the source room
constexpr double kV2 = 2.5, kS2 = 11.5;   // "Cav Upr", the receiving room
constexpr double kInitialAbsorption = 0.1;  // of the initial damping in the file

// x of A x = b for a 3 x 3 system by Cramer's rule.
std::array<double, 3> SolveThree(const double a[3][3], const double b[3]) {
  auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(a);
  std::array<double, 3> x{};
  for (int k = 0; k < 3; ++k) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = j == k ? b[i] : a[i][j];
    x[k] = det(m) / d;
  }
  return x;
}

double Level(double energy, double volume) { return 10.0 * std::log10(energy * rho0 * c0 * c0 / volume / 4e-10); }

struct Expected {
  double source, receiver;  // SPL, dB
};

// Source room 1, plate p, receiving room 2; 1 W into room 1. A trim on the
// receiving face covers `share` of it with absorption alpha and insertion
// loss il (dB); the rest of the face is bare.
Expected TwoRooms(double f, double share, double alpha, double il) {
  const double omega = 2.0 * kPi * f;
  const double m = kSteelDensity * kThickness;
  const double bending = kE * std::pow(kThickness, 3) / (12.0 * (1.0 - kNu * kNu));
  const double fc = c0 * c0 / (2.0 * kPi) * std::sqrt(m / bending);
  const double sigma = zov::radiationEfficiency(f, kPlateArea, kPlatePerimeter, fc);
  const double np = 0.5 * kPlateArea * std::sqrt(m / bending);
  const double n1 = 4.0 * kPi * f * f * kV1 / std::pow(c0, 3) + kPi * f * kS1 / (2.0 * c0 * c0);
  const double n2 = 4.0 * kPi * f * f * kV2 / std::pow(c0, 3) + kPi * f * kS2 / (2.0 * c0 * c0);
  const double t2 = (1.0 - share) + share * std::pow(10.0, -il / 10.0);  // the receiving face passes this much
  const double radiation = rho0 * c0 * sigma / (omega * m);
  const double eta_p1 = radiation, eta_p2 = radiation * t2;
  const double eta_1p = eta_p1 * np / n1, eta_2p = eta_p2 * np / n2;
  const double a = omega * m / (2.0 * rho0 * c0);
  const double sin2 = std::pow(std::sin(78.0 * kPi / 180.0), 2);
  const double tauField = std::log((1.0 + a * a) / (1.0 + a * a * (1.0 - sin2))) / (a * a * sin2);
  const double eta_12 = c0 * kPlateArea * tauField * t2 / (4.0 * omega * kV1);
  const double eta_21 = c0 * kPlateArea * tauField * t2 / (4.0 * omega * kV2);
  const double eta_1 = c0 * kS1 * kInitialAbsorption / (8.0 * kPi * f * kV1);
  const double eta_2 = c0 * kS2 * kInitialAbsorption / (8.0 * kPi * f * kV2) +
                       c0 * kPlateArea * share * alpha / (8.0 * kPi * f * kV2);
  const double A[3][3] = {{eta_1 + eta_1p + eta_12, -eta_p1, -eta_21},
                          {-eta_1p, kPlateLoss + eta_p1 + eta_p2, -eta_2p},
                          {-eta_12, -eta_p2, eta_2 + eta_21 + eta_2p}};
  const double b[3] = {1.0 / omega, 0.0, 0.0};
  const std::array<double, 3> e = SolveThree(A, b);
  return {Level(e[0], kV1), Level(e[2], kV2)};
}

struct Case {
  const char* name;
  double share, alpha, il;
};

TEST(SeaBalance, TwoRoomsThroughAPlateMatchTheClosedForm) {
  const Case cases[] = {{"bare plate", 0.0, 0.0, 0.0}, {"trim on 60 % of the receiving face", 0.6, 0.35, 12.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    std::vector<Json> trims;
    if (c.share > 0.0) {
      Json trim = TrimJson(c.share, {});
      trim["userDefined"] = true;
      trim["absorption"] = Json::array();
      trim["insertionLoss"] = Json::array();
      for (int b = 0; b < 18; ++b) {
        trim["absorption"].push_back(c.alpha);
        trim["insertionLoss"].push_back(c.il);
      }
      trims.push_back(trim);
    }
    Session session(Where::TestInstance);
    ASSERT_TRUE(session.Open(ModelWithTrims(dir, "two.zov", trims)));
    // A user-defined trim keeps its spectra through the update.
    const std::vector<double> receiver = session.UpdateAndSolve(0, "Cav Upr");
    const std::vector<double> source = session.SolveSpl(0, "Cav Lwr");
    ASSERT_EQ(receiver.size(), 18u);
    for (int b = 0; b < 18; ++b) {
      const double f = StandardBandFrequency(4 * b - 40);
      const Expected expected = TwoRooms(f, c.share, c.alpha, c.il);
      EXPECT_NEAR(source[b], expected.source, 1e-6) << f << " Hz";
      EXPECT_NEAR(receiver[b], expected.receiver, 1e-6) << f << " Hz";
    }
  }
}

// Building acoustics' level difference through a limp wall where the mass
// law dominates: D = R + 10 log10(A2 / S) with A2 the receiving room's
// absorption area, checked between 800 Hz and 2 kHz with a dB of tolerance
// for the plate's resonant path.
TEST(SeaBalance, LevelDifferenceFollowsTheMassLaw) {
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(DataFile("VELQ_BASE.zov")));
  const std::vector<double> source = session.SolveSpl(0, "Cav Lwr");
  const std::vector<double> receiver = session.SolveSpl(0, "Cav Upr");
  for (int b = 9; b < 14; ++b) {
    const double f = StandardBandFrequency(4 * b - 40);
    const double tau = zov::massLawTransmission(f, kSteelDensity * kThickness, zov::Incidence::Diffuse);
    const double absorptionArea = kS2 * kInitialAbsorption;
    const double d = -10.0 * std::log10(tau) + 10.0 * std::log10(absorptionArea / kPlateArea);
    EXPECT_NEAR(source[b] - receiver[b], d, 1.0) << f << " Hz";
  }
}

}  // namespace
