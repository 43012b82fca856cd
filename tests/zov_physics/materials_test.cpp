// Layer materials: the JCA fibre against its closed form, the airflow
// resistivity law, Young's modulus per frequency and input validation.
#include <gtest/gtest.h>

#include "outside/zov/physics/trim.h"
#include "tests/zov_physics/samples.h"

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cd = std::complex<double>;
using zov::LayerParams;
constexpr cd j{0.0, 1.0};

// Johnson-Champoux-Allard rigid-frame fluid (Allard and Atalla, Propagation
// of Sound in Porous Media, 2nd ed. 2009, ch. 5), written out again here:
// dynamic tortuosity alpha(w) = a_inf [1 + sigma phi / (j w rho0 a_inf) G],
// G = sqrt(1 + 4 j a_inf^2 eta rho0 w / (sigma^2 L^2 phi^2)); bulk modulus
// K(w) = gamma P0 / (gamma - (gamma - 1) [1 + 8 eta / (j L'^2 Pr w rho0)
// sqrt(1 + j rho0 w Pr L'^2 / (16 eta))]^-1). Per unit volume of material
// both are divided by the porosity. The limp frame (Panneton, JASA 122(6),
// EL217, 2007) replaces the density by
// (rho_t rho_eq - rho0^2) / (rho_t + rho_eq - 2 rho0), rho_t = rho_1 + phi rho0.
struct ClosedFormJca {
  cd density;
  cd bulkModulus;
};

ClosedFormJca closedFormJca(const LayerParams& m, double f, const zov::Air& air, bool limpFrame) {
  const double w = 2.0 * std::numbers::pi * f;
  const double rho0 = air.density, eta = air.viscosity, gamma = air.heatCapacityRatio;
  const double p0 = air.staticPressure(), pr = air.prandtl;
  const double phi = m.porosity, a = m.tortuosity, s = m.flowResistivity;
  const double lv = m.viscousLength, lt = m.thermalLength;
  const cd g = std::sqrt(1.0 + 4.0 * j * a * a * eta * rho0 * w / (s * s * lv * lv * phi * phi));
  const cd alpha = a * (1.0 + s * phi / (j * w * rho0 * a) * g);
  cd rho = rho0 * alpha / phi;
  const cd thermal = 1.0 + 8.0 * eta / (j * lt * lt * pr * w * rho0) * std::sqrt(1.0 + j * rho0 * w * pr * lt * lt / (16.0 * eta));
  const cd k = gamma * p0 / (gamma - (gamma - 1.0) / thermal) / phi;
  if (limpFrame) {
    const double rhoT = m.density + phi * rho0;
    rho = (rhoT * rho - rho0 * rho0) / (rhoT + rho - 2.0 * rho0);
  }
  return {rho, k};
}

// Rigidly backed layer at normal incidence: Zs = -j Zc cot(k d).
cd closedFormSurfaceImpedance(const LayerParams& m, double f, const zov::Air& air, bool limpFrame) {
  const ClosedFormJca jca = closedFormJca(m, f, air, limpFrame);
  const double w = 2.0 * std::numbers::pi * f;
  const cd zc = std::sqrt(jca.density * jca.bulkModulus);
  const cd k = w * std::sqrt(jca.density / jca.bulkModulus);
  return -j * zc / std::tan(k * m.thickness);
}

double absorptionOf(cd surfaceImpedance, const zov::Air& air) {
  return 1.0 - std::norm((surfaceImpedance - air.impedance()) / (surfaceImpedance + air.impedance()));
}

TEST(JcaFibre, RigidlyBackedLayerAtNormalIncidenceMatchesClosedForm) {
  const zov::Air air;
  struct Case {
    double thickness, flowResistivity, density;
  };
  for (const Case c : {Case{0.025, 8000.0, 30.0}, Case{0.05, 20000.0, 12.0}, Case{0.01, 60000.0, 80.0}}) {
    LayerParams layer = samples::fibre();
    layer.thickness = c.thickness;
    layer.flowResistivity = c.flowResistivity;
    layer.density = c.density;
    const std::vector<LayerParams> stack{layer};
    for (double f : {100.0, 315.0, 1000.0, 3150.0, 10000.0}) {
      SCOPED_TRACE("d=" + std::to_string(c.thickness) + " f=" + std::to_string(f));
      const zov::PlaneWaveResult r = zov::solvePlaneWave(stack, zov::Backing::Rigid, f, 0.0, air);
      const cd expected = closedFormSurfaceImpedance(layer, f, air, true);
      EXPECT_NEAR(r.absorption, absorptionOf(expected, air), 1e-6);
      EXPECT_LT(std::abs(r.surfaceImpedance - expected), 1e-8 * std::abs(expected));
      EXPECT_EQ(r.transmission, 0.0);
    }
  }
}

TEST(JcaFibre, HeavyFrameGivesTheRigidFrameModel) {
  const zov::Air air;
  LayerParams layer = samples::fibre();
  layer.density = 1e9;
  const std::vector<LayerParams> stack{layer};
  for (double f : {125.0, 1000.0, 8000.0}) {
    const zov::PlaneWaveResult r = zov::solvePlaneWave(stack, zov::Backing::Rigid, f, 0.0, air);
    EXPECT_NEAR(r.absorption, absorptionOf(closedFormSurfaceImpedance(layer, f, air, false), air), 1e-6);
  }
}

// The engine may write an airflow resistivity of 0 (law with an empty
// coefficient) or a frame density of 0; the layer must stay computable.
TEST(JcaFibre, ZeroFlowResistivityAndZeroFrameDensityStayFinite) {
  LayerParams layer = samples::fibre();
  layer.flowResistivity = 0.0;
  layer.density = 0.0;
  const std::vector<LayerParams> stack{layer};
  for (double f : {100.0, 1000.0, 10000.0}) {
    const zov::PlaneWaveResult r = zov::solvePlaneWave(stack, zov::Backing::Rigid, f, 0.3, {});
    EXPECT_TRUE(std::isfinite(r.absorption));
    EXPECT_GE(r.absorption, 0.0);
    EXPECT_LT(r.absorption, 0.5);  // hardly any resistance: little absorption
  }
}

TEST(FlowResistivityLaw, IsCoefficientTimesDensityToTheExponentTimesThousand) {
  EXPECT_DOUBLE_EQ(zov::flowResistivityFromLaw(0.5, 1.5, 16.0), 0.5 * 64.0 * 1000.0);
  EXPECT_DOUBLE_EQ(zov::flowResistivityFromLaw(2.0, 0.0, 30.0), 2000.0);  // no exponent text
  EXPECT_DOUBLE_EQ(zov::flowResistivityFromLaw(0.0, 1.2, 30.0), 0.0);     // no coefficient text
}

TEST(YoungsModulus, InterpolatesLogLogAndHoldsBeyondThePoints) {
  LayerParams layer = samples::foam();
  layer.youngsModulus = 1.0;  // replaced by the points
  layer.youngsModulusPoints = {{100.0, 1e5}, {1000.0, 1e6}, {10000.0, 4e6}};
  EXPECT_DOUBLE_EQ(zov::youngsModulusAt(layer, 50.0), 1e5);
  EXPECT_DOUBLE_EQ(zov::youngsModulusAt(layer, 100.0), 1e5);
  EXPECT_NEAR(zov::youngsModulusAt(layer, std::sqrt(10.0) * 100.0), std::sqrt(10.0) * 1e5, 1e-6);
  EXPECT_NEAR(zov::youngsModulusAt(layer, 5000.0), 1e6 * std::pow(4.0, std::log10(5.0)), 1e-6);
  EXPECT_DOUBLE_EQ(zov::youngsModulusAt(layer, 20000.0), 4e6);
  layer.youngsModulusPoints.clear();
  EXPECT_DOUBLE_EQ(zov::youngsModulusAt(layer, 500.0), 1.0);
}

TEST(YoungsModulus, ConstantPointsGiveTheConstantModulusResult) {
  LayerParams constant = samples::foam();
  LayerParams pointwise = constant;
  pointwise.youngsModulus = 0.0;
  pointwise.youngsModulusPoints = {{100.0, constant.youngsModulus}, {10000.0, constant.youngsModulus}};
  zov::Trim a, b;
  a.layers = {constant, samples::heavyLayer()};
  b.layers = {pointwise, samples::heavyLayer()};
  const zov::TrimSpectra sa = zov::computeTrimSpectra(samples::steelSheet(), a, samples::thirdOctaves());
  const zov::TrimSpectra sb = zov::computeTrimSpectra(samples::steelSheet(), b, samples::thirdOctaves());
  for (std::size_t i = 0; i < sa.absorption.size(); ++i) {
    EXPECT_DOUBLE_EQ(sa.absorption[i], sb.absorption[i]);
    EXPECT_DOUBLE_EQ(sa.insertionLoss[i], sb.insertionLoss[i]);
  }
}

TEST(LayerValidation, RejectsUnusableValuesByName) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* field;
    std::function<void(LayerParams&)> spoil;
  };
  const std::vector<Case> foamCases{
      {"thickness", [](LayerParams& l) { l.thickness = 0.0; }},
      {"density", [&](LayerParams& l) { l.density = nan; }},
      {"airflow resistivity", [](LayerParams& l) { l.flowResistivity = -1.0; }},
      {"porosity", [](LayerParams& l) { l.porosity = 1.5; }},
      {"porosity", [](LayerParams& l) { l.porosity = 0.0; }},
      {"tortuosity", [](LayerParams& l) { l.tortuosity = 0.9; }},
      {"VCL", [](LayerParams& l) { l.viscousLength = 0.0; }},
      {"TCL", [](LayerParams& l) { l.thermalLength = -1e-6; }},
      {"Young's modulus", [](LayerParams& l) { l.youngsModulus = 0.0; }},
      {"Poisson ratio", [](LayerParams& l) { l.poissonRatio = 0.5; }},
      {"loss factor", [](LayerParams& l) { l.lossFactor = -0.1; }},
      {"mass loss factor", [&](LayerParams& l) { l.massLossFactor = nan; }},
      {"increasing frequencies", [](LayerParams& l) { l.youngsModulusPoints = {{200.0, 1e5}, {100.0, 2e5}}; }},
      {"point value", [](LayerParams& l) { l.youngsModulusPoints = {{100.0, 0.0}}; }},
  };
  for (const Case& c : foamCases) {
    LayerParams layer = samples::foam();
    c.spoil(layer);
    try {
      zov::validateLayer(layer);
      ADD_FAILURE() << "accepted a bad " << c.field;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
  LayerParams plate = samples::steelSheet();
  plate.density = 0.0;
  EXPECT_THROW(zov::validateLayer(plate), std::invalid_argument);
  plate = samples::steelSheet();
  plate.youngsModulus = 0.0;  // a limp panel is fine
  EXPECT_NO_THROW(zov::validateLayer(plate));
  EXPECT_NO_THROW(zov::validateLayer(samples::fibre()));
  EXPECT_NO_THROW(zov::validateLayer(samples::airGap(0.01)));
}

}  // namespace
