// The modelling program's object wrappers: the chain from a model project to
// its layers and results, each operation's call with its argument types,
// and object operations that get no object.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <fstream>

#include "app/drivers/comapplication.h"
#include "app/drivers/zovcom.h"
#include "datacore/func.h"
#include "tests/app_drivers/programs_support.h"

namespace enginetest {
namespace {

using Calls = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// Layers built here differ in nothing but their type text, so that text is what tells them apart
// in the tests. A value a test does not set comes back as given here: the thickness stays 0.025.
Json FibreLayer(const std::string& typeString) {
  return Json{{"typeString", typeString}, {"kind", "fibre"},   {"thickness", 0.025},     {"density", 16.0},
              {"flowResistivity", 15000.0}, {"porosity", 0.99}, {"tortuosity", 1.0},     {"vcl", 1e-4},
              {"tcl", 2e-4},                {"youngsModulus", 1e4}, {"poissonRatio", 0.0}, {"lossFactor", 0.1},
              {"lossFactorMass", 0.0}};
}

// Each test calls OpenModel first, since m_model refers to no project before that. The helpers use
// ASSERT, which returns from the helper alone, so a test goes on after a failed OpenModel or
// ReachTrim and its own checks then fail as well.
class ZovComTest : public OutsideProgramTest {
 protected:
  // The base model with one trim of the given layers on the plate's face
  // toward "Cav Upr", opened in the program; model project 0 in m_model.
  void OpenModel(const std::vector<std::string>& typeStrings) {
    Json document = Json::parse(std::ifstream(std::string(VELQ_DATA_DIR) + "/VELQ_BASE.zov"));
    Json layers = Json::array();
    for (const std::string& typeString : typeStrings) layers.push_back(FibreLayer(typeString));
    // The whole trims list of face 0 is replaced, so trim 0 is the only one there, whatever the
    // base model held. An empty typeStrings still gives a trim, but one with no layers.
    for (Json& subsystem : document["modelProjects"][0]["subsystems"])
      if (subsystem["name"] == "Plate")
        subsystem["faces"][0]["trims"] = Json::array({Json{{"appliedArea", 0.5}, {"layers", layers}}});
    const std::string path = File("trimmed.zov");
    // The stream is a temporary, destroyed at the end of this statement. That writes out and
    // closes the file before the program opens it; a named stream could still hold part of the
    // text in its buffer.
    std::ofstream(path) << document.dump(1);
    ASSERT_TRUE(m_zov.Create());
    ASSERT_TRUE(m_zov.OpenProjectFile(path.c_str()));
    ASSERT_TRUE(m_zov.GetModelProject(0, m_model));
    // Drops the calls made by opening, so that a test's first TakeCalls begins with the test's own
    // calls.
    TakeCalls();
  }

  // The first trim of the plate's face toward "Cav Upr".
  void ReachTrim(CZovCOM_Trim& trim) {
    // These three are steps on the way and go when the method returns; the trim handed out stays
    // usable without them. The search for the cavity makes calls of its own, so tests that compare
    // calls empty the record after this.
    CZovCOM_TrimDatabase database;
    CZovCOM_SubsystemTrims plate;
    CZovCOM_TrimFace face;
    ASSERT_TRUE(m_model.GetTrimDatabase(&database));
    ASSERT_TRUE(database.GetTrims("Plate", &plate));
    ASSERT_TRUE(plate.GetTrimFace(plate.FindFaceByCavity("Cav Upr"), &face));
    ASSERT_TRUE(face.GetTrim(0, &trim));
  }

  void TearDown() override {
    // The program is ended before the base class takes down what its SetUp prepared, in the
    // reverse order of starting.
    m_zov.ForceQuit();
    OutsideProgramTest::TearDown();
  }

  CZovApplication m_zov;
  CZovCOM_ModelProject m_model;
};

TEST_F(ZovComTest, FromTheModelProjectToALayerAndBack) {
  OpenModel({"Fibres\n\n10 Glass wool 16\nGW16\n_E\nFIBER"});
  CZovCOM_TrimDatabase database;
  CZovCOM_SubsystemTrims plate;
  CZovCOM_TrimFace face;
  CZovCOM_Trim trim;
  CZovCOM_LayerMaterial layer;
  ASSERT_TRUE(m_model.GetTrimDatabase(&database));
  ASSERT_TRUE(database.GetTrims("Plate", &plate));
  // A search asks for face 0 and its cavity, and goes on to face 1 only when that name differs.
  // The match at 0 therefore takes two calls, the match at 1 four, and the lower-case name, which
  // matches neither because case counts, also four.
  EXPECT_EQ(plate.FindFaceByCavity("Cav Upr"), 0);
  EXPECT_EQ(plate.FindFaceByCavity("Cav Lwr"), 1);
  EXPECT_EQ(plate.FindFaceByCavity("cav upr"), -1);
  EXPECT_EQ(TakeCalls(), (Calls{"get TrimDatabase()", "get Trims(BSTR \"Plate\")",
                                "get TrimFace(I4 0)", "get Cavity()",
                                "get TrimFace(I4 0)", "get Cavity()", "get TrimFace(I4 1)", "get Cavity()",
                                "get TrimFace(I4 0)", "get Cavity()", "get TrimFace(I4 1)", "get Cavity()"}));

  ASSERT_TRUE(plate.GetTrimFace(0, &face));
  // TRUE is 1 in the test but travels as BOOL -1, the automation value for true.
  face.SetModifiedFlag(TRUE);
  EXPECT_EQ(face.GetCavity(), "Cav Upr");
  EXPECT_EQ(face.GetTrimCount(), 1);
  ASSERT_TRUE(face.GetTrim(0, &trim));
  EXPECT_EQ(trim.GetLayerCount(), 1);
  EXPECT_DOUBLE_EQ(trim.GetAppliedArea(), 0.5);
  EXPECT_EQ(trim.GetDampingLayerCount(), 0);
  ASSERT_TRUE(trim.GetLayer(0, &layer));
  EXPECT_EQ(TakeCalls(), (Calls{"get TrimFace(I4 0)", "put ModifiedFlag(BOOL -1)", "get Cavity()", "get TrimCount()",
                                "get Trim(I4 0)", "get LayerCount()", "get AppliedArea()", "get DampingLayerCount()",
                                "get Layer(I4 0)"}));

  // Every value set here differs from the one in FibreLayer where that has one, so the values read
  // back below can only come from these puts.
  layer.SetDensity(20.0);
  layer.SetFlowResistivity(18000.0);
  layer.SetTortuosity(1.1);
  layer.SetPorosity(0.98);
  layer.SetTCL(3e-4);
  layer.SetVCL(1.5e-4);
  layer.SetYoungsModulus(2e4);
  layer.SetShearModulus(8e3);
  layer.SetPoissonRatio(0.25);
  layer.SetLossFactor(0.2);
  layer.SetLossFactorMass(0.01);
  layer.SetEDependsOnFreq(TRUE);
  layer.SetYoungsFreqCount(2);
  // A put with an index sends the index first and the new value last: band 1, then 250.
  layer.SetYoungsFreq(1, 250.0);
  layer.SetYoungsFreqValue(1, 3e4);
  EXPECT_EQ(TakeCalls(), (Calls{"put Density(R8 20)", "put FlowResistivity(R8 18000)", "put Tortuosity(R8 1.1)",
                                "put Porosity(R8 0.98)", "put TCL(R8 0.0003)", "put VCL(R8 0.00015)",
                                "put YoungsModulus(R8 20000)", "put ShearModulus(R8 8000)",
                                "put PoissonRatio(R8 0.25)", "put LossFactor(R8 0.2)", "put LossFactorMass(R8 0.01)",
                                "put EDependsOnFreq(BOOL -1)", "put YoungsFreqCount(I4 2)",
                                "put YoungsFreq(I4 1, R8 250)", "put YoungsFreqValue(I4 1, R8 30000)"}));
  // Each getter sends its own call, even straight after the matching put, so the wrapper answers
  // from the program and not from a remembered value.
  EXPECT_DOUBLE_EQ(layer.GetDensity(), 20.0);
  EXPECT_DOUBLE_EQ(layer.GetYoungsModulus(), 2e4);
  EXPECT_DOUBLE_EQ(layer.GetPoissonRatio(), 0.25);
  EXPECT_DOUBLE_EQ(layer.GetThickness(), 0.025);
  EXPECT_EQ(TakeCalls(), (Calls{"get Density()", "get YoungsModulus()", "get PoissonRatio()", "get Thickness()"}));

  trim.SetUserDefinedFlag(TRUE);
  trim.SetIL(3, 42.5);
  trim.SetAc(3, 0.75);
  trim.SetDR(0.5);
  // Layer 0 is the only one, so the count asked for next falls from 1 to 0.
  trim.DeleteLayer(0);
  EXPECT_EQ(trim.GetLayerCount(), 0);
  EXPECT_EQ(TakeCalls(), (Calls{"put UserDefinedFlag(BOOL -1)", "put IL(I4 3, R8 42.5)", "put Ac(I4 3, R8 0.75)",
                                "put DR(R8 0.5)", "method DeleteLayer(I4 0)", "get LayerCount()"}));
}

TEST_F(ZovComTest, TypeTextsSplitIntoSixLines) {
  const std::string longLine(300, 'x');
  // The third text has a first line of 300 characters, the last one of exactly 255, which puts one
  // on each side of the length limit.
  const std::vector<std::string> texts = {"a\nb\nc\nd\ne\nf", "a\nb", longLine + "\nb", "a\r\nb\nc\nd\ne\nf\ng",
                                          std::string(255, 'y') + "\nb"};
  // A text with fewer than six lines leaves the rest empty. One with seven keeps the surplus in
  // the last: "f\ng". A carriage return is not removed. A line of 255 characters passes whole and
  // "b" follows it, but the line of 300 is cut to 255 and ends the split, so its "b" is lost.
  const std::vector<std::vector<std::string>> expected = {
      {"a", "b", "c", "d", "e", "f"},
      {"a", "b", "", "", "", ""},
      {std::string(255, 'x'), "", "", "", "", ""},
      {"a\r", "b", "c", "d", "e", "f\ng"},
      {std::string(255, 'y'), "b", "", "", "", ""},
  };
  OpenModel(texts);
  CZovCOM_Trim trim;
  ReachTrim(trim);
  for (size_t i = 0; i < texts.size(); ++i) {
    CZovCOM_LayerMaterial layer;
    ASSERT_TRUE(trim.GetLayer(static_cast<LONG>(i), &layer));
    // The layer gives its text back whole, even the one of over 300 characters; only the split
    // shortens it.
    EXPECT_EQ(layer.GetTypeString(), texts[i]);
    // The old contents show that lines the text does not fill are emptied, not left as they were.
    CString lines[6] = {"old", "old", "old", "old", "old", "old"};
    layer.SplitTypeString(lines[0], lines[1], lines[2], lines[3], lines[4], lines[5]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(lines[k], expected[i][static_cast<size_t>(k)]) << "text " << i << " line " << k;
  }
}

TEST_F(ZovComTest, DataSetsSolvesAndSpectra) {
  OpenModel({});
  CZovCOM_ASEAData data;
  ASSERT_TRUE(m_model.GetASEAData(&data));
  CStringList labels;
  // The labels are added behind what the list already holds: 18 bands make 19 entries, and band b
  // has its label at b + 1. The return value counts only the bands.
  labels.AddTail("kept");
  EXPECT_EQ(data.GetFrequencyLabels(labels), 18);
  ASSERT_EQ(labels.GetCount(), 19);
  EXPECT_EQ(labels.GetAt(0), "kept");
  // The program reports the nominal band centres, labelled four characters wide.
  const struct {
    int band;
    double hz;
    const char* label;
  } bands[] = {{0, 100.0, " 100"}, {5, 315.0, " 315"}, {10, 1000.0, "1000"}, {13, 2000.0, "2000"},
               {15, 3150.0, "3150"}, {17, 5000.0, "5000"}};
  for (const auto& b : bands) {
    // The comparison is exact on purpose: a centre computed from a band ratio, such as 3162.3 in
    // place of 3150, would fail.
    EXPECT_EQ(data.GetFreq(b.band), b.hz) << b.band;
    EXPECT_EQ(labels.GetAt(b.band + 1), b.label) << b.band;
  }
  const Calls calls = TakeCalls();
  // Stops the test before the first three calls are read by index from a shorter list. The calls
  // after them, for the remaining bands, are not compared.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "get ASEAData()");
  EXPECT_EQ(calls[1], "get FreqCount()");
  EXPECT_EQ(calls[2], "get Freq(I4 0)");

  CZovCOM_TrimDatabase database;
  EXPECT_TRUE(data.GetTrimDatabase(&database));
  EXPECT_EQ(data.AddTrim("Plate", 1.0), 1);
  EXPECT_DOUBLE_EQ(m_model.GetCavityVolume("Cav Upr"), 2.5);
  EXPECT_DOUBLE_EQ(m_model.GetCavitySurfaceArea("Cav Upr"), 11.5);
  EXPECT_EQ(TakeCalls(), (Calls{"get TrimDatabase()", "method AddTrim(BSTR \"Plate\", R8 1)",
                                "method GetCavityVolume(BSTR \"Cav Upr\")",
                                "method GetCavitySurfaceArea(BSTR \"Cav Upr\")"}));

  CZovCOM_ResultData result;
  // The result comes before the number and the three flags in the wrapper's arguments, but it is
  // not sent: the call carries the name, the number and the flags only.
  ASSERT_TRUE(m_model.Solve("1W Input Power Data", &result, 1, TRUE, FALSE, TRUE));
  CZovCOM_ResultData again;
  ASSERT_TRUE(m_model.GetResultData("1W Input Power Data", &again, 1));
  CQxFunc spl;
  ASSERT_TRUE(result.CalcSPL("Cav Upr", &spl));
  EXPECT_EQ(spl.GetDataCount(), 18u);
  // This form hands the object itself to the caller, with a reference the caller must release; the
  // form with a CQxFunc copies the values and leaves nothing to release.
  IDispatch* raw = again.CalcSPL("Cav Upr");
  ASSERT_NE(raw, nullptr);
  raw->Release();
  CQxCOM_VecFunc absorption, insertionLoss;
  EXPECT_TRUE(m_model.GetCavityACData("Cav Upr", &absorption, 1));
  EXPECT_TRUE(m_model.GetCavityILData("Cav Upr", &insertionLoss, 1));
  const Calls solveCalls = TakeCalls();
  // With five calls or more, both the first three and the last three exist, so the iterator end()
  // - 3 below stays inside the list.
  ASSERT_GE(solveCalls.size(), 5u);
  EXPECT_EQ(solveCalls[0], "method Solve(BSTR \"1W Input Power Data\", I4 1, BOOL -1, BOOL 0, BOOL -1)");
  EXPECT_EQ(solveCalls[1], "method GetResultData(BSTR \"1W Input Power Data\", I4 1)");
  EXPECT_EQ(solveCalls[2], "method CalcSPL(BSTR \"Cav Upr\")");
  // ... the spectrum's values are read from it, then:
  EXPECT_EQ((Calls{solveCalls.end() - 3, solveCalls.end()}),
            (Calls{"method CalcSPL(BSTR \"Cav Upr\")", "method GetCavityACData(BSTR \"Cav Upr\", I2 1)",
                   "method GetCavityILData(BSTR \"Cav Upr\", I2 1)"}));
}

TEST_F(ZovComTest, ObjectOperationsWithoutOutOrWithoutObjectSendNothingOrKeepOut) {
  OpenModel({"one"});
  CZovCOM_Trim trim;
  ReachTrim(trim);
  CZovCOM_LayerMaterial layer;
  ASSERT_TRUE(trim.GetLayer(0, &layer));
  TakeCalls();
  // The parents are fetched before the record is emptied, so that any call seen after the NULL
  // checks would come from those checks.
  CZovCOM_TrimDatabase database;
  CZovCOM_SubsystemTrims plate;
  ASSERT_TRUE(m_model.GetTrimDatabase(&database));
  ASSERT_TRUE(database.GetTrims("Plate", &plate));
  TakeCalls();
  // A NULL out sends nothing.
  EXPECT_FALSE(trim.GetLayer(0, nullptr));
  EXPECT_FALSE(trim.GetDampingLayer(0, nullptr));
  EXPECT_FALSE(plate.GetTrimFace(0, nullptr));
  EXPECT_FALSE(database.GetTrims("Plate", nullptr));
  EXPECT_FALSE(m_model.GetASEAData(nullptr));
  EXPECT_FALSE(m_model.Solve("1W Input Power Data", nullptr, 1, TRUE, FALSE, TRUE));
  EXPECT_FALSE(m_model.GetCavityACData("Cav Upr", nullptr, 1));
  EXPECT_EQ(TakeCalls(), Calls{});
  // No object: FALSE, and out keeps what it held.
  EXPECT_FALSE(trim.GetLayer(5, &layer));
  // The trim has one layer and no damping layer, so index 5 and damping index 0 both give no
  // object. The layer's text, still "one", shows that the wrapper was not released or emptied by
  // the failed calls.
  EXPECT_FALSE(trim.GetDampingLayer(0, &layer));
  EXPECT_EQ(layer.GetTypeString(), "one");
  EXPECT_EQ(TakeCalls(), (Calls{"get Layer(I4 5)", "get DampingLayer(I4 0)", "get TypeString()"}));

  // An empty wrapper raises before anything is sent.
  CZovCOM_Trim empty;
  try {
    // The exception comes from the wrapper itself, with code 2 and its own text, unlike the one
    // below, whose text names the cavity the program did not find.
    empty.SetIL(0, 1.0);
    ADD_FAILURE() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, 2);
    EXPECT_EQ(e.m_strDescription, "QX_COM:Null Dispatch");
  }
  // An error the program raises passes to the caller.
  try {
    m_model.GetCavityVolume("Nowhere");
    ADD_FAILURE() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_NE(e.m_strDescription.Find("Nowhere"), -1);
  }
  TakeCalls();
}

// Small served objects for what the stand-in always has: a plate with
// fewer faces, results without a spectrum.
class CPartialTrims : public CCmdTarget {
  DECLARE_DISPATCH_MAP()
 public:
  // EnableAutomation must run before GetIDispatch is called, or the object has no dispatch
  // interface to hand out.
  CPartialTrims(std::vector<const char*> cavities) : m_cavities(std::move(cavities)) { EnableAutomation(); }

 protected:
  IDispatch* GetTrimFace(LONG i);

 private:
  std::vector<const char*> m_cavities;  // nullptr: no such face
};

// Keeps the pointer to the name and no copy, so the name must outlive the object; the tests pass
// string literals.
class CFace : public CCmdTarget {
  DECLARE_DISPATCH_MAP()
 public:
  explicit CFace(const char* cavity) : m_cavity(cavity) { EnableAutomation(); }

 protected:
  // Makes a new BSTR for each call, because whoever receives the returned value frees it.
  BSTR GetCavity() { return SysAllocString(m_cavity); }

 private:
  const char* m_cavity;
};

// The map ties the name a wrapper asks for to the method that answers. SetNotSupported in the
// setter's place makes the property read-only.
BEGIN_DISPATCH_MAP(CFace, CCmdTarget)
  DISP_PROPERTY_EX(CFace, "Cavity", GetCavity, SetNotSupported, VT_BSTR)
END_DISPATCH_MAP()

BEGIN_DISPATCH_MAP(CPartialTrims, CCmdTarget)
  DISP_PROPERTY_PARAM(CPartialTrims, "TrimFace", GetTrimFace, SetNotSupported, VT_DISPATCH, VTS_I4)
END_DISPATCH_MAP()

IDispatch* CPartialTrims::GetTrimFace(LONG i) {
  // An index outside the list and an entry that is nullptr give the same answer, a null object,
  // which the wrapper reports as no face.
  if (i < 0 || static_cast<size_t>(i) >= m_cavities.size() || !m_cavities[static_cast<size_t>(i)]) return nullptr;
  // A new object starts with one reference, and FALSE adds none. The caller thus receives the only
  // reference, and releasing it deletes the face.
  return (new CFace(m_cavities[static_cast<size_t>(i)]))->GetIDispatch(FALSE);
}

// Answers the call for a spectrum with a null object, so the call itself succeeds and only its
// result is absent.
class CNoSpectrum : public CCmdTarget {
  DECLARE_DISPATCH_MAP()
 public:
  CNoSpectrum() { EnableAutomation(); }

 protected:
  IDispatch* CalcSPL(const char*) { return nullptr; }
};

BEGIN_DISPATCH_MAP(CNoSpectrum, CCmdTarget)
  DISP_FUNCTION(CNoSpectrum, "CalcSPL", CalcSPL, VT_DISPATCH, VTS_BSTR)
END_DISPATCH_MAP()

template <typename Wrapper>
Wrapper Holding(CCmdTarget* object) {
  Wrapper wrapper;
  // FALSE again passes on the reference the object was created with, and TRUE has the CDispatch
  // release it. The tests can therefore pass a plain new and never delete the object.
  wrapper.SetDispatch(CDispatch(object->GetIDispatch(FALSE), TRUE));
  return wrapper;
}

TEST(ZovComPartsTest, FaceSearchLooksAtFacesZeroAndOneOnly) {
  struct Case {
    std::vector<const char*> cavities;
    int expected;
  };
  // In the third case the name stands at face 2, which is not looked at. In the fourth, face 0 is
  // absent and ends the search, although face 1 would match. In the fifth, face 1 is absent. The
  // last differs from the name in case alone.
  const Case cases[] = {
      {{"Cav Upr", "Cav Lwr"}, 0},
      {{"Cav Lwr", "Cav Upr"}, 1},
      {{"Cav Lwr", "Cav Mid", "Cav Upr"}, -1},
      {{nullptr, "Cav Upr"}, -1},
      {{"Cav Lwr"}, -1},
      {{"CAV UPR", "cav upr"}, -1},
  };
  for (const Case& c : cases) {
    CZovCOM_SubsystemTrims trims = Holding<CZovCOM_SubsystemTrims>(new CPartialTrims(c.cavities));
    EXPECT_EQ(trims.FindFaceByCavity("Cav Upr"), c.expected);
  }
}

TEST(ZovComPartsTest, ASpectrumThatIsNotGivenLeavesTheCallersUnchanged) {
  CZovCOM_ResultData result = Holding<CZovCOM_ResultData>(new CNoSpectrum);
  CQxFunc spectrum("SPL", 3, nullptr, 1);
  // The 7 at index 1 and the length of 3 are what the failed call must leave; a spectrum cleared
  // or resized before the object was checked would lose them.
  spectrum.DataValue(1) = 7.0;
  EXPECT_FALSE(result.CalcSPL("Cav Upr", &spectrum));
  EXPECT_FALSE(result.CalcSPL("Cav Upr", nullptr));
  EXPECT_EQ(result.CalcSPL("Cav Upr"), nullptr);
  EXPECT_EQ(spectrum.GetDataCount(), 3u);
  EXPECT_EQ(spectrum.DataValue(1), 7.0);
}

}  // namespace
}  // namespace enginetest
