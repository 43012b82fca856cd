// The model operations the engine relies on: model-project copy and removal,
// the user-defined flag on update, trim addition, the cavity's absorption
// and IL, the shared initial cavity damping, and solve results.
#include <gtest/gtest.h>

#include <cmath>

#include "datacore/vecfunc.h"
#include "outside/zov/physics/trim.h"
#include "platform/bands/octave.h"
#include "tests/zov/zov_client.h"
#include "tests/zov_physics/samples.h"

namespace {

using namespace zovtest;

Json MassSpring() {
  return TrimJson(1.0, {LayerJson(samples::foam(), TypeString("Foams", "PU")),
                        LayerJson(samples::heavyLayer(), TypeString("Heavy", "EPDM"))});
}

std::vector<double> BandCentres() {
  std::vector<double> centres;
  for (int b = 0; b < 18; ++b) centres.push_back(StandardBandFrequency(4 * b - 40));
  return centres;
}

std::vector<double> Spectrum(Obj& trim, const char* member) {
  std::vector<double> values;
  for (LONG b = 0; b < 18; ++b) values.push_back(trim.Num(member, {I4(b)}));
  return values;
}

// The dispatch error a call raises.
template <typename F>
WORD ErrorCode(F&& call) {
  try {
    call();
  } catch (const COleDispatchException& e) {
    return e.m_wCode;
  }
  return 0;
}

class ModelTest : public ::testing::Test {
 protected:
  void Open(std::vector<Json> trims) { ASSERT_TRUE(session.Open(ModelWithTrims(dir, "m.zov", std::move(trims)))); }
  void Update(LONG model) { session.Project().Do("UpdateASEAData", {I4(model)}); }

  testing_support::TempDir dir;
  Session session{Where::TestInstance};
};

TEST_F(ModelTest, AnUpdateComputesTrimsFromTheirLayersUnlessUserDefined) {
  Open({MassSpring()});
  Obj trim = session.Trim(0, "Cav Upr", 0);
  EXPECT_FALSE(trim.Flag("UserDefinedFlag"));
  Update(0);
  zov::Trim physics;
  physics.layers = {samples::foam(), samples::heavyLayer()};
  // The file's plate is the samples' steel sheet with more damping.
  zov::LayerParams plate = samples::steelSheet();
  plate.lossFactor = 0.005;
  const zov::TrimSpectra computed = zov::computeTrimSpectra(plate, physics, BandCentres());
  EXPECT_EQ(Spectrum(trim, "Ac"), computed.absorption);
  EXPECT_EQ(Spectrum(trim, "IL"), computed.insertionLoss);

  // User-defined: the given spectra stay through updates and layer changes.
  trim.Put("UserDefinedFlag", {Bool(true)});
  for (LONG b = 0; b < 18; ++b) {
    trim.Put("Ac", {I4(b), R8(0.0)});
    trim.Put("IL", {I4(b), R8(3.0)});
  }
  trim.Get("Layer", {I4(1)}).Put("Density", {R8(3000.0)});
  Update(0);
  EXPECT_EQ(Spectrum(trim, "Ac"), std::vector<double>(18, 0.0));
  EXPECT_EQ(Spectrum(trim, "IL"), std::vector<double>(18, 3.0));
  // The solve uses the stored spectra: 3 dB off the whole face.
  const std::vector<double> given = session.SolveSpl(0, "Cav Upr");

  // Back to computed: from the layers as they are now.
  trim.Put("UserDefinedFlag", {Bool(false)});
  Update(0);
  physics.layers[1].density = 3000.0;
  const zov::TrimSpectra heavier = zov::computeTrimSpectra(plate, physics, BandCentres());
  EXPECT_EQ(Spectrum(trim, "IL"), heavier.insertionLoss);
  const std::vector<double> computedSpl = session.SolveSpl(0, "Cav Upr");
  EXPECT_NE(computedSpl, given);

  // Given spectra written over computed ones, with the flag off, are
  // replaced by the computed ones on the next update.
  trim.Put("IL", {I4(5), R8(99.0)});
  Update(0);
  EXPECT_EQ(Spectrum(trim, "IL"), heavier.insertionLoss);
  // Deleting a layer recomputes: the heavy layer alone.
  trim.Do("DeleteLayer", {I4(0)});
  Update(0);
  EXPECT_EQ(trim.Long("LayerCount"), 1);
  physics.layers.erase(physics.layers.begin());
  EXPECT_EQ(Spectrum(trim, "IL"), zov::computeTrimSpectra(plate, physics, BandCentres()).insertionLoss);
}

// Like a modelling program, the model reports its bands at their nominal
// centres wherever it hands out frequencies: the data set's bands, a copied
// model's, the load cases, the initial damping, the results and their SPL.
// The physics computes at the exact centres (the update test above).
TEST(ModelBands, NominalCentresAreReported) {
  const double nominal[18] = {100, 125, 160, 200, 250, 315, 400, 500, 630,
                              800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000};
  for (const char* file : {"VELQ_BASE.zov", "VELQ_BASE_NI.zov"}) {
    SCOPED_TRACE(file);
    Session session{Where::TestInstance};
    ASSERT_TRUE(session.Open(DataFile(file)));
    Obj model = session.Model(0);
    Obj data = model.Get("ASEAData");
    EXPECT_EQ(data.Long("FreqCount"), 18);
    EXPECT_EQ(data.Num("StartFreq"), 100.0);
    EXPECT_EQ(data.Num("EndFreq"), 5000.0);
    Obj copy = session.Project().Call("CopyModelProject", {I4(0), Str("copy"), Bool(false)}).Get("ASEAData");
    Obj load = model.Call("FindOneName", {Str("1W Input Power Data"), MakeArg(VT_INT, 1), Bool(true)});
    Obj damping = session.Project().Get("InitialCavityIDlfData");
    Obj result = model.Call("Solve", {Str("1W Input Power Data"), I4(1), Bool(true), Bool(false), Bool(true)});
    Obj spl = result.Call("CalcSPL", {Str("Cav Upr")});
    Obj absorption = model.Call("GetCavityACData", {Str("Cav Upr"), MakeArg(VT_I2, 0)});
    for (LONG b = 0; b < 18; ++b) {
      EXPECT_EQ(data.Num("Freq", {I4(b)}), nominal[b]) << b;
      EXPECT_EQ(copy.Num("Freq", {I4(b)}), nominal[b]) << b;
      EXPECT_EQ(load.Num("DataIndex", {I4(b)}), nominal[b]) << b;
      EXPECT_EQ(damping.Num("DataIndex", {I4(b)}), nominal[b]) << b;
      EXPECT_EQ(result.Num("Freq", {I4(b)}), nominal[b]) << b;
      EXPECT_EQ(spl.Num("DataIndex", {I4(b)}), nominal[b]) << b;
      EXPECT_EQ(absorption.Num("DataIndex", {I4(b)}), nominal[b]) << b;
    }
  }
}

TEST_F(ModelTest, BadValuesAndIndicesRaiseAndChangeNothing) {
  Open({MassSpring()});
  Obj trim = session.Trim(0, "Cav Upr", 0);
  Update(0);
  const std::vector<double> il = Spectrum(trim, "IL");
  Obj foam = trim.Get("Layer", {I4(0)});
  EXPECT_EQ(ErrorCode([&] { trim.Put("IL", {I4(18), R8(1.0)}); }), 3);
  EXPECT_EQ(ErrorCode([&] { trim.Num("Ac", {I4(-1)}); }), 3);
  EXPECT_EQ(ErrorCode([&] { trim.Do("DeleteLayer", {I4(2)}); }), 3);
  EXPECT_EQ(ErrorCode([&] { foam.Put("Density", {R8(std::nan(""))}); }), 2);
  EXPECT_EQ(ErrorCode([&] { foam.Put("YoungsFreqCount", {I4(-1)}); }), 2);
  EXPECT_EQ(ErrorCode([&] { foam.Num("YoungsFreq", {I4(0)}); }), 3);
  EXPECT_TRUE(trim.Get("Layer", {I4(2)}).IsNull());
  EXPECT_TRUE(trim.Get("DampingLayer", {I4(0)}).IsNull());
  EXPECT_TRUE(session.Face(0, "Cav Upr").Get("Trim", {I4(1)}).IsNull());
  EXPECT_EQ(foam.Num("Density"), samples::foam().density);
  // A value the physics cannot take is kept, and the update says which.
  foam.Put("Porosity", {R8(1.5)});
  try {
    Update(0);
    ADD_FAILURE() << "no error";
  } catch (const COleDispatchException& e) {
    EXPECT_NE(e.m_strDescription.Find("porosity"), -1) << e.m_strDescription.GetString();
    EXPECT_NE(e.m_strDescription.Find("Cav Upr"), -1) << e.m_strDescription.GetString();
  }
  EXPECT_EQ(Spectrum(trim, "IL"), il);
  foam.Put("Porosity", {R8(0.97)});
  Update(0);
  EXPECT_EQ(Spectrum(trim, "IL"), il);
}

TEST_F(ModelTest, ModelProjectsAreCopiedWholeAndRemovedByIndex) {
  Open({MassSpring()});
  Obj project = session.Project();
  Update(0);
  Obj copy = project.Call("CopyModelProject", {I4(0), Str("wTrim"), Bool(true)});
  ASSERT_FALSE(copy.IsNull());
  EXPECT_EQ(project.Long("ModelProjectCount"), 2);
  // A copy has the trims and their spectra; it solves alike.
  EXPECT_EQ(session.SolveSpl(1, "Cav Upr"), session.SolveSpl(0, "Cav Upr"));
  // And is independent of its source.
  session.Trim(1, "Cav Upr", 0).Get("Layer", {I4(1)}).Put("Density", {R8(3000.0)});
  session.Trim(1, "Cav Upr", 0).Put("UserDefinedFlag", {Bool(false)});
  Update(1);
  EXPECT_EQ(session.Trim(0, "Cav Upr", 0).Get("Layer", {I4(1)}).Num("Density"), samples::heavyLayer().density);
  EXPECT_NE(session.SolveSpl(1, "Cav Upr"), session.SolveSpl(0, "Cav Upr"));

  // The base cannot go; an index out of range raises.
  EXPECT_EQ(ErrorCode([&] { project.Do("RemoveModelProject", {I4(0)}); }), 2);
  EXPECT_EQ(ErrorCode([&] { project.Do("RemoveModelProject", {I4(2)}); }), 3);
  EXPECT_EQ(ErrorCode([&] { project.Call("CopyModelProject", {I4(2), Str("x"), Bool(true)}); }), 3);
  EXPECT_EQ(ErrorCode([&] { project.Do("UpdateModelProject", {I4(-1)}); }), 3);
  EXPECT_TRUE(project.Call("ModelProject", {I4(2)}).IsNull());
  Obj trim = session.Trim(1, "Cav Upr", 0);
  const DISPID count = trim.D().GetDispID("LayerCount");
  project.Do("RemoveModelProject", {I4(1)});
  EXPECT_EQ(project.Long("ModelProjectCount"), 1);
  // What the client still holds of the removed model project is detached.
  LONG layers = 0;
  EXPECT_THROW(trim.D().GetProperty(count, nullptr, VT_I4, &layers), CException);
}

TEST_F(ModelTest, AddedTrimsCoverAShareOfFaceZero) {
  Open({});
  Obj data = session.Model(0).Get("ASEAData");
  EXPECT_EQ(data.CallLong("AddTrim", {Str("Plate"), R8(1.0)}), 0);
  EXPECT_EQ(data.CallLong("AddTrim", {Str("Plate"), R8(0.5)}), 1);
  Obj trims = data.Get("TrimDatabase").Get("Trims", {Str("Plate")});
  Obj face = trims.Get("TrimFace", {I4(0)});
  EXPECT_EQ(face.Text("Cavity"), "Cav Upr");
  EXPECT_EQ(face.Long("TrimCount"), 2);
  EXPECT_EQ(face.Get("Trim", {I4(1)}).Num("AppliedArea"), 0.5);
  EXPECT_EQ(trims.Get("TrimFace", {I4(1)}).Long("TrimCount"), 0);
  EXPECT_EQ(ErrorCode([&] { data.CallLong("AddTrim", {Str("Roof"), R8(1.0)}); }), 2);
  EXPECT_EQ(ErrorCode([&] { data.CallLong("AddTrim", {Str("Plate"), R8(0.0)}); }), 2);
  // Without layers a trim takes nothing out: no insertion loss.
  Update(0);
  Obj added = face.Get("Trim", {I4(0)});
  for (double il : Spectrum(added, "IL")) EXPECT_NEAR(il, 0.0, 1e-9);
}

// The target-spectrum computation: user spectra on the upper face of a copy
// of the bare base lower the copy's SPL in every band; the absorption and IL
// read back per cavity.
TEST_F(ModelTest, UserSpectraOnAFaceAndTheCavitysTrimData) {
  Open({});
  Obj project = session.Project();
  project.Call("CopyModelProject", {I4(0), Str("ZV"), Bool(true)});
  session.Model(1).Get("ASEAData").CallLong("AddTrim", {Str("Plate"), R8(1.0)});
  session.Model(1).Get("ASEAData").CallLong("AddTrim", {Str("Plate"), R8(1.0)});
  Obj face = session.Face(1, "Cav Upr");
  ASSERT_EQ(face.Long("TrimCount"), 2);
  for (LONG t = 0; t < 2; ++t) {
    Obj trim = face.Get("Trim", {I4(t)});
    for (LONG i = trim.Long("LayerCount") - 1; i >= 0; --i) trim.Do("DeleteLayer", {I4(i)});
    for (LONG b = 0; b < 18; ++b) {
      trim.Put("IL", {I4(b), R8(10.0)});
      trim.Put("Ac", {I4(b), R8(0.2 + 0.01 * t)});
    }
    trim.Put("UserDefinedFlag", {Bool(true)});
  }
  face.Put("ModifiedFlag", {Bool(true)});
  EXPECT_TRUE(face.Flag("ModifiedFlag"));
  project.Do("UpdateASEAData", {I4(0)});
  project.Do("UpdateASEAData", {I4(1)});
  project.Do("UpdateSelfAdjustingParams");
  project.Do("UpdateHSEAData", {I4(0), Bool(true)});
  project.Do("UpdateHSEAData", {I4(1), Bool(true)});

  Obj ac = session.Model(1).Call("GetCavityACData", {Str("Cav Upr"), I2(1)});
  Obj il = session.Model(1).Call("GetCavityILData", {Str("Cav Upr"), I2(1)});
  ASSERT_FALSE(ac.IsNull());
  // Two trims of shares 1.0 and 1.0: their mean.
  for (double a : VectorColumn(ac, 0)) EXPECT_NEAR(a, 0.205, 1e-12);
  for (double l : VectorColumn(il, 0)) EXPECT_NEAR(l, 10.0, 1e-12);
  EXPECT_EQ(ErrorCode([&] { session.Model(1).Call("GetCavityACData", {Str("Roof"), I2(1)}); }), 2);
  // The lower cavity faces no trim: no absorption, no insertion loss.
  Obj lower = session.Model(1).Call("GetCavityILData", {Str("Cav Lwr"), I2(1)});
  for (double l : VectorColumn(lower, 0)) EXPECT_EQ(l, 0.0);

  const std::vector<double> base = session.SolveSpl(0, "Cav Upr");
  const std::vector<double> target = session.SolveSpl(1, "Cav Upr");
  for (size_t b = 0; b < 18; ++b) EXPECT_LT(target[b], base[b]) << b;
}

TEST_F(ModelTest, TheInitialCavityDampingIsLiveAndShared) {
  Open({});
  session.Project().Call("CopyModelProject", {I4(0), Str("wTrim"), Bool(true)});
  Obj damping = session.Project().Get("InitialCavityIDlfData");
  ASSERT_FALSE(damping.IsNull());
  const std::vector<double> before0 = session.SolveSpl(0, "Cav Upr");
  const std::vector<double> before1 = session.SolveSpl(1, "Cav Upr");
  // The engine's absorption-only start: 1e-5 in every band of the target cavity.
  const LONG cavity = damping.CallLong("GetSubsystemIndex", {Str("Cav Upr")});
  ASSERT_GE(cavity, 0);
  for (LONG b = 0; b < damping.Long("DataCount"); ++b) damping.Put("Value", {I4(b), I4(cavity), R8(1e-5)});
  const std::vector<double> after0 = session.SolveSpl(0, "Cav Upr");
  const std::vector<double> after1 = session.SolveSpl(1, "Cav Upr");
  for (size_t b = 0; b < 18; ++b) {
    EXPECT_GT(after0[b], before0[b] + 1.0) << b;
    EXPECT_EQ(after0[b], after1[b]) << b;
    EXPECT_EQ(before0[b], before1[b]) << b;
  }
}

TEST_F(ModelTest, SolveResultsByLoadCase) {
  Open({});
  Obj model = session.Model(0);
  EXPECT_TRUE(model.Call("GetResultData", {Str("1W Input Power Data"), I4(1)}).IsNull());
  Obj solved = model.Call("Solve", {Str("1W Input Power Data"), I4(1), Bool(true), Bool(false), Bool(true)});
  Obj result = model.Call("GetResultData", {Str("1W Input Power Data"), I4(1)});
  ASSERT_FALSE(result.IsNull());
  EXPECT_EQ(result.Ptr(), solved.Ptr());
  Obj spl = result.Call("CalcSPL", {Str("Cav Lwr")});
  EXPECT_EQ(SpectrumValues(spl), session.SolveSpl(0, "Cav Lwr"));
  EXPECT_EQ(ErrorCode([&] { result.Call("CalcSPL", {Str("Plate")}); }), 2);
  EXPECT_EQ(ErrorCode([&] { model.Call("Solve", {Str("2W"), I4(1), Bool(true), Bool(false), Bool(true)}); }), 2);
  EXPECT_EQ(ErrorCode([&] { model.CallNum("GetCavityVolume", {Str("Plate")}); }), 2);
}

}  // namespace
