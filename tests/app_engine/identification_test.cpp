// Identification end to end against the stand-ins: targets computed by the
// modelling program from known parameters, a run started away from them, and
// the known parameters recovered.
#include <cmath>
#include <fstream>

#include "app/model/paths.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

// Runs identifications towards spectra computed from known parameters and checks the values found,
// both in the result table and in the project written back. ComputeTruth turns the truth project
// into base and working spectra, which become targets 0 and 1 of a case built on the start
// project. After Run, the first border column names the chosen column, and GetORVELPath(1) the
// working project that received its values. Parameter p of the first material is in row 160 + p,
// and that of the second in row 174 + p.
class IdentificationTest : public EngineTest {
 protected:
  // The sample with the fibre's flow resistivity and the heavy layer's area
  // density (and so its density) away from the truth.
  std::string StartOrvel() {
    // The law's coefficient and exponent are emptied, so 30000 is the only statement of the flow
    // resistivity. Area density 6 and density 3000 belong together at a thickness of 0.002: 6 /
    // 0.002 = 3000.
    return WriteOrvel("start.orvel", [](Json& d) {
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
      SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityExponent", "");
      SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "areaDensity", "6");
      SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "density", "3000");
    });
  }
  std::string TruthOrvel() {
    // Only the law is removed; the flow resistivity 15000 and the area density 4 stay as the
    // sample has them.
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
    // The fibre comes before the heavy layer in the result table, which the row numbers in the
    // tests rely on.
    InsertFibreAndHeavyLayer(data, start);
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
  const BOOL ok = engine.Run();
  // Messages are reported before the result is asserted, so a failed run also shows its reason.
  for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
  ASSERT_TRUE(ok);
  const int border = data->GetResultGroup()->GetFirstBorderColumn();
  const double sigma = TextToDouble(Out(data, 160 + 11, border));
  // A material takes 14 rows, so the heavy layer's parameter 1 is in row 160 + 14 + 1 = 175.
  const double mass = TextToDouble(Out(data, 160 + 14 + 1, border));
  // Within 2 %, from 30000 and 6.
  EXPECT_NEAR(sigma, 15000, 300);
  EXPECT_NEAR(mass, 4, 0.08);
  EXPECT_LT(TextToDouble(Out(data, 157, border)), 0.03);
  // The fitted values went back into the working pre/post project.
  const Json written = Json::parse(std::ifstream(data->GetORVELPath(1).GetString()));
  // The counts prove that the comparisons in the loop ran, and that the materials appear once.
  int fibres = 0, heavyLayers = 0;
  for (const Json& db : written["layerDatabases"])
    for (const Json& m : db["materials"]) {
      if (m["name"] == "10 Glass wool 16") {
        ++fibres;
        // The texts are compared, not the numbers, so the project must hold exactly the digits of
        // the result table.
        EXPECT_EQ(m["items"]["flowResistivity"].get<std::string>(), Out(data, 171, border).GetString());
      }
      if (m["name"] == "30 EPDM heavy layer 4") {
        ++heavyLayers;
        EXPECT_EQ(m["items"]["areaDensity"].get<std::string>(), Out(data, 175, border).GetString());
        // The density, which the pre/post program reads first, follows it.
        EXPECT_DOUBLE_EQ(std::stod(m["items"]["density"].get<std::string>()),
                         TextToDouble(Out(data, 175, border)) / 0.002);
      }
    }
  EXPECT_EQ(fibres, 1);
  EXPECT_EQ(heavyLayers, 1);
}

// Here the coefficient of the law is searched instead of the flow resistivity, which has to be
// recomputed from it when the project is written.
TEST_F(IdentificationTest, AFittedFlowResistivityLawKeepsTheFlowResistivityBesideIt) {
  CArray<double> base, truth;
  ComputeTruth(WriteOrvel("law.orvel"), 0, base, truth);  // A 0.234375, B 1.5: 15000 at 16 kg/m3
  // The start is consistent in itself: 0.4 * 16^1.5 * 1000 = 0.4 * 64 * 1000 = 25600.
  const std::string start = WriteOrvel("lawstart.orvel", [](Json& d) {
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "0.4");
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "25600");
  });
  CVELQInputData* data = AddCase("Law", start);
  data->SetFm1Cyc(2);
  data->SetFm1PS(10);
  data->SetFm2Cyc(2);
  data->SetYfCyc(0);
  CMaterialRecord fibre = MakeRecord(start, 1, "Fibres", "10 Glass wool 16");
  // Parameter 9 is the coefficient, found in row 169. Its bounds 0.05 and 1 enclose the true
  // 0.234375 and the start 0.4.
  fibre.param[9].upperBound = "1";
  fibre.param[9].lowerBound = "0.05";
  fibre.param[9].logGridFlag = 1;
  data->InsertMaterialSorted(fibre);
  data->TargetSPL(0) = base;
  data->TargetSPL(1) = truth;
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  const int border = data->GetResultGroup()->GetFirstBorderColumn();
  const double a = TextToDouble(Out(data, 169, border));
  EXPECT_NEAR(a, 0.234375, 0.03);
  const Json written = Json::parse(std::ifstream(data->GetORVELPath(1).GetString()));
  int fibres = 0;
  for (const Json& db : written["layerDatabases"])
    for (const Json& m : db["materials"])
      if (m["name"] == "10 Glass wool 16") {
        ++fibres;
        EXPECT_EQ(m["items"]["flowResistivityCoefficient"].get<std::string>(), Out(data, 169, border).GetString());
        // The expected value uses the coefficient as read from the table, so the check holds for
        // whatever coefficient the search ended on.
        EXPECT_DOUBLE_EQ(std::stod(m["items"]["flowResistivity"].get<std::string>()), a * std::pow(16.0, 1.5) * 1000);
      }
  EXPECT_EQ(fibres, 1);
}

TEST_F(IdentificationTest, AProjectWrittenOnAnotherPlatformFindsItsFilesBesideIt) {
  CArray<double> base, truth;
  ComputeTruth(TruthOrvel(), 0, base, truth);
  const std::string start = StartOrvel();
  CVELQInputData* data = MakeCase(start, base, truth);
  // Both paths are replaced after the case is made. Their folder does not exist here, so the run
  // has to look for the file names beside the project.
  data->SetZOVPath("D:\\VELQ\\models\\VELQ_BASE.zov");
  data->SetORVELPath("D:\\VELQ\\models\\start.orvel");
  // Bisection is switched off, since the test is about finding the files and not about accuracy.
  data->SetFm2Cyc(0);
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  EXPECT_EQ(data->GetZOVPath(1), GetProjectFolder() + "[VELQ]Case1.zov");
  EXPECT_TRUE(FileExists(data->GetORVELPath(1)));
}

TEST_F(IdentificationTest, SmallValuesAreSearchedWithAllTheirDigits) {
  // A viscous characteristic length in metres: the grid's points and the
  // narrowed bounds keep every digit.
  CArray<double> base, truth;
  ComputeTruth(TruthOrvel(), 0, base, truth);
  const std::string start = StartOrvel();
  CVELQInputData* data = AddCase("Small", start);
  data->SetFm1Cyc(1);
  data->SetFm1PS(4);
  data->SetFm2Cyc(1);
  data->SetYfCyc(0);
  CMaterialRecord fibre = MakeRecord(start, 1, "Fibres", "10 Glass wool 16");
  fibre.param[12].upperBound = "0.0003";
  fibre.param[12].lowerBound = "0.00003";
  fibre.param[12].logGridFlag = 1;
  data->InsertMaterialSorted(fibre);
  data->TargetSPL(0) = base;
  data->TargetSPL(1) = truth;
  CIdentificationEngine engine(data);
  ASSERT_TRUE(engine.Run());
  // The ratio of neighbouring grid points: the bounds differ by a factor of 10 and there are 4
  // steps, so q is about 1.778. The points are about 0.00003, 0.0000533, 0.0000949, 0.000169 and
  // 0.0003.
  const double q = std::exp(std::log(10.0) / 4);
  const double best = TextToDouble(Out(data, 172, 12));
  bool onGrid = false;
  // The tolerance is relative. A text cut to six decimals would turn 0.0000533 into 0.000053 and
  // miss it by far.
  for (int k = 0; k <= 4; ++k) onGrid |= std::fabs(best / (0.00003 * std::pow(q, k)) - 1) < 1e-12;
  EXPECT_TRUE(onGrid) << Out(data, 172, 12).GetString();
  const double upper = TextToDouble(Out(data, 172, 13)), lower = TextToDouble(Out(data, 172, 14));
  // The next bounds are the best point's neighbours, held within the original bounds. A best of
  // 0.0000949 gives 0.000169 and 0.0000533; a best of 0.0003 keeps 0.0003 as the upper bound.
  EXPECT_NEAR(upper / std::min(best * q, 0.0003), 1, 1e-12);
  EXPECT_NEAR(lower / std::max(best / q, 0.00003), 1, 1e-12);
  EXPECT_GT(upper, lower);
}

}  // namespace
}  // namespace enginetest
