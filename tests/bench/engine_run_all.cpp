// A run of all cases of a project through the run controller: 14 cases of the
// engine benchmark's size (the sample pre/post project's fibre, foam and
// heavy layer, five parameters of each searched, Fm1Cyc 2, Fm1PS 10, Fm2Cyc
// 2), each with its own outside-program instances, on one worker and on as
// many workers as the start rule allows. The worker limit is set through the
// memory figures: memory reads as short while the given number of workers
// runs. The progress window is shown offscreen.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include <QApplication>

#include "app/engine/identificationengine.h"
#include "app/engine/runcontroller.h"
#include "app/model/velqdoc.h"
#include "platform/system/language.h"
#include "platform/system/messages.h"
#include "app/engine/zovcom.h"
#include "app/model/paths.h"
#include "app/model/project.h"
#include "datacore/func.h"

namespace {

using Json = nlohmann::ordered_json;

struct Material {
  const char* database;
  const char* name;
  int number;
  int params[5];
};

// Five searched parameters of each material, whose every bound the physics takes.
const Material kMaterials[] = {
    {"Fibres", "10 Glass wool 16", 1, {0, 6, 11, 12, 13}},
    {"Foams", "20 PU foam 30", 2, {0, 2, 6, 11, 12}},
    {"Heavy layers", "30 EPDM heavy layer 4", 4, {1, 2, 3, 6, 0}},
};
// The Poisson ratio is started at its truth and searched below 0.5.
bool Scaled(int p) { return p != 3; }
const char* kItemKeys[14] = {"density",  "areaDensity", "youngsModulus", "poissonRatio", "porosity",
                             "tortuosity", "lossFactor", "lossFactorMass", "dr", "flowResistivityCoefficient",
                             "flowResistivityExponent", "flowResistivity", "vcl", "tcl"};

class Bench {
 public:
  Bench() {
    m_dir = std::filesystem::temp_directory_path() / ("velq-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_doc.OnNewDocument();
    m_doc.DoSave((m_dir / "bench.vlq").string().c_str());
    m_model = (m_dir / "VELQ_BASE.zov").string();
    std::filesystem::copy_file(std::string(VELQ_DATA_DIR) + "/VELQ_BASE.zov", m_model,
                               std::filesystem::copy_options::overwrite_existing);
    m_document = Json::parse(std::ifstream(std::string(VELQ_DATA_DIR) + "/samples/sample.orvel"));
    for (Json& db : m_document["layerDatabases"])
      for (Json& m : db["materials"]) {
        m["items"]["flowResistivityCoefficient"] = "";
        m["items"]["flowResistivityExponent"] = "";
        if (m["items"]["lossFactorMass"] == "") m["items"]["lossFactorMass"] = "0";
      }
    const std::string truth = Write("truth.orvel", m_document);
    // The start: every searched value 30 % above the truth.
    Json start = m_document;
    for (const Material& material : kMaterials)
      for (int p : material.params) {
        Json& items = Items(start, material);
        const double value = std::stod(items[kItemKeys[p]].get<std::string>());
        if (Scaled(p)) items[kItemKeys[p]] = FormatRoundTrip(value * 1.3).GetString();
      }
    m_start = Write("start.orvel", start);

    CZovApplication zov;
    zov.Create();
    zov.OpenProjectFile(m_model.c_str());
    CZovCOM_ModelProject model;
    CZovCOM_ASEAData data;
    zov.GetModelProject(0, model);
    model.GetASEAData(&data);
    for (int b = 0; b < data.GetFreqCount(); ++b)
      Project().GetFrequencyLabels().AddTail(CVELQProject::FormatFrequencyLabel(data.GetFreq(b)));
    zov.ForceQuit();

    // Targets: the model of the truth, solved through a case without iterations.
    CVELQInputData* truthCase = AddCase("Truth", truth, 0, 0);
    CIdentificationEngine engine(truthCase);
    engine.Run();
    const int bands = Project().GetFrequencyLabels().GetCount();
    m_target.SetSize(bands);
    for (int b = 0; b < bands; ++b)
      m_target[b] = TextToDouble(truthCase->GetResultGroup()->GetTable().GetCell(engine.SplOffset() + 186 + b, 62));
    CZovCOM_ModelProject base;
    CZovCOM_ResultData result;
    CQxFunc spl;
    engine.GetZov().GetModelProject(0, base);
    base.Solve("1W Input Power Data", &result, 1, TRUE, FALSE, TRUE);
    result.CalcSPL("Cav Upr", &spl);
    m_base.SetSize(bands);
    for (int b = 0; b < bands; ++b) m_base[b] = spl.DataValue(b);
  }
  ~Bench() {
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
  }

  CVELQInputData* AddCase(const char* name, const std::string& orvel, int fm1, int fm2) {
    CVELQInputData* data = Project().GetInputDataGroup()->AddInputData(m_model.c_str());
    data->SetOutputName(name);
    data->SetORVELPath(orvel.c_str());
    data->SetRunIndex(Project().GetInputDataGroup()->GetItemCount());
    data->SetStartFreq(Project().GetFrequencyLabels().GetHead());
    data->SetEndFreq(Project().GetFrequencyLabels().GetTail());
    data->SetFm1Cyc(fm1);
    data->SetFm1PS(10);
    data->SetFm2Cyc(fm2);
    data->SetYfCyc(0);
    const int bands = Project().GetFrequencyLabels().GetCount();
    for (int i = 0; i < 2; ++i) {
      data->TargetSPL(i).SetSize(bands);
      const CArray<double>& target = i == 0 ? m_base : m_target;
      for (int b = 0; b < bands; ++b) data->TargetSPL(i)[b] = b < target.GetSize() ? target[b] : 0.0;
    }
    const Json start = Json::parse(std::ifstream(orvel));
    for (const Material& material : kMaterials) {
      CMaterialRecord record;
      record.number = material.number;
      record.text[0] = material.database;
      record.text[2] = material.name;
      record.text[5] = material.database;
      const Json& items = Items(const_cast<Json&>(start), material);
      for (int p = 0; p < 14; ++p) record.param[p].Init(CString(items.value(kItemKeys[p], "").c_str()), -1, 0);
      for (int p : material.params) {
        record.param[p].upperBound = Scaled(p) ? "150%" : "110%";
        record.param[p].lowerBound = "50%";
      }
      data->InsertMaterialSorted(record);
    }
    return data;
  }

  const std::string& Start() const { return m_start; }
  CVELQProject& Project() const { return *m_doc.GetProject(); }
  CVELQDoc& Document() { return m_doc; }

 private:
  static Json& Items(Json& document, const Material& material) {
    for (Json& db : document["layerDatabases"])
      if (db["name"] == material.database)
        for (Json& m : db["materials"])
          if (m["name"] == material.name) return m["items"];
    throw std::runtime_error("no material");
  }
  std::string Write(const char* name, const Json& document) {
    const std::string path = (m_dir / name).string();
    std::ofstream(path) << document.dump(1);
    return path;
  }

  std::filesystem::path m_dir;
  std::string m_model, m_start;
  Json m_document;
  CVELQDoc m_doc;
  CArray<double> m_base, m_target;
};

// The start rule with the limit set by the memory figures.
class LimitedController : public CRunController {
 public:
  LimitedController(CVELQDoc* document, int workers) : CRunController(document), m_workers(workers) {}
  void GetMemoryFigures(ULONGLONG& availableKB, ULONGLONG& requiredKB) override {
    requiredKB = 1000;
    availableKB = m_project->GetInputDataGroup()->CountRunning() < m_workers ? 1ull << 40 : 0;
  }

 private:
  int m_workers;
};

void BM_RunAll(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  static auto library = AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  SetMessageBoxSink([](const MessageBoxRequest& request) {
    std::fprintf(stderr, "[message] %s\n", request.text.GetString());
    return DefaultMessageBoxAnswer(request.type);
  });
  Bench bench;
  const int cases = 14;
  for (int i = 0; i < cases; ++i) bench.AddCase(CString::Formatted("Case%d", i + 1), bench.Start(), 2, 2);
  // The case that made the targets is not run again.
  bench.Project().GetInputDataGroup()->DeleteChild(bench.Project().GetInputDataGroup()->GetItem(0), TRUE);
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    LimitedController controller(&bench.Document(), workers);
    if (!controller.RunAll()) state.SkipWithError("the run failed");
  }
  state.counters["cases"] = bench.Project().GetInputDataGroup()->GetItemCount();
  state.counters["workers"] = workers;
}
BENCHMARK(BM_RunAll)->Arg(1)->Arg(15)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
