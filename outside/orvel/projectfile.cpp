/*
 * Turns JSON project documents into a Project and back, and moves that text from and to disk.
 * Reading wraps the parsed JSON in Node objects that know their place in the document; a failed
 * check throws BadDocument, which ParseProject turns into FALSE with the reason. Layer databases
 * are read ahead of worksheets, because property items are looked up in them by name. Writing
 * builds the JSON in a fixed key order and goes through a temporary file, so the target is
 * replaced in one step.
 */
#include "outside/orvel/projectfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/classlib/file.h"

namespace orvel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Thrown by Node::Fail and caught in ParseProject alone, so the Read functions return plain values
// and must run inside its try block. It is no Json::exception, hence the handler of its own there.
struct BadDocument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads one JSON value, knowing where it stands in the document for the errors.
class Node {
 public:
  // Keeps a reference to the value, not a copy: the parsed document must outlive every Node made
  // from it.
  Node(const Json& value, std::string path) : m_value(value), m_path(std::move(path)) {}

  // The root has an empty path and is called "document"; a deeper node gives a reason such as
  // "layerDatabases[0].materials[2]: a material needs a name".
  [[noreturn]] void Fail(const std::string& what) const {
    throw BadDocument((m_path.empty() ? std::string("document") : m_path) + ": " + what);
  }

  // An object with no keys but the listed ones.
  const Node& Object(std::initializer_list<const char*> keys) const { return Object(keys.begin(), keys.end()); }
  // Refuses unknown keys but not missing ones, which At reports when they are asked for. The
  // pointer range serves ReadItemTexts, whose key list is built at run time.
  const Node& Object(const char* const* first, const char* const* last) const {
    if (!m_value.is_object()) Fail("must be an object");
    for (const auto& item : m_value.items()) {
      const std::string& key = item.key();
      if (std::find_if(first, last, [&key](const char* k) { return key == k; }) == last)
        Fail("unknown key \"" + key + "\"");
    }
    return *this;
  }

  bool Has(const char* key) const { return m_value.contains(key); }

  // Checked here so that a missing key is reported with its place in the document, which the JSON
  // library's own exception would not give.
  Node At(const char* key) const {
    if (!m_value.contains(key)) Fail("missing key \"" + std::string(key) + "\"");
    return Node(m_value.at(key), Join(key));
  }

  // The nodes refer to the JSON values and not to this Node, so a loop over
  // node.At("points").Elements() stays valid after the temporary from At is gone.
  std::vector<Node> Elements() const {
    if (!m_value.is_array()) Fail("must be an array");
    std::vector<Node> elements;
    for (size_t i = 0; i < m_value.size(); ++i)
      elements.emplace_back(m_value[i], m_path + "[" + std::to_string(i) + "]");
    return elements;
  }

  std::string Text() const {
    if (!m_value.is_string()) Fail("must be a text");
    return m_value.get<std::string>();
  }

  // The number must stand in the document as a text, "7800" and not 7800, and is kept exactly as
  // written. An empty text passes; a caller that needs a value checks for that itself.
  std::string NumberText() const {
    std::string text = Text();
    if (!IsNumberOrEmpty(text)) Fail("\"" + text + "\" is not a number");
    return text;
  }

  bool Flag() const {
    if (!m_value.is_boolean()) Fail("must be true or false");
    return m_value.get<bool>();
  }

  // A whole number from 0 to INT_MAX; 2.0 is refused because JSON reads it as a floating-point
  // value.
  int Count() const {
    if (!m_value.is_number_integer()) Fail("must be a whole number");
    // An unsigned value too large for long long turns negative here, 18446744073709551615 into -1,
    // and so fails the range check below.
    const auto n = m_value.get<long long>();
    if (n < 0 || n > INT_MAX) Fail("out of range");
    return static_cast<int>(n);
  }

  double NonNegative() const {
    if (!m_value.is_number()) Fail("must be a number");
    const double x = m_value.get<double>();
    if (!std::isfinite(x) || x < 0) Fail("must be zero or more");
    return x;
  }

  const std::string& Path() const { return m_path; }

 private:
  // The empty root path adds no dot: "worksheets" at the top, "worksheets[0].name" below it.
  std::string Join(const char* key) const { return m_path.empty() ? key : m_path + "." + key; }

  const Json& m_value;
  std::string m_path;
};

// Points keep the order of the document, and are kept even when the list is not enabled.
FrequencyList ReadFrequencyList(const Node& node) {
  node.Object({"enabled", "points"});
  FrequencyList list;
  list.enabled = node.At("enabled").Flag();
  for (const Node& p : node.At("points").Elements()) {
    p.Object({"frequency", "value"});
    FrequencyPoint point{p.At("frequency").NumberText(), p.At("value").NumberText()};
    // NumberText lets an empty text through, so a point lacking one of its halves has to be caught
    // here.
    if (point.frequency.empty() || point.value.empty()) p.Fail("frequency and value must both be given");
    list.points.push_back(std::move(point));
  }
  return list;
}

// Fills one text per material item, for the values as well as for the equations. An absent key
// leaves its text as it was, and numbersChecked is false for equations, which may hold any text.
void ReadItemTexts(const Node& node, std::array<std::string, kMaterialItemCount>& texts, bool numbersChecked) {
  std::array<const char*, kMaterialItemCount> keys;
  for (int i = 0; i < kMaterialItemCount; ++i) keys[i] = ItemKey(i);
  node.Object(keys.data(), keys.data() + keys.size());
  for (int i = 0; i < kMaterialItemCount; ++i) {
    if (!node.Has(keys[i])) continue;
    const Node item = node.At(keys[i]);
    texts[i] = numbersChecked && IsNumericItem(i) ? item.NumberText() : item.Text();
  }
}

// The items object is required but may be empty; equations and both frequency lists may be absent
// and then keep the defaults of Material.
Material ReadMaterial(const Node& node) {
  node.Object({"name", "kind", "items", "equations", "youngsModulus", "lossFactor"});
  Material m;
  m.name = node.At("name").Text();
  if (m.name.empty()) node.Fail("a material needs a name");
  const Node kind = node.At("kind");
  const auto parsed = KindFromName(kind.Text());
  // Raised on the kind node, so the reason points at the kind and not at the whole material.
  if (!parsed) kind.Fail("unknown material kind \"" + kind.Text() + "\"");
  m.kind = *parsed;
  ReadItemTexts(node.At("items"), m.items, true);
  if (node.Has("equations")) ReadItemTexts(node.At("equations"), m.equations, false);
  if (node.Has("youngsModulus")) m.youngsModulus = ReadFrequencyList(node.At("youngsModulus"));
  if (node.Has("lossFactor")) m.lossFactor = ReadFrequencyList(node.At("lossFactor"));
  return m;
}

LayerDatabase ReadDatabase(const Node& node) {
  node.Object({"name", "materials"});
  LayerDatabase db;
  db.name = node.At("name").Text();
  if (db.name.empty()) node.Fail("a layer database needs a name");
  for (const Node& m : node.At("materials").Elements()) {
    Material material = ReadMaterial(m);
    // Property items refer to a material by name, so names must be unique within a database. The
    // search covers the materials already read, which makes the later of two equal names the one
    // reported.
    if (db.FindMaterial(material.name)) m.Fail("a second material named \"" + material.name + "\"");
    db.materials.push_back(std::move(material));
  }
  return db;
}

// Needs project.databases to be complete. The item stores the two names, not pointers; the lookups
// merely prove that they lead to a material.
PropertyItem ReadPropertyItem(const Node& node, const Project& project) {
  node.Object({"layerNo", "lockNumber", "database", "material"});
  PropertyItem item;
  item.layerNo = node.At("layerNo").Count();
  if (node.Has("lockNumber")) item.lockNumber = node.At("lockNumber").Count();
  item.database = node.At("database").Text();
  item.material = node.At("material").Text();
  const LayerDatabase* db = project.FindDatabase(item.database);
  if (!db) node.Fail("no layer database \"" + item.database + "\"");
  if (!db->FindMaterial(item.material))
    node.Fail("no material \"" + item.material + "\" in layer database \"" + item.database + "\"");
  return item;
}

Area ReadArea(const Node& node, const Project& project) {
  node.Object({"name", "area", "cavity", "front"});
  Area area;
  area.name = node.At("name").Text();
  area.area = node.At("area").NonNegative();
  area.cavity = node.At("cavity").Text();
  for (const Node& item : node.At("front").Elements()) area.front.push_back(ReadPropertyItem(item, project));
  return area;
}

Worksheet ReadWorksheet(const Node& node, const Project& project) {
  node.Object({"name", "subsystems"});
  Worksheet sheet;
  sheet.name = node.At("name").Text();
  for (const Node& s : node.At("subsystems").Elements()) {
    s.Object({"shell", "bare", "areas"});
    ScanSubsystem subsystem;
    subsystem.shell = s.At("shell").Text();
    if (s.Has("bare")) subsystem.bare = s.At("bare").Flag();
    for (const Node& a : s.At("areas").Elements()) subsystem.areas.push_back(ReadArea(a, project));
    sheet.subsystems.push_back(std::move(subsystem));
  }
  return sheet;
}

// Format and version are settled before anything else is read, so a foreign or newer document is
// refused for that reason and not for some detail of its content.
Project ReadProject(const Node& root) {
  root.Object({"format", "version", "configuration", "layerDatabases", "worksheets"});
  if (root.At("format").Text() != kFileFormat) root.At("format").Fail("not an ORVEL2 project");
  const Node version = root.At("version");
  const int v = version.Count();
  // With kFileVersion at 1, version 2 is refused here and 0 below; a negative one has already
  // failed in Count.
  if (v > kFileVersion) version.Fail("version " + std::to_string(v) + " is newer than this program reads");
  if (v < 1) version.Fail("no such version");
  Project project;
  for (const Node& c : root.At("configuration").Elements()) {
    c.Object({"keyword", "value"});
    project.configuration.push_back({c.At("keyword").Text(), c.At("value").Text()});
  }
  // Must come before the worksheets: ReadPropertyItem searches these databases and would refuse
  // every layer if they were still empty.
  for (const Node& d : root.At("layerDatabases").Elements()) {
    LayerDatabase db = ReadDatabase(d);
    if (project.FindDatabase(db.name)) d.Fail("a second layer database named \"" + db.name + "\"");
    project.databases.push_back(std::move(db));
  }
  for (const Node& w : root.At("worksheets").Elements()) project.worksheets.push_back(ReadWorksheet(w, project));
  return project;
}

// With all set, empty texts are written too; without it they are left out, which ReadItemTexts
// reads back as the same empty text.
OrderedJson ItemsToJson(const std::array<std::string, kMaterialItemCount>& texts, bool all) {
  OrderedJson out = OrderedJson::object();
  for (int i = 0; i < kMaterialItemCount; ++i)
    if (all || !texts[i].empty()) out[ItemKey(i)] = texts[i];
  return out;
}

OrderedJson FrequencyListToJson(const FrequencyList& list) {
  OrderedJson points = OrderedJson::array();
  // The JSON library makes an object of a braced list whose elements are all pairs starting with a
  // text, so each point becomes an object with two keys.
  for (const FrequencyPoint& p : list.points) points.push_back({{"frequency", p.frequency}, {"value", p.value}});
  return {{"enabled", list.enabled}, {"points", std::move(points)}};
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, the next call offers 6. On failure errno is left for the caller.
bool WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      // A signal interrupted the call before anything was written; the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool ParseProject(const std::string& text, Project& project, std::string& error) {
  try {
    // The nodes refer into this document, so it has to live until ReadProject has returned.
    const Json document = Json::parse(text);
    // The assignment runs only once ReadProject has returned a whole Project; an exception passes
    // it by and leaves the caller's project alone.
    project = ReadProject(Node(document, ""));
    return true;
  } catch (const Json::parse_error& e) {
    error = std::string("not a JSON document: ") + e.what();
  } catch (const Json::exception& e) {
    // A number beyond the range of a double, and any other refusal of the reader.
    error = std::string("not a readable JSON document: ") + e.what();
  } catch (const BadDocument& e) {
    error = e.what();
  }
  return false;
}

bool ReadProjectFile(const std::string& path, Project& project, std::string& error) {
  std::string text;
  bool failed = false;
  switch (ReadInputFile(path.c_str(), kMaxProjectFileBytes, text, &failed)) {
    case InputFileStatus::missing: error = "no such file"; return false;
    case InputFileStatus::notRegular: error = "not a regular file"; return false;
    case InputFileStatus::tooLarge:
      error = "larger than " + std::to_string(kMaxProjectFileBytes) + " bytes, more than a project holds";
      return false;
    case InputFileStatus::ok: break;
  }
  // A status of ok does not rule out a failed read; the separate flag reports that, and the text
  // is then not parsed.
  if (failed) {
    error = "cannot be read";
    return false;
  }
  return ParseProject(text, project, error);
}

// Keys come out in the order they are set here, since OrderedJson keeps insertion order. Members
// that reading treats as optional, such as "bare" and "lockNumber", are written every time.
std::string ProjectToText(const Project& project) {
  OrderedJson root;
  root["format"] = kFileFormat;
  root["version"] = kFileVersion;
  OrderedJson configuration = OrderedJson::array();
  for (const ConfigEntry& c : project.configuration) configuration.push_back({{"keyword", c.keyword}, {"value", c.value}});
  root["configuration"] = std::move(configuration);
  OrderedJson databases = OrderedJson::array();
  for (const LayerDatabase& db : project.databases) {
    OrderedJson materials = OrderedJson::array();
    for (const Material& m : db.materials) {
      OrderedJson material;
      material["name"] = m.name;
      material["kind"] = KindName(m.kind);
      material["items"] = ItemsToJson(m.items, true);
      material["equations"] = ItemsToJson(m.equations, false);
      material["youngsModulus"] = FrequencyListToJson(m.youngsModulus);
      material["lossFactor"] = FrequencyListToJson(m.lossFactor);
      materials.push_back(std::move(material));
    }
    databases.push_back({{"name", db.name}, {"materials", std::move(materials)}});
  }
  root["layerDatabases"] = std::move(databases);
  OrderedJson worksheets = OrderedJson::array();
  for (const Worksheet& sheet : project.worksheets) {
    OrderedJson subsystems = OrderedJson::array();
    for (const ScanSubsystem& s : sheet.subsystems) {
      OrderedJson areas = OrderedJson::array();
      for (const Area& a : s.areas) {
        OrderedJson front = OrderedJson::array();
        for (const PropertyItem& p : a.front)
          front.push_back(
              {{"layerNo", p.layerNo}, {"lockNumber", p.lockNumber}, {"database", p.database}, {"material", p.material}});
        areas.push_back({{"name", a.name}, {"area", a.area}, {"cavity", a.cavity}, {"front", std::move(front)}});
      }
      subsystems.push_back({{"shell", s.shell}, {"bare", s.bare}, {"areas", std::move(areas)}});
    }
    worksheets.push_back({{"name", sheet.name}, {"subsystems", std::move(subsystems)}});
  }
  root["worksheets"] = std::move(worksheets);
  return root.dump(2) + "\n";
}

bool SaveProjectFile(const Project& project, const std::string& path, std::string& error) {
  static std::atomic<unsigned> counter{0};
  const std::string text = ProjectToText(project);
  // In the target's own folder, because rename cannot cross file systems. Process id and counter
  // keep simultaneous saves apart, and O_EXCL below refuses a name that already exists.
  const std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::string("cannot create a file in its folder: ") + std::strerror(errno);
    return false;
  }
  // The data is forced to disk before the rename, so that the target's name does not come to stand
  // for contents not yet stored.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // Copied at once, since close may overwrite errno.
  const int writeErrno = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  // If ok still holds, the rename failed and errno is its own; a failed write or fsync is reported
  // from the copy. The message is built before unlink, which could change errno as well.
  error = std::string("cannot be written: ") + std::strerror(ok ? errno : writeErrno);
  ::unlink(temp.c_str());
  return false;
}

}  // namespace orvel
