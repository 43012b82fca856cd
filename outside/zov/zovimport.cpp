/*
 * Turns the layers described in a pre/post project into trims on the faces of a model's plates.
 * Both entry points, one for a file and one for a running program, only obtain the JSON text and
 * pass it to Import. There OrvelDocument checks the header and gathers the chosen worksheets into
 * plain imported structures, looking at the model but not changing it. Only when that has
 * succeeded does ApplyImportedTrims rebuild the trims of the plates found. Errors inside the
 * document travel as exceptions up to Import, which logs them and returns false.
 */
#include "outside/zov/zovimport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "datacore/dispatch.h"
#include "outside/zov/zovfile.h"
#include "outside/zov/zovmodel.h"

namespace {

using Json = nlohmann::json;

// A pre/post project that cannot be imported; the text says why.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The layers of a pre/post project: its worksheets' scan subsystems, areas
// and layers, each layer's material taken from its layer database. The
// document is the pre/post program's own (README of outside/orvel); only
// what the import uses is read and checked.
class OrvelDocument {
 public:
  // Only the header is checked here; the rest is checked as Trims reaches it. A "format" that is
  // not a string makes value() throw a Json exception rather than ImportError, which is why Import
  // catches both.
  explicit OrvelDocument(const std::string& text) {
    try {
      m_doc = Json::parse(text);
    } catch (const Json::exception& e) {
      throw ImportError(std::string("not a pre/post project (JSON): ") + e.what());
    }
    if (!m_doc.is_object() || m_doc.value("format", std::string()) != "ORVEL2 project")
      throw ImportError("not a pre/post project");
    // The type test comes before get<int>, so a version written as 1.0 or "1" is refused, not
    // converted.
    if (!m_doc.contains("version") || !m_doc["version"].is_number_integer() || m_doc["version"].get<int>() != 1)
      throw ImportError("a pre/post project of a version this program does not read");
  }

  // Worksheet numbers count from 0. Areas of the same plate are merged across subsystems and
  // worksheets, so a worksheet listed twice contributes its areas twice. An empty list gives an
  // empty result, which later replaces nothing. The result holds copies and does not depend on the
  // document's lifetime.
  std::vector<ZsImportedPlate> Trims(const CZsModelProject& model, const std::vector<LONG>& worksheets) const {
    const Json& sheets = Array(m_doc, "worksheets", "the project");
    std::vector<ZsImportedPlate> plates;
    for (LONG w : worksheets) {
      if (w < 0 || static_cast<size_t>(w) >= sheets.size())
        throw ImportError("worksheet " + std::to_string(w) + " does not exist");
      const std::string sheetAt = "worksheets[" + std::to_string(w) + "]";
      const Json& subsystems = Array(sheets[static_cast<size_t>(w)], "subsystems", sheetAt);
      for (size_t s = 0; s < subsystems.size(); ++s) {
        const std::string at = sheetAt + ".subsystems[" + std::to_string(s) + "]";
        const CString shell = Text(subsystems[s], "shell", at);
        const CZsSubsystemTrims* entry = model.Trims()->Find(shell);
        const ZsPlate* plate = model.Data()->FindPlate(shell);
        // The skip comes before "areas" is read, so an entry that is passed over needs no areas
        // and cannot fail the import through them.
        if (!entry || !plate) continue;  // a cavity, or a subsystem the model does not have
        // This pointer is looked up anew for each subsystem because push_back may move the
        // vector's elements. Nothing is added to plates while AddArea uses it.
        ZsImportedPlate* target = nullptr;
        for (ZsImportedPlate& p : plates)
          if (p.plate == shell) target = &p;
        if (!target) {
          // The plate is listed even if its areas turn out to be empty. ApplyImportedTrims then
          // clears both of its faces.
          plates.push_back({shell, {}});
          target = &plates.back();
        }
        const bool bare = subsystems[s].value("bare", false);
        const Json& areas = Array(subsystems[s], "areas", at);
        for (size_t a = 0; a < areas.size(); ++a)
          AddArea(areas[a], at + ".areas[" + std::to_string(a) + "]", *entry, *plate, bare, *target);
      }
    }
    return plates;
  }

 private:
  static const Json& Array(const Json& object, const char* key, const std::string& where) {
    // The order of the tests matters: operator[] on a const JSON object requires the key to exist,
    // so contains() must come first.
    if (!object.is_object() || !object.contains(key) || !object[key].is_array())
      throw ImportError(where + ": \"" + key + "\" is missing");
    return object[key];
  }

  static CString Text(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
      throw ImportError(where + ": \"" + key + "\" is missing");
    return CString(object[key].get<std::string>());
  }

  // A number item of a material; none when empty or missing.
  static std::optional<double> Item(const Json& items, const char* key, const std::string& where) {
    // contains() is false for anything that is not an object, so such input counts as a missing
    // item here.
    if (!items.contains(key)) return std::nullopt;
    // Items are expected as strings. Any other JSON type becomes "?" so that it meets the number
    // check below and is not taken for an empty item.
    const std::string text = items[key].is_string() ? items[key].get<std::string>() : std::string("?");
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    if (!ParseDouble(text.c_str(), value) || !std::isfinite(value))
      throw ImportError(where + ".items." + key + ": \"" + text + "\" is not a number");
    return value;
  }

  // The first material that matches within a database of that name wins; if the name occurs twice,
  // the search goes on into the next one. The reference points into m_doc, so it must not outlive
  // the document.
  const Json& Material(const CString& database, const CString& name, const std::string& where) const {
    for (const Json& db : Array(m_doc, "layerDatabases", "the project"))
      if (db.is_object() && db.value("name", std::string()) == database.str())
        for (const Json& m : Array(db, "materials", "layer database " + database.str()))
          if (m.is_object() && m.value("name", std::string()) == name.str()) return m;
    throw ImportError(where + ": no material \"" + name.str() + "\" in the layer database \"" + database.str() + "\"");
  }

  // The default layer database of a kind, as the configuration names it.
  CString DefaultDatabase(const std::string& kind) const {
    static const std::pair<const char*, const char*> keywords[] = {
        {"fiber", "LDB_DEFAULT_FIBER"}, {"foam", "LDB_DEFAULT_FOAM"},       {"gap", "LDB_DEFAULT_GAP"},
        {"plate", "LDB_DEFAULT_PLATE"}, {"damping", "LDB_DEFAULT_DAMPING"}};
    // The first configuration entry with the matching keyword wins. For "foam" that is
    // LDB_DEFAULT_FOAM. A missing configuration or entry gives an empty string, not an error.
    for (const auto& [k, keyword] : keywords)
      if (kind == k && m_doc.contains("configuration") && m_doc["configuration"].is_array())
        for (const Json& entry : m_doc["configuration"])
          if (entry.is_object() && entry.value("keyword", std::string()) == keyword)
            return CString(entry.value("value", std::string()));
    return CString();
  }

  // Each area becomes one trim on the face whose cavity it names. A cavity that touches neither
  // face stops the whole import, unlike an unknown plate, which is skipped.
  void AddArea(const Json& area, const std::string& at, const CZsSubsystemTrims& entry, const ZsPlate& plate,
               bool bare, ZsImportedPlate& target) const {
    const CString cavity = Text(area, "cavity", at);
    int face = -1;
    for (int f = 0; f < 2; ++f)
      if (entry.Face(f)->m_cavity == cavity) face = f;
    if (face < 0)
      throw ImportError(at + ": \"" + plate.name.str() + "\" has no face toward \"" + cavity.str() + "\"");
    // Written as a negated comparison so that anything not greater than zero fails, zero itself
    // included.
    if (!area.contains("area") || !area["area"].is_number() || !(area["area"].get<double>() > 0.0))
      throw ImportError(at + ".area must be a positive number");
    ZsImportedTrim trim;
    // The trim stores a share of the plate, not an area: 0.5 on a plate of 2.0 gives 0.25.
    trim.appliedArea = area["area"].get<double>() / plate.area;
    // A bare subsystem still gets its trim with the applied area, but without layers, and its
    // "front" list is neither needed nor checked.
    if (!bare) {
      const Json& front = Array(area, "front", at);
      for (size_t i = 0; i < front.size(); ++i) AddLayer(front[i], at + ".front[" + std::to_string(i) + "]", trim);
    }
    target.faces[face].push_back(std::move(trim));
  }

  void AddLayer(const Json& row, const std::string& at, ZsImportedTrim& trim) const {
    const CString database = Text(row, "database", at);
    const CString name = Text(row, "material", at);
    const Json& material = Material(database, name, at);
    const std::string where = "material \"" + name.str() + "\"";
    const std::string kind = material.value("kind", std::string());
    if (!material.contains("items") || !material["items"].is_object()) throw ImportError(where + ": no items");
    const Json& items = material["items"];
    auto item = [&](const char* key) { return Item(items, key, where); };
    auto text = [&](const char* key) {
      return items.contains(key) && items[key].is_string() ? items[key].get<std::string>() : std::string();
    };

    // Parameters are filled in a fixed order: density needs the thickness, the flow resistivity
    // law needs the density, and the shear modulus needs Young's modulus and Poisson's ratio.
    ZsImportedLayer layer;
    zov::LayerParams& p = layer.params;
    static const std::pair<const char*, zov::LayerKind> kinds[] = {{"fiber", zov::LayerKind::Fibre},
                                                                   {"foam", zov::LayerKind::Foam},
                                                                   {"gap", zov::LayerKind::AirGap},
                                                                   {"plate", zov::LayerKind::Plate},
                                                                   {"damping", zov::LayerKind::Plate}};
    // Both "plate" and "damping" become the Plate kind. What still tells them apart is the list
    // the layer joins at the end, and the kind text in typeString.
    bool known = false;
    for (const auto& [k, value] : kinds)
      if (kind == k) {
        p.kind = value;
        known = true;
      }
    if (!known) throw ImportError(where + ": unknown kind \"" + kind + "\"");
    std::string upper = kind;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The six key texts of the material, as the pre/post program's scan gives them.
    layer.typeString = database + "\n" + CString(upper) + "\n" + name + "\n" + CString(text("eSpectrumName1")) +
                       "\n" + CString(text("eSpectrumName2")) + "\n" + DefaultDatabase(kind);
    p.thickness = item("thickness").value_or(0.0);
    // A given density wins. Otherwise it is derived from the mass per area, 1.2 over a thickness
    // of 0.004 giving 300, which needs a positive thickness. If neither applies, the density keeps
    // its initial value.
    if (const auto density = item("density"))
      p.density = *density;
    else if (const auto areaDensity = item("areaDensity"); areaDensity && p.thickness > 0.0)
      p.density = *areaDensity / p.thickness;
    p.youngsModulus = item("youngsModulus").value_or(0.0);
    p.poissonRatio = item("poissonRatio").value_or(0.0);
    // Porosity and tortuosity fall back to 1 when empty, unlike the neighbouring items, which fall
    // back to 0.
    p.porosity = item("porosity").value_or(1.0);
    p.tortuosity = item("tortuosity").value_or(1.0);
    p.lossFactor = item("lossFactor").value_or(0.0);
    p.massLossFactor = item("lossFactorMass").value_or(0.0);
    // A direct value takes precedence over the law. The law's exponent defaults to 0, and without
    // a coefficient the field keeps its initial value.
    if (const auto sigma = item("flowResistivity"))
      p.flowResistivity = *sigma;
    else if (const auto a = item("flowResistivityCoefficient"))
      p.flowResistivity = zov::flowResistivityFromLaw(*a, item("flowResistivityExponent").value_or(0.0), p.density);
    p.viscousLength = item("vcl").value_or(0.0);
    p.thermalLength = item("tcl").value_or(0.0);
    // The isotropic relation G = E / (2(1 + ν)): E = 2.6 and ν = 0.3 give 1.0. It uses the single
    // value from items, not the curve read below.
    layer.shearModulus = p.youngsModulus * 0.5 / (p.poissonRatio + 1.0);
    // This "youngsModulus" sits on the material itself and holds a curve over frequency; the one
    // in items is a single number. The points are kept even when "enabled" is false, in the
    // document's order. Each point adds to both vectors, so their lengths stay equal.
    if (material.contains("youngsModulus") && material["youngsModulus"].is_object()) {
      const Json& e = material["youngsModulus"];
      layer.eDependsOnFreq = e.value("enabled", false) ? TRUE : FALSE;
      if (e.contains("points") && e["points"].is_array())
        for (const Json& point : e["points"]) {
          const auto f = Item(point, "frequency", where + ".youngsModulus");
          const auto v = Item(point, "value", where + ".youngsModulus");
          if (!f || !v) throw ImportError(where + ": a Young's modulus point without a number");
          layer.youngs.frequencies.push_back(*f);
          layer.youngs.values.push_back(*v);
        }
    }
    // dr is summed over the whole trim, damping layers included: layers of 0.1 and 0.05 give 0.15.
    trim.dr += item("dr").value_or(0.0);
    (kind == "damping" ? trim.dampingLayers : trim.layers).push_back(std::move(layer));
  }

  Json m_doc;
};

// The layer is built with the trim that will hold it as its owner, so the trim must exist first.
// The caller has to put the returned pointer into one of that trim's lists.
CZsLayerMaterial* MakeLayer(const ZsImportedLayer& imported, CZsTrim* owner) {
  auto* layer = new CZsLayerMaterial(owner);
  layer->m_typeString = imported.typeString;
  layer->m_params = imported.params;
  layer->m_shearModulus = imported.shearModulus;
  layer->m_eDependsOnFreq = imported.eDependsOnFreq;
  layer->m_youngs = imported.youngs;
  return layer;
}

void LogImportError(const char* operation, const std::string& text) {
  std::fprintf(stderr, "ZOV.Application: %s: %s\n", operation, text.c_str());
  std::fflush(stderr);
}

// Reads the document and replaces the trims; FALSE, with nothing changed, on
// any error.
bool Import(CZsModelProject& model, const std::string& text, const std::vector<LONG>& worksheets,
            const char* operation, const std::string& source) {
  try {
    // Trims is an argument, so it finishes before ApplyImportedTrims starts. A fault in the last
    // worksheet therefore still leaves the model untouched.
    ApplyImportedTrims(model, OrvelDocument(text).Trims(model, worksheets));
    return true;
  } catch (const ImportError& e) {
    LogImportError(operation, source + ": " + e.what());
    return false;
  } catch (const Json::exception& e) {
    // Reached when a value has the wrong type in a place without its own check, such as a "bare"
    // that is not a boolean.
    LogImportError(operation, source + ": not a sound pre/post project: " + e.what());
    return false;
  }
}

}  // namespace

// Replaces the trims on both faces of each listed plate; plates not in the list keep theirs. A
// plate name the model does not know is passed over.
void ApplyImportedTrims(CZsModelProject& model, const std::vector<ZsImportedPlate>& plates) {
  const unsigned bands = model.Data()->GetFreqCount();
  for (const ZsImportedPlate& imported : plates) {
    CZsSubsystemTrims* entry = model.Trims()->Find(imported.plate);
    if (!entry) continue;
    for (int f = 0; f < 2; ++f) {
      CZsTrimFace* face = entry->Face(f);
      // Cleared before filling, so the import replaces rather than adds. A face without imported
      // trims ends up empty and is still marked as modified.
      face->m_trims.clear();
      for (const ZsImportedTrim& source : imported.faces[f]) {
        auto* trim = new CZsTrim(source.appliedArea, bands);
        trim->m_dr = source.dr;
        // Layers keep the order of the document, within each of the two lists.
        for (const ZsImportedLayer& layer : source.layers) trim->m_layers.emplace_back(MakeLayer(layer, trim));
        for (const ZsImportedLayer& layer : source.dampingLayers)
          trim->m_dampingLayers.emplace_back(MakeLayer(layer, trim));
        face->m_trims.emplace_back(trim);
      }
      face->m_modified = TRUE;
    }
  }
}

bool ImportTrimsFromFile(CZsModelProject& model, const CString& path, const std::vector<LONG>& worksheets) {
  std::string text;
  try {
    // Only the reading is guarded here, since Import reports errors in the content itself.
    text = ReadZovInputFile(path);
  } catch (const CZsFileError& e) {
    LogImportError("ImportORVELFromFile", e.what());
    return false;
  }
  return Import(model, text, worksheets, "ImportORVELFromFile", "'" + path.str() + "'");
}

// The pre/post program hands its open project as a document of its file's
// form ("DocumentText"), unsaved edits included.
bool ImportTrimsFromApplication(CZsModelProject& model, IDispatch* application, const std::vector<LONG>& worksheets) {
  std::string text;
  try {
    // The caller keeps its own reference to the application, so this wrapper does not release it.
    // The project pointer obtained from the property belongs to this function and is released with
    // its wrapper.
    CDispatch app(application, FALSE);
    CDispatch project(app.GetDispatchProperty("ProjectFile"), TRUE);
    // Must be tested before DocumentText is read, as an application without an open project yields
    // a null pointer.
    if (!project.GetDispatchPtr()) {
      LogImportError("ImportORVELFromIDispatch", "the pre/post program has no project open");
      return false;
    }
    text = project.GetStringProperty("DocumentText").str();
  } catch (const COleDispatchException& e) {
    // A dispatch exception carries its own description; other OLE errors have only a status code,
    // which is turned into text below.
    LogImportError("ImportORVELFromIDispatch", e.m_strDescription.str());
    return false;
  } catch (const COleException& e) {
    LogImportError("ImportORVELFromIDispatch", AfxOleErrorText(e.m_sc).str());
    return false;
  }
  return Import(model, text, worksheets, "ImportORVELFromIDispatch", "the pre/post program's project");
}
