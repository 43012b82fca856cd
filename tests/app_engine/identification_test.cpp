// Identification end to end against the stand-ins: targets computed by the
// modelling program from known parameters, a run started away from them, and
// the known parameters recovered.
#include <chrono>
#include <cmath>

#include "app/model/paths.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

class IdentificationTest : public EngineTest {
 protected:
  // The sample with the fibre's flow resistivity and the heavy layer's area
  // density (and so its density) away from the truth.
  std::string StartOrvel() {
    return WriteOrvel("start.orvel", [](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityExponent", "");
      SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "areaDensity", "6");
      SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "density", "3000");
    });
  }
  std::string TruthOrvel() {
    return WriteOrvel("truth.orvel", [](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityExponent", "");
    });
  }

  CVELQInputData* MakeCase(const std::string& start, const CArray<double>& t0, const CArray<double>& t1) {
    CVELQInputData* data = AddCase("Case1", start);
    data->SetCalcMethod(0);
    data->SetFm1Cyc(2);
    data->SetFm1PS(10);
    data->SetFm2Cyc(3);
    data->SetYfCyc(0);
    CMaterialRecord fibre = MakeRecord(start, 1, "Fibres", "10 Glass wool 16");
    fibre.param[11].upperBound = "60000";
    fibre.param[11].lowerBound = "5000";
    fibre.param[11].logGridFlag = 1;
    CMaterialRecord heavy = MakeRecord(start, 4, "Heavy layers", "30 EPDM heavy layer 4");
    heavy.param[1].upperBound = "8";
    heavy.param[1].lowerBound = "2";
    data->InsertMaterialSorted(fibre);
    data->InsertMaterialSorted(heavy);
    data->TargetSPL(0) = t0;
    data->TargetSPL(1) = t1;
    return data;
  }
};

TEST_F(IdentificationTest, RecoversFlowResistivityAndAreaDensity) {
  CArray<double> base, truth;
  ComputeTruth(TruthOrvel(), 0, base, truth);
  const std::string start = StartOrvel();
  CVELQInputData* data = MakeCase(start, base, truth);
  CIdentificationEngine engine(data);
  const auto t0 = std::chrono::steady_clock::now();
  const BOOL ok = engine.Run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
  ASSERT_TRUE(ok);
  const int border = data->GetResultGroup()->GetFirstBorderColumn();
  const double sigma = TextToDouble(Out(data, 160 + 11, border));
  const double mass = TextToDouble(Out(data, 160 + 14 + 1, border));
  std::printf("sigma %g mass %g seconds %.2f evaluations %ld border %d\n", sigma, mass, seconds,
              CIdentificationEngine::GetEvaluationCount(), border);
  for (int c = 0; c <= 6; ++c) std::printf("#%d %s\n", c, Out(data, c + 6, 57).GetString());
  EXPECT_NEAR(sigma, 15000, 300);
  EXPECT_NEAR(mass, 4, 0.08);
}

}  // namespace
}  // namespace enginetest
