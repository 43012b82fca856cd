/*
 * Converts a CZsProject to and from a JSON document on disk. Loading goes from ReadZovFile through
 * ReadZovInputFile and the JSON parser to Reader, which descends from project to model, trim and
 * layer, checking each part before it stores it and throwing CZsFileError at the first problem.
 * Saving goes the other way: the *Json functions build the whole document in memory and
 * WriteAtomically then puts it on disk. The two halves share no schema but the key names, so a
 * field added to a writer must also enter the key list of the matching Reader method, or the saved
 * file is refused on loading.
 */
#include "outside/zov/zovfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "datacore/stringlist.h"
#include "platform/classlib/file.h"
#include "outside/zov/zovproject.h"

namespace {

using Json = nlohmann::ordered_json;

// Reader::Project compares this text exactly and ProjectJson writes it, so changing it makes every
// file saved before unreadable.
constexpr const char* kFormat = "ZOV stand-in model";

// The one spelling of the layer kinds: LayerJson writes these words and Reader::Material finds a
// kind by comparing against them.
const char* KindName(zov::LayerKind kind) {
  switch (kind) {
    case zov::LayerKind::Fibre: return "fibre";
    case zov::LayerKind::Foam: return "foam";
    case zov::LayerKind::AirGap: return "airGap";
    case zov::LayerKind::Plate: return "plate";
  }
  // Reached only by a value outside the enumeration. The empty word matches no kind, so Material
  // would refuse it on reading.
  return "";
}

// ---- reading ---------------------------------------------------------------------

// Reads one document; every error names the place in the file.
class Reader {
 public:
  // The path serves the error messages only; the document itself is handed to Project already
  // parsed.
  explicit Reader(std::string path) : m_path(std::move(path)) {}

  // Never returns, so callers carry on after it as if the check had passed. `where` grows on the
  // way down, which gives messages such as "modelProjects[0].subsystems[2].volume: must be a
  // positive number".
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw CZsFileError("'" + m_path + "' is not a valid ZOV model: " + where + ": " + what);
  }

  // Refuses keys outside the list, so that a misspelt optional entry is reported instead of
  // silently taking its default. It does not ask for the listed keys to be present; that is left
  // to Required, Positive and the like. The reference returned is the argument itself, so it lives
  // as long as the document.
  const Json& Object(const Json& value, const std::string& where, std::initializer_list<const char*> keys) const {
    if (!value.is_object()) Fail(where, "must be an object");
    for (const auto& [key, member] : value.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) Fail(where, "unknown entry \"" + key + "\"");
    }
    return value;
  }

  const Json& Array(const Json& value, const std::string& where) const {
    if (!value.is_array()) Fail(where, "must be an array");
    return value;
  }

  // The reference points into the document, which has to outlive it.
  const Json& Required(const Json& object, const char* key, const std::string& where) const {
    const auto it = object.find(key);
    if (it == object.end()) Fail(where, std::string("\"") + key + "\" is missing");
    return *it;
  }

  // The fallback stands in for a missing key only; an entry that is present but null or a text is
  // an error. Integers count as numbers.
  double Number(const Json& object, const char* key, const std::string& where, double fallback) const {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    // The type is tested before the value is fetched, because get<double>() on a text throws the
    // library's own exception, which nothing around Reader turns into a CZsFileError.
    if (!it->is_number() || !std::isfinite(it->get<double>())) Fail(where + "." + key, "must be a finite number");
    return it->get<double>();
  }

  // Required runs first, so the fallback of 0.0 is never the reason for a failure: a missing key
  // is reported as missing, and a 0 or a negative value as not positive.
  double Positive(const Json& object, const char* key, const std::string& where) const {
    Required(object, key, where);
    const double value = Number(object, key, where, 0.0);
    if (!(value > 0.0)) Fail(where + "." + key, "must be a positive number");
    return value;
  }

  bool Flag(const Json& object, const char* key, const std::string& where) const {
    const auto it = object.find(key);
    if (it == object.end()) return false;
    if (!it->is_boolean()) Fail(where + "." + key, "must be true or false");
    return it->get<bool>();
  }

  // With required false, a missing entry and an empty text give the same result, an empty CString.
  // Callers that must refuse the empty text use Name.
  CString Text(const Json& object, const char* key, const std::string& where, bool required) const {
    const auto it = object.find(key);
    if (it == object.end()) {
      if (required) Fail(where, std::string("\"") + key + "\" is missing");
      return CString();
    }
    if (!it->is_string()) Fail(where + "." + key, "must be a text");
    return CString(it->get<std::string>());
  }

  CString Name(const Json& object, const char* key, const std::string& where) const {
    CString name = Text(object, key, where, true);
    if (name.IsEmpty()) Fail(where + "." + key, "must not be empty");
    return name;
  }

  // Band values: as many as the model has bands, or none (all 0).
  std::vector<double> BandValues(const Json& object, const char* key, const std::string& where, unsigned bands,
                                 bool required) const {
    // The band count comes from the model's frequency domain and is at least 1, since Model
    // refuses 0. With 18 bands, an optional entry that is missing or [] becomes 18 zeros, while 17
    // values fail; a required entry fails on [] too.
    const auto it = object.find(key);
    if (it == object.end()) {
      if (required) Fail(where, std::string("\"") + key + "\" is missing");
      return std::vector<double>(bands, 0.0);
    }
    std::vector<double> values = Numbers(*it, where + "." + key);
    if (values.empty() && !required) values.assign(bands, 0.0);
    if (values.size() != bands) Fail(where + "." + key, "must hold " + std::to_string(bands) + " values, one per band");
    return values;
  }

  std::vector<double> Numbers(const Json& value, const std::string& where) const {
    Array(value, where);
    std::vector<double> numbers;
    for (const Json& v : value) {
      if (!v.is_number() || !std::isfinite(v.get<double>())) Fail(where, "must hold finite numbers");
      numbers.push_back(v.get<double>());
    }
    return numbers;
  }

  // Returns a layer that the caller must own. `owner` is the trim being built; it stays at the
  // same heap address when Trim releases it, so the pointer given here remains good.
  CZsLayerMaterial* Layer(const Json& value, const std::string& where, CZsTrim* owner) const {
    Object(value, where,
           {"typeString", "kind", "thickness", "density", "flowResistivity", "porosity", "tortuosity", "vcl", "tcl",
            "youngsModulus", "shearModulus", "poissonRatio", "lossFactor", "lossFactorMass", "eDependsOnFreq",
            "youngsFreq", "youngsFreqValue"});
    // Held by a unique_ptr until the end, because every check below can throw.
    auto layer = std::make_unique<CZsLayerMaterial>(owner);
    layer->m_typeString = Text(value, "typeString", where, false);
    layer->m_params = Material(value, where, true);
    layer->m_shearModulus = Number(value, "shearModulus", where, 0.0);
    layer->m_eDependsOnFreq = Flag(value, "eDependsOnFreq", where) ? TRUE : FALSE;
    const auto frequencies = value.find("youngsFreq");
    const auto values = value.find("youngsFreqValue");
    // Compares the two absences: one list without the other gives true != false and fails, while
    // both or neither pass. Testing one of them is therefore enough below.
    if ((frequencies == value.end()) != (values == value.end()))
      Fail(where, "\"youngsFreq\" and \"youngsFreqValue\" go together");
    // The points go to m_youngs and not to m_params.youngsModulusPoints, which this reader leaves
    // empty.
    if (frequencies != value.end()) {
      layer->m_youngs.frequencies = Numbers(*frequencies, where + ".youngsFreq");
      layer->m_youngs.values = Numbers(*values, where + ".youngsFreqValue");
      if (layer->m_youngs.frequencies.size() != layer->m_youngs.values.size())
        Fail(where, "\"youngsFreq\" and \"youngsFreqValue\" must have the same length");
      // The lengths are known to be equal here, so one test limits both lists.
      if (layer->m_youngs.frequencies.size() > static_cast<size_t>(kZsMaxYoungsPoints)) Fail(where, "too many Young's modulus points");
    }
    return layer.release();
  }

  // The material fields of a layer (or of a plate subsystem, always a plate).
  zov::LayerParams Material(const Json& value, const std::string& where, bool withKind) const {
    zov::LayerParams p;
    if (withKind) {
      const CString kind = Text(value, "kind", where, true);
      bool known = false;
      // Going through KindName keeps reading and writing on the same words. A new kind must be
      // added to this list and to the message below as well as to KindName.
      for (zov::LayerKind k : {zov::LayerKind::Fibre, zov::LayerKind::Foam, zov::LayerKind::AirGap, zov::LayerKind::Plate})
        if (kind == KindName(k)) {
          p.kind = k;
          known = true;
        }
      if (!known) Fail(where + ".kind", "must be fibre, foam, airGap or plate");
    } else {
      p.kind = zov::LayerKind::Plate;
    }
    // Thickness is the only number that must be given. The others fall back to the defaults of
    // LayerParams, so a missing porosity or tortuosity becomes 1 and a missing density 0. Whether
    // the values suit the kind is not decided here: Model calls validateLayer for plate
    // subsystems, and computeTrimSpectra does so for the layers of a trim it is given.
    p.thickness = Positive(value, "thickness", where);
    p.density = Number(value, "density", where, p.density);
    p.flowResistivity = Number(value, "flowResistivity", where, p.flowResistivity);
    p.porosity = Number(value, "porosity", where, p.porosity);
    p.tortuosity = Number(value, "tortuosity", where, p.tortuosity);
    p.viscousLength = Number(value, "vcl", where, p.viscousLength);
    p.thermalLength = Number(value, "tcl", where, p.thermalLength);
    p.youngsModulus = Number(value, "youngsModulus", where, p.youngsModulus);
    p.poissonRatio = Number(value, "poissonRatio", where, p.poissonRatio);
    p.lossFactor = Number(value, "lossFactor", where, p.lossFactor);
    p.massLossFactor = Number(value, "lossFactorMass", where, p.massLossFactor);
    return p;
  }

  // `bands` is the count of the model that the trim belongs to; both spectra are filled to that
  // length even when the file leaves them out. The caller takes ownership of the result.
  CZsTrim* Trim(const Json& value, const std::string& where, unsigned bands) const {
    Object(value, where,
           {"appliedArea", "userDefined", "dr", "absorption", "insertionLoss", "layers", "dampingLayers"});
    auto trim = std::make_unique<CZsTrim>(Positive(value, "appliedArea", where), bands);
    trim->m_userDefined = Flag(value, "userDefined", where) ? TRUE : FALSE;
    trim->m_dr = Number(value, "dr", where, 0.0);
    trim->m_absorption = BandValues(value, "absorption", where, bands, false);
    trim->m_insertionLoss = BandValues(value, "insertionLoss", where, bands, false);
    // Both lists have the same form, so one loop reads them and the key picks the target. A
    // missing list stays empty, and the order in the file is kept.
    for (const char* key : {"layers", "dampingLayers"}) {
      const auto it = value.find(key);
      if (it == value.end()) continue;
      Array(*it, where + "." + key);
      auto& list = std::string(key) == "layers" ? trim->m_layers : trim->m_dampingLayers;
      for (size_t i = 0; i < it->size(); ++i)
        list.emplace_back(Layer((*it)[i], where + "." + key + "[" + std::to_string(i) + "]", trim.get()));
    }
    return trim.release();
  }

  // Works in two passes over the subsystems, then reads the load cases. The first pass collects
  // cavities and plates, the second resolves the faces, so a plate may name a cavity that stands
  // after it in the file. The caller takes ownership of the result.
  CZsModelProject* Model(const Json& value, const std::string& where, CZsProject* project) const {
    Object(value, where, {"name", "frequencyDomain", "subsystems", "loadCases"});
    const CString name = Text(value, "name", where, true);
    const Json& domain = Object(Required(value, "frequencyDomain", where), where + ".frequencyDomain",
                                {"type", "start", "end"});
    const std::string domainWhere = where + ".frequencyDomain";
    // The fallback of -1 makes a missing type fail the test below. Comparing as doubles also
    // refuses 1.5, which a cast to int would have turned into 1.
    const double type = Number(domain, "type", domainWhere, -1.0);
    if (!(type == 0.0 || type == 1.0 || type == 2.0)) Fail(domainWhere + ".type", "must be 0, 1 or 2");
    const double start = Positive(domain, "start", domainWhere);
    const double end = Positive(domain, "end", domainWhere);
    auto model = std::make_unique<CZsModelProject>(name, project, static_cast<int>(type), start, end);
    // The file does not store the number of bands; it follows from the type, start and end of the
    // domain. Every band list of this model is measured against it, so the model object has to
    // exist before trims and load cases are read.
    const unsigned bands = model->Data()->GetFreqCount();
    if (bands == 0) Fail(domainWhere, "gives no bands");

    const std::string subsystemsWhere = where + ".subsystems";
    const Json& subsystems = Array(Required(value, "subsystems", where), subsystemsWhere);
    std::vector<ZsCavity> cavities;
    std::vector<ZsPlate> plates;
    // Keeps the order of the file across both kinds, which the separate vectors lose: cavity A,
    // plate P, cavity B give cavities {A, B}, plates {P} and order {A, P, B}.
    std::vector<CString> order;
    std::set<std::string> names;
    // Runs parallel to `plates`: entry p holds the place in the file and the faces of plates[p].
    // The pointers lead into the document, which the caller keeps unchanged during the whole read.
    std::vector<std::pair<std::string, const Json*>> faceLists;
    for (size_t i = 0; i < subsystems.size(); ++i) {
      const std::string at = subsystemsWhere + "[" + std::to_string(i) + "]";
      const Json& s = subsystems[i];
      // Only the type is checked at first, since the permitted keys depend on the kind. Object
      // checks them in the branches below.
      if (!s.is_object()) Fail(at, "must be an object");
      const CString subsystem = Name(s, "name", at);
      // Cavities and plates share one set of names, because faces, load cases and the writer look
      // a subsystem up by its name alone.
      if (!names.insert(subsystem.str()).second) Fail(at, "the name \"" + subsystem.str() + "\" is used twice");
      const CString kind = Text(s, "kind", at, true);
      order.push_back(subsystem);
      if (kind == "cavity") {
        Object(s, at, {"name", "kind", "volume", "surfaceArea"});
        cavities.push_back({subsystem, Positive(s, "volume", at), Positive(s, "surfaceArea", at)});
      } else if (kind == "plate") {
        Object(s, at, {"name", "kind", "area", "perimeter", "material", "faces"});
        const Json& material = Object(Required(s, "material", at), at + ".material",
                                      {"thickness", "density", "youngsModulus", "poissonRatio", "lossFactor",
                                       "lossFactorMass"});
        ZsPlate plate{subsystem, Positive(s, "area", at), Positive(s, "perimeter", at),
                      Material(material, at + ".material", false)};
        // validateLayer knows the field but not the place in the file, so its exception is caught
        // and thrown again with the place added.
        try {
          zov::validateLayer(plate.material);
        } catch (const std::invalid_argument& e) {
          Fail(at + ".material", e.what());
        }
        plates.push_back(plate);
        faceLists.emplace_back(at, &Required(s, "faces", at));
      } else {
        Fail(at + ".kind", "must be cavity or plate");
      }
    }
    // Second pass: all cavities are known now. It must run before SetSubsystems, which takes
    // `cavities` and `plates` by move.
    for (size_t p = 0; p < plates.size(); ++p) {
      const std::string at = faceLists[p].first + ".faces";
      const Json& faces = Array(*faceLists[p].second, at);
      if (faces.size() != 2) Fail(at, "a plate has two faces");
      CString cavity[2];
      for (int f = 0; f < 2; ++f) {
        Object(faces[f], at + "[" + std::to_string(f) + "]", {"cavity", "modified", "trims"});
        cavity[f] = Name(faces[f], "cavity", at + "[" + std::to_string(f) + "]");
        bool isCavity = false;
        for (const ZsCavity& c : cavities) isCavity = isCavity || c.name == cavity[f];
        if (!isCavity) Fail(at + "[" + std::to_string(f) + "]", "\"" + cavity[f].str() + "\" is no cavity of the model");
      }
      // Both cavity names are needed to create the entry, so they are read in a loop of their own
      // before the trims are filled in.
      CZsSubsystemTrims* entry = model->Trims()->AddPlate(plates[p].name, cavity[0], cavity[1]);
      for (int f = 0; f < 2; ++f) {
        const std::string faceAt = at + "[" + std::to_string(f) + "]";
        CZsTrimFace* face = entry->Face(f);
        face->m_modified = Flag(faces[f], "modified", faceAt) ? TRUE : FALSE;
        const auto trims = faces[f].find("trims");
        // A face without a "trims" entry is valid and simply carries no trims.
        if (trims == faces[f].end()) continue;
        Array(*trims, faceAt + ".trims");
        for (size_t t = 0; t < trims->size(); ++t)
          face->m_trims.emplace_back(Trim((*trims)[t], faceAt + ".trims[" + std::to_string(t) + "]", bands));
      }
    }
    model->Data()->SetSubsystems(std::move(cavities), std::move(plates), order);

    // Load cases follow SetSubsystems because their power entries refer to the model's subsystems
    // by name. The entry itself is optional.
    const auto loadCases = value.find("loadCases");
    if (loadCases != value.end()) {
      Array(*loadCases, where + ".loadCases");
      for (size_t i = 0; i < loadCases->size(); ++i) {
        const std::string at = where + ".loadCases[" + std::to_string(i) + "]";
        const Json& l = Object((*loadCases)[i], at, {"name", "power"});
        const CString loadCaseName = Name(l, "name", at);
        if (model->FindLoadCase(loadCaseName)) Fail(at, "the load case \"" + loadCaseName.str() + "\" is given twice");
        CQxVecFunc* loadCase = model->AddLoadCase(loadCaseName);
        const Json& power = Array(Required(l, "power", at), at + ".power");
        for (size_t k = 0; k < power.size(); ++k) {
          const std::string powerAt = at + ".power[" + std::to_string(k) + "]";
          Object(power[k], powerAt, {"subsystem", "values"});
          const CString subsystem = Name(power[k], "subsystem", powerAt);
          // A negative index means that the name is unknown. It must be caught before the cast to
          // unsigned below, which would turn it into a huge index.
          const int s = loadCase->GetIndex(subsystem);
          if (s < 0) Fail(powerAt, "\"" + subsystem.str() + "\" is no subsystem of the model");
          const std::vector<double> values = BandValues(power[k], "values", powerAt, bands, true);
          for (unsigned b = 0; b < bands; ++b) loadCase->DataValue(b, static_cast<unsigned>(s)) = values[b];
        }
      }
    }
    return model.release();
  }

  // Format and version are checked before anything else is interpreted, so a foreign or newer file
  // is refused for that reason and not for some detail further down.
  std::unique_ptr<CZsProject> Project(const Json& document) const {
    Object(document, "the document", {"format", "version", "incidence", "initialCavityDamping", "modelProjects"});
    if (Text(document, "format", "the document", true) != kFormat) Fail("format", std::string("must be \"") + kFormat + "\"");
    const Json& version = Required(document, "version", "the document");
    if (!version.is_number_integer()) Fail("version", "must be a whole number");
    if (version.get<long long>() < 1 || version.get<long long>() > kZovFileVersion)
      Fail("version", "version " + std::to_string(version.get<long long>()) + " is not one this program reads (1 to " +
                          std::to_string(kZovFileVersion) + ")");
    auto project = std::make_unique<CZsProject>();
    // A missing or empty entry and "diffuse" all leave the incidence that a new CZsProject starts
    // with; only "normal" changes it.
    const CString incidence = Text(document, "incidence", "the document", false);
    if (incidence == "normal")
      project->SetIncidence(zov::Incidence::Normal);
    else if (!incidence.IsEmpty() && incidence != "diffuse")
      Fail("incidence", "must be diffuse or normal");

    const Json& models = Array(Required(document, "modelProjects", "the document"), "modelProjects");
    // The first model is the base model, and Model(0) is used below without a further test.
    if (models.empty()) Fail("modelProjects", "must hold the base model project");
    for (size_t i = 0; i < models.size(); ++i)
      project->AddModel(Model(models[i], "modelProjects[" + std::to_string(i) + "]", project.get()));

    const CZsASEAData* base = project->Model(0)->Data();
    // The damping values are measured against the bands of the base model, and their cavities must
    // belong to it; the other models have no say here.
    const unsigned bands = base->GetFreqCount();
    std::vector<CString> cavities;
    std::vector<std::vector<double>> values;
    const auto damping = document.find("initialCavityDamping");
    if (damping != document.end()) {
      Array(*damping, "initialCavityDamping");
      for (size_t i = 0; i < damping->size(); ++i) {
        const std::string at = "initialCavityDamping[" + std::to_string(i) + "]";
        Object((*damping)[i], at, {"subsystem", "values"});
        const CString cavity = Name((*damping)[i], "subsystem", at);
        if (!base->FindCavity(cavity)) Fail(at, "\"" + cavity.str() + "\" is no cavity of the base model project");
        for (const CString& known : cavities)
          if (known == cavity) Fail(at, "\"" + cavity.str() + "\" is given twice");
        cavities.push_back(cavity);
        values.push_back(BandValues((*damping)[i], "values", at, bands, true));
      }
    }
    // The columns are added in the order of `values`, so that column s of the vector function
    // belongs to values[s]. Without any damping in the file the project still gets a vector
    // function, with the band frequencies but no columns.
    auto* table = new CQxSubsystemTable;
    for (const CString& cavity : cavities) table->Add(cavity);
    auto* initial = new CQxUnfixVecFunc("Initial Cavity IDLF", table, bands, nullptr, -1);
    project->SetInitialDamping(initial);
    for (unsigned b = 0; b < bands; ++b) {
      initial->DataIndex(b) = base->GetFreq(b);
      for (size_t s = 0; s < values.size(); ++s) initial->DataValue(b, static_cast<unsigned>(s)) = values[s][b];
    }
    return project;
  }

 private:
  std::string m_path;
};

// ---- writing ---------------------------------------------------------------------

[[noreturn]] void FailWrite(const CString& path, const std::string& what) {
  throw CZsFileError("cannot save '" + path.str() + "': " + what);
}

Json Values(const std::vector<double>& values) {
  // Starting from an explicit array makes an empty vector come out as [] and not as null, which
  // Reader::Array would refuse. The other lists in the writers start the same way for this reason.
  Json array = Json::array();
  for (double v : values) array.push_back(v);
  return array;
}

// The material of a plate subsystem.
Json PlateMaterialJson(const zov::LayerParams& p) {
  // Holds just the keys that Model accepts in a plate's "material". There is no "kind", because
  // Material sets it to Plate by itself.
  Json j;
  j["thickness"] = p.thickness;
  j["density"] = p.density;
  j["youngsModulus"] = p.youngsModulus;
  j["poissonRatio"] = p.poissonRatio;
  j["lossFactor"] = p.lossFactor;
  j["lossFactorMass"] = p.massLossFactor;
  return j;
}

// Writes every key that Reader::Layer knows, whatever the kind, so no value depends on a default
// when read back. The two Young's modulus lists are always written together, even when empty, as
// the reader demands.
Json LayerJson(const CZsLayerMaterial& layer) {
  const zov::LayerParams& p = layer.m_params;
  Json j;
  j["typeString"] = layer.m_typeString.str();
  j["kind"] = KindName(p.kind);
  j["thickness"] = p.thickness;
  j["density"] = p.density;
  j["flowResistivity"] = p.flowResistivity;
  j["porosity"] = p.porosity;
  j["tortuosity"] = p.tortuosity;
  j["vcl"] = p.viscousLength;
  j["tcl"] = p.thermalLength;
  j["youngsModulus"] = p.youngsModulus;
  j["shearModulus"] = layer.m_shearModulus;
  j["poissonRatio"] = p.poissonRatio;
  j["lossFactor"] = p.lossFactor;
  j["lossFactorMass"] = p.massLossFactor;
  j["eDependsOnFreq"] = layer.m_eDependsOnFreq != FALSE;
  j["youngsFreq"] = Values(layer.m_youngs.frequencies);
  j["youngsFreqValue"] = Values(layer.m_youngs.values);
  return j;
}

Json TrimJson(const CZsTrim& trim) {
  Json j;
  j["appliedArea"] = trim.m_appliedArea;
  j["userDefined"] = trim.m_userDefined != FALSE;
  j["dr"] = trim.m_dr;
  j["absorption"] = Values(trim.m_absorption);
  j["insertionLoss"] = Values(trim.m_insertionLoss);
  j["layers"] = Json::array();
  for (const auto& layer : trim.m_layers) j["layers"].push_back(LayerJson(*layer));
  j["dampingLayers"] = Json::array();
  for (const auto& layer : trim.m_dampingLayers) j["dampingLayers"].push_back(LayerJson(*layer));
  return j;
}

// `path` is used for error messages only. A model that could not be read back is refused with an
// exception, before any file has been touched.
Json ModelJson(const CZsModelProject& model, const CString& path) {
  const CZsASEAData& data = *model.Data();
  const unsigned bands = data.GetFreqCount();
  Json j;
  j["name"] = model.GetName().str();
  j["frequencyDomain"] = {{"type", data.GetFreqDomainType()}, {"start", data.GetStartFreq()}, {"end", data.GetEndFreq()}};
  j["subsystems"] = Json::array();
  for (unsigned i = 0; i < data.GetSubsystemCount(); ++i) {
    const CString name = data.GetSubsystem(i);
    Json s;
    s["name"] = name.str();
    // The name decides the kind. A plate counts only if the model's trims also have an entry for
    // it, since its faces are written from there; a name that fits neither case stops the save.
    if (const ZsCavity* cavity = data.FindCavity(name)) {
      s["kind"] = "cavity";
      s["volume"] = cavity->volume;
      s["surfaceArea"] = cavity->surfaceArea;
    } else if (const ZsPlate* plate = data.FindPlate(name); plate && model.Trims()->Find(name)) {
      s["kind"] = "plate";
      s["area"] = plate->area;
      s["perimeter"] = plate->perimeter;
      s["material"] = PlateMaterialJson(plate->material);
      s["faces"] = Json::array();
      const CZsSubsystemTrims* entry = model.Trims()->Find(name);
      for (int f = 0; f < 2; ++f) {
        const CZsTrimFace* face = entry->Face(f);
        Json faceJson;
        faceJson["cavity"] = face->m_cavity.str();
        faceJson["modified"] = face->m_modified != FALSE;
        faceJson["trims"] = Json::array();
        for (const auto& trim : face->m_trims) {
          // The reader wants one absorption value per band, so a trim computed for another
          // frequency domain stops the save instead of giving a file that cannot be opened.
          if (trim->m_absorption.size() != bands) FailWrite(path, "a trim of \"" + name.str() + "\" has other bands than its model");
          faceJson["trims"].push_back(TrimJson(*trim));
        }
        s["faces"].push_back(faceJson);
      }
    } else {
      FailWrite(path, "the subsystem \"" + name.str() + "\" of model project \"" + model.GetName().str() +
                          "\" is neither a cavity nor a plate");
    }
    j["subsystems"].push_back(s);
  }
  j["loadCases"] = Json::array();
  for (const CQxVecFunc* loadCase : model.LoadCases()) {
    if (loadCase->GetDataCount() != bands) FailWrite(path, "the load case \"" + loadCase->GetName().str() + "\" has other bands than its model");
    Json l;
    l["name"] = loadCase->GetName().str();
    l["power"] = Json::array();
    for (unsigned s = 0; s < loadCase->GetSubsystemCount(); ++s) {
      std::vector<double> values(bands);
      bool any = false;
      for (unsigned b = 0; b < bands; ++b) {
        values[b] = loadCase->DataValue(b, s);
        any = any || values[b] != 0.0;
      }
      // Subsystems without power are left out: if only the second of three has a nonzero band, the
      // load case gets one entry, holding that subsystem's values for all bands, zeros included.
      if (any) l["power"].push_back({{"subsystem", loadCase->GetSubsystem(s).str()}, {"values", Values(values)}});
    }
    j["loadCases"].push_back(l);
  }
  return j;
}

Json ProjectJson(const CZsProject& project, const CString& path) {
  Json j;
  j["format"] = kFormat;
  j["version"] = kZovFileVersion;
  j["incidence"] = project.GetIncidence() == zov::Incidence::Normal ? "normal" : "diffuse";
  j["initialCavityDamping"] = Json::array();
  // With no initial damping set, the list is written empty, which the reader accepts.
  if (const CQxUnfixVecFunc* initial = project.InitialDamping())
    for (unsigned s = 0; s < initial->GetSubsystemCount(); ++s) {
      std::vector<double> values(initial->GetDataCount());
      for (unsigned b = 0; b < values.size(); ++b) values[b] = initial->DataValue(b, s);
      j["initialCavityDamping"].push_back({{"subsystem", initial->GetSubsystem(s).str()}, {"values", Values(values)}});
    }
  j["modelProjects"] = Json::array();
  for (int i = 0; i < project.GetModelCount(); ++i) j["modelProjects"].push_back(ModelJson(*project.Model(i), path));
  return j;
}

// Writes the text to a temporary file beside the target and renames it over
// the target, so that the target is either the old file or the new one.
void WriteAtomically(const CString& path, const std::string& text) {
  // The temporary file lies in the target's own directory, because rename cannot move a file to
  // another file system. mkstemp replaces the six X in place and creates the file with mode 0600,
  // hence the change of mode further down: with a umask of 022 it becomes 0666 & ~022 = 0644.
  std::string temp = path.str() + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) FailWrite(path, std::strerror(errno));
  size_t written = 0;
  // write may take less than it was offered. Of 1000 bytes it may take 600; the next round then
  // offers the 400 from offset 600 on.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // A signal that arrives before anything is written is no failure, so the same piece is offered
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is copied first, because close and unlink may change errno. The later error
      // branches keep to this order too.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      FailWrite(path, reason);
    }
    written += static_cast<size_t>(n);
  }
  // The new file is made readable like any other, and reaches the disk
  // before it replaces the old one.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    FailWrite(path, reason);
  }
  // rename replaces the target in one step, so a reader never sees half a file. If it fails, the
  // old target is still in place and only the temporary file is removed.
  if (std::rename(temp.c_str(), path.GetString()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    FailWrite(path, reason);
  }
}

}  // namespace

std::string ReadZovInputFile(const CString& path) {
  std::string text;
  bool failed = false;
  switch (ReadInputFile(path, kMaxZovFileBytes, text, &failed)) {
    case InputFileStatus::missing: throw CZsFileError("cannot open '" + path.str() + "': no such file");
    case InputFileStatus::notRegular: throw CZsFileError("'" + path.str() + "' is not a regular file");
    case InputFileStatus::tooLarge:
      throw CZsFileError("'" + path.str() + "' is larger than " + std::to_string(kMaxZovFileBytes) +
                         " bytes, more than a model holds");
    case InputFileStatus::ok: break;
  }
  // A file can pass the checks on its status and still fail while being read; that comes back in
  // `failed`, separately from the status.
  if (failed) throw CZsFileError("cannot read '" + path.str() + "': " + std::strerror(errno));
  return text;
}

std::unique_ptr<CZsProject> ReadZovFile(const CString& path) {
  const std::string text = ReadZovInputFile(path);
  Json document;
  // Only the parsing is inside the try block; the errors of Reader are already CZsFileErrors that
  // name the place, and pass through unchanged.
  try {
    document = Json::parse(text);
  } catch (const Json::exception& e) {
    throw CZsFileError("'" + path.str() + "' is not a ZOV model (JSON): " + e.what());
  }
  // Reader keeps pointers into `document` while it works, so the document must live until Project
  // returns. The path is set only once the whole file has been accepted.
  std::unique_ptr<CZsProject> project = Reader(path.str()).Project(document);
  project->SetPath(path);
  return project;
}

void WriteZovFile(const CZsProject& project, const CString& path) {
  // The argument is complete before WriteAtomically starts, so a model that ProjectJson refuses
  // leaves neither a temporary file nor a changed target. The 1 indents the JSON by one space per
  // level.
  WriteAtomically(path, ProjectJson(project, path).dump(1) + "\n");
}
