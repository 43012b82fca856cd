// Layer materials at one frequency: JCA equivalent fluids with a limp frame,
// Biot-Allard poroelastic layers, thin plates and the composite base plate.
#include "outside/zov/physics/media.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace zov {

using detail::cd;

namespace {

constexpr cd j{0.0, 1.0};

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("layer: " + what); }

// Testing the accepted range and negating it also turns away NaN and infinity, which a plain value
// <= 0 test would let through.
void requirePositive(double value, const char* name) {
  if (!(std::isfinite(value) && value > 0.0)) fail(std::string(name) + " must be a positive number");
}

void requireNonNegative(double value, const char* name) {
  if (!(std::isfinite(value) && value >= 0.0)) fail(std::string(name) + " must be zero or positive");
}

// The open range keeps 1 - nu^2, 1 + nu and 1 - 2 nu above zero; bendingModulus and foamMedium
// divide by them.
void requirePoissonRatio(double value) {
  if (!(std::isfinite(value) && value > -1.0 && value < 0.5)) fail("Poisson ratio must lie in (-1, 0.5)");
}

// Frequencies must rise strictly, since youngsModulusAt divides by the logarithm of neighbouring
// frequencies' ratio. An empty list passes and means the single modulus applies.
void validateYoungsPoints(const LayerParams& layer) {
  double previous = 0.0;
  for (const FrequencyValue& point : layer.youngsModulusPoints) {
    requirePositive(point.frequency, "Young's modulus point frequency");
    requirePositive(point.value, "Young's modulus point value");
    if (point.frequency <= previous) fail("Young's modulus points must have increasing frequencies");
    previous = point.frequency;
  }
}

void validatePorous(const LayerParams& layer) {
  requireNonNegative(layer.density, "density");
  // Zero resistivity is allowed because jcaDensity stays finite there. Porosity and both lengths
  // are divisors, so they must be above zero.
  requireNonNegative(layer.flowResistivity, "airflow resistivity");
  if (!(std::isfinite(layer.porosity) && layer.porosity > 0.0 && layer.porosity <= 1.0))
    fail("porosity must lie in (0, 1]");
  if (!(std::isfinite(layer.tortuosity) && layer.tortuosity >= 1.0)) fail("tortuosity must be at least 1");
  requirePositive(layer.viscousLength, "VCL");
  requirePositive(layer.thermalLength, "TCL");
  requireNonNegative(layer.massLossFactor, "mass loss factor");
}

// With a table of points the single modulus is never read, so it is checked only when the table is
// empty. Foam needs a stiffness above zero because foamMedium divides by it; a plate may have none
// and then acts as pure mass.
void validateElastic(const LayerParams& layer, bool stiffnessRequired) {
  if (layer.youngsModulusPoints.empty()) {
    if (stiffnessRequired) requirePositive(layer.youngsModulus, "Young's modulus");
    else requireNonNegative(layer.youngsModulus, "Young's modulus");
  }
  validateYoungsPoints(layer);
  requirePoissonRatio(layer.poissonRatio);
  requireNonNegative(layer.lossFactor, "loss factor");
}

// Complex bending modulus E (1 + j eta) / (1 - nu^2).
cd bendingModulus(const LayerParams& layer, double frequency) {
  return youngsModulusAt(layer, frequency) * (1.0 + j * layer.lossFactor) /
         (1.0 - layer.poissonRatio * layer.poissonRatio);
}

// The loss is negative here but positive in the moduli. Under the exp(+j omega t) convention j
// omega m (1 - j eta) = j omega m + omega m eta, so the added part is a positive resistance.
cd lossyMass(const LayerParams& layer) {
  return layer.density * layer.thickness * (1.0 - j * layer.massLossFactor);
}

}  // namespace

double flowResistivityFromLaw(double coefficientA, double exponentB, double density) {
  return coefficientA * std::pow(density, exponentB) * 1000.0;
}

// Interpolates on log-log axes and holds the end values outside the table. Points (100 Hz, 1e5)
// and (10000 Hz, 4e5) at 1000 Hz give t = 0.5 and 1e5 * 4^0.5 = 2e5.
double youngsModulusAt(const LayerParams& layer, double frequency) {
  const auto& points = layer.youngsModulusPoints;
  if (points.empty()) return layer.youngsModulus;
  if (frequency <= points.front().frequency) return points.front().value;
  if (frequency >= points.back().frequency) return points.back().value;
  // The search needs no bounds test: the returns above leave only frequencies strictly between the
  // first and last points, so it stops at the last one at the latest.
  std::size_t i = 1;
  while (points[i].frequency < frequency) ++i;
  const FrequencyValue& a = points[i - 1];
  const FrequencyValue& b = points[i];
  const double t = std::log(frequency / a.frequency) / std::log(b.frequency / a.frequency);
  return a.value * std::pow(b.value / a.value, t);
}

// Throws std::invalid_argument at the first bad value. makeMedium and compositePlate do not repeat
// these checks, so run this first. Elastic data of a fibre layer is not checked, as its limp frame
// uses none.
void validateLayer(const LayerParams& layer) {
  requirePositive(layer.thickness, "thickness");
  switch (layer.kind) {
    case LayerKind::AirGap:
      return;
    case LayerKind::Fibre:
      validatePorous(layer);
      return;
    case LayerKind::Foam:
      validatePorous(layer);
      validateElastic(layer, true);
      return;
    case LayerKind::Plate:
      // Unlike a porous frame, a plate needs some mass: diffuseNodes divides by the mass per area.
      requirePositive(layer.density, "density");
      validateElastic(layer, false);
      requireNonNegative(layer.massLossFactor, "mass loss factor");
      return;
  }
  fail("unknown kind");
}

// Uses the real parts only, so damping does not shift the result. With c = 340, m = 8 and D = 200
// it gives 115600 / 6.283 * 0.2, about 3680 Hz. Zero stiffness has no finite coincidence, which is
// why diffuseNodes tests for it before calling.
double CompositePlate::coincidenceFrequency(const Air& air) const {
  return air.soundSpeed * air.soundSpeed / (2.0 * std::numbers::pi) *
         std::sqrt(massPerArea.real() / bendingStiffness.real());
}

// Free damping layers bonded on the plate: the laminate's complex bending
// stiffness about its neutral axis (Ross-Kerwin-Ungar with complex moduli),
// its mass, and the damping ratio DR of the trim as an added loss 2 DR.
CompositePlate compositePlate(const LayerParams& basePlate, std::span<const LayerParams> dampingLayers,
                              double dampingRatio, double frequency) {
  // Moments of order 0, 1 and 2 of the modulus through the thickness, measured from the free face
  // of the base plate; z is the height stacked so far, so layers must be added in their physical
  // order.
  cd s0 = 0.0, s1 = 0.0, s2 = 0.0, mass = 0.0;
  double z = 0.0;
  auto add = [&](const LayerParams& layer) {
    const cd b = bendingModulus(layer, frequency) * layer.thickness;
    const double centre = z + 0.5 * layer.thickness;
    s0 += b;
    s1 += b * centre;
    s2 += b * (centre * centre + layer.thickness * layer.thickness / 12.0);
    mass += lossyMass(layer);
    z += layer.thickness;
  };
  add(basePlate);
  for (const LayerParams& layer : dampingLayers) add(layer);
  // Moves the second moment to the neutral axis. One plate of modulus B and thickness h gives B
  // h^3 / 3 - B h^3 / 4 = B h^3 / 12, the usual plate stiffness. The zero test avoids 0 / 0 when
  // no layer has stiffness.
  const cd stiffness = s0 == 0.0 ? cd{0.0} : s2 - s1 * s1 / s0;
  return {mass, stiffness * (1.0 + 2.0 * j * dampingRatio)};
}

namespace detail {

// Omega must be above zero. At low frequency the result tends to -j sigma / omega, plain flow
// resistance; at high frequency sigmaG / omega fades and it tends to rho0 alpha / phi.
cd jcaDensity(const LayerParams& layer, double omega, const Air& air) {
  const double phi = layer.porosity;
  const double alpha = layer.tortuosity;
  const double lambda = layer.viscousLength;
  const double sigma = layer.flowResistivity;
  // sigma * G(omega), written so that sigma = 0 stays finite.
  const cd sigmaG = std::sqrt(sigma * sigma + 4.0 * j * alpha * alpha * air.viscosity * air.density * omega /
                                                  (lambda * lambda * phi * phi));
  const cd dynamicTortuosity = alpha - j * phi * sigmaG / (omega * air.density);
  return air.density * dynamicTortuosity / phi;
}

// Runs from isothermal to adiabatic: at low frequency term grows without bound and the air modulus
// tends to the static pressure P0, at high frequency term tends to 1 and it tends to gamma P0.
cd jcaBulkModulus(const LayerParams& layer, double omega, const Air& air) {
  const double gamma = air.heatCapacityRatio;
  const double lambda = layer.thermalLength;
  const double x = 8.0 * air.viscosity / (lambda * lambda * air.prandtl * omega * air.density);
  const cd term =
      1.0 - j * x * std::sqrt(1.0 + j * air.density * omega * air.prandtl * lambda * lambda / (16.0 * air.viscosity));
  const cd airModulus = gamma * air.staticPressure() / (gamma - (gamma - 1.0) / term);
  return airModulus / layer.porosity;
}

namespace {

// Limp frame: the frame moves with the air under its own inertia only
// (Panneton 2007): rho = (rho_t rho_eq - rho0^2) / (rho_t + rho_eq - 2 rho0).
Medium fibreMedium(const LayerParams& layer, double omega, const Air& air) {
  const cd rhoEq = jcaDensity(layer, omega, air);
  const cd rhoTotal = layer.density * (1.0 - j * layer.massLossFactor) + layer.porosity * air.density;
  const double rho0 = air.density;
  Medium medium;
  medium.kind = Medium::Kind::Fluid;
  // A very heavy frame leaves rhoEq, the rigid-frame result; a very large rhoEq leaves rhoTotal,
  // air and frame moving as one.
  medium.fluid.density = (rhoTotal * rhoEq - rho0 * rho0) / (rhoTotal + rhoEq - 2.0 * rho0);
  medium.fluid.bulkModulus = jcaBulkModulus(layer, omega, air);
  medium.fluid.thickness = layer.thickness;
  return medium;
}

// Biot-Allard: inertial coefficients from the JCA dynamic tortuosity,
// elastic coefficients for an incompressible frame material.
Medium foamMedium(const LayerParams& layer, double frequency, double omega, const Air& air) {
  const double phi = layer.porosity;
  const double nu = layer.poissonRatio;
  // jcaDensity is already divided by the porosity, hence phi squared. The three coefficients
  // satisfy rho12 + rho22 = phi rho0 and rho11 + rho12 = the frame's density, so mass is
  // conserved.
  const cd rho22 = phi * phi * jcaDensity(layer, omega, air);
  const cd rho12 = phi * air.density - rho22;
  const cd rho11 = layer.density * (1.0 - j * layer.massLossFactor) - rho12;
  const cd airModulus = phi * jcaBulkModulus(layer, omega, air);
  const cd youngs = youngsModulusAt(layer, frequency) * (1.0 + j * layer.lossFactor);
  const cd shear = youngs / (2.0 * (1.0 + nu));
  const cd frameBulk = youngs / (3.0 * (1.0 - 2.0 * nu));
  const cd q = (1.0 - phi) * airModulus;
  const cd r = phi * airModulus;
  const cd p = frameBulk + 4.0 / 3.0 * shear + (1.0 - phi) * (1.0 - phi) / phi * airModulus;
  // The (1 - phi)^2 terms of P R and Q^2 cancel exactly, so the product is written out rather than
  // found by subtracting two close numbers.
  const cd pr = phi * airModulus * (frameBulk + 4.0 / 3.0 * shear);  // P R - Q^2
  const cd rhoDet = rho11 * rho22 - rho12 * rho12;
  const double w2 = omega * omega;

  // Roots of (PR - Q^2) d^4 - w^2 b d^2 + w^4 rhoDet = 0, the stable way.
  const cd b = p * rho22 + r * rho11 - 2.0 * q * rho12;
  const cd root = std::sqrt(b * b - 4.0 * pr * rhoDet);
  // Taking the larger of the two sums avoids cancellation. The other root then follows from the
  // product of the roots, w^4 rhoDet / (PR - Q^2). Slot 0 therefore holds the larger squared
  // wavenumber, whichever wave that is.
  const cd big = std::abs(b + root) >= std::abs(b - root) ? b + root : b - root;

  Medium medium;
  medium.kind = Medium::Kind::Biot;
  BiotMedium& biot = medium.biot;
  biot.thickness = layer.thickness;
  biot.porosity = phi;
  biot.shearModulus = shear;
  biot.lameA = p - 2.0 * shear;
  biot.couplingQ = q;
  biot.fluidR = r;
  biot.wavenumber2[0] = w2 * big / (2.0 * pr);
  biot.wavenumber2[1] = w2 * 2.0 * rhoDet / big;
  biot.wavenumber2[2] = w2 * rhoDet / (shear * rho22);
  for (int i = 0; i < 2; ++i) {
    const cd d2 = biot.wavenumber2[i];
    // Fluid displacement per unit frame displacement, from the frame's equation of motion for each
    // compressional wave. The shear ratio below comes from the fluid's equation, as the fluid
    // carries no shear stress.
    biot.ratio[i] = (p * d2 - w2 * rho11) / (w2 * rho12 - q * d2);
  }
  biot.ratio[2] = -rho12 / rho22;
  return medium;
}

}  // namespace

Medium airMedium(double thickness, const Air& air) {
  Medium medium;
  medium.kind = Medium::Kind::Fluid;
  medium.fluid.density = air.density;
  medium.fluid.bulkModulus = air.density * air.soundSpeed * air.soundSpeed;
  medium.fluid.thickness = thickness;
  return medium;
}

// Only the member named by kind is filled; the others keep their defaults and must not be read.
Medium plateMedium(const CompositePlate& plate) {
  Medium medium;
  medium.kind = Medium::Kind::Plate;
  medium.plate.massPerArea = plate.massPerArea;
  medium.plate.bendingStiffness = plate.bendingStiffness;
  return medium;
}

Medium makeMedium(const LayerParams& layer, double frequency, const Air& air) {
  const double omega = 2.0 * std::numbers::pi * frequency;
  switch (layer.kind) {
    case LayerKind::AirGap:
      return airMedium(layer.thickness, air);
    case LayerKind::Fibre:
      return fibreMedium(layer, omega, air);
    case LayerKind::Foam:
      return foamMedium(layer, frequency, omega, air);
    case LayerKind::Plate:
      // A plate here is a bare sheet without damping treatment; a treated one goes through
      // compositePlate and plateMedium instead.
      return plateMedium(compositePlate(layer, {}, 0.0, frequency));
  }
  throw std::invalid_argument("layer: unknown kind");
}

}  // namespace detail
}  // namespace zov
