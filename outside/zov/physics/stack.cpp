// Plane-wave solve of a layer stack.
//
// The stack is swept from its backing to the incidence side. At every point
// the states that the backing admits form a subspace: one dimension in a
// fluid ([p, v]), three in a Biot layer ([vx_s, vz_s, vz_f, szz_s, sxz_s,
// szz_f]). Its basis is carried across each interface by the interface
// conditions (Allard and Atalla, ch. 11; thin plates sit in interfaces) and
// through each layer by the layer's waves, written so that nothing grows
// with the thickness. A seventh row carries the transmitted wave's amplitude
// along, so that one sweep gives reflection and transmission. Pressures and
// stresses are divided by rho0 c0 throughout.
#include "outside/zov/physics/media.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zov::detail {

namespace {

constexpr cd j{0.0, 1.0};
constexpr int kTransmitted = 6;

using Basis = Eigen::Matrix<cd, 7, 3>;
using Row3 = Eigen::Matrix<cd, 1, 3>;
using Matrix3 = Eigen::Matrix<cd, 3, 3>;

// The Biot state's rows that are even (S) and odd (A) in the normal
// wavenumber.
constexpr int kRowsS[3] = {0, 3, 5};
constexpr int kRowsA[3] = {1, 2, 4};

// 1 / z without the library's careful (and slow) complex division; the
// values here are far from overflow.
cd reciprocal(cd z) { return std::conj(z) / std::norm(z); }

// Principal square root without the library's overflow-safe hypot.
cd squareRoot(cd z) {
  const double x = z.real(), y = z.imag();
  const double t = std::sqrt(0.5 * (std::sqrt(x * x + y * y) + std::abs(x)));
  if (t == 0.0) return 0.0;
  return x >= 0.0 ? cd{t, 0.5 * y / t} : cd{0.5 * std::abs(y) / t, std::copysign(t, y)};
}

// Inverse of a 3x3 matrix by its adjugate: branch-free, so it moves
// smoothly with the matrix.
Matrix3 inverse(const Matrix3& a) {
  Matrix3 adjugate;
  adjugate(0, 0) = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  adjugate(0, 1) = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
  adjugate(0, 2) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
  adjugate(1, 0) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
  adjugate(1, 1) = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
  adjugate(1, 2) = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
  adjugate(2, 0) = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
  adjugate(2, 1) = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
  adjugate(2, 2) = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  return adjugate * reciprocal(a(0, 0) * adjugate(0, 0) + a(0, 1) * adjugate(1, 0) + a(0, 2) * adjugate(2, 0));
}

// p_front - p_back = Z v for a thin plate under a trace wavenumber kt.
cd plateImpedance(const PlateMedium& plate, double omega, double kt) {
  const double kt2 = kt * kt;
  return j * omega * plate.massPerArea - j * plate.bendingStiffness * kt2 * kt2 / omega;
}

// Normal wavenumber of a wave that decays (or travels) towards the back.
cd normalWavenumber(cd k2, double kt) {
  cd kz = squareRoot(k2 - kt * kt);
  if (kz.imag() > 0.0) kz = -kz;
  return kz;
}

cd times(const Row3& row, const Eigen::Matrix<cd, 3, 1>& column) {
  return row(0) * column(0) + row(1) * column(1) + row(2) * column(2);
}

// Null vector of the 2x3 matrix [a; b] (the plain, unconjugated cross product).
Eigen::Matrix<cd, 3, 1> nullVector(const Row3& a, const Row3& b) {
  return {a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0)};
}

struct Sweep {
  double omega;
  double kt;
  double zRef;  // rho0 c0
  bool biot = false;
  double porosity = 1.0;
  Basis basis = Basis::Zero();
  bool plateAhead = false;  // a plate (or the rigid wall) before the next medium
  cd pendingImpedance = 0.0;  // the pending plates' impedances, summed

  void addPlate(const PlateMedium& plate) {
    pendingImpedance += plateImpedance(plate, omega, kt) / zRef;
    plateAhead = true;
  }

  void enterFluid() {
    Basis& m = basis;
    if (!biot) {
      if (plateAhead) m.row(0) += pendingImpedance * m.row(1);
    } else {
      const double phi = porosity;
      Eigen::Matrix<cd, 3, 1> c;
      cd velocity;
      if (plateAhead) {
        // Frame and air stick to the plate; the plate carries the shear.
        c = nullVector(m.row(0), m.row(1) - m.row(2));
        velocity = times(m.row(1), c);
      } else {
        // Free surface of a Biot layer: no shear, the air loads frame and pores.
        c = nullVector(m.row(4), phi * m.row(3) - (1.0 - phi) * m.row(5));
        velocity = times((1.0 - phi) * m.row(1) + phi * m.row(2), c);
      }
      const cd pressure = -times(m.row(3) + m.row(5), c) + pendingImpedance * velocity;
      const cd transmitted = times(m.row(kTransmitted), c);
      m.setZero();
      m(0, 0) = pressure;
      m(1, 0) = velocity;
      m(kTransmitted, 0) = transmitted;
    }
    biot = false;
    clearPlate();
  }

  void enterBiot(double phiFront) {
    Basis& m = basis;
    if (!biot) {
      const cd p = m(0, 0), v = m(1, 0), vt = m(kTransmitted, 0);
      m.setZero();
      if (plateAhead) {
        m.col(0).head<4>() << 0.0, v, v, -(p + pendingImpedance * v);
        m(kTransmitted, 0) = vt;
        m(3, 1) = 1.0;
        m(5, 1) = -1.0;
        m(4, 2) = 1.0;
      } else {
        m.col(0).head<6>() << 0.0, v, v, -(1.0 - phiFront) * p, 0.0, -phiFront * p;
        m(kTransmitted, 0) = vt;
        m(0, 1) = 1.0;
        m(1, 2) = phiFront;
        m(2, 2) = -(1.0 - phiFront);
      }
    } else if (plateAhead) {
      const Eigen::Matrix<cd, 3, 1> w = nullVector(m.row(0), m.row(1) - m.row(2));
      const cd vp = times(m.row(1), w);
      const cd stress = times(m.row(3) + m.row(5), w) - pendingImpedance * vp;
      const cd vt = times(m.row(kTransmitted), w);
      m.setZero();
      m.col(0).head<4>() << 0.0, vp, vp, stress;
      m(kTransmitted, 0) = vt;
      m(3, 1) = 1.0;
      m(5, 1) = -1.0;
      m(4, 2) = 1.0;
    } else {
      // Bonded Biot layers: frame velocity, flux, total stresses and pore
      // pressure continuous.
      const double phiBack = porosity;
      const Row3 fluidVelocity = m.row(1) + phiBack / phiFront * (m.row(2) - m.row(1));
      const Row3 fluidStress = phiFront / phiBack * m.row(5);
      m.row(3) += m.row(5) - fluidStress;
      m.row(2) = fluidVelocity;
      m.row(5) = fluidStress;
    }
    biot = true;
    porosity = phiFront;
    clearPlate();
  }

  void clearPlate() {
    plateAhead = false;
    pendingImpedance = 0.0;
  }

  // Through a fluid layer, by waves of unit pressure: forward p = 1,
  // v = 1 / z, backward p = 1, v = -1 / z. The back state fixes the reflected
  // wave; carried to the front it becomes e^2 times smaller, e = exp(-j kz d),
  // so nothing overflows however thick or lossy the layer.
  void crossFluid(const FluidMedium& fluid) {
    const cd kz = normalWavenumber(omega * omega * fluid.density * reciprocal(fluid.bulkModulus), kt);
    const cd z = omega * fluid.density * reciprocal(kz) / zRef;
    const cd e = std::exp(-j * kz * fluid.thickness);
    const cd p = basis(0, 0), v = basis(1, 0);
    const cd toBack = reciprocal(p + z * v);
    const cd reflected = e * e * (p - z * v) * toBack;
    basis(0, 0) = 1.0 + reflected;
    basis(1, 0) = (1.0 - reflected) * reciprocal(z);
    basis(kTransmitted, 0) *= 2.0 * e * toBack;
  }

  // Through a Biot layer. With F_i the forward waves (travelling to the back,
  // unit amplitude at the front face), K_i the backward waves (unit amplitude
  // at the back face) and E = diag(exp(-j kz_i d)), a state is F a + K E b at
  // the front and F E a + K b at the back. The forward amplitudes a are the
  // free ones; for a = I the back state must be B c for some c, which fixes
  // b and c. Nothing grows with the thickness, so thick, lossy layers lose
  // no information.
  //
  // The rows split into S = (vx_s, szz_s, szz_f) and A = (vz_s, vz_f, sxz_s);
  // with the shear wave's backward amplitude counted negative, K_S = F_S and
  // K_A = -F_A. The back condition then reads F_S (E + b) = B_S c and
  // F_A (E - b) = B_A c, so with X = F_S^-1 B_S, Y = F_A^-1 B_A:
  // c = 2 (X + Y)^-1 E, b = X c - E, and the front is F_S (I + E b) on S,
  // F_A (I - E b) on A.
  void crossBiot(const BiotMedium& layer) {
    const cd n = layer.shearModulus / zRef;
    const cd a = layer.lameA / zRef;
    const cd q = layer.couplingQ / zRef;
    const cd r = layer.fluidR / zRef;
    Matrix3 forwardS, forwardA;
    Eigen::Matrix<cd, 3, 1> decay;
    for (int wave = 0; wave < 3; ++wave) {
      const cd d2 = layer.wavenumber2[wave];
      const cd mu = layer.ratio[wave];
      const cd kz = normalWavenumber(d2, kt);
      decay(wave) = std::exp(-j * kz * layer.thickness);
      if (wave < 2) {
        forwardS.col(wave) << omega * kt, -((a + q * mu) * d2 + 2.0 * n * kz * kz), -(q + r * mu) * d2;
        forwardA.col(wave) << omega * kz, mu * omega * kz, -2.0 * n * kt * kz;
      } else {
        forwardS.col(wave) << -omega * kz, -2.0 * n * kt * kz, 0.0;
        forwardA.col(wave) << omega * kt, mu * omega * kt, n * (kz * kz - kt * kt);
      }
    }
    Matrix3 backS, backA;
    for (int i = 0; i < 3; ++i) {
      backS.row(i) = basis.row(kRowsS[i]);
      backA.row(i) = basis.row(kRowsA[i]);
    }
    const Matrix3 x = inverse(forwardS) * backS;
    const Matrix3 combination = inverse(x + inverse(forwardA) * backA) * (2.0 * decay).asDiagonal();
    const Matrix3 scaledBackward = decay.asDiagonal() * (x * combination - Matrix3(decay.asDiagonal()));
    const Matrix3 frontS = forwardS * (Matrix3::Identity() + scaledBackward);
    const Matrix3 frontA = forwardA * (Matrix3::Identity() - scaledBackward);
    basis.row(kTransmitted) = basis.row(kTransmitted) * combination;
    for (int i = 0; i < 3; ++i) {
      basis.row(kRowsS[i]) = frontS.row(i);
      basis.row(kRowsA[i]) = frontA.row(i);
    }
  }
};

}  // namespace

void Stack::push(const Medium& medium) {
  if (count == elements.size()) throw std::invalid_argument("stack: too many layers");
  elements[count++] = medium;
}

StackResponse solveStack(const Stack& stack, Backing backing, double omega, double sinTheta, const Air& air) {
  const double cosTheta = std::sqrt(1.0 - sinTheta * sinTheta);
  const double airImpedance = 1.0 / cosTheta;  // normal impedance of a plane wave in air, over rho0 c0
  Sweep sweep{omega, omega / air.soundSpeed * sinTheta, air.impedance()};
  if (backing == Backing::Air) {
    sweep.basis(0, 0) = airImpedance;
    sweep.basis(1, 0) = 1.0;
    sweep.basis(kTransmitted, 0) = 1.0;
  } else {
    // A rigid wall: no velocity; layers are bonded to it as to a plate.
    sweep.basis(0, 0) = 1.0;
    sweep.plateAhead = true;
  }

  for (std::size_t i = stack.count; i-- > 0;) {
    const Medium& medium = stack.elements[i];
    switch (medium.kind) {
      case Medium::Kind::Plate:
        sweep.addPlate(medium.plate);
        break;
      case Medium::Kind::Fluid:
        sweep.enterFluid();
        sweep.crossFluid(medium.fluid);
        break;
      case Medium::Kind::Biot:
        sweep.enterBiot(medium.biot.porosity);
        sweep.crossBiot(medium.biot);
        break;
    }
  }
  sweep.enterFluid();

  const cd p = sweep.basis(0, 0), v = sweep.basis(1, 0), vt = sweep.basis(kTransmitted, 0);
  const cd incident = 0.5 * (p + airImpedance * v);
  StackResponse response;
  response.reflection = (p - airImpedance * v) * reciprocal(p + airImpedance * v);
  response.surfaceImpedance =
      v == 0.0 ? cd{std::numeric_limits<double>::infinity()} : p * reciprocal(v) * air.impedance();
  response.absorption = 1.0 - std::norm(response.reflection);
  response.transmission = std::norm(airImpedance * vt) / std::norm(incident);
  return response;
}

double plateTransmission(const PlateMedium& plate, double omega, double sinTheta, const Air& air) {
  const double cosTheta = std::sqrt(1.0 - sinTheta * sinTheta);
  const cd impedance = plateImpedance(plate, omega, omega / air.soundSpeed * sinTheta);
  const double airImpedance = air.impedance() / cosTheta;
  return 4.0 * airImpedance * airImpedance / std::norm(2.0 * airImpedance + impedance);
}

}  // namespace zov::detail
