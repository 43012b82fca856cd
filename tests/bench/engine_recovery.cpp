// How often the search recovers an identifiable parameter within 2 %: for
// each search setting (Fm1Cyc/Fm1PS/Fm2Cyc 1/20/1, 2/10/3, 3/8/3), 25 truths
// of each case, spread over the bounds and all between the grid points of
// every setting (odd multiples of 1/80 of the range, linear or logarithmic as
// the grid), the targets computed from the true model, the search started
// from the sample's values. Cases: a fibre's flow resistivity, a heavy
// layer's area density, a foam's Young's modulus, and the flow resistivity
// and area density searched together (both within 2 %). Counters: the truths
// recovered of 25 per case, the evaluations of the whole sweep; each miss is
// printed to stderr with its truth, result and objective.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/drivers/zovcom.h"
#include "app/engine/identificationengine.h"
#include "app/model/paths.h"
#include "app/model/project.h"
#include "datacore/func.h"
#include "tests/bench/engine_cases.h"

namespace {

using enginebench::Json;

// One parameter the search may vary, named twice: item is its key in the project document and
// param its index in the material record. The two must agree through kItemKeys, as index 11 and
// "flowResistivity" do. lower and upper bound both the truths and the search.
struct Searched {
  const char* database;
  const char* material;
  int number;  // the record number
  int param;
  const char* item;
  double lower, upper;
  // Selects logarithmic spacing for the truths and for the search grid alike; lower must then be
  // above zero.
  bool geometric;
};
const Searched kFlowResistivity = {"Fibres", "10 Glass wool 16", 1, 11, "flowResistivity", 5000, 60000, true};
const Searched kAreaDensity = {"Heavy layers", "30 EPDM heavy layer 4", 4, 1, "areaDensity", 2, 8, false};
const Searched kYoungsModulus = {"Foams", "20 PU foam 30", 2, 2, "youngsModulus", 50000, 300000, true};

struct Setting {
  int fm1, points, fm2;
};
const Setting kSettings[] = {{1, 20, 1}, {2, 10, 3}, {3, 8, 3}};

// Fraction divides by a fixed 24, which is this count less one, so j = 0 gives 1/80 and j = 24
// gives 79/80. Another count needs another divisor there.
constexpr int kTruths = 25;
constexpr const char* kItemKeys[14] = {"density",  "areaDensity", "youngsModulus", "poissonRatio",
                                       "porosity", "tortuosity",  "lossFactor",    "lossFactorMass",
                                       "dr",       "flowResistivityCoefficient", "flowResistivityExponent",
                                       "flowResistivity", "vcl", "tcl"};

// Truth j of 25 as a fraction of the range: an odd multiple of 1/80, never a
// point of a grid of 8, 10 or 20 steps.
double Fraction(int j) { return (2.0 * std::lround(j * 39.0 / 24.0) + 1.0) / 80.0; }
// For j = 12 the fraction is 41/80 = 0.5125. The area density becomes 2 + 0.5125 * 6 = 5.075,
// while the flow resistivity, spaced geometrically, becomes 5000 * 12^0.5125, about 17,870.
double TruthOf(const Searched& s, double fraction) {
  return s.geometric ? s.lower * std::pow(s.upper / s.lower, fraction) : s.lower + fraction * (s.upper - s.lower);
}

// Holds the folder, project and sample document for one search setting. For each truth, Targets
// computes what the true model gives, and Identify then searches for it from the unchanged sample.
// Each adds a case of its own to the project.
class Sweep {
 public:
  Sweep() : m_dir(enginebench::MakeBenchFolder()) {
    // The project path must be set before a case runs, as the cases put their copies beside the
    // project's file.
    SetProjectFilePath((m_dir / "sweep.velq").string().c_str());
    m_model = (m_dir / "VELQ_BASE.zov").string();
    std::filesystem::copy_file(std::string(VELQ_DATA_DIR) + "/VELQ_BASE.zov", m_model,
                               std::filesystem::copy_options::overwrite_existing);
    m_sample = Json::parse(std::ifstream(std::string(VELQ_DATA_DIR) + "/samples/sample.orvel"));
    // The flow resistivity stands alone, without its law.
    Items(m_sample, kFlowResistivity)["flowResistivityCoefficient"] = "";
    Items(m_sample, kFlowResistivity)["flowResistivityExponent"] = "";
    // Every identification starts from this file, which never contains a truth.
    m_start = Write("start.orvel", m_sample);
    // Needs the copied model, and must come before the first case, whose start and end frequencies
    // are the first and last of these labels.
    enginebench::ReadBandLabels(m_model, m_project);
  }
  ~Sweep() {
    std::error_code error;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_dir, error);
  }

  // The targets of the sample with the given values (base and working SPL).
  void Targets(const std::vector<std::pair<const Searched*, double>>& truth, CArray<double>& base,
               CArray<double>& working) {
    // A fresh copy for each truth, so that values set for an earlier one do not linger in the
    // sample.
    Json document = m_sample;
    for (const auto& [searched, value] : truth) SetValue(document, *searched, value);
    const std::string path = Write("truth.orvel", document);
    // No cycles in either search stage: the run only solves the model with the true values.
    CVELQInputData* data = NewCase("Truth", path, {0, 1, 0});
    const int bands = m_project.GetFrequencyLabels().GetCount();
    for (int i = 0; i < 2; ++i) {
      data->TargetSPL(i).SetSize(bands);
      // The targets are what this run is to produce, so zeros stand in, one for each band.
      for (int b = 0; b < bands; ++b) data->TargetSPL(i)[b] = 0;
    }
    // The empty list means that no parameter of this record is given search bounds.
    data->InsertMaterialSorted(Record(path, kFlowResistivity, {}));
    {
      // The engine works on the case, so the block ends its life before the case is deleted below.
      CIdentificationEngine engine(data);
      engine.Run();
      working.SetSize(bands);
      for (int b = 0; b < bands; ++b) working[b] = TextToDouble(Cell(data, engine.SplOffset() + 186 + b, 62));
      CZovCOM_ModelProject model;
      CZovCOM_ResultData result;
      CQxFunc spl;
      // The base spectrum comes from the engine's own modelling program, so it has to be solved
      // before the engine is destroyed.
      engine.GetZov().GetModelProject(0, model);
      model.Solve("1W Input Power Data", &result, 1, TRUE, FALSE, TRUE);
      result.CalcSPL(engine.GetUpperCavityName(), &spl);
      base.SetSize(bands);
      for (int b = 0; b < bands; ++b) base[b] = spl.DataValue(b);
    }
    // Removes the case so that the project does not grow by one with every truth.
    m_project.GetInputDataGroup()->DeleteChild(data, TRUE);
  }

  // One identification from the sample's values: the found value of each
  // searched parameter (chosen column) and the chosen objective.
  std::vector<double> Identify(const Setting& setting, const std::vector<const Searched*>& searched,
                               const CArray<double>& base, const CArray<double>& working, double& objective) {
    CVELQInputData* data = NewCase("Case", m_start, setting);
    // Index 0 is the base spectrum and index 1 the working one, the order in which the engine is
    // given them elsewhere in these benchmarks.
    data->TargetSPL(0) = base;
    data->TargetSPL(1) = working;
    // Parameters of one material must share a single record, so they are grouped first. The keys
    // compare as pointers, not as text.
    std::map<const char*, std::vector<const Searched*>> byMaterial;
    for (const Searched* s : searched) byMaterial[s->material].push_back(s);
    for (const auto& [material, list] : byMaterial) data->InsertMaterialSorted(Record(m_start, *list[0], list));
    std::vector<double> found;
    {
      CIdentificationEngine engine(data);
      if (!engine.Run()) {
        std::fprintf(stderr, "the run failed\n");
        // A zero lies 100 % below any truth here, so a failed run is counted as a miss.
        return std::vector<double>(searched.size(), 0.0);
      }
      const int column = data->GetResultGroup()->GetFirstBorderColumn();
      objective = TextToDouble(Cell(data, 157, column));
      for (const Searched* s : searched) {
        // The table is laid out by the position of a record in the case, not by its number, so the
        // position is looked up. The loop relies on the record having been inserted above.
        int m = 0;
        while (data->GetMaterial(m).number != s->number) ++m;
        // Each record takes 14 rows from row 160. With the fibre at position 0 and the heavy layer
        // at 1, the flow resistivity is in row 160 + 11 = 171 and the area density in row 160 + 14
        // + 1 = 175.
        found.push_back(TextToDouble(Cell(data, 160 + 14 * m + s->param, column)));
      }
    }
    m_project.GetInputDataGroup()->DeleteChild(data, TRUE);
    return found;
  }

 private:
  static Json& Items(Json& document, const Searched& s) {
    return enginebench::MaterialItems(document, s.database, s.material);
  }
  static void SetValue(Json& document, const Searched& s, double value) {
    Json& items = Items(document, s);
    // The document keeps its numbers as text; the round-trip format loses no digits of the truth.
    items[s.item] = FormatRoundTrip(value).GetString();
    // The pre/post program reads the density before the area density.
    if (s.param == 1)
      items["density"] = FormatRoundTrip(value / std::stod(items["thickness"].get<std::string>())).GetString();
  }
  std::string Write(const char* name, const Json& document) {
    const std::string path = (m_dir / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed on.
    std::ofstream(path) << document.dump(1);
    return path;
  }
  CVELQInputData* NewCase(const char* name, const std::string& orvel, const Setting& setting) {
    CVELQInputData* data = m_project.GetInputDataGroup()->AddInputData(m_model.c_str());
    data->SetOutputName(name);
    data->SetORVELPath(orvel.c_str());
    data->SetRunIndex(m_project.GetInputDataGroup()->GetItemCount());
    data->SetStartFreq(m_project.GetFrequencyLabels().GetHead());
    data->SetEndFreq(m_project.GetFrequencyLabels().GetTail());
    data->SetCalcMethod(0);
    data->SetFm1Cyc(setting.fm1);
    data->SetFm1PS(setting.points);
    data->SetFm2Cyc(setting.fm2);
    data->SetYfCyc(0);
    return data;
  }
  // Builds a material's record with the starting values from the given file. Every entry of
  // searched must belong to that material, which the grouping in Identify ensures.
  CMaterialRecord Record(const std::string& orvel, const Searched& material, const std::vector<const Searched*>& searched) {
    Json document = Json::parse(std::ifstream(orvel));
    const Json& items = Items(document, material);
    CMaterialRecord record;
    record.number = material.number;
    record.text[0] = material.database;
    record.text[2] = material.material;
    record.text[5] = material.database;
    record.text[3] = items.value("eSpectrumName1", "").c_str();
    record.text[4] = items.value("eSpectrumName2", "").c_str();
    // An item missing from the document becomes an empty text rather than an error.
    for (int p = 0; p < 14; ++p) record.param[p].Init(CString(items.value(kItemKeys[p], "").c_str()), p == 2 ? 0 : -1, 0);
    for (const Searched* s : searched) {
      // Bounds are absolute values here, not percentages of the start, so the search covers
      // exactly the range the truths are drawn from.
      record.param[s->param].upperBound = FormatRoundTrip(s->upper);
      record.param[s->param].lowerBound = FormatRoundTrip(s->lower);
      record.param[s->param].logGridFlag = s->geometric ? 1 : 0;
    }
    return record;
  }
  static CString Cell(CVELQInputData* data, int row, int col) {
    return data->GetResultGroup()->GetTable().GetCell(row, col);
  }

  std::filesystem::path m_dir;
  CVELQProject m_project;
  std::string m_model, m_start;
  Json m_sample;
};

// Relative to the truth, which is never zero because all lower bounds are positive. For a truth of
// 5.075, 5.17 passes (+1.9 %) and 5.18 fails (+2.1 %).
bool Within2Percent(double found, double truth) { return std::fabs(found / truth - 1) <= 0.02; }

void BM_Recovery(benchmark::State& state) {
  const Setting& setting = kSettings[state.range(0)];
  Sweep sweep;
  struct Kind {
    const char* name;
    std::vector<const Searched*> searched;
  };
  const Kind kinds[] = {{"flow_resistivity", {&kFlowResistivity}},
                        {"area_density", {&kAreaDensity}},
                        {"youngs_modulus", {&kYoungsModulus}},
                        {"pair", {&kFlowResistivity, &kAreaDensity}}};
  for (auto _ : state) {
    // The evaluation count is shared by all engines of the process, so it is saved here and put
    // back after the sweep.
    const long before = CIdentificationEngine::GetEvaluationCount();
    CIdentificationEngine::SetEvaluationCount(0);
    long evaluations = 0;
    for (const Kind& kind : kinds) {
      int recovered = 0;
      for (int j = 0; j < kTruths; ++j) {
        // In the pair, the second parameter runs through the fractions backwards: j = 0 joins 1/80
        // with 79/80. Low values of one thus meet high values of the other instead of both rising
        // together.
        std::vector<std::pair<const Searched*, double>> truth;
        for (size_t i = 0; i < kind.searched.size(); ++i)
          truth.push_back({kind.searched[i], TruthOf(*kind.searched[i], Fraction(i == 0 ? j : kTruths - 1 - j))});
        CArray<double> base, working;
        sweep.Targets(truth, base, working);
        // Reset after Targets, so that solving the true model does not count as search effort.
        CIdentificationEngine::SetEvaluationCount(0);
        double objective = 0;
        const std::vector<double> found = sweep.Identify(setting, kind.searched, base, working, objective);
        evaluations += CIdentificationEngine::GetEvaluationCount();
        // A pair is recovered only if both of its values are within the limit.
        bool all = true;
        for (size_t i = 0; i < found.size(); ++i) all &= Within2Percent(found[i], truth[i].second);
        if (all) {
          ++recovered;
        } else {
          std::fprintf(stderr, "%d/%d/%d %s miss:", setting.fm1, setting.points, setting.fm2, kind.name);
          for (size_t i = 0; i < found.size(); ++i)
            std::fprintf(stderr, " truth %.6g found %.6g (%+.2f %%)", truth[i].second, found[i],
                         100 * (found[i] / truth[i].second - 1));
          std::fprintf(stderr, ", objective %.4f dB\n", objective);
        }
      }
      state.counters[kind.name] = recovered;
    }
    state.counters["evaluations"] = static_cast<double>(evaluations);
    CIdentificationEngine::SetEvaluationCount(before);
  }
  state.SetLabel(std::to_string(setting.fm1) + "/" + std::to_string(setting.points) + "/" +
                 std::to_string(setting.fm2));
}
// The range is the index into kSettings and must cover its three entries. One iteration is already
// 4 * 25 = 100 identifications.
BENCHMARK(BM_Recovery)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
