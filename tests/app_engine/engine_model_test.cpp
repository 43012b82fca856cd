// The engine's model operations against the modelling program's stand-in:
// every parameter written into the layer materials and read back, and the
// trim reduction of a face with many small trims.
#include <cmath>
#include <fstream>

#include "app/drivers/comcalls.h"
#include "app/drivers/zovcom.h"
#include "app/model/paths.h"
#include "platform/system/settings.h"
#include "tests/app_engine/engine_fixture.h"

namespace enginetest {
namespace {

class EngineModelTest : public EngineTest {
 protected:
  // An engine on a case of the sample whose working model is built.
  struct Setup {
    CVELQInputData* data;
    std::unique_ptr<CIdentificationEngine> engine;
    int model;
  };
  Setup Build(const std::string& orvel, const std::vector<CMaterialRecord>& records) {
    CVELQInputData* data = AddCase("Ops", orvel);
    for (const CMaterialRecord& r : records) data->InsertMaterialSorted(r);
    auto engine = std::make_unique<CIdentificationEngine>(data);
    engine->Prepare();
    EXPECT_TRUE(engine->CopyModelFiles());
    engine->ReadSubsystemNames(data->GetZOVPath(1));
    const int model = engine->BuildWorkingModel(data->GetORVELPath(1), "wTrim");
    EXPECT_GE(model, 1);
    return {data, std::move(engine), model};
  }
  // The first layer of the working model's upper face whose type text names the material.
  static bool FindLayer(CIdentificationEngine& engine, const char* material, CZovCOM_LayerMaterial& layer,
                        CZovCOM_Trim* trimOut = nullptr) {
    CZovCOM_TrimFace a, b;
    const int last = engine.GetZov().GetModelProjectCount() - 1;
    if (!engine.GetTrimFaces(last, engine.GetPlateName(), engine.GetUpperCavityName(), a, b)) return false;
    for (LONG t = 0; t < a.GetTrimCount(); ++t) {
      CZovCOM_Trim trim;
      if (!a.GetTrim(t, &trim)) continue;
      for (LONG l = 0; l < trim.GetLayerCount(); ++l) {
        if (!trim.GetLayer(l, &layer)) continue;
        CString lines[6];
        layer.SplitTypeString(lines[0], lines[1], lines[2], lines[3], lines[4], lines[5]);
        if (lines[2] == material) {
          if (trimOut) *trimOut = trim;
          return true;
        }
      }
    }
    return false;
  }
  // Writes the texts (parameter -> text) into OUTPUT column 40 of material m
  // and applies that column to the model.
  static void Apply(Setup& s, int m, const std::map<int, const char*>& texts) {
    CCalcWorkbook& wb = s.engine->GetWorkbook();
    for (int mm = 0; mm < s.data->GetMaterialCount(); ++mm)
      for (int p = 0; p < 14; ++p) wb.SetSheetCell(0, 160 + 14 * mm + p, 40, "");
    for (const auto& [p, text] : texts) wb.SetSheetCell(0, 160 + 14 * m + p, 40, text);
    ASSERT_TRUE(s.engine->ApplyColumnToModel(40));
  }
};

double Get(CZovCOM_LayerMaterial& layer, const char* member) { return comcall::GetR8(layer, member); }

TEST_F(EngineModelTest, EveryParameterReachesTheLayerMaterial) {
  const std::string orvel = WriteOrvel("ops.orvel");
  Setup s = Build(orvel, {MakeRecord(orvel, 1, "Fibres", "10 Glass wool 16"),
                          MakeRecord(orvel, 2, "Foams", "20 PU foam 30"),
                          MakeRecord(orvel, 4, "Heavy layers", "30 EPDM heavy layer 4")});
  ASSERT_EQ(s.data->GetMaterial(1).text[2], "20 PU foam 30");
  CZovCOM_LayerMaterial foam;
  CZovCOM_Trim foamTrim;
  ASSERT_TRUE(FindLayer(*s.engine, "20 PU foam 30", foam, &foamTrim));
  // Foam: direct values; E and the Poisson ratio give the shear modulus;
  // lengths in metres keep all their digits.
  Apply(s, 1, {{0, "40"},
               {2, "200000"},
               {3, "0.25"},
               {4, "0.95"},
               {5, "1.5"},
               {6, "0.2"},
               {7, "0.01"},
               {8, "0.05"},
               {11, "25000"},
               {12, "5.4321e-05"},
               {13, "0.000123456789"}});
  EXPECT_DOUBLE_EQ(foam.GetDensity(), 40);
  EXPECT_DOUBLE_EQ(foam.GetYoungsModulus(), 200000);
  EXPECT_DOUBLE_EQ(foam.GetPoissonRatio(), 0.25);
  EXPECT_DOUBLE_EQ(Get(foam, "ShearModulus"), 200000 * 0.5 / 1.25);
  EXPECT_DOUBLE_EQ(Get(foam, "Porosity"), 0.95);
  EXPECT_DOUBLE_EQ(Get(foam, "Tortuosity"), 1.5);
  EXPECT_DOUBLE_EQ(Get(foam, "LossFactor"), 0.2);
  EXPECT_DOUBLE_EQ(Get(foam, "LossFactorMass"), 0.01);
  EXPECT_DOUBLE_EQ(comcall::GetR8(foamTrim, "DR"), 0.05);
  EXPECT_DOUBLE_EQ(Get(foam, "FlowResistivity"), 25000);
  EXPECT_DOUBLE_EQ(Get(foam, "VCL"), 5.4321e-05);
  EXPECT_DOUBLE_EQ(Get(foam, "TCL"), 0.000123456789);
  EXPECT_FALSE(comcall::GetBool(foam, "EDependsOnFreq"));

  // Fibre: the flow-resistivity law A x density^B x 1000 with the density
  // written first; a flow resistivity given as well overrides it.
  CZovCOM_LayerMaterial fibre;
  ASSERT_TRUE(FindLayer(*s.engine, "10 Glass wool 16", fibre));
  Apply(s, 0, {{0, "20"}, {9, "0.5"}, {10, "1.5"}});
  EXPECT_DOUBLE_EQ(fibre.GetDensity(), 20);
  EXPECT_NEAR(Get(fibre, "FlowResistivity"), 0.5 * std::pow(20.0, 1.5) * 1000, 1e-6);
  Apply(s, 0, {{0, "20"}, {9, "0.5"}, {10, "1.5"}, {11, "12345"}});
  EXPECT_DOUBLE_EQ(Get(fibre, "FlowResistivity"), 12345);
  // The density alone, with A given, recomputes the flow resistivity.
  Apply(s, 0, {{0, "25"}, {11, ""}});
  EXPECT_DOUBLE_EQ(fibre.GetDensity(), 25);
  // B alone (A empty) gives a flow resistivity of 0.
  Apply(s, 0, {{10, "1.5"}});
  EXPECT_DOUBLE_EQ(Get(fibre, "FlowResistivity"), 0);
  // A non-positive density is not written.
  Apply(s, 0, {{0, "0"}});
  EXPECT_DOUBLE_EQ(fibre.GetDensity(), 25);

  // Heavy layer: the area density over the thickness gives the density and
  // overrides a density written before it.
  CZovCOM_LayerMaterial heavy;
  ASSERT_TRUE(FindLayer(*s.engine, "30 EPDM heavy layer 4", heavy));
  const double thickness = heavy.GetThickness();
  ASSERT_GT(thickness, 0);
  Apply(s, 2, {{0, "1000"}, {1, "5"}});
  EXPECT_DOUBLE_EQ(heavy.GetDensity(), 5 / thickness);
  Apply(s, 2, {{1, "-1"}});
  EXPECT_DOUBLE_EQ(heavy.GetDensity(), 5 / thickness);
  // The Poisson ratio after E: the shear modulus follows the new ratio.
  Apply(s, 2, {{2, "6000000"}, {3, "0.4"}});
  EXPECT_DOUBLE_EQ(Get(heavy, "ShearModulus"), 6000000 * 0.5 / 1.4);
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST_F(EngineModelTest, TheInitialDampingOfTheTargetCavity) {
  // The upper cavity made 3.2 m3 with 12.8 m2 of surface (S / V = 4).
  Json model = Json::parse(std::ifstream(m_model));
  int edited = 0;
  for (Json& subsystem : model["modelProjects"][0]["subsystems"])
    if (subsystem["name"] == "Cav Upr") {
      subsystem["volume"] = 3.2;
      subsystem["surfaceArea"] = 12.8;
      ++edited;
    }
  ASSERT_EQ(edited, 1);
  std::ofstream(m_model) << model.dump(1);
  const Json lower = model["initialCavityDamping"][0];
  ASSERT_EQ(lower["subsystem"], "Cav Lwr");
  // Method 1 (IL): 343 S 0.25 / (2 pi f) / V = 343 / (2 pi f) at the bands' nominal centres.
  const double byIL[18] = {0.545901454805,  0.436721163844,  0.341188409253,  0.272950727403,  0.218360581922,
                           0.173302049145,  0.136475363701,  0.109180290961,  0.0866510245723, 0.0682376818507,
                           0.0545901454805, 0.0436721163844, 0.0341188409253, 0.0272950727403, 0.0218360581922,
                           0.0173302049145, 0.0136475363701, 0.0109180290961};
  const std::string orvel = WriteOrvel("damping.orvel");
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    CVELQInputData* data = AddCase(CString::Formatted("Damping%d", method), orvel);
    data->SetCalcMethod(method);
    data->InsertMaterialSorted(MakeRecord(orvel, 1, "Fibres", "10 Glass wool 16"));
    CIdentificationEngine engine(data);
    engine.Prepare();
    ASSERT_TRUE(engine.CopyModelFiles());
    engine.ReadSubsystemNames(data->GetZOVPath(1));
    ASSERT_TRUE(engine.InitCavityIDlf());
    ASSERT_TRUE(engine.GetZov().Save());
    // The damping as the saved model holds it.
    const Json saved = Json::parse(std::ifstream(data->GetZOVPath(1).GetString()));
    int cavities = 0;
    for (const Json& cavity : saved["initialCavityDamping"]) {
      const Json& values = cavity["values"];
      ASSERT_EQ(values.size(), 18u);
      if (cavity["subsystem"] == "Cav Upr") {
        ++cavities;
        for (int b = 0; b < 18; ++b) {
          const double expected = method == 1 ? byIL[b] : 1e-5;
          EXPECT_NEAR(values[b].get<double>(), expected, expected * 1e-10) << b;
        }
      } else {
        ++cavities;
        EXPECT_EQ(cavity, lower) << "the other cavity keeps its damping";
      }
    }
    EXPECT_EQ(cavities, 2);
  }
  EXPECT_TRUE(testing_support::TakeMessages().empty());
}

TEST_F(EngineModelTest, SearchedValuesKeepTheirDigits) {
  for (double v : {5.4321e-05, 1.0 / 3.0, 0.1, 123456789.123, 60.0, 1e-300, -2.5e-7})
    EXPECT_EQ(TextToDouble(FormatRoundTrip(v)), v) << FormatRoundTrip(v).GetString();
  EXPECT_EQ(FormatRoundTrip(60.0), "60");
  EXPECT_EQ(FormatRoundTrip(0.1), "0.1");
}

TEST_F(EngineModelTest, TrimReductionFlagsTheSmallTrimsOfAFaceOfElevenTrims) {
  // Eleven areas: 0.6, 0.3, 0.08 and eight of 0.0025, each a fibre.
  auto orvelWith = [this](const char* name, int count) {
    return WriteOrvel(name, [count](Json& d) {
      for (Json& subsystem : d["worksheets"][0]["subsystems"])
        if (subsystem["shell"] == "Plate") {
          Json areas = Json::array();
          for (int i = 0; i < count; ++i) {
            const double area = i == 0 ? 0.6 : i == 1 ? 0.3 : i == 2 ? 0.08 : 0.0025;
            areas.push_back(Json{{"name", "A" + std::to_string(i)},
                                 {"area", area},
                                 {"cavity", "Cav Upr"},
                                 {"front", Json::array({Json{{"layerNo", i}, {"lockNumber", 0},
                                                             {"database", "Fibres"},
                                                             {"material", "10 Glass wool 16"}}})}});
          }
          subsystem["areas"] = areas;
        }
    });
  };
  struct Case {
    const char* setting;  // nullptr: not set
    int trims;
    int flagged;
  };
  const Case cases[] = {{nullptr, 11, 9}, {"0.97", 11, 9}, {"0.991", 11, 4}, {nullptr, 10, 0}};
  const char* key = "Software\\Wendmoor\\VELQ3\\Settings";
  for (const Case& c : cases) {
    if (c.setting)
      CSettingsStore::Instance().WriteString(key, "Func_CalcTrimAreaReduction", c.setting);
    else
      CSettingsStore::Instance().DeleteValue(key, "Func_CalcTrimAreaReduction");
    const std::string orvel = orvelWith(c.trims == 11 ? "eleven.orvel" : "ten.orvel", c.trims);
    Setup s = Build(orvel, {MakeRecord(orvel, 1, "Fibres", "10 Glass wool 16")});
    s.engine->ReduceTrimsByArea(s.model);
    CZovCOM_TrimFace a, b;
    ASSERT_TRUE(s.engine->GetTrimFaces(s.model, "Plate", "Cav Upr", a, b));
    ASSERT_EQ(a.GetTrimCount(), c.trims);
    int flagged = 0;
    for (LONG t = 0; t < a.GetTrimCount(); ++t) {
      CZovCOM_Trim trim;
      ASSERT_TRUE(a.GetTrim(t, &trim));
      const bool flag = comcall::GetBool(trim, "UserDefinedFlag");
      flagged += flag;
      // The two largest trims keep their computed spectra whatever the setting here.
      if (trim.GetAppliedArea() > 0.25) {
        EXPECT_FALSE(flag) << t;
      }
    }
    EXPECT_EQ(flagged, c.flagged) << (c.setting ? c.setting : "unset") << " " << c.trims;
    m_project->GetInputDataGroup()->DeleteChild(s.data, TRUE);
  }
  const struct {
    const char* setting;
    double fraction;
  } fractions[] = {{nullptr, 0.95}, {"0.5", 0.9}, {"0.97", 0.97}, {"0.9", 0.9}};
  for (const auto& f : fractions) {
    if (f.setting)
      CSettingsStore::Instance().WriteString(key, "Func_CalcTrimAreaReduction", f.setting);
    else
      CSettingsStore::Instance().DeleteValue(key, "Func_CalcTrimAreaReduction");
    EXPECT_DOUBLE_EQ(CIdentificationEngine::TrimAreaFraction(), f.fraction);
  }
  CSettingsStore::Instance().DeleteValue(key, "Func_CalcTrimAreaReduction");
}

}  // namespace
}  // namespace enginetest
