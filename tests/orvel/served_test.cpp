// "ORVEL2.Application" driven by member name, as the system's wrappers
// drive it: every member with the callers' argument types and the result
// types they expect, the scan, the access code, the material write-back,
// instances that end, bad files and unknown members.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "outside/orvel/projectfile.h"
#include "outside/orvel/standin.h"
#include "platform/automation/instance.h"
#include "platform/classlib/cstring.h"
#include "tests/orvel/orvel_support.h"

namespace {

using namespace orvel_test;

// Runs call and returns the code of the dispatch error it raises (0: none).
template <typename F>
WORD RaisedCode(F&& call, CString* text = nullptr) {
  // Only dispatch errors are turned into a code. Any other exception, such as the COleException
  // raised for an ended instance, passes through and fails the test.
  try {
    call();
  } catch (const COleDispatchException& e) {
    // Written only when a dispatch error was raised; otherwise text keeps what an earlier call put
    // there, so check the code before the text.
    if (text) *text = e.m_strDescription;
    return e.m_wCode;
  }
  return 0;
}

// One call to make and the result type it must have. The object pointer refers to a driver owned
// by the test, which must outlive the table; get chooses between a property read and a method
// call.
struct TypeRow {
  CDispatch* object;
  const char* member;
  bool get;
  std::vector<Arg> args;
  VARTYPE expected;
};

TEST_F(StandInTest, EveryMemberAnswersWithTheTypeItsCallerExpects) {
  CDispatch worksheet = CallObject(m_project, "GetWorksheet", {Arg::I4(0)});
  CDispatch config = CallObject(m_project, "GetConfig", {Arg::I4(0)});
  CDispatch database = CallObject(m_project, "GetLayerDatabase", {Arg::Str("Foams")});
  CDispatch material = CallObject(database, "GetMaterial", {Arg::Str("20 PU foam 30")});
  Put(m_project, "WorksheetIndex", {Arg::I4(0)});
  ASSERT_TRUE(CallBool(m_project, "DoScanSubsystem", {Arg::I4(1)}));
  // Subsystem 1 is the plate. The cavities at 0 and 2 have no areas, so only this one gives an
  // area and a layer item to call members on.
  CDispatch subsystem = CallObject(m_project, "GetScanSubsystem", {Arg::I4(1), Arg::Str(kAccessCode)});
  CDispatch area = CallObject(subsystem, "GetAreas", {Arg::I4(0)});
  CDispatch item = CallObject(area, "GetFProps1", {Arg::I4(0)});
  for (CDispatch* object : {&worksheet, &config, &database, &material, &subsystem, &area, &item})
    ASSERT_NE(object->m_lpDispatch, nullptr);

  // The rows run from top to bottom and some change state, so their order matters. The point lists
  // are read at index 0 before the rows that replace them. Every row on subsystem, area and item
  // comes before ReleaseScanSubsystem, after which those objects raise. DoScanSubsystem follows
  // the release and opens a new scan. Save writes the edits made by earlier rows to the working
  // copy, not to the sample.
  const std::vector<TypeRow> rows = {
      {&m_app, "SetVisible", false, {Arg::Bool(true)}, VT_EMPTY},
      {&m_app, "IsVisible", true, {}, VT_BOOL},
      {&m_app, "ProjectFile", true, {}, VT_DISPATCH},
      {&m_app, "CloseWindows", false, {}, VT_EMPTY},
      {&m_app, "Version", true, {}, VT_BSTR},
      {&m_app, "GetProcessID", false, {}, VT_I4},
      {&worksheet, "BareAllSubsystems", false, {Arg::Bool(false)}, VT_EMPTY},
      {&config, "Keyword", true, {}, VT_BSTR},
      {&config, "Value", true, {}, VT_BSTR},
      {&database, "GetMaterial", false, {Arg::Str("20 PU foam 30")}, VT_DISPATCH},
      {&material, "DBLayerMaterialItem", true, {Arg::I4(4)}, VT_BSTR},
      {&material, "DBLayerMaterialItemEq", true, {Arg::I4(4)}, VT_BSTR},
      {&material, "IsYoungsFreq", true, {}, VT_BOOL},
      {&material, "YoungsFreqCount", true, {}, VT_I4},
      {&material, "YoungsFreq", true, {Arg::I4(0)}, VT_BSTR},
      {&material, "YoungsFreqValue", true, {Arg::I4(0)}, VT_BSTR},
      {&material, "IsLossFreq", true, {}, VT_BOOL},
      {&material, "LossFreqCount", true, {}, VT_I4},
      {&material, "LossFreq", true, {Arg::I4(0)}, VT_BSTR},
      {&material, "LossFreqValue", true, {Arg::I4(0)}, VT_BSTR},
      {&material, "SetYoungsFreq", false, {Arg::Bool(false)}, VT_EMPTY},
      {&material, "SetYoungsFreqList", false, {Arg::Str("100,200"), Arg::Str("1e6,2e6")}, VT_BOOL},
      {&material, "SetLossFreq", false, {Arg::Bool(false)}, VT_EMPTY},
      {&material, "SetLossFreqList", false, {Arg::Str("100"), Arg::Str("0.2")}, VT_BOOL},
      {&subsystem, "Shell", true, {}, VT_BSTR},
      {&subsystem, "AreasCount", true, {}, VT_I4},
      {&subsystem, "GetAreas", false, {Arg::I4(0)}, VT_DISPATCH},
      {&area, "FProps1Count", true, {}, VT_I4},
      {&area, "GetFProps1", false, {Arg::I4(0)}, VT_DISPATCH},
      {&item, "LayerNo", true, {}, VT_I4},
      {&item, "Item", false, {Arg::I4(18)}, VT_BSTR},
      {&item, "LockNumber", true, {}, VT_I4},
      {&m_project, "FilePathName", true, {}, VT_BSTR},
      {&m_project, "GetWorksheet", false, {Arg::I4(0)}, VT_DISPATCH},
      {&m_project, "WorksheetIndex", true, {}, VT_I4},
      {&m_project, "ConfigCount", true, {}, VT_I4},
      {&m_project, "GetConfig", false, {Arg::I4(5)}, VT_DISPATCH},
      {&m_project, "GetLayerDatabase", false, {Arg::Str("Fibres")}, VT_DISPATCH},
      {&m_project, "ScanSubsystemCount", true, {}, VT_I4},
      {&m_project, "GetScanSubsystem", false, {Arg::I4(0), Arg::Str(kAccessCode)}, VT_DISPATCH},
      {&m_project, "ReleaseScanSubsystem", false, {}, VT_EMPTY},
      {&m_project, "DoScanSubsystem", false, {Arg::I4(1)}, VT_BOOL},
      {&m_project, "Save", false, {}, VT_BOOL},
      {&m_project, "DocumentText", true, {}, VT_BSTR},
  };
  for (const TypeRow& row : rows) {
    VARIANT result = RawResult(*row.object, row.member, row.get, row.args);
    // Compares the type the server itself returned. A typed read such as GetText names the type it
    // wants, so it would not show this.
    EXPECT_EQ(result.vt, row.expected) << row.member;
    if (row.expected == VT_DISPATCH) {
      // A null object also carries VT_DISPATCH, so the type check alone would accept a member that
      // found nothing.
      EXPECT_NE(result.pdispVal, nullptr) << row.member;
    }
    // Releases the object a VT_DISPATCH row returned; an object left unreleased would keep a
    // reference to the instance.
    VariantClear(&result);
  }
}

TEST_F(StandInTest, ApplicationReportsItsVersionVisibilityAndProject) {
  const CString version = GetText(m_app, "Version");
  int major = 0, minor = 0, patch = 0, build = 0, length = 0;
  // %n stores how many characters were read and is not counted in the return value, hence 4 for
  // five outputs. It is reached only when the closing bracket matched.
  ASSERT_EQ(std::sscanf(version, "%d.%d.%d build(%d)%n", &major, &minor, &patch, &build, &length), 4);
  // Nothing may follow the closing bracket; sscanf alone would ignore trailing text.
  EXPECT_EQ(length, version.GetLength()) << version.GetString();
  CString formatted;
  formatted.Format("%d.%d.%d build(%d)", major, minor, patch, build);
  // Formatting the numbers again catches what sscanf tolerates, such as leading zeros: "1.02.3"
  // would come back as "1.2.3".
  EXPECT_EQ(formatted, version);
  EXPECT_GE(build, 2310);

  EXPECT_FALSE(GetBool(m_app, "IsVisible"));
  Call(m_app, "SetVisible", {Arg::Bool(true)});
  EXPECT_TRUE(GetBool(m_app, "IsVisible"));
  Call(m_app, "CloseWindows");
  EXPECT_FALSE(GetBool(m_app, "IsVisible"));

  EXPECT_EQ(GetText(m_project, "FilePathName").str(), m_path);
  // One project for the open file: what is put through one reference shows through another.
  CDispatch again(m_app.GetDispatchProperty("ProjectFile"), TRUE);
  // The sample has one worksheet, yet 3 is stored as given. The index is not checked when it is
  // put; a scan of a missing worksheet is what fails.
  Put(again, "WorksheetIndex", {Arg::I4(3)});
  EXPECT_EQ(GetLong(m_project, "WorksheetIndex"), 3);

  // Closed: no project, and the objects still held for it raise.
  CDispatch material = Material(m_project, "Fibres", "10 Glass wool 16");
  // The material is fetched before the close, so the calls below go through a reference that was
  // good when it was taken.
  Call(m_app, "CloseProjectFile");
  // A null pointer is the answer for no open project; reading the property does not raise.
  EXPECT_EQ(m_app.GetDispatchProperty("ProjectFile"), nullptr);
  CString text;
  EXPECT_EQ(RaisedCode([&] { GetText(material, "DBLayerMaterialItem", {Arg::I4(4)}); }, &text), 1);
  EXPECT_EQ(text, "ORVEL: the project has been closed");
  EXPECT_EQ(RaisedCode([&] { CallBool(m_project, "Save"); }), 1);
  Call(m_app, "CloseProjectFile");  // nothing open: nothing happens
}

TEST_F(StandInTest, EachActivationIsASeparateInstanceWithItsOwnId) {
  CDispatch second = StartApp();
  const LONG first = ProcessId(m_app);
  // The id is asked while the second instance is alive, because there is no object left to ask
  // once it has ended.
  const LONG other = ProcessId(second);
  EXPECT_NE(first, other);
  // The id belongs to the instance and is not that of the test process, so ending it by id does
  // not end the test.
  EXPECT_NE(first, static_cast<LONG>(getpid()));
  EXPECT_TRUE(AfxIsInstanceRunning(static_cast<DWORD>(first)));
  // The second instance has no project until it opens one; its edits are its own.
  EXPECT_EQ(second.GetDispatchProperty("ProjectFile"), nullptr);
  // Both instances open the same file, so only separate copies in memory can explain the different
  // values below.
  CDispatch project = OpenProject(second, m_path);
  CDispatch mine = Material(m_project, "Fibres", "10 Glass wool 16");
  CDispatch theirs = Material(project, "Fibres", "10 Glass wool 16");
  // The edit is not saved. Instance one now holds "20" for item 4, while the other still shows the
  // "16" it read.
  Put(mine, "DBLayerMaterialItem", {Arg::I4(4), Arg::Str("20")});
  EXPECT_EQ(GetText(theirs, "DBLayerMaterialItem", {Arg::I4(4)}), "16");

  // An instance whose objects are all released ends by itself.
  theirs.ReleaseDispatch();
  project.ReleaseDispatch();
  // The material, the project and the application each hold the instance; it ends when the last of
  // them is released, without a call to close or end it.
  second.ReleaseDispatch();
  EXPECT_FALSE(AfxIsInstanceRunning(static_cast<DWORD>(other)));
}

// The forced shutdown: ask for the id, close the windows, end the instance.
TEST_F(StandInTest, EndingTheInstanceDiscardsUnsavedEditsAndHeldReferencesRaise) {
  CDispatch material = Material(m_project, "Foams", "20 PU foam 30");
  Put(material, "DBLayerMaterialItem", {Arg::I4(5), Arg::Str("250000")});
  // The equation is a text kept beside the item's value: setting it does not recalculate the
  // value, which still reads "250000".
  Put(material, "DBLayerMaterialItemEq", {Arg::I4(5), Arg::Str("E0*1.1")});
  EXPECT_EQ(GetText(material, "DBLayerMaterialItem", {Arg::I4(5)}), "250000");
  // The ids are looked up while the server lives. By name the lookup itself would fail first, and
  // the property read and method call below would not be reached.
  const DISPID item = material.GetDispID("DBLayerMaterialItem");
  const DISPID save = m_project.GetDispID("Save");

  const LONG id = ProcessId(m_app);
  Call(m_app, "CloseWindows");
  // Ends the instance from outside while the test still holds its application, project and
  // material.
  EXPECT_EQ(AfxEndInstance(static_cast<DWORD>(id)), S_OK);
  EXPECT_FALSE(AfxIsInstanceRunning(static_cast<DWORD>(id)));

  // A call on a held reference fails as a call to a dead server.
  CDispParams index(1);
  // The parameters are built by hand because the helpers call by name, and this call needs the id
  // fetched earlier.
  index.SetLong(0, 5);
  CString value;
  try {
    material.GetProperty(item, &index, VT_BSTR, &value);
    // Without this line a call that quietly succeeded would pass the test, since the check of the
    // error code stands only in the handler.
    ADD_FAILURE() << "a call on an ended instance did not raise";
  } catch (const COleException& e) {
    EXPECT_EQ(e.m_sc, RPC_S_SERVER_UNAVAILABLE_HR);
  }
  EXPECT_THROW(m_project.CallMethod(save, nullptr, VT_BOOL, nullptr), COleException);
  // By name as well: the lookup fails as a call to a server that is gone.
  EXPECT_THROW(Call(m_app, "CloseProjectFile"), COleException);
  EXPECT_THROW(GetText(m_project, "FilePathName"), COleException);
  // The id is no longer known after the first call, so ending it twice is an error and not a
  // second success.
  EXPECT_EQ(AfxEndInstance(static_cast<DWORD>(id)), E_INVALIDARG);

  // Reopened in a new instance, the file holds what was saved: nothing.
  CDispatch app = StartApp();
  CDispatch project = OpenProject(app, m_path);
  CDispatch reopened = Material(project, "Foams", "20 PU foam 30");
  // The sample's own value. The "250000" put above existed only in the memory of the ended
  // instance.
  EXPECT_EQ(GetText(reopened, "DBLayerMaterialItem", {Arg::I4(5)}), "150000");
  EXPECT_EQ(GetText(reopened, "DBLayerMaterialItemEq", {Arg::I4(5)}), "");
  // The file is still byte for byte the sample, so neither the edits nor the forced end wrote to
  // it.
  EXPECT_EQ(ReadText(m_path), ReadText(SamplePath()));
}

TEST_F(StandInTest, SavedEditsOutliveTheInstance) {
  CDispatch material = Material(m_project, "Foams", "20 PU foam 30");
  Put(material, "DBLayerMaterialItem", {Arg::I4(5), Arg::Str("250000")});
  CDispatch worksheet = CallObject(m_project, "GetWorksheet", {Arg::I4(0)});
  Call(worksheet, "BareAllSubsystems", {Arg::Bool(true)});
  // From here the file holds "250000" for item 5 and the bare flag on the subsystems.
  EXPECT_TRUE(CallBool(m_project, "Save"));
  // Only when told: an edit after the save stays in memory.
  Put(material, "DBLayerMaterialItem", {Arg::I4(4), Arg::Str("31")});
  // Ending the instance by force leaves it no chance to write the later edit, so the file shows
  // exactly what Save wrote.
  ASSERT_EQ(AfxEndInstance(static_cast<DWORD>(ProcessId(m_app))), S_OK);

  orvel::Project saved;
  std::string error;
  ASSERT_TRUE(orvel::ReadProjectFile(m_path, saved, error)) << error;
  // Read with the project reader and not through a new instance, so the check covers the file
  // itself. This is the foam edited above, "20 PU foam 30".
  const orvel::Material& foam = saved.databases[1].materials[0];
  EXPECT_EQ(foam.items[orvel::kYoungsModulus], "250000");
  // Still the value from before the save; "31" was put afterwards and went with the instance.
  EXPECT_EQ(foam.items[orvel::kDensity], "30");
  for (const orvel::ScanSubsystem& s : saved.worksheets[0].subsystems) EXPECT_TRUE(s.bare);
  // Only the working copy remains in the directory, so the save left no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
}

TEST_F(StandInTest, AFileThatCannotBeOpenedLeavesTheOpenProjectAlone) {
  CDispatch material = Material(m_project, "Fibres", "10 Glass wool 16");
  // An unsaved edit marks the open project. If a failed open closed or reloaded it, the last check
  // would read "16".
  Put(material, "DBLayerMaterialItem", {Arg::I4(4), Arg::Str("17")});
  const std::string broken = m_dir.file("broken.orvel");
  WriteText(broken, R"({"format": "ORVEL2 project", "version": 1, "configuration": [)");
  const std::string newer = m_dir.file("newer.orvel");
  std::string text = ReadText(SamplePath());
  // Both texts are 12 characters long, so the replacement exchanges the number and leaves the rest
  // of the document intact.
  text.replace(text.find("\"version\": 1"), 12, "\"version\": 7");
  WriteText(newer, text);
  const std::string overflow = m_dir.file("overflow.orvel");
  // Starts from the text already changed to version 7, so that is the text to look for here.
  text.replace(text.find("\"version\": 7"), 12, "\"version\": 1e999");
  WriteText(overflow, text);
  // A pipe is never waited on, a device or a huge (sparse) file never read.
  const std::string pipe = m_dir.file("pipe.orvel");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here. An
  // open that did not check the file type first would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string huge = m_dir.file("huge.orvel");
  WriteText(huge, "{");
  // Extends the file to 200 x 1048576 = 209715200 bytes without writing them, so it is large to a
  // size check but cheap to create.
  std::filesystem::resize_file(huge, 200ull << 20);
  for (const std::string& path :
       {m_dir.file("missing.orvel"), broken, newer, overflow, std::string(), pipe, std::string("/dev/zero"), huge}) {
    // Captured for each path separately, so a message about one file cannot satisfy the check for
    // another.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CallBool(m_app, "OpenProjectFile", {Arg::Str(path.c_str())})) << path;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot open"), std::string::npos) << log;
    if (path == pipe || path == "/dev/zero") {
      EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
    }
    if (path == huge) {
      EXPECT_NE(log.find("larger than"), std::string::npos) << log;
    }
  }
  // Fetched again from the application, to see which project it regards as open and not just what
  // the old reference answers.
  CDispatch project(m_app.GetDispatchProperty("ProjectFile"), TRUE);
  EXPECT_EQ(GetText(project, "FilePathName").str(), m_path);
  EXPECT_EQ(GetText(material, "DBLayerMaterialItem", {Arg::I4(4)}), "17");
}

// ---- The scan ------------------------------------------------------------------------

// What the material-list loader builds from the scan: the front layers of
// every area, locked and repeated materials left out, sorted by the leading
// number of the material name, with the kind from the default databases.
struct ListedMaterial {
  // number is the layer number plus one, taken from the first unlocked layer that uses the
  // material. kind is an index into the keyword table of LoadMaterialList, or -1 when no default
  // database matches.
  LONG number;
  CString database, name;
  int kind;
  bool operator==(const ListedMaterial&) const = default;
};

std::vector<ListedMaterial> LoadMaterialList(CDispatch& project) {
  std::vector<ScannedSubsystem> scan;
  EXPECT_TRUE(ReadScan(project, 0, kAccessCode, scan));
  std::vector<std::pair<CString, int>> kinds;
  // The position in this table is the kind: 0 fiber, 1 foam, 2 gap, 3 plate, 4 damping. Moving an
  // entry changes the numbers the tests expect.
  const char* keywords[] = {"LDB_DEFAULT_FIBER", "LDB_DEFAULT_FOAM", "LDB_DEFAULT_GAP", "LDB_DEFAULT_PLATE",
                            "LDB_DEFAULT_DAMPING"};
  const LONG n = GetLong(project, "ConfigCount");
  for (LONG i = 0; i < n; ++i) {
    CDispatch entry = CallObject(project, "GetConfig", {Arg::I4(i)});
    const CString keyword = GetText(entry, "Keyword");
    // Configuration entries with other keywords, such as "UNITS", match nothing and are passed
    // over.
    for (int k = 0; k < 5; ++k)
      if (keyword == keywords[k]) kinds.emplace_back(GetText(entry, "Value"), k);
  }
  std::vector<ListedMaterial> list;
  for (const ScannedSubsystem& s : scan)
    for (const auto& area : s.areas)
      for (const ScannedLayer& layer : area) {
        // The lock belongs to the layer, not to the material, so the same material can still be
        // listed from another layer that is not locked.
        if (layer.lockNumber > 0) continue;
        const CString& db = layer.texts[16];
        const CString& name = layer.texts[18];
        // Database and name together identify a material, so equal names in two databases give two
        // entries. The first layer met wins and its number stays.
        if (std::any_of(list.begin(), list.end(), [&](auto& m) { return m.database == db && m.name == name; })) continue;
        int kind = -1;
        // When several entries name the same database, the first one in configuration order
        // decides; the kind < 0 test keeps later ones from replacing it.
        for (auto& [value, k] : kinds)
          if (value == layer.texts[1] && kind < 0) kind = k;
        const ListedMaterial m{layer.layerNo + 1, db, name, kind};
        // Inserts before the first entry with a larger leading number, which keeps the list sorted
        // as it grows and leaves equal numbers in scan order. Take a project whose first fibre
        // layer is locked: the list already holds the names starting 20, 30 and 40 when "10 Glass
        // wool 16" is met in the last area. Since 20 > 10, it goes to the front, with number 6
        // from layer 5.
        auto at = std::find_if(list.begin(), list.end(),
                               [&](auto& other) { return TextToInt(other.name) > TextToInt(m.name); });
        list.insert(at, m);
      }
  return list;
}

TEST_F(StandInTest, TheSampleGivesTheMaterialListItsFourMaterials) {
  // Numbers 3 and 6 are missing because layers 2 and 5 use the foam and the fibre a second time.
  // The gap has kind 2 although it is listed after the plate of kind 3: the order follows the
  // leading number in the name, not the kind.
  EXPECT_EQ(LoadMaterialList(m_project),
            (std::vector<ListedMaterial>{{1, "Fibres", "10 Glass wool 16", 0},
                                         {2, "Foams", "20 PU foam 30", 1},
                                         {4, "Heavy layers", "30 EPDM heavy layer 4", 3},
                                         {5, "Gaps", "40 Air gap 10", 2}}));
}

TEST_F(StandInTest, TheScanListsEverySubsystemWithItsAreasAndLayers) {
  std::vector<ScannedSubsystem> scan;
  ASSERT_TRUE(ReadScan(m_project, 0, kAccessCode, scan));
  ASSERT_EQ(scan.size(), 3u);
  EXPECT_EQ(scan[0].shell, "Cav Lwr");
  EXPECT_EQ(scan[2].shell, "Cav Upr");
  // The cavities appear in the scan with their names but carry no areas, so the layers are found
  // on the plate alone.
  EXPECT_TRUE(scan[0].areas.empty() && scan[2].areas.empty());
  const ScannedSubsystem& plate = scan[1];
  EXPECT_EQ(plate.shell, "Plate");
  std::vector<std::vector<LONG>> layerNos;
  for (const auto& area : plate.areas) {
    auto& numbers = layerNos.emplace_back();
    for (const ScannedLayer& layer : area) numbers.push_back(layer.layerNo);
  }
  // Layer numbers run on across the areas and do not restart at 0 in each.
  EXPECT_EQ(layerNos, (std::vector<std::vector<LONG>>{{0}, {1}, {2, 3}, {4, 5}}));
  // The foam of the heavy-layer trim, column by column.
  const ScannedLayer& foam = plate.areas[2][0];
  // The columns agree with each other as in the project file: column 2 times column 0 is column 8,
  // here 30 x 0.02 = 0.6. The database stands in columns 1 and 16 and the material in column 18,
  // which is where LoadMaterialList looks for them.
  const std::array<CString, 24> expected = {
      "0.02", "Foams", "30", "150000", "0.3", "0.97", "1.4", "0.15", "0.6", "0", "", "", "20000",
      "Open-cell polyurethane foam, 30 kg/m3, 20 mm", "0", "0", "Foams", "FOAM", "20 PU foam 30",
      "PU30", "_E", "0.00008", "0.0002", "0"};
  EXPECT_EQ(foam.texts, expected);
  EXPECT_EQ(foam.lockNumber, 0);
}

TEST_F(StandInTest, ScanShowsLockNumbersAndTheMaterialsAsTheyStandNow) {
  // A project whose fibre layer of the roof liner is locked.
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(ReadText(SamplePath()));
  // The first front layer of the plate's first area. The same fibre is also used in the last area,
  // and that layer stays unlocked.
  document["worksheets"][0]["subsystems"][1]["areas"][0]["front"][0]["lockNumber"] = 2;
  const std::string locked = m_dir.file("locked.orvel");
  WriteText(locked, document.dump(2));
  // The open project is replaced within the same application, and the fixture's reference now
  // points to the new one.
  m_project = OpenProject(m_app, locked);
  CDispatch fibre = Material(m_project, "Fibres", "10 Glass wool 16");
  // Neither edit is saved, so finding them in the scan shows that it reads the project in memory
  // and not the file.
  Put(fibre, "DBLayerMaterialItem", {Arg::I4(4), Arg::Str("18")});
  Call(fibre, "SetYoungsFreq", {Arg::Bool(true)});
  std::vector<ScannedSubsystem> scan;
  ASSERT_TRUE(ReadScan(m_project, 0, kAccessCode, scan));
  const ScannedLayer& roof = scan[1].areas[0][0];
  EXPECT_EQ(roof.lockNumber, 2);
  // Column 2 shows the material's item 4, and column 14 shows whether its Young's frequency flag
  // is on: "1" here, "0" without the call above.
  EXPECT_EQ(roof.texts[2], "18");
  EXPECT_EQ(roof.texts[14], "1");
  // The locked fibre is still listed from the door trim, where it is not locked.
  EXPECT_EQ(LoadMaterialList(m_project)[0], (ListedMaterial{6, "Fibres", "10 Glass wool 16", 0}));
}

TEST_F(StandInTest, BareSubsystemsScanWithoutTheirLayers) {
  CDispatch worksheet = CallObject(m_project, "GetWorksheet", {Arg::I4(0)});
  Call(worksheet, "BareAllSubsystems", {Arg::Bool(true)});
  std::vector<ScannedSubsystem> scan;
  ASSERT_TRUE(ReadScan(m_project, 0, kAccessCode, scan));
  // The four areas are still there; being bare only empties their lists of layers.
  ASSERT_EQ(scan[1].areas.size(), 4u);
  for (const auto& area : scan[1].areas) EXPECT_TRUE(area.empty());
  // The document text gives the project as it stands in memory, so the flag can be checked without
  // saving.
  orvel::Project live;
  std::string error;
  ASSERT_TRUE(orvel::ParseProject(GetText(m_project, "DocumentText").str(), live, error)) << error;
  EXPECT_TRUE(live.worksheets[0].subsystems[1].bare);

  Call(worksheet, "BareAllSubsystems", {Arg::Bool(false)});
  // ReadScan appends, so without this scan[1] would still be the bare plate from the first scan.
  scan.clear();
  ASSERT_TRUE(ReadScan(m_project, 0, kAccessCode, scan));
  // The layers come back when the flag is cleared, so baring hides them and does not delete them.
  EXPECT_EQ(scan[1].areas[2].size(), 2u);
}

TEST_F(StandInTest, ScanProtocolFaultsAreReported) {
  // No such worksheet: the scan answers FALSE.
  Put(m_project, "WorksheetIndex", {Arg::I4(1)});
  EXPECT_EQ(GetLong(m_project, "WorksheetIndex"), 1);
  // The output is captured only to keep the refusal's message out of the test log; its text is not
  // checked.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CallBool(m_project, "DoScanSubsystem", {Arg::I4(1)}));
  testing::internal::GetCapturedStderr();
  // Reading without a scan, with another scan mode, out of range.
  CString text;
  // The refused scan above did not open one, so the count has nothing to answer for and raises
  // code 4.
  EXPECT_EQ(RaisedCode([&] { GetLong(m_project, "ScanSubsystemCount"); }, &text), 4);
  EXPECT_EQ(text, "ORVEL: no scan is open (DoScanSubsystem first)");
  // The mode is refused with an error even though the selected worksheet does not exist either,
  // which alone would only give FALSE.
  EXPECT_EQ(RaisedCode([&] { CallBool(m_project, "DoScanSubsystem", {Arg::I4(2)}); }), 2);
  Put(m_project, "WorksheetIndex", {Arg::I4(0)});
  ASSERT_TRUE(CallBool(m_project, "DoScanSubsystem", {Arg::I4(1)}));
  // The sample has three subsystems, so 0 to 2 are valid and 3 is the first index beyond them.
  EXPECT_EQ(RaisedCode([&] { CallObject(m_project, "GetScanSubsystem", {Arg::I4(3), Arg::Str(kAccessCode)}); }, &text), 3);
  EXPECT_EQ(text, "ORVEL: scan subsystem index 3 is out of range (count 3)");
  CDispatch plate = CallObject(m_project, "GetScanSubsystem", {Arg::I4(1), Arg::Str(kAccessCode)});
  // The last area of the plate holds two layers, numbers 4 and 5, so index 2 is just out of range
  // and index 1 is the last good one.
  CDispatch area = CallObject(plate, "GetAreas", {Arg::I4(3)});
  EXPECT_EQ(RaisedCode([&] { CallObject(area, "GetFProps1", {Arg::I4(2)}); }), 3);
  EXPECT_EQ(RaisedCode([&] { CallObject(plate, "GetAreas", {Arg::I4(-1)}); }), 3);
  CDispatch item = CallObject(area, "GetFProps1", {Arg::I4(1)});
  // A layer has 24 texts, with indices 0 to 23.
  EXPECT_EQ(RaisedCode([&] { CallText(item, "Item", {Arg::I4(24)}); }), 3);
  // Once released, the scan's objects raise.
  Call(m_project, "ReleaseScanSubsystem");
  // Its name was readable before the release, so an object must ask whether its scan is still open
  // on every call and not just when it is handed out.
  EXPECT_EQ(RaisedCode([&] { GetText(plate, "Shell"); }, &text), 4);
  EXPECT_EQ(text, "ORVEL: the scan has been released");
  // The same holds two levels further down, for a layer item reached through an area.
  EXPECT_EQ(RaisedCode([&] { GetLong(item, "LayerNo"); }), 4);
  Call(m_project, "ReleaseScanSubsystem");  // none open: nothing happens
}

// ---- The access code -----------------------------------------------------------------

struct CodeCase {
  const char* setting;  // NULL: no setting
  const char* sent;
  bool granted;
  friend void PrintTo(const CodeCase& c, std::ostream* out) {
    *out << "setting " << (c.setting ? c.setting : "(none)") << ", sent \"" << c.sent << "\"";
  }
};

class AccessCodeTest : public StandInTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AccessCodeTest, OnlyTheCodeOfTheSettingOpensTheScan) {
  const CodeCase& c = GetParam();
  // The fixture has already stored a code and started the application. The cases with another
  // setting, or none, only work if the setting is looked up when the code is checked and not once
  // at the start.
  SetAccessCode(c.setting);
  Put(m_project, "WorksheetIndex", {Arg::I4(0)});
  // Starting the scan takes no code and succeeds in every case; the code is checked when a
  // subsystem is asked for.
  ASSERT_TRUE(CallBool(m_project, "DoScanSubsystem", {Arg::I4(1)}));
  testing::internal::CaptureStderr();
  CDispatch subsystem = CallObject(m_project, "GetScanSubsystem", {Arg::I4(0), Arg::Str(c.sent)});
  const std::string log = testing::internal::GetCapturedStderr();
  // A refusal is a missing object, not an error, so the caller has to test the pointer.
  EXPECT_EQ(subsystem.m_lpDispatch != nullptr, c.granted);
  // Neither code is ever written out or shown.
  EXPECT_EQ(log.find(kAccessCode), std::string::npos) << log;
  // An empty text is found at position 0 of any string, so the check below would fail for the case
  // that sends one.
  if (*c.sent) {
    EXPECT_EQ(log.find(c.sent), std::string::npos) << log;
  }
  EXPECT_TRUE(testing_support::TakeMessages().empty());
  Call(m_project, "ReleaseScanSubsystem");
}

// The codes are compared as texts, not as numbers. A leading blank is refused although many number
// parsers would skip it, and one digit too few or too many is refused as well. Leading zeros
// count, as in "00000007". Sending exactly the stored text is not enough: "3141592a" and "1234"
// open nothing, since the setting itself is not eight digits. With no setting even the usual code
// is refused.
INSTANTIATE_TEST_SUITE_P(Cases, AccessCodeTest,
                         ::testing::Values(CodeCase{kAccessCode, kAccessCode, true},
                                           CodeCase{"00000007", "00000007", true},
                                           CodeCase{kAccessCode, "31415927", false},
                                           CodeCase{kAccessCode, "", false},
                                           CodeCase{kAccessCode, "3141592", false},
                                           CodeCase{kAccessCode, "314159260", false},
                                           CodeCase{kAccessCode, " 31415926", false},
                                           CodeCase{kAccessCode, "+1415926", false},
                                           CodeCase{"3141592a", "3141592a", false},
                                           CodeCase{"1234", "1234", false},
                                           CodeCase{nullptr, kAccessCode, false}));

TEST_F(StandInTest, AWrongCodeLeavesEverySubsystemOutOfTheScan) {
  std::vector<ScannedSubsystem> scan;
  testing::internal::CaptureStderr();
  // The scan itself still succeeds, so the answer is TRUE. An empty result with TRUE therefore
  // means the subsystems were withheld or there were none, while FALSE means the scan did not
  // start.
  EXPECT_TRUE(ReadScan(m_project, 0, "99999999", scan));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("wrong access code"), std::string::npos);
  EXPECT_TRUE(scan.empty());
}

// ---- Configuration, layer databases, materials ---------------------------------------

TEST_F(StandInTest, ConfigurationEntriesInTheirOrder) {
  // A fatal check, because the loop below reads six entries and would raise if there were fewer.
  ASSERT_EQ(GetLong(m_project, "ConfigCount"), 6);
  std::vector<std::pair<CString, CString>> entries;
  for (LONG i = 0; i < 6; ++i) {
    CDispatch entry = CallObject(m_project, "GetConfig", {Arg::I4(i)});
    entries.emplace_back(GetText(entry, "Keyword"), GetText(entry, "Value"));
  }
  EXPECT_EQ(entries[0], (std::pair<CString, CString>{"LDB_DEFAULT_FIBER", "Fibres"}));
  EXPECT_EQ(entries[3], (std::pair<CString, CString>{"LDB_DEFAULT_PLATE", "Heavy layers"}));
  EXPECT_EQ(entries[5], (std::pair<CString, CString>{"UNITS", "SI"}));
  // Valid indices are 0 to 5, so 6 is the first beyond the end and raises code 3.
  EXPECT_EQ(RaisedCode([&] { CallObject(m_project, "GetConfig", {Arg::I4(6)}); }), 3);
}

TEST_F(StandInTest, NamesThatAreNotThereGiveNoObject) {
  // Names are matched with their case: "fibres" does not find "Fibres". A name that is not found
  // gives a null object, while an index out of range raises, as the last check here shows.
  EXPECT_EQ(CallObject(m_project, "GetLayerDatabase", {Arg::Str("fibres")}).m_lpDispatch, nullptr);
  CDispatch db = CallObject(m_project, "GetLayerDatabase", {Arg::Str("Fibres")});
  EXPECT_EQ(CallObject(db, "GetMaterial", {Arg::Str("10 glass wool 16")}).m_lpDispatch, nullptr);
  EXPECT_EQ(CallObject(db, "GetMaterial", {Arg::Str("")}).m_lpDispatch, nullptr);
  EXPECT_EQ(RaisedCode([&] { CallObject(m_project, "GetWorksheet", {Arg::I4(1)}); }), 3);
}

TEST_F(StandInTest, AMaterialReadsAsItsRecord) {
  CDispatch foam = Material(m_project, "Foams", "20 PU foam 30");
  const MaterialRecord r = ReadMaterial(foam);
  EXPECT_EQ(r.item[0], "Open-cell polyurethane foam, 30 kg/m3, 20 mm");
  EXPECT_EQ(r.item[1], "PU30");
  EXPECT_EQ(r.item[2], "_E");
  EXPECT_EQ(r.item[4], "30");
  EXPECT_EQ(r.item[14], "20000");
  // The flag is off although four points follow. The list and the flag are stored independently,
  // so a count above zero does not mean the list is in use.
  EXPECT_FALSE(r.isYoungsFreq);
  EXPECT_EQ(r.youngsFreq, (std::vector<CString>{"100", "500", "2000", "5000"}));
  EXPECT_EQ(r.youngsValue, (std::vector<CString>{"130000", "150000", "180000", "200000"}));
  EXPECT_EQ(r.lossValue.size(), 4u);
  CDispatch fibre = Material(m_project, "Fibres", "10 Glass wool 16");
  // An equation is read at the same index as its value: item 14 holds the number, and this text
  // says how it is calculated.
  EXPECT_EQ(ReadMaterial(fibre).itemEq[14], "A*DENSITY^B*1000");
  // The list has four points, so 4 is the first bad index. Items and equations alike run from 0 to
  // 17.
  EXPECT_EQ(RaisedCode([&] { GetText(foam, "YoungsFreq", {Arg::I4(4)}); }), 3);
  EXPECT_EQ(RaisedCode([&] { GetText(foam, "DBLayerMaterialItem", {Arg::I4(18)}); }), 3);
  EXPECT_EQ(RaisedCode([&] { GetText(foam, "DBLayerMaterialItemEq", {Arg::I4(-1)}); }), 3);
}

// The engine's write-back: read, change items and the Young's list, write, save.
TEST_F(StandInTest, AChangedMaterialIsWrittenBackAndSaved) {
  CDispatch heavy = Material(m_project, "Heavy layers", "30 EPDM heavy layer 4");
  MaterialRecord record = ReadMaterial(heavy);
  // The trailing zeros matter: a value must come back as the text that was put, so a server that
  // normalised "4250000.000000" to a shorter form would fail the comparison of records.
  record.item[5] = "4250000.000000";
  record.item[10] = "3.800000";
  record.item[17] = "0.280000";
  // Only the equation of item 9 changes. PutMaterial compares values and equations separately, so
  // it sends this one without putting the value.
  record.itemEq[9] = "ETA";
  record.isYoungsFreq = TRUE;
  record.youngsFreq = {"100", "200"};
  record.youngsValue = {"1e6", "2e6"};
  PutMaterial(heavy, record);
  // Compares everything in the record, including the items that were not sent and the loss list.
  EXPECT_EQ(ReadMaterial(heavy), record);
  ASSERT_TRUE(CallBool(m_project, "Save"));

  // A second instance has to load the file, so what it shows was saved and not just kept in the
  // first one's memory.
  CDispatch app = StartApp();
  CDispatch project = OpenProject(app, m_path);
  CDispatch reopened = Material(project, "Heavy layers", "30 EPDM heavy layer 4");
  EXPECT_EQ(ReadMaterial(reopened), record);
  // The new values reach the scan's layer texts.
  std::vector<ScannedSubsystem> scan;
  ASSERT_TRUE(ReadScan(project, 0, kAccessCode, scan));
  // The second front layer of the plate's third area, which is the heavy layer lying on the foam.
  const ScannedLayer& layer = scan[1].areas[2][1];
  // The scan orders its columns differently from the items: item 5 appears in column 3 and item 17
  // in column 23, while column 14 follows the Young's flag.
  EXPECT_EQ(layer.texts[3], "4250000.000000");
  EXPECT_EQ(layer.texts[23], "0.280000");
  EXPECT_EQ(layer.texts[14], "1");
}

TEST_F(StandInTest, AnUnchangedRecordWritesNoItem) {
  CDispatch fibre = Material(m_project, "Fibres", "10 Glass wool 16");
  const MaterialRecord record = ReadMaterial(fibre);
  PutMaterial(fibre, record);
  EXPECT_EQ(ReadMaterial(fibre), record);
  // The whole live document must still equal the sample file, which would show a changed item
  // anywhere, not only in this fibre. The two flags are sent even for an unchanged record, but
  // with the values they already have.
  EXPECT_EQ(GetText(m_project, "DocumentText"), CString(ReadText(SamplePath())));
}

TEST_F(StandInTest, ItemsRefuseWhatTheyCannotHold) {
  CDispatch fibre = Material(m_project, "Fibres", "10 Glass wool 16");
  CString text;
  EXPECT_EQ(RaisedCode([&] { Put(fibre, "DBLayerMaterialItem", {Arg::I4(4), Arg::Str("sixteen")}); }, &text), 2);
  EXPECT_EQ(text, "ORVEL: item 4 (density) of material \"10 Glass wool 16\" must be a number, not \"sixteen\"");
  // "nan" is turned down like any other text that is no number, although some number parsers would
  // accept it.
  EXPECT_EQ(RaisedCode([&] { Put(fibre, "DBLayerMaterialItem", {Arg::I4(3), Arg::Str("nan")}); }), 2);
  // The text would do, but item 18 does not exist, so the error is code 3 for the index and not
  // code 2 for the value.
  EXPECT_EQ(RaisedCode([&] { Put(fibre, "DBLayerMaterialItem", {Arg::I4(18), Arg::Str("1")}); }), 3);
  // The refused put left the old value in place.
  EXPECT_EQ(GetText(fibre, "DBLayerMaterialItem", {Arg::I4(4)}), "16");
  // Names, comments and equations are free texts; a number may be emptied.
  Put(fibre, "DBLayerMaterialItem", {Arg::I4(0), Arg::Str("Felt")});
  Put(fibre, "DBLayerMaterialItemEq", {Arg::I4(4), Arg::Str("RHO0*(1+x)")});
  // The text for a numeric item may be empty, which means no value; it is not turned into "0".
  Put(fibre, "DBLayerMaterialItem", {Arg::I4(11), Arg::Str("")});
  EXPECT_EQ(GetText(fibre, "DBLayerMaterialItem", {Arg::I4(0)}), "Felt");
  EXPECT_EQ(GetText(fibre, "DBLayerMaterialItem", {Arg::I4(11)}), "");

  // Lists of unequal length or with a text that is no number change nothing.
  CDispatch foam = Material(m_project, "Foams", "20 PU foam 30");
  // Each pair fails for its own reason: two frequencies for one value, a frequency that is no
  // number in lists of equal length, and a trailing comma in the values.
  for (auto [f, v] : {std::pair{"100,200", "1e6"}, std::pair{"100,x", "1,2"}, std::pair{"100", "1,"}}) {
    testing::internal::CaptureStderr();
    // A bad list gives FALSE and a message, whereas a bad item raises, so callers have to look at
    // the result here.
    EXPECT_FALSE(CallBool(foam, "SetYoungsFreqList", {Arg::Str(f), Arg::Str(v)})) << f << " " << v;
    EXPECT_FALSE(CallBool(foam, "SetLossFreqList", {Arg::Str(f), Arg::Str(v)}));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SetYoungsFreqList refused"), std::string::npos) << log;
    EXPECT_NE(log.find("SetLossFreqList refused"), std::string::npos) << log;
  }
  // Both counts are as the sample has them. A list whose frequencies were good but whose values
  // were not must not be stored in part.
  EXPECT_EQ(GetLong(foam, "YoungsFreqCount"), 4);
  EXPECT_EQ(GetLong(foam, "LossFreqCount"), 4);
  // An empty list is a list; the flag is set apart from it.
  EXPECT_TRUE(CallBool(foam, "SetLossFreqList", {Arg::Str(""), Arg::Str("")}));
  EXPECT_EQ(GetLong(foam, "LossFreqCount"), 0);
  Call(foam, "SetLossFreq", {Arg::Bool(true)});
  EXPECT_TRUE(GetBool(foam, "IsLossFreq"));
}

// ---- Unknown members -----------------------------------------------------------------

TEST_F(StandInTest, AnUnknownMemberIsLoggedLoudlyAndRecorded) {
  testing::internal::CaptureStderr();
  // The modelling program's spelling is not this program's.
  EXPECT_FALSE(GetBool(m_app, "IsVisisble"));
  // This part uses only known members, so it adds nothing to the record of unknown ones.
  CDispatch fibre = Material(m_project, "Fibres", "10 Glass wool 16");
  // An unknown member does not raise; the caller gets an empty result, here an empty text and
  // above FALSE. That is why it has to be logged and recorded to be noticed.
  EXPECT_EQ(GetText(fibre, "DBLayerMaterialItems", {Arg::I4(4)}), "");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("UNKNOWN MEMBER \"Application.IsVisisble\""), std::string::npos) << log;
  // Names are recorded in the order of the calls, with the kind of object in front. Taking them
  // here empties the record, which the fixture would otherwise report as a failure at the end.
  EXPECT_EQ(orvel::TakeUnknownMembers(),
            (std::vector<std::string>{"Application.IsVisisble", "Material.DBLayerMaterialItems"}));

  // A name of a megabyte is logged and recorded cut.
  const std::string huge(1 << 20, 'x');
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetBool(m_app, huge.c_str()));
  const std::string cut = testing::internal::GetCapturedStderr();
  // The first 80 characters of the name are kept, followed by its full length: 1 << 20 = 1048576
  // bytes.
  const std::string shown = "Application." + std::string(80, 'x') + "... (1048576 bytes)";
  EXPECT_NE(cut.find("UNKNOWN MEMBER \"" + shown + "\""), std::string::npos) << cut.size();
  // Besides the shortened name, the full one must not appear elsewhere in the message either.
  EXPECT_LT(cut.size(), 1000u);
  EXPECT_EQ(orvel::TakeUnknownMembers(), std::vector<std::string>{shown});
}

}  // namespace
