/*
 * Sets up a project on a private copy of the base model, adds cases to it, runs the engine on them
 * and reads back what it wrote. SetUp must come first: it reads the band labels, from which cases
 * take their frequency range and target sizes. Material records are made from a pre/post file on
 * disk, so edits to its JSON have to be written before a record is made. The derived fixture first
 * runs an unedited sample to get target spectra, then gives its cases a file with altered starting
 * values. The message list and the evaluation count outlive an engine, so the helpers empty or set
 * them around runs.
 */
#include "tests/app_engine/engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/drivers/exceldriver.h"
#include "app/drivers/zovcom.h"
#include "app/model/paths.h"
#include "datacore/func.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/file.h"
#include "tests/app_drivers/programs_support.h"

namespace enginetest {

namespace {
// Succeeds without touching the result; serves the placeholders and also reads of Visible.
HRESULT Nothing(CCmdTarget*, DISPPARAMS*, VARIANT*, UINT*) { return S_OK; }
// Counts the put and ignores the value, so showing and hiding count alike.
HRESULT PutVisible(CCmdTarget*, DISPPARAMS*, VARIANT*, UINT*) {
  ++CFakeSpreadsheet::visiblePuts;
  return S_OK;
}
HRESULT Quit(CCmdTarget*, DISPPARAMS*, VARIANT*, UINT*) {
  ++CFakeSpreadsheet::quits;
  return S_OK;
}
}  // namespace

// Builds the map on the first call and returns the same one afterwards. An entry's dispatch id is
// its position, counted from 1, so the placeholders are needed to bring Visible and Quit to the
// ids the driver calls.
const AFX_DISPMAP* CFakeSpreadsheet::GetDispatchMap() const {
  static std::vector<std::string> names;
  static std::vector<AFX_DISPMAP_ENTRY> entries;
  static AFX_DISPMAP map{nullptr, nullptr};
  if (entries.empty()) {
    // The table ends one past Visible, so Quit is present only while kDispQuit is at most
    // kDispVisible + 1.
    const int count = CExcelDriver::kDispVisible + 1;
    names.reserve(count);
    for (int i = 1; i <= count; ++i) names.push_back("Placeholder" + std::to_string(i));
    // A second loop, because the entries keep pointers into the strings: all names must be in
    // place before the first c_str() is taken, as a growing vector may move them.
    for (int i = 1; i <= count; ++i) {
      AFX_DISPMAP_ENTRY entry{names[i - 1].c_str(), AfxDispKind::method, &Nothing, nullptr, "", VT_EMPTY};
      if (i == CExcelDriver::kDispVisible) entry = {"Visible", AfxDispKind::property, &Nothing, &PutVisible, "", VT_BOOL};
      if (i == CExcelDriver::kDispQuit) entry = {"Quit", AfxDispKind::method, &Quit, nullptr, "", VT_EMPTY};
      entries.push_back(entry);
    }
    // The null entry marks the end of the table. The map gets the entries' address only after this
    // last push_back, which may still move them.
    entries.push_back({nullptr, AfxDispKind::method, nullptr, nullptr, nullptr, VT_EMPTY});
    map.lpEntries = entries.data();
  }
  return &map;
}
IMPLEMENT_DYNCREATE(CFakeSpreadsheet, CCmdTarget)
int CFakeSpreadsheet::visiblePuts = 0;
int CFakeSpreadsheet::quits = 0;


// The order is that of CMaterialRecord::param, so index 1 is the area density and 11 the flow
// resistivity. p must be from 0 to 13.
const char* ItemKeyOfParam(int p) {
  static const char* keys[14] = {"density",  "areaDensity", "youngsModulus", "poissonRatio",
                                 "porosity", "tortuosity",  "lossFactor",    "lossFactorMass",
                                 "dr",       "flowResistivityCoefficient", "flowResistivityExponent",
                                 "flowResistivity", "vcl", "tcl"};
  return keys[p];
}

void EngineTest::SetUp() {
  // Discards messages left by an earlier test, so that tests can count their own.
  testing_support::TakeMessages();
  SetSystemAccessCode(kAccessCode);
  SetStandInAccessCode(kAccessCode);
  SetProjectFilePath(CString(m_dir.file("project.velq").c_str()));
  m_model = m_dir.file("VELQ_BASE.zov");
  // Each test works on its own copy, so the shipped model stays as it is.
  std::filesystem::copy_file(std::string(VELQ_DATA_DIR) + "/VELQ_BASE.zov", m_model);
  m_project = std::make_unique<CVELQProject>();
  m_project->SetBaseModelPath(m_model.c_str());
  ReadBandLabels();
}

void EngineTest::ReadBandLabels() {
  // Emptied first, so that a second call does not append the bands twice.
  m_project->GetFrequencyLabels().RemoveAll();
  CZovApplication zov;
  ASSERT_TRUE(zov.Create());
  ASSERT_TRUE(zov.OpenProjectFile(m_model.c_str()));
  CZovCOM_ModelProject model;
  CZovCOM_ASEAData data;
  ASSERT_TRUE(zov.GetModelProject(0, model));
  ASSERT_TRUE(model.GetASEAData(&data));
  for (int b = 0; b < data.GetFreqCount(); ++b)
    m_project->GetFrequencyLabels().AddTail(CZovCOM_Data::FormatFrequencyLabel(data.GetFreq(b)));
  zov.ForceQuit();
  // A second copy, from which tests restore the project's list after changing it.
  m_labels = m_project->GetFrequencyLabels();
}

void EngineTest::TearDown() {
  // The project goes before the path is cleared, so the path stays set for as long as the project
  // exists.
  m_project.reset();
  SetProjectFilePath(CString());
}

std::string EngineTest::WriteOrvel(const char* name, const std::function<void(Json&)>& edit) {
  // The sample is parsed anew on each call, so edits of one file never reach another. The output
  // stream is a temporary that closes at the end of its statement, so the file is complete when
  // the path is returned.
  Json document = Json::parse(std::ifstream(std::string(VELQ_DATA_DIR) + "/samples/sample.orvel"));
  if (edit) edit(document);
  const std::string path = m_dir.file(name);
  std::ofstream(path) << document.dump(1);
  return path;
}

void EngineTest::SetItem(Json& document, const char* database, const char* material, const char* key,
                         const char* value) {
  // Changes the first match and returns; a key the material lacks is added. Reaching the end means
  // that no material matched, which fails the test instead of leaving the document silently
  // unedited.
  for (Json& db : document["layerDatabases"])
    if (db["name"] == database)
      for (Json& m : db["materials"])
        if (m["name"] == material) {
          m["items"][key] = value;
          return;
        }
  FAIL() << "no material " << database << "/" << material;
}

CVELQInputData* EngineTest::AddCase(const char* name, const std::string& orvelPath) {
  CVELQInputData* data = m_project->GetInputDataGroup()->AddInputData(m_model.c_str());
  data->SetName(name);
  // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void.
  EXPECT_TRUE(data->SetOutputName(name));
  data->SetORVELPath(orvelPath.c_str());
  // The count is taken after the case was added, so it includes the new case.
  data->SetRunIndex(m_project->GetInputDataGroup()->GetItemCount());
  data->SetStartFreq(m_labels.GetHead());
  data->SetEndFreq(m_labels.GetTail());
  return data;
}

CMaterialRecord EngineTest::FlowResistivityFibre(const std::string& orvelPath, const char* lower, const char* upper,
                                                 bool geometric) {
  CMaterialRecord fibre = MakeRecord(orvelPath, 1, "Fibres", "10 Glass wool 16");
  fibre.param[11].upperBound = upper;
  fibre.param[11].lowerBound = lower;
  fibre.param[11].logGridFlag = geometric ? 1 : 0;
  return fibre;
}

void EngineTest::InsertFibreAndHeavyLayer(CVELQInputData* data, const std::string& orvelPath) {
  // The lower number, 1 against 4, goes with the fibre, which the tests address as material 0 and
  // the heavy layer as material 1.
  CMaterialRecord fibre = FlowResistivityFibre(orvelPath, "5000", "60000");
  CMaterialRecord heavy = MakeRecord(orvelPath, 4, "Heavy layers", "30 EPDM heavy layer 4");
  heavy.param[1].upperBound = "8";
  heavy.param[1].lowerBound = "2";
  data->InsertMaterialSorted(fibre);
  data->InsertMaterialSorted(heavy);
}

CMaterialRecord EngineTest::MakeRecord(const std::string& orvelPath, int number, const char* database,
                                       const char* material) {
  const Json document = Json::parse(std::ifstream(orvelPath));
  CMaterialRecord record;
  record.number = number;
  record.text[0] = database;
  record.text[2] = material;
  record.text[5] = database;
  // Reads the file as written, edits included: from start.orvel param[11] becomes "30000". A
  // missing item gives an empty text. If no material matches, the record comes back with its names
  // but without values, and nothing fails here.
  for (const Json& db : document["layerDatabases"])
    if (db["name"] == database)
      for (const Json& m : db["materials"])
        if (m["name"] == material) {
          record.text[3] = m["items"].value("eSpectrumName1", "").c_str();
          record.text[4] = m["items"].value("eSpectrumName2", "").c_str();
          for (int p = 0; p < 14; ++p)
            record.param[p].Init(CString(m["items"].value(ItemKeyOfParam(p), "").c_str()), p == 2 ? 0 : -1, 0);
        }
  return record;
}

void EngineTest::ComputeTruth(const std::string& orvelPath, int calcMethod, CArray<double>& base,
                              CArray<double>& working, CArray<double>* absorption, CArray<double>* il) {
  // A scratch case that runs no iteration: the final evaluation is the model as the pre/post project has it.
  CVELQInputData* data = AddCase("truth", orvelPath);
  // The base and working spectra depend on this method, so it should be the one the tests' cases
  // use; FibreAndHeavyLayerTest takes 0 for both.
  data->SetCalcMethod(calcMethod);
  data->SetFm1Cyc(0);
  data->SetFm2Cyc(0);
  data->SetYfCyc(0);
  data->InsertMaterialSorted(MakeRecord(orvelPath, 1, "Fibres", "10 Glass wool 16"));
  // A case without targets is refused, so zeros are supplied. With no iterations there is no
  // search for them to steer.
  for (int i = 0; i < 2; ++i) {
    data->TargetSPL(i).SetSize(m_labels.GetCount());
    for (int b = 0; b < m_labels.GetCount(); ++b) data->TargetSPL(i)[b] = 0;
  }
  {
    // The scope ends the engine before its case is deleted below.
    CIdentificationEngine engine(data);
    ASSERT_TRUE(engine.Run()) << testing_support::TakeMessages().size();
    const int r = engine.SplOffset();
    working.SetSize(m_labels.GetCount());
    for (int b = 0; b < m_labels.GetCount(); ++b) working[b] = TextToDouble(Out(data, r + 186 + b, 62));
    // The base is not read from the result table: model project 0 is solved once more in the
    // program that the engine still holds after its run.
    CZovCOM_ModelProject model;
    CZovCOM_ResultData result;
    CQxFunc spl;
    ASSERT_TRUE(engine.GetZov().GetModelProject(0, model));
    ASSERT_TRUE(model.Solve("1W Input Power Data", &result, 1, TRUE, FALSE, TRUE));
    ASSERT_TRUE(result.CalcSPL(engine.GetUpperCavityName(), &spl));
    base.SetSize(m_labels.GetCount());
    for (int b = 0; b < m_labels.GetCount(); ++b) base[b] = spl.DataValue(b);
    if (absorption) {
      absorption->SetSize(m_labels.GetCount());
      for (int b = 0; b < m_labels.GetCount(); ++b) (*absorption)[b] = TextToDouble(Out(data, 7 + b, 63));
    }
    if (il) {
      il->SetSize(m_labels.GetCount());
      for (int b = 0; b < m_labels.GetCount(); ++b) (*il)[b] = TextToDouble(Out(data, 7 + b, 69));
    }
  }
  // The scratch case is removed once its values are copied out, so tests find only the cases they
  // add.
  m_project->GetInputDataGroup()->DeleteChild(data, TRUE);
}

CString EngineTest::Out(CVELQInputData* data, int row, int col) {
  return data->GetResultGroup()->GetTable().GetCell(row, col);
}

EngineTest::Writings EngineTest::RunAndRead(CVELQInputData* data, BOOL keepObjects, long count) {
  CIdentificationEngine::SetEvaluationCount(count);
  {
    // The engine is gone before the case and the files are read, so what is compared is its final
    // state.
    CIdentificationEngine engine(data);
    engine.SetKeepModelObjects(keepObjects);
    EXPECT_TRUE(engine.Run()) << data->GetOutputName().GetString();
  }
  // A successful run has nothing to tell, so each message counts as a failure and is shown.
  for (const auto& m : testing_support::TakeMessages()) ADD_FAILURE() << m.text.GetString();
  Writings writings;
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar.WriteObject(data);
  // Closing flushes what the archive still buffers; the contents would be incomplete if taken
  // earlier.
  ar.Close();
  const std::vector<BYTE> bytes = file.Contents();
  writings.caseArchive.assign(bytes.begin(), bytes.end());
  writings.model = testing_support::ReadFileBytes(data->GetZOVPath(1).GetString());
  writings.prePost = testing_support::ReadFileBytes(data->GetORVELPath(1).GetString());
  return writings;
}

void FibreAndHeavyLayerTest::SetUp() {
  EngineTest::SetUp();
  // The targets come from the sample's unedited values, and must exist before Case() copies them.
  ComputeTruth(WriteOrvel("truth.orvel"), 0, m_base, m_truth);
  m_start = WriteOrvel("start.orvel", [](Json& d) {
    // Both starts lie inside the bounds searched, 30000 within 5000 to 60000 and 6 within 2 to 8.
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivity", "30000");
    SetItem(d, "Fibres", "10 Glass wool 16", "flowResistivityCoefficient", "");
    SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "areaDensity", "6");
    SetItem(d, "Heavy layers", "30 EPDM heavy layer 4", "density", "3000");
  });
}

CVELQInputData* FibreAndHeavyLayerTest::Case(const char* name) {
  CVELQInputData* data = AddCase(name, m_start);
  data->SetCalcMethod(0);
  data->SetFm1Cyc(2);
  data->SetFm1PS(10);
  data->SetFm2Cyc(3);
  data->SetYfCyc(0);
  InsertFibreAndHeavyLayer(data, m_start);
  // Target 0 is the bare model and target 1 the model with its trims.
  data->TargetSPL(0) = m_base;
  data->TargetSPL(1) = m_truth;
  return data;
}

// Collects the cells as text, so two runs are equal only if every cell is written alike. Nine
// columns of 1 + 28 cells and 18 rows of 12 give 261 + 216 = 477 entries, always in the same
// order.
std::vector<std::string> FibreAndHeavyLayerTest::Results(CVELQInputData* data) {
  std::vector<std::string> cells;
  for (int col = 12; col <= 20; ++col) {
    cells.push_back(Out(data, 157, col).GetString());
    for (int r = 160; r < 188; ++r) cells.push_back(Out(data, r, col).GetString());
  }
  for (int r = 14 + 186; r < 14 + 186 + 18; ++r)
    for (int col = 57; col <= 68; ++col) cells.push_back(Out(data, r, col).GetString());
  return cells;
}

}  // namespace enginetest
