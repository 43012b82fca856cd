// Layers at one frequency, ready for the plane-wave stack solve. Internal to
// the physics library.
#pragma once

#include "outside/zov/physics/trim.h"

#include <array>
#include <complex>
#include <cstddef>

namespace zov::detail {

using cd = std::complex<double>;

// Equivalent fluid: density and bulk modulus per unit volume of material,
// so that p and the normal flux velocity are continuous with air.
struct FluidMedium {
  cd density;
  cd bulkModulus;
  double thickness = 0.0;
};

// Biot-Allard poroelastic layer: the three waves (two compressional, one
// shear) by their squared wavenumbers and fluid/frame amplitude ratios.
struct BiotMedium {
  double thickness = 0.0;
  double porosity = 1.0;
  cd shearModulus;   // N
  cd lameA;          // A = P - 2N
  cd couplingQ;      // Q
  cd fluidR;         // R
  std::array<cd, 3> wavenumber2;  // delta_1^2, delta_2^2, delta_3^2
  std::array<cd, 3> ratio;        // mu_1, mu_2, mu_3
};

// Thin plate in bending: p_front - p_back = Z v,
// Z = j omega m - j D kt^4 / omega.
struct PlateMedium {
  cd massPerArea;
  cd bendingStiffness;
};

struct Medium {
  enum class Kind { Fluid, Biot, Plate } kind = Kind::Fluid;
  FluidMedium fluid;
  BiotMedium biot;
  PlateMedium plate;
};

// JCA dynamic density (rigid frame) and bulk modulus of the pore air, both
// per unit volume of material (divided by the porosity).
cd jcaDensity(const LayerParams& layer, double omega, const Air& air);
cd jcaBulkModulus(const LayerParams& layer, double omega, const Air& air);

Medium airMedium(double thickness, const Air& air);
Medium makeMedium(const LayerParams& layer, double frequency, const Air& air);
Medium plateMedium(const CompositePlate& plate);

inline constexpr std::size_t kMaxElements = 24;

// A stack at one frequency, listed from the incidence side.
struct Stack {
  std::array<Medium, kMaxElements> elements;
  std::size_t count = 0;

  void push(const Medium& medium);
};

struct StackResponse {
  cd reflection;
  cd surfaceImpedance;
  double absorption = 0.0;
  double transmission = 0.0;
};

// Plane wave with trace wavenumber kt = k0 sin(theta) from air onto the stack.
StackResponse solveStack(const Stack& stack, Backing backing, double omega, double sinTheta, const Air& air);

// Transmission coefficient of a single plate between two half-spaces of air.
double plateTransmission(const PlateMedium& plate, double omega, double sinTheta, const Air& air);

}  // namespace zov::detail
