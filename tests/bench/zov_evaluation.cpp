// One evaluation cycle of the identification, as the engine runs it against
// "ZOV.Application" by member name: the base model with ten trims on the
// plate's face toward the receiving room, each of a foam, a heavy layer and
// a fibre; five parameters of the foam written into every trim's foam layer
// (found by its type text), the trims updated and reset, the model solved and
// the cavity's SPL read over all bands into a spectrum.
//
// Arguments: 0 the application runs in the calling instance, 1 in an
// instance of its own (every call through the instance proxy).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "datacore/dispatch.h"
#include "datacore/func.h"
#include "outside/zov/zovproject.h"
#include "platform/automation/factory.h"
#include "tests/zov_physics/samples.h"

namespace {

using Json = nlohmann::ordered_json;

Json Layer(const zov::LayerParams& p, const char* database, const char* material) {
  const char* kinds[] = {"fibre", "foam", "airGap", "plate"};
  return {{"typeString", std::string(database) + "\n\n" + material + "\n\n\n"},
          {"kind", kinds[static_cast<int>(p.kind)]},
          {"thickness", p.thickness},
          {"density", p.density},
          {"flowResistivity", p.flowResistivity},
          {"porosity", p.porosity},
          {"tortuosity", p.tortuosity},
          {"vcl", p.viscousLength},
          {"tcl", p.thermalLength},
          {"youngsModulus", p.youngsModulus},
          {"poissonRatio", p.poissonRatio},
          {"lossFactor", p.lossFactor},
          {"lossFactorMass", p.massLossFactor}};
}

// The base model with ten trims of 0.1 of the plate each; its path.
std::string WriteModel() {
  std::ifstream in(std::string(VELQ_DATA_DIR) + "/VELQ_BASE.zov");
  Json document = Json::parse(in);
  Json trims = Json::array();
  for (int t = 0; t < 10; ++t) {
    zov::LayerParams foam = samples::foam();
    foam.thickness = 0.01 + 0.002 * t;
    trims.push_back({{"appliedArea", 0.1},
                     {"layers",
                      {Layer(foam, "Foams", "PU"), Layer(samples::heavyLayer(), "Heavy", "EPDM"),
                       Layer(samples::fibre(), "Fibres", "Felt")}}});
  }
  for (Json& subsystem : document["modelProjects"][0]["subsystems"])
    if (subsystem["name"] == "Plate") subsystem["faces"][0]["trims"] = trims;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zov-evaluation-" + std::to_string(::getpid()) + ".zov")).string();
  std::ofstream(path) << document.dump();
  return path;
}

LONG GetLong(CDispatch& d, const char* member, LONG index = -1) {
  CDispParams params(index < 0 ? 0 : 1);
  if (index >= 0) params.SetLong(0, index);
  return d.GetLongProperty(member, &params);
}

CDispatch GetObject(CDispatch& d, const char* member, LONG index) {
  CDispParams params(1);
  params.SetLong(0, index);
  return CDispatch(d.GetDispatchProperty(member, &params), TRUE);
}

void PutDouble(CDispatch& d, const char* member, double value) {
  CDispParams params(1);
  params.SetDouble(0, value);
  d.SetProperty(member, &params);
}

void PutBool(CDispatch& d, const char* member, BOOL value) {
  CDispParams params(1);
  params.SetBool(0, value);
  d.SetProperty(member, &params);
}

void CallOnModel(CDispatch& project, const char* member) {
  CDispParams params(1);
  params.SetLong(0, 0);
  project.CallMethod(member, &params);
}

void Evaluation(benchmark::State& state) {
  COleObjectFactory::RegisterAll();
  CDispatch app;
  if (state.range(0) == 0) {
    app = CDispatch((new CZsApplication)->GetIDispatch(FALSE), TRUE);
  } else if (!app.CreateDispatch("ZOV.Application")) {
    state.SkipWithError("ZOV.Application cannot be created");
    return;
  }
  const std::string path = WriteModel();
  CDispParams open(1);
  open.SetString(0, path.c_str());
  if (!app.CallBoolMethod("OpenProjectFile", &open)) {
    state.SkipWithError("the model cannot be opened");
    return;
  }
  std::filesystem::remove(path);
  CDispatch project(app.GetDispatchProperty("ProjectFile"), TRUE);
  CDispParams model0(1);
  model0.SetLong(0, 0);
  CDispatch model(project.CallDispatchMethod("ModelProject", &model0), TRUE);
  CallOnModel(project, "UpdateASEAData");

  CDispParams solveArgs(5);
  solveArgs.SetString(0, "1W Input Power Data");
  solveArgs.SetLong(1, 1);
  solveArgs.SetBool(2, TRUE);
  solveArgs.SetBool(3, FALSE);
  solveArgs.SetBool(4, TRUE);
  CDispParams cavity(1);
  cavity.SetString(0, "Cav Upr");
  CDispParams plate(1);
  plate.SetString(0, "Plate");
  double step = 0.0;
  for (auto _ : state) {
    step = step == 0.0 ? 1.0 : 0.0;  // every cycle writes new values
    CDispatch data(model.GetDispatchProperty("ASEAData"), TRUE);
    CDispatch database(data.GetDispatchProperty("TrimDatabase"), TRUE);
    CDispatch trims(database.GetDispatchProperty("Trims", &plate), TRUE);
    CDispatch face = GetObject(trims, "TrimFace", 0);
    const LONG trimCount = GetLong(face, "TrimCount");
    for (LONG t = 0; t < trimCount; ++t) {
      CDispatch trim = GetObject(face, "Trim", t);
      const LONG layers = GetLong(trim, "LayerCount");
      for (LONG l = 0; l < layers; ++l) {
        CDispatch layer = GetObject(trim, "Layer", l);
        const CString type = layer.GetStringProperty("TypeString");
        if (type.Find("Foams\n\nPU\n") != 0) continue;
        PutDouble(layer, "Density", 30.0 + step);
        PutDouble(layer, "FlowResistivity", 15000.0 + 100.0 * step);
        PutDouble(layer, "Porosity", 0.97 - 0.001 * step);
        PutDouble(layer, "Tortuosity", 1.5 + 0.01 * step);
        PutDouble(layer, "LossFactor", 0.1 + 0.01 * step);
      }
      PutBool(trim, "UserDefinedFlag", FALSE);
    }
    PutBool(face, "ModifiedFlag", TRUE);
    CallOnModel(project, "UpdateASEAData");
    project.CallMethod("UpdateSelfAdjustingParams", nullptr);
    // The trim reset before the solve (absorption and IL both kept).
    for (LONG t = 0; t < trimCount; ++t) {
      CDispatch trim = GetObject(face, "Trim", t);
      PutBool(trim, "UserDefinedFlag", TRUE);
    }
    CallOnModel(project, "UpdateASEAData");
    project.CallMethod("UpdateSelfAdjustingParams", nullptr);
    CDispatch result(model.CallDispatchMethod("Solve", &solveArgs), TRUE);
    CQxFunc spl;
    spl.CopyDataFromIDispatch(result.CallDispatchMethod("CalcSPL", &cavity));
    if (spl.GetDataCount() != 18) state.SkipWithError("no SPL");
    benchmark::DoNotOptimize(spl.DataValue(10));
  }
}

}  // namespace

BENCHMARK(Evaluation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
