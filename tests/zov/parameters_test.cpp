// Each of the 14 parameters the identification fits, written into a trim
// the way the engine writes it, moves the SPL of the trimmed cavity the
// physically expected way in at least one band; and the SPL changes
// smoothly with a parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "outside/zov/physics/trim.h"
#include "tests/zov/zov_client.h"
#include "tests/zov_physics/samples.h"

namespace {

using namespace zovtest;

// Trims in which the parameters act in well-known ways, each covering the
// whole face toward the receiving room "Cav Upr".
Json Absorber() { return TrimJson(1.0, {LayerJson(samples::fibre(), TypeString("Fibres", "Felt"))}); }

Json MassSpring() {
  return TrimJson(1.0, {LayerJson(samples::foam(), TypeString("Foams", "PU")),
                        LayerJson(samples::heavyLayer(), TypeString("Heavy", "EPDM"))});
}

// A lightly lossy pad, so that the plate's damping follows the pad's loss.
Json Damped() {
  zov::LayerParams pad = samples::bitumenPad();
  pad.lossFactor = 0.02;
  return TrimJson(1.0, {LayerJson(samples::fibre(), TypeString("Fibres", "Felt"))},
                  {LayerJson(pad, TypeString("Damping", "Bitumen"))});
}

Json ThickAbsorber() {
  zov::LayerParams fibre = samples::fibre();
  fibre.thickness = 0.1;
  return TrimJson(1.0, {LayerJson(fibre, TypeString("Fibres", "Felt"))});
}

// The airflow resistivity law's starting point: A = 0.01, B = 1.5 on 30 kg/m^3.
Json LawAbsorber() {
  zov::LayerParams fibre = samples::fibre();
  fibre.flowResistivity = zov::flowResistivityFromLaw(0.01, 1.5, fibre.density);
  return TrimJson(1.0, {LayerJson(fibre, TypeString("Fibres", "Felt"))});
}

struct Expectation {
  const char* parameter;
  const char* why;
  std::function<Json()> trim;
  // Writes the raised parameter into the trim as the engine does.
  std::function<void(Obj& trim)> raise;
  int sign;  // of the SPL change in the receiving room
};

// The engine's writes (parameter number: member puts).
void SetLayer(Obj& trim, LONG layer, const char* member, double value) {
  trim.Get("Layer", {I4(layer)}).Put(member, {R8(value)});
}

void SetYoungsModulus(Obj& trim, LONG index, double e) {  // 2
  Obj layer = trim.Get("Layer", {I4(index)});
  layer.Put("YoungsModulus", {R8(e)});
  layer.Put("ShearModulus", {R8(e * 0.5 / (layer.Num("PoissonRatio") + 1.0))});
  layer.Put("EDependsOnFreq", {Bool(false)});
}

void SetPoissonRatio(Obj& trim, LONG index, double nu) {  // 3
  Obj layer = trim.Get("Layer", {I4(index)});
  layer.Put("PoissonRatio", {R8(nu)});
  layer.Put("ShearModulus", {R8(layer.Num("YoungsModulus") * 0.5 / (nu + 1.0))});
}

void SetFlowLaw(Obj& trim, double a, double b) {  // 9 and 10
  Obj layer = trim.Get("Layer", {I4(0)});
  layer.Put("FlowResistivity", {R8(a * std::pow(layer.Num("Density"), b) * 1000.0)});
}

const std::vector<Expectation>& Table() {
  static const std::vector<Expectation> table{
      {"density", "a heavier heavy layer blocks more above the resonance", MassSpring,
       [](Obj& t) { SetLayer(t, 1, "Density", 3000.0); }, -1},
      {"area density", "the heavy layer's mass per area: Density = m'' / Thickness", MassSpring,
       [](Obj& t) { SetLayer(t, 1, "Density", 4.5 / t.Get("Layer", {I4(1)}).Num("Thickness")); }, -1},
      {"Young's modulus", "a stiffer spring raises the mass-spring resonance", MassSpring,
       [](Obj& t) { SetYoungsModulus(t, 0, 3.0e5); }, +1},
      {"Poisson ratio", "a higher ratio stiffens the foam in compression", MassSpring,
       [](Obj& t) { SetPoissonRatio(t, 0, 0.4); }, +1},
      {"porosity", "more open pores absorb more", Absorber, [](Obj& t) { SetLayer(t, 0, "Porosity", 0.99); }, -1},
      {"tortuosity", "a thick absorber of higher tortuosity reflects more", ThickAbsorber,
       [](Obj& t) { SetLayer(t, 0, "Tortuosity", 2.0); }, +1},
      {"loss factor", "frame damping fills the dip at the mass-spring resonance", MassSpring,
       [](Obj& t) { SetLayer(t, 0, "LossFactor", 0.3); }, -1},
      {"loss factor", "a lossier damping pad damps the plate", Damped,
       [](Obj& t) { t.Get("DampingLayer", {I4(0)}).Put("LossFactor", {R8(0.3)}); }, -1},
      {"mass loss factor", "a lossy heavy layer damps the mass-spring resonance", MassSpring,
       [](Obj& t) { SetLayer(t, 1, "LossFactorMass", 0.2); }, -1},
      {"DR", "the trim's damping ratio damps the lightly damped plate", Absorber,
       [](Obj& t) { t.Put("DR", {R8(0.02)}); }, -1},
      {"coefficient A", "sigma = A rho^B 1000 grows with A", LawAbsorber, [](Obj& t) { SetFlowLaw(t, 0.02, 1.5); }, -1},
      {"exponent B", "sigma = A rho^B 1000 grows with B when rho > 1", LawAbsorber,
       [](Obj& t) { SetFlowLaw(t, 0.01, 1.7); }, -1},
      {"airflow resistivity", "a thin layer of low resistance gains from more resistance", Absorber,
       [](Obj& t) { SetLayer(t, 0, "FlowResistivity", 16000.0); }, -1},
      {"VCL", "wider pores lose less to viscosity", Absorber, [](Obj& t) { SetLayer(t, 0, "VCL", 200e-6); }, +1},
      {"TCL", "wider pores exchange less heat with the frame", Absorber,
       [](Obj& t) { SetLayer(t, 0, "TCL", 400e-6); }, +1},
  };
  return table;
}

// The engine's cycle after a write: the trims of the face are no longer
// user-defined, the model is updated, solved, and the SPL read.
std::vector<double> Evaluate(Session& session, Obj& trim) {
  trim.Put("UserDefinedFlag", {Bool(false)});
  session.Project().Do("UpdateASEAData", {I4(0)});
  session.Project().Do("UpdateSelfAdjustingParams");
  return session.SolveSpl(0, "Cav Upr");
}

TEST(FittedParameters, EachMovesTheTrimmedCavityTheExpectedWay) {
  for (const Expectation& e : Table()) {
    SCOPED_TRACE(std::string(e.parameter) + ": " + e.why);
    testing_support::TempDir dir;
    Session session(Where::TestInstance);
    ASSERT_TRUE(session.Open(ModelWithTrims(dir, "p.zov", {e.trim()})));
    Obj trim = session.Trim(0, "Cav Upr", 0);
    const std::vector<double> before = Evaluate(session, trim);
    e.raise(trim);
    const std::vector<double> after = Evaluate(session, trim);
    ASSERT_EQ(before.size(), after.size());
    double largest = 0.0;  // the largest change in the expected direction
    for (size_t b = 0; b < before.size(); ++b) largest = std::max(largest, e.sign * (after[b] - before[b]));
    EXPECT_GT(largest, 0.02) << "dB";
  }
}

// A grid search narrows a parameter only if the SPL follows it smoothly:
// halving the step of a sweep of the foam's Young's modulus across the
// mass-spring resonance halves the largest step of the SPL.
TEST(FittedParameters, SplIsSmoothInAParameter) {
  testing_support::TempDir dir;
  Session session(Where::TestInstance);
  ASSERT_TRUE(session.Open(ModelWithTrims(dir, "s.zov", {MassSpring()})));
  Obj trim = session.Trim(0, "Cav Upr", 0);
  auto largestStep = [&](double ratio) {
    double largest = 0.0;
    std::vector<double> previous;
    for (double e = 1.0e5; e <= 1.0e5 * 1.5; e *= ratio) {
      SetYoungsModulus(trim, 0, e);
      const std::vector<double> spl = Evaluate(session, trim);
      for (size_t b = 0; b < previous.size(); ++b) largest = std::max(largest, std::abs(spl[b] - previous[b]));
      previous = spl;
    }
    return largest;
  };
  const double coarse = largestStep(1.02);
  const double fine = largestStep(1.01);
  EXPECT_LT(fine, 0.6 * coarse);
  EXPECT_GT(fine, 0.0);
}

}  // namespace
