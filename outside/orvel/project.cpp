/*
 * Looks up layer databases, materials and configuration values by name and turns a trim layer into
 * the texts the scan reports. Constant tables, indexed by kind, item or column, supply the
 * spellings and the mapping. PropertyTexts brings these together: it finds the layer's material
 * through its database, then fills the columns from the material's items, the configuration and
 * the kind's keyword. Number checks on texts and comma-separated lists stand apart from the
 * project data.
 */
#include "outside/orvel/project.h"

#include <cmath>

#include "platform/classlib/cstring.h"

namespace orvel {

namespace {

struct KindNames {
  const char* name;
  const char* keyword;
  const char* configKeyword;
};

// Indexed by the MaterialKind value, so the rows must keep the enum's order.
constexpr KindNames kKinds[kMaterialKindCount] = {
    {"fiber", "FIBER", "LDB_DEFAULT_FIBER"},
    {"foam", "FOAM", "LDB_DEFAULT_FOAM"},
    {"gap", "GAP", "LDB_DEFAULT_GAP"},
    {"plate", "PLATE", "LDB_DEFAULT_PLATE"},
    {"damping", "DAMPING", "LDB_DEFAULT_DAMPING"},
};

// Indexed by MaterialItem: entry 4, "density", belongs to kDensity. A reordered entry would change
// the key of an item.
constexpr const char* kItemKeys[kMaterialItemCount] = {
    "comment",   "eSpectrumName1", "eSpectrumName2", "thickness",  "density",
    "youngsModulus", "poissonRatio", "porosity",     "tortuosity", "lossFactor",
    "areaDensity",   "dr",           "flowResistivityCoefficient", "flowResistivityExponent",
    "flowResistivity", "vcl",        "tcl",          "lossFactorMass",
};

// The material item shown in each property column; -1 for the columns made otherwise.
constexpr int kColumnItems[kPropertyTextCount] = {
    kThickness,     -1,  kDensity,   kYoungsModulus,
    kPoissonRatio,  kPorosity,       kTortuosity,  kLossFactor,
    kAreaDensity,   kDR, kFlowResistivityCoefficient, kFlowResistivityExponent,
    kFlowResistivity, kComment,      -1,           -1,
    -1,             -1,  -1,         kESpectrumName1,
    kESpectrumName2, kVCL, kTCL,     kLossFactorMass,
};

}  // namespace

const char* KindName(MaterialKind kind) { return kKinds[static_cast<int>(kind)].name; }
const char* KindKeyword(MaterialKind kind) { return kKinds[static_cast<int>(kind)].keyword; }
const char* DefaultDatabaseKeyword(MaterialKind kind) { return kKinds[static_cast<int>(kind)].configKeyword; }

// The match is exact, case included: "foam" gives MaterialKind::foam, "FOAM" gives nullopt.
std::optional<MaterialKind> KindFromName(const std::string& name) {
  for (int k = 0; k < kMaterialKindCount; ++k)
    if (name == kKinds[k].name) return static_cast<MaterialKind>(k);
  return std::nullopt;
}

const char* ItemKey(int item) { return item >= 0 && item < kMaterialItemCount ? kItemKeys[item] : ""; }

bool IsNumericItem(int item) { return item >= kThickness && item < kMaterialItemCount; }

bool IsNumber(const std::string& text) {
  double value = 0;
  // The finite test turns away infinities and NaN even if the parser takes them.
  return ParseDouble(text.c_str(), value) && std::isfinite(value);
}

bool IsNumberOrEmpty(const std::string& text) { return text.empty() || IsNumber(text); }

// The first of several equal names wins. The pointer goes into the materials vector, so adding or
// removing materials can invalidate it.
Material* LayerDatabase::FindMaterial(const std::string& materialName) {
  for (Material& m : materials)
    if (m.name == materialName) return &m;
  return nullptr;
}

const Material* LayerDatabase::FindMaterial(const std::string& materialName) const {
  return const_cast<LayerDatabase*>(this)->FindMaterial(materialName);
}

LayerDatabase* Project::FindDatabase(const std::string& name) {
  for (LayerDatabase& db : databases)
    if (db.name == name) return &db;
  return nullptr;
}

const LayerDatabase* Project::FindDatabase(const std::string& name) const {
  return const_cast<Project*>(this)->FindDatabase(name);
}

const Material* Project::FindMaterial(const PropertyItem& item) const {
  const LayerDatabase* db = FindDatabase(item.database);
  return db ? db->FindMaterial(item.material) : nullptr;
}

// An empty result means either no such keyword or an entry whose value is empty.
std::string Project::ConfigValue(const std::string& keyword) const {
  for (const ConfigEntry& entry : configuration)
    if (entry.keyword == keyword) return entry.value;
  return {};
}

std::array<std::string, kPropertyTextCount> Project::PropertyTexts(const PropertyItem& item) const {
  std::array<std::string, kPropertyTextCount> texts;
  // Both names are set before the lookup, so a layer whose material is missing still reports them.
  texts[kColDatabase] = item.database;
  texts[kColMaterial] = item.material;
  const Material* material = FindMaterial(item);
  if (!material) return texts;
  for (int column = 0; column < kPropertyTextCount; ++column)
    if (kColumnItems[column] >= 0) texts[column] = material->items[kColumnItems[column]];
  // These four columns, like the two names, have -1 in kColumnItems, so the loop above leaves them
  // alone.
  texts[kColKindDatabase] = ConfigValue(DefaultDatabaseKeyword(material->kind));
  texts[kColKind] = KindKeyword(material->kind);
  texts[kColYoungsPerFrequency] = material->youngsModulus.enabled ? "1" : "0";
  texts[kColLossPerFrequency] = material->lossFactor.enabled ? "1" : "0";
  return texts;
}

bool SplitNumberList(const std::string& text, std::vector<std::string>& elements, std::string& error) {
  elements.clear();
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string element = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!IsNumber(element)) {
      // The count so far plus one gives the 1-based position: "1,x,3" fails with element 2 ("x"),
      // and the 1 already stored is dropped.
      error = "element " + std::to_string(elements.size() + 1) + " (\"" + element + "\") is not a number";
      elements.clear();
      return false;
    }
    elements.push_back(std::move(element));
    // Must come before the step past the comma: npos + 1 wraps to 0 and would start the list over
    // without end.
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace orvel
