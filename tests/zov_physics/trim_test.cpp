// Trim spectra: how each fitted parameter moves absorption or insertion
// loss, smoothness in the parameters, the damped base plate, and input
// checks.
#include <gtest/gtest.h>

#include "outside/zov/physics/trim.h"
#include "tests/zov_physics/samples.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zov::LayerParams;
using zov::Trim;
using zov::TrimSpectra;

std::size_t bandIndex(double centre) {
  const std::vector<double>& bands = samples::thirdOctaves();
  for (std::size_t i = 0; i < bands.size(); ++i)
    if (bands[i] == centre) return i;
  throw std::logic_error("no such band");
}

// Three trims in which the parameters act in well-known ways.
// Absorber: a thin fibre layer of low resistance on steel.
Trim absorber() {
  Trim t;
  t.layers = {samples::fibre()};
  return t;
}

// Mass-spring: a heavy layer on a foam on steel; its resonance lies near
// 400 Hz, above it the insertion loss rises steeply.
Trim massSpring() {
  Trim t;
  t.layers = {samples::foam(), samples::heavyLayer()};
  return t;
}

// Damped: a bitumen pad on 3 mm aluminium, coincidence near 4 kHz.
Trim damped() {
  Trim t;
  t.layers = {samples::fibre()};
  t.dampingLayers = {samples::bitumenPad()};
  return t;
}

enum class Quantity { Absorption, InsertionLoss };

struct Expectation {
  const char* parameter;  // one of the fitted parameters
  const char* why;
  std::function<Trim()> trim;
  std::function<LayerParams()> basePlate;
  std::function<void(Trim&)> increase;  // raise the parameter
  Quantity quantity;
  double band;
  int sign;  // expected sign of the change
};

double valueAt(const TrimSpectra& s, Quantity q, std::size_t band) {
  return q == Quantity::Absorption ? s.absorption[band] : s.insertionLoss[band];
}

TEST(TrimParameters, EachFittedParameterMovesTheSpectraTheExpectedWay) {
  const auto steel = [] { return samples::steelSheet(); };
  const auto aluminium = [] { return samples::aluminiumSheet(); };
  const std::vector<Expectation> table{
      {"density", "a heavier limp frame adds inertia above the plate", absorber, steel,
       [](Trim& t) { t.layers[0].density *= 4.0; }, Quantity::InsertionLoss, 8000.0, +1},
      {"area density", "above the mass-spring resonance the heavy layer's mass law rules", massSpring, steel,
       [](Trim& t) { t.layers[1].density = 4.5 / t.layers[1].thickness; }, Quantity::InsertionLoss, 5000.0, +1},
      {"Young's modulus", "a stiffer spring raises the resonance and lets more through above it", massSpring,
       steel, [](Trim& t) { t.layers[0].youngsModulus *= 2.0; }, Quantity::InsertionLoss, 800.0, -1},
      {"Young's modulus", "below the resonance a stiffer spring blocks more", massSpring, steel,
       [](Trim& t) { t.layers[0].youngsModulus *= 2.0; }, Quantity::InsertionLoss, 200.0, +1},
      {"Poisson ratio", "a higher ratio stiffens the frame in compression", massSpring, steel,
       [](Trim& t) { t.layers[0].poissonRatio = 0.4; }, Quantity::InsertionLoss, 800.0, -1},
      {"porosity", "more open pores lower the surface impedance towards air's", absorber, steel,
       [](Trim& t) { t.layers[0].porosity = 0.99; }, Quantity::Absorption, 1000.0, +1},
      {"tortuosity", "a higher tortuosity raises the characteristic impedance of a thick absorber",
       [] {
         Trim t = absorber();
         t.layers[0].thickness = 0.1;
         return t;
       },
       steel, [](Trim& t) { t.layers[0].tortuosity = 2.0; }, Quantity::Absorption, 8000.0, -1},
      {"loss factor", "frame damping fills the dip at the mass-spring resonance", massSpring, steel,
       [](Trim& t) { t.layers[0].lossFactor = 0.3; }, Quantity::InsertionLoss, 400.0, +1},
      {"loss factor", "a lossier damping pad lowers transmission at coincidence", damped, aluminium,
       [](Trim& t) { t.dampingLayers[0].lossFactor = 0.6; }, Quantity::InsertionLoss, 5000.0, +1},
      {"mass loss factor", "a lossy heavy layer damps the mass-spring resonance", massSpring, steel,
       [](Trim& t) { t.layers[1].massLossFactor = 0.2; }, Quantity::InsertionLoss, 500.0, +1},
      {"mass loss factor", "a lossy limp frame dissipates more", absorber, steel,
       [](Trim& t) { t.layers[0].massLossFactor = 0.5; }, Quantity::Absorption, 1000.0, +1},
      {"DR", "the trim's added damping lowers transmission at coincidence", damped, aluminium,
       [](Trim& t) { t.dampingRatio = 0.02; }, Quantity::InsertionLoss, 5000.0, +1},
      {"airflow resistivity", "a thin layer of low resistance gains from more resistance", absorber, steel,
       [](Trim& t) { t.layers[0].flowResistivity *= 2.0; }, Quantity::Absorption, 2000.0, +1},
      {"coefficient A", "sigma = A rho^B 1000 grows with A", absorber, steel,
       [](Trim& t) { t.layers[0].flowResistivity = zov::flowResistivityFromLaw(0.02, 1.5, t.layers[0].density); },
       Quantity::Absorption, 2000.0, +1},
      {"exponent B", "sigma = A rho^B 1000 grows with B when rho > 1", absorber, steel,
       [](Trim& t) { t.layers[0].flowResistivity = zov::flowResistivityFromLaw(0.01, 1.7, t.layers[0].density); },
       Quantity::Absorption, 2000.0, +1},
      {"VCL", "wider pores lose less to viscosity at high frequency", absorber, steel,
       [](Trim& t) { t.layers[0].viscousLength *= 2.0; }, Quantity::Absorption, 8000.0, -1},
      {"TCL", "wider pores exchange less heat with the frame", absorber, steel,
       [](Trim& t) { t.layers[0].thermalLength *= 2.0; }, Quantity::Absorption, 1000.0, -1},
  };
  // The law rows start from sigma = 0.01 * 30^1.5 * 1000 = 1643 Pa s/m^2.
  const double lawBase = zov::flowResistivityFromLaw(0.01, 1.5, 30.0);
  for (const Expectation& e : table) {
    SCOPED_TRACE(std::string(e.parameter) + ": " + e.why);
    Trim before = e.trim();
    if (std::string(e.parameter) == "coefficient A" || std::string(e.parameter) == "exponent B")
      before.layers[0].flowResistivity = lawBase;
    Trim after = before;
    e.increase(after);
    const TrimSpectra a = zov::computeTrimSpectra(e.basePlate(), before, samples::thirdOctaves());
    const TrimSpectra b = zov::computeTrimSpectra(e.basePlate(), after, samples::thirdOctaves());
    const std::size_t band = bandIndex(e.band);
    const double change = valueAt(b, e.quantity, band) - valueAt(a, e.quantity, band);
    EXPECT_GT(e.sign * change, e.quantity == Quantity::Absorption ? 1e-3 : 0.02) << "change " << change;
  }
}

// Above the resonance a heavy layer of m'' on a spring follows its own mass
// law: raising m'' by half adds 20 log10(1.5) = 3.5 dB.
TEST(TrimParameters, HeavyLayerMassLawAboveTheResonance) {
  Trim before = massSpring(), after = massSpring();
  after.layers[1].density *= 1.5;
  const TrimSpectra a = zov::computeTrimSpectra(samples::steelSheet(), before, samples::thirdOctaves());
  const TrimSpectra b = zov::computeTrimSpectra(samples::steelSheet(), after, samples::thirdOctaves());
  for (double band : {5000.0, 8000.0, 10000.0})
    EXPECT_NEAR(b.insertionLoss[bandIndex(band)] - a.insertionLoss[bandIndex(band)], 3.5, 0.5) << band;
}

// Grid search and bisection need results that move a little when a
// parameter moves a little. Sweeps across the mass-spring resonance and across
// the base plate's coincidence: on a four times finer grid the largest step
// of every band shrinks (a jump would not), and nothing is undefined.
TEST(TrimParameters, SpectraAreContinuousInTheParameters) {
  struct Sweep {
    const char* name;
    std::function<void(Trim&, LayerParams&, double)> set;  // x in [0, 1]
    Trim trim;
    LayerParams base;
  };
  const std::vector<Sweep> sweeps{
      {"foam modulus", [](Trim& t, LayerParams&, double x) { t.layers[0].youngsModulus = 5e4 * std::pow(10.0, x); },
       massSpring(), samples::steelSheet()},
      {"plate thickness", [](Trim&, LayerParams& p, double x) { p.thickness = 0.0025 + 0.001 * x; }, damped(),
       samples::aluminiumSheet()},
      {"heavy layer density", [](Trim& t, LayerParams&, double x) { t.layers[1].density = 1000.0 + 1000.0 * x; },
       massSpring(), samples::steelSheet()},
  };
  const int coarseSteps = 30, refinement = 4;
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    std::vector<TrimSpectra> fine;
    for (int i = 0; i <= coarseSteps * refinement; ++i) {
      Trim trim = sweep.trim;
      LayerParams base = sweep.base;
      sweep.set(trim, base, double(i) / (coarseSteps * refinement));
      fine.push_back(zov::computeTrimSpectra(base, trim, samples::thirdOctaves()));
      for (std::size_t b = 0; b < fine.back().absorption.size(); ++b)
        ASSERT_TRUE(std::isfinite(fine.back().absorption[b]) && std::isfinite(fine.back().insertionLoss[b]));
    }
    for (Quantity q : {Quantity::Absorption, Quantity::InsertionLoss}) {
      for (std::size_t b = 0; b < samples::thirdOctaves().size(); ++b) {
        auto largestStep = [&](int stride) {
          double largest = 0.0;
          for (std::size_t i = stride; i < fine.size(); i += stride)
            largest = std::max(largest, std::abs(valueAt(fine[i], q, b) - valueAt(fine[i - stride], q, b)));
          return largest;
        };
        const double coarse = largestStep(refinement), finer = largestStep(1);
        if (coarse > 1e-6) {
          EXPECT_LT(finer, 0.5 * coarse) << "band " << b;
        }
      }
    }
  }
}

TEST(TrimSpectra, NormalIncidenceAndBandAveragingAreChoices) {
  const Trim trim = massSpring();
  zov::TrimOptions normal;
  normal.incidence = zov::Incidence::Normal;
  zov::TrimOptions averaged;
  averaged.pointsPerBand = 3;
  const TrimSpectra diffuse = zov::computeTrimSpectra(samples::steelSheet(), trim, samples::thirdOctaves());
  const TrimSpectra atNormal = zov::computeTrimSpectra(samples::steelSheet(), trim, samples::thirdOctaves(), normal);
  const TrimSpectra inBand = zov::computeTrimSpectra(samples::steelSheet(), trim, samples::thirdOctaves(), averaged);
  // The mass-spring resonance lies lower at normal incidence than in a
  // diffuse field, where oblique waves see a stiffer air spring.
  std::size_t dipNormal = 0, dipDiffuse = 0;
  for (std::size_t b = 0; b < diffuse.insertionLoss.size(); ++b) {
    if (atNormal.insertionLoss[b] < atNormal.insertionLoss[dipNormal]) dipNormal = b;
    if (diffuse.insertionLoss[b] < diffuse.insertionLoss[dipDiffuse]) dipDiffuse = b;
  }
  EXPECT_LE(dipNormal, dipDiffuse);
  // Averaging within the bands changes the values a little, not the picture.
  for (std::size_t b = 0; b < diffuse.insertionLoss.size(); ++b) {
    EXPECT_NE(inBand.insertionLoss[b], diffuse.insertionLoss[b]);
    EXPECT_NEAR(inBand.insertionLoss[b], diffuse.insertionLoss[b], 4.0) << b;
    EXPECT_NEAR(inBand.absorption[b], diffuse.absorption[b], 0.1) << b;
  }
}

// The absorption is what the trimmed plate keeps: an undamped bare panel
// passes everything on and keeps nothing, whatever its transmission.
TEST(TrimSpectra, AbsorptionExcludesTheTransmittedPower) {
  const TrimSpectra s = zov::computeTrimSpectra(samples::limpPanel(2.0), Trim{}, samples::thirdOctaves());
  for (std::size_t b = 0; b < s.absorption.size(); ++b) {
    EXPECT_NEAR(s.absorption[b], 0.0, 1e-9);
    EXPECT_NEAR(s.insertionLoss[b], 0.0, 1e-9);
  }
  const TrimSpectra fibre = zov::computeTrimSpectra(samples::steelSheet(), absorber(), samples::thirdOctaves());
  for (std::size_t b = 1; b < fibre.absorption.size(); ++b) EXPECT_GT(fibre.absorption[b], 0.0);
  EXPECT_GT(fibre.absorption.back(), 0.7);
}

// Free damping layer (Oberst; Ross, Kerwin and Ungar 1959; Cremer, Heckl and
// Petersson, Structure-Borne Sound, ch. 3): for a lossless base and a small
// loss factor eta2 of the layer, with e = E2/E1 and h = H2/H1,
// eta / eta2 = e h (3 + 6h + 4h^2 + 2 e h^3 + e^2 h^4)
//              / ((1 + e h) (1 + 4 e h + 6 e h^2 + 4 e h^3 + e^2 h^4)).
TEST(CompositePlate, FreeDampingLayerFollowsRossKerwinUngar) {
  LayerParams base = samples::steelSheet();
  base.lossFactor = 0.0;
  base.poissonRatio = 0.3;
  for (double ratio : {0.5, 1.0, 2.0, 4.0}) {
    LayerParams pad = samples::bitumenPad();
    pad.poissonRatio = base.poissonRatio;
    pad.lossFactor = 0.01;
    pad.thickness = ratio * base.thickness;
    const double e = pad.youngsModulus / base.youngsModulus, h = ratio;
    const double expected =
        pad.lossFactor * e * h * (3.0 + 6.0 * h + 4.0 * h * h + 2.0 * e * std::pow(h, 3) + e * e * std::pow(h, 4)) /
        ((1.0 + e * h) * (1.0 + 4.0 * e * h + 6.0 * e * h * h + 4.0 * e * std::pow(h, 3) + e * e * std::pow(h, 4)));
    const zov::CompositePlate plate = zov::compositePlate(base, std::vector{pad}, 0.0, 1000.0);
    EXPECT_NEAR(plate.lossFactor(), expected, 1e-4 * expected) << ratio;
    EXPECT_NEAR(plate.massPerArea.real(), base.density * base.thickness + pad.density * pad.thickness, 1e-12);
  }
}

TEST(CompositePlate, BarePlateAndAddedDampingRatio) {
  const LayerParams base = samples::steelSheet();
  const zov::CompositePlate bare = zov::compositePlate(base, {}, 0.0, 500.0);
  const double d = base.youngsModulus * std::pow(base.thickness, 3) / (12.0 * (1.0 - 0.09));
  EXPECT_NEAR(bare.bendingStiffness.real(), d, 1e-9 * d);
  EXPECT_NEAR(bare.lossFactor(), base.lossFactor, 1e-12);
  EXPECT_NEAR(bare.coincidenceFrequency({}), 343.0 * 343.0 / (2.0 * std::numbers::pi) * std::sqrt(7850.0 * 0.0008 / d), 1e-6);
  const zov::CompositePlate withDr = zov::compositePlate(base, {}, 0.01, 500.0);
  EXPECT_NEAR(withDr.lossFactor(), (0.001 + 0.02) / (1.0 - 0.001 * 0.02), 1e-12);
  EXPECT_EQ(withDr.massPerArea, bare.massPerArea);
}

TEST(TrimSpectra, RejectsBadInputWithAClearError) {
  const std::vector<double> bands{100.0, 200.0};
  const auto fails = [&](const LayerParams& base, const Trim& trim, std::vector<double> centres,
                         zov::TrimOptions options) {
    try {
      zov::computeTrimSpectra(base, trim, centres, options);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  Trim badDamping;
  badDamping.dampingLayers = {samples::fibre()};
  Trim negativeDr;
  negativeDr.dampingRatio = -0.1;
  Trim badLayer;
  badLayer.layers = {samples::foam()};
  badLayer.layers[0].porosity = 2.0;
  zov::TrimOptions noPoints;
  noPoints.pointsPerBand = 0;
  zov::TrimOptions grazing;
  grazing.limitAngleDegrees = 90.0;
  EXPECT_NE(fails(samples::fibre(), Trim{}, bands, {}).find("base plate"), std::string::npos);
  EXPECT_NE(fails(samples::steelSheet(), badDamping, bands, {}).find("damping layer"), std::string::npos);
  EXPECT_NE(fails(samples::steelSheet(), negativeDr, bands, {}).find("DR"), std::string::npos);
  EXPECT_NE(fails(samples::steelSheet(), badLayer, bands, {}).find("porosity"), std::string::npos);
  EXPECT_NE(fails(samples::steelSheet(), Trim{}, {200.0, 100.0}, {}).find("band"), std::string::npos);
  EXPECT_NE(fails(samples::steelSheet(), Trim{}, {0.0}, {}).find("band"), std::string::npos);
  EXPECT_NE(fails(samples::steelSheet(), Trim{}, bands, noPoints).find("points"), std::string::npos);
  EXPECT_NE(fails(samples::steelSheet(), Trim{}, bands, grazing).find("angle"), std::string::npos);
  EXPECT_TRUE(zov::computeTrimSpectra(samples::steelSheet(), Trim{}, {}).absorption.empty());
}

}  // namespace
