#pragma once
// What the engine benchmarks share: three materials of the sample pre/post
// project (fibre, foam and heavy layer), five parameters of each searched
// (Fm1Cyc 2, Fm1PS 10, Fm2Cyc 2) from values away from the model that made
// the targets.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "app/drivers/zovcom.h"
#include "app/engine/identificationengine.h"
#include "app/model/paths.h"
#include "app/model/project.h"
#include "datacore/func.h"

namespace enginebench {

// A folder of this benchmark process's own.
inline std::filesystem::path MakeBenchFolder() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velq-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

using Json = nlohmann::ordered_json;

// The items of a material of a pre/post project.
inline Json& MaterialItems(Json& document, const char* database, const char* material) {
  for (Json& db : document["layerDatabases"])
    if (db["name"] == database)
      for (Json& m : db["materials"])
        if (m["name"] == material) return m["items"];
  throw std::runtime_error("no material");
}

// The project's band labels, read from the model as the project reads them.
inline void ReadBandLabels(const std::string& modelPath, CVELQProject& project) {
  CZovApplication zov;
  if (!zov.Create() || !zov.OpenProjectFile(modelPath.c_str()))
    throw std::runtime_error("the modelling program cannot be started or cannot open " + modelPath);
  CZovCOM_ModelProject model;
  CZovCOM_ASEAData data;
  zov.GetModelProject(0, model);
  model.GetASEAData(&data);
  for (int b = 0; b < data.GetFreqCount(); ++b)
    project.GetFrequencyLabels().AddTail(CZovCOM_Data::FormatFrequencyLabel(data.GetFreq(b)));
  zov.ForceQuit();
}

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
inline bool Scaled(int p) { return p != 3; }
const char* kItemKeys[14] = {"density",  "areaDensity", "youngsModulus", "poissonRatio", "porosity",
                             "tortuosity", "lossFactor", "lossFactorMass", "dr", "flowResistivityCoefficient",
                             "flowResistivityExponent", "flowResistivity", "vcl", "tcl"};

// The cases of the engine benchmarks: the base model copied into folder, the
// sample pre/post project as the truth and as a start with every searched
// value 30 % above it, the project's band labels read from the model, and the
// targets computed from the truth. The project's file must already lie in
// folder (its cases' copies go beside it); folder is removed at the end.
class EngineBenchCases {
 public:
  EngineBenchCases(std::filesystem::path folder, CVELQProject& project) : m_dir(std::move(folder)), m_project(project) {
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

    ReadBandLabels(m_model, m_project);

    // Targets: the model of the truth, solved through a case without iterations.
    CVELQInputData* truthCase = AddCase("Truth", truth, 0, 0);
    CIdentificationEngine engine(truthCase);
    engine.Run();
    const int bands = m_project.GetFrequencyLabels().GetCount();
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
  ~EngineBenchCases() {
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
  }

  CVELQInputData* AddCase(const char* name, const std::string& orvel, int fm1, int fm2) {
    CVELQInputData* data = m_project.GetInputDataGroup()->AddInputData(m_model.c_str());
    data->SetOutputName(name);
    data->SetORVELPath(orvel.c_str());
    data->SetRunIndex(m_project.GetInputDataGroup()->GetItemCount());
    data->SetStartFreq(m_project.GetFrequencyLabels().GetHead());
    data->SetEndFreq(m_project.GetFrequencyLabels().GetTail());
    data->SetFm1Cyc(fm1);
    data->SetFm1PS(10);
    data->SetFm2Cyc(fm2);
    data->SetYfCyc(0);
    const int bands = m_project.GetFrequencyLabels().GetCount();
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

 private:
  static Json& Items(Json& document, const Material& material) {
    return MaterialItems(document, material.database, material.name);
  }
  std::string Write(const char* name, const Json& document) {
    const std::string path = (m_dir / name).string();
    std::ofstream(path) << document.dump(1);
    return path;
  }

  std::filesystem::path m_dir;
  std::string m_model, m_start;
  Json m_document;
  CVELQProject& m_project;
  CArray<double> m_base, m_target;
};

}  // namespace enginebench
