#pragma once
// The pre/post program's project as the stand-in holds it: configuration
// keywords, layer databases of materials, and worksheets of scan subsystems
// whose areas carry the trim layers (front property items).
//
// A material is a set of 18 item texts with 18 equation texts and two
// optional frequency lists (Young's modulus, loss factor). A property item
// names a material by layer database and material name; the 24 texts the
// scan reports for it are made from that material (PropertyTexts).
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

enum class MaterialKind { fiber, foam, gap, plate, damping };
inline constexpr int kMaterialKindCount = 5;

// "fiber", "foam", ... (the file's spelling); NULL-free.
const char* KindName(MaterialKind kind);
std::optional<MaterialKind> KindFromName(const std::string& name);
// "FIBER", "FOAM", ... (the property texts' spelling).
const char* KindKeyword(MaterialKind kind);
// The configuration keyword that names the kind's default layer database:
// "LDB_DEFAULT_FIBER", ...
const char* DefaultDatabaseKeyword(MaterialKind kind);

// The 18 items of a material, by index.
enum MaterialItem : int {
  kComment = 0,          // free text
  kESpectrumName1 = 1,   // first half of the Young's-modulus spectrum name
  kESpectrumName2 = 2,   // second half
  kThickness = 3,        // m
  kDensity = 4,          // kg/m3
  kYoungsModulus = 5,    // Pa
  kPoissonRatio = 6,
  kPorosity = 7,
  kTortuosity = 8,
  kLossFactor = 9,
  kAreaDensity = 10,     // kg/m2
  kDR = 11,
  kFlowResistivityCoefficient = 12,  // A in A * density^B * 1000
  kFlowResistivityExponent = 13,     // B
  kFlowResistivity = 14,  // N s/m4
  kVCL = 15,              // viscous characteristic length, m
  kTCL = 16,              // thermal characteristic length, m
  kLossFactorMass = 17,
};
inline constexpr int kMaterialItemCount = 18;
inline constexpr int kPropertyTextCount = 24;

// The key of an item in the project file ("density", ...).
const char* ItemKey(int item);
// Items from kThickness on hold a number: their text is empty or a decimal number.
bool IsNumericItem(int item);
// A finite decimal number (blanks around it allowed).
bool IsNumber(const std::string& text);
bool IsNumberOrEmpty(const std::string& text);

struct FrequencyPoint {
  std::string frequency;  // Hz
  std::string value;
};

// A per-frequency list of a material: used in place of the single item when enabled.
struct FrequencyList {
  bool enabled = false;
  std::vector<FrequencyPoint> points;
};

struct Material {
  std::string name;
  MaterialKind kind = MaterialKind::fiber;
  std::array<std::string, kMaterialItemCount> items;
  std::array<std::string, kMaterialItemCount> equations;
  FrequencyList youngsModulus;
  FrequencyList lossFactor;
};

struct LayerDatabase {
  std::string name;
  std::vector<Material> materials;

  Material* FindMaterial(const std::string& materialName);
  const Material* FindMaterial(const std::string& materialName) const;
};

struct ConfigEntry {
  std::string keyword;
  std::string value;
};

// One layer of a trim: the material it is made of.
struct PropertyItem {
  int layerNo = 0;
  int lockNumber = 0;  // above 0: locked
  std::string database;
  std::string material;
};

// A trimmed area of a subsystem; its front items are the layers from the
// subsystem outward, toward the cavity the area faces.
struct Area {
  std::string name;
  double area = 0;  // m2
  std::string cavity;
  std::vector<PropertyItem> front;
};

struct ScanSubsystem {
  std::string shell;
  bool bare = false;  // trims left out (the bare structure)
  std::vector<Area> areas;
};

struct Worksheet {
  std::string name;
  std::vector<ScanSubsystem> subsystems;
};

struct Project {
  std::vector<ConfigEntry> configuration;
  std::vector<LayerDatabase> databases;
  std::vector<Worksheet> worksheets;

  LayerDatabase* FindDatabase(const std::string& name);
  const LayerDatabase* FindDatabase(const std::string& name) const;
  const Material* FindMaterial(const PropertyItem& item) const;
  // The value of the first entry with that keyword; empty when none.
  std::string ConfigValue(const std::string& keyword) const;

  // The 24 texts of a layer as the scan reports them (columns below); a
  // material that cannot be found gives only its two names.
  std::array<std::string, kPropertyTextCount> PropertyTexts(const PropertyItem& item) const;
};

// Columns of the property texts.
enum PropertyColumn : int {
  kColThickness = 0,
  kColKindDatabase = 1,  // the default layer database of the material's kind
  kColDensity = 2,
  kColYoungsModulus = 3,
  kColPoissonRatio = 4,
  kColPorosity = 5,
  kColTortuosity = 6,
  kColLossFactor = 7,
  kColAreaDensity = 8,
  kColDR = 9,
  kColFlowResistivityCoefficient = 10,
  kColFlowResistivityExponent = 11,
  kColFlowResistivity = 12,
  kColComment = 13,
  kColYoungsPerFrequency = 14,  // "1" or "0"
  kColLossPerFrequency = 15,    // "1" or "0"
  kColDatabase = 16,
  kColKind = 17,                // "FIBER", ...
  kColMaterial = 18,
  kColESpectrumName1 = 19,
  kColESpectrumName2 = 20,
  kColVCL = 21,
  kColTCL = 22,
  kColLossFactorMass = 23,
};

// Splits "a,b,c" into its elements (an empty text gives none) and checks
// that each is a number (IsNumber); FALSE with a reason otherwise.
bool SplitNumberList(const std::string& text, std::vector<std::string>& elements, std::string& error);

}  // namespace orvel
