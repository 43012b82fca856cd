// The served data classes' dispatch maps: every member in its order and map
// level (the DISPIDs clients may have kept), the read-only and write-only
// properties, the interface ids and activation by ProgID.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datacore/clffunc.h"
#include "datacore/element.h"
#include "datacore/func.h"
#include "datacore/matfunc.h"
#include "datacore/seadata.h"
#include "datacore/served.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/bands/octave.h"
#include "tests/datacore/served_test_util.h"

namespace {

using namespace served_test;
using Members = std::vector<const char*>;

// Each list below holds one dispatch map's names in map order. A name's place, counted from 1, is
// the member number in its DISPID, so "Name" is 1 and "ID" is 2. Inserting, removing or moving a
// name shifts the numbers of those after it; only adding at the end keeps the existing ones.
const Members kElement = {"Name",         "ID",           "Parent",        "ChildCount",     "ClassName",
                          "FindOneName",  "FindOneID",    "FindName",      "FindID",         "FindName2",
                          "FindID2",      "Remove",       "SortByID",      "SortByName",     "Add",
                          "RemoveAll",    "Child",        "Duplicate",     "MoveChild",      "CanEditName",
                          "CanRemove",    "FindOneClass", "FindClass",     "FindClass2",     "GetRoot",
                          "FindParentName", "FindParentID", "FindParentClass"};
const Members kElementList = {"Size", "Add",  "Insert", "Append",     "Remove", "RemoveAll",
                              "Swap", "Item", "ItemID", "ItemParent", "ItemName"};
const Members kStringList = {"Pos",         "Count",  "Add",       "Delete", "DeleteAt",
                             "DeleteAll",   "SeekToBegin", "SeekTo", "GetString", "At"};
const Members kSubsystemTable = {"Count", "Item", "Add", "Delete", "DeleteAt", "DeleteAll", "Index", "Swap", "Sort"};
const Members kTableData = {"TableDataType", "TableIndexCount", "TableRowCount", "TableColCount",
                            "TableIndexText", "TableCellText",  "TableCellColor"};
const Members kFuncElement = {"DataCount", "FindDataIndex", "SetAllValues", "Empty", "DataIndex"};
const Members kFunc = {"Value"};
// Shared by the two classes CQxDlfFunc and CQxPowerFunc, whose own maps hold the same single name.
// kCavity is shared in the same way.
const Members kNamedFunc = {"Subsystem"};
const Members kVecFunc = {"SubsystemTable", "SubsystemCount", "Value", "Subsystem", "GetSubsystemIndex"};
const Members kCavity = {"Cavity"};
const Members kMatFunc = {"RowSubsystemTable", "ColSubsystemTable", "RowSubsystemCount",
                          "ColSubsystemCount", "Value",             "RowSubsystem",
                          "ColSubsystem",      "GetRowSubsystemIndex", "GetColSubsystemIndex"};
const Members kClfFunc = {"Subsystem", "Value", "GetSubsystemIndex"};
const Members kData = {"SerialNumber",   "DateCreated",    "FreqDomainType",       "StartFreq",
                       "EndFreq",        "FreqCount",      "SubsystemTable",       "SubsystemCount",
                       "SetFreqInfo",    "ConnectionType", "GetConnections",       "GetConnections2",
                       "CreateConnectionInfo", "UpdateConnectionInfo", "Freq", "Subsystem"};

// One class to check. make hands over a new object that the caller must delete, and levels points
// to the constant lists above, so rows can be copied freely.
struct MapCase {
  const char* className;
  std::function<CCmdTarget*()> make;
  // The maps from the object's own class down to the element's.
  std::vector<const Members*> levels;
  // The interface the object must answer for. The two unfixed classes name that of the vector or
  // matrix, whose maps they also use.
  const IID* iid;
};

// A list's place in levels is its distance from the object's own class and forms the other part of
// the DISPID. "Name" is MakeDispId(1, 0) on a CMElement but MakeDispId(1, 4) on a CQxCavityFunc,
// where four maps come before the element's. A class with its own map put into such a chain would
// therefore change the DISPIDs of all members below it.
std::vector<MapCase> AllMaps() {
  const auto element = [] { return new CMElement; };
  return {
      {"CMElement", element, {&kElement}, &IID_DQxElement},
      {"CMElementList", [] { return new CMElementList; }, {&kElementList}, &IID_DQxElementList},
      {"CQxStringList", [] { return new CQxStringList; }, {&kStringList}, &IID_DQxStringList},
      {"CQxSubsystemTable", [] { return new CQxSubsystemTable; }, {&kSubsystemTable}, &IID_DQxSubsystemTable},
      {"CQxTableData", [] { return new CQxTableData; }, {&kTableData, &kElement}, &IID_DQxTableData},
      {"CQxFuncElement", [] { return new CQxFuncElement; }, {&kFuncElement, &kTableData, &kElement}, &IID_DQxFuncElement},
      {"CQxFunc", [] { return new CQxFunc; }, {&kFunc, &kFuncElement, &kTableData, &kElement}, &IID_DQxFunc},
      {"CQxDlfFunc", [] { return new CQxDlfFunc; }, {&kNamedFunc, &kFunc, &kFuncElement, &kTableData, &kElement},
       &IID_DQxDlfFunc},
      {"CQxPowerFunc", [] { return new CQxPowerFunc; }, {&kNamedFunc, &kFunc, &kFuncElement, &kTableData, &kElement},
       &IID_DQxPowerFunc},
      {"CQxVecFunc", [] { return new CQxVecFunc; }, {&kVecFunc, &kFuncElement, &kTableData, &kElement}, &IID_DQxVecFunc},
      // Without a map of its own, the unfixed vector answers with its base's as its own level.
      {"CQxUnfixVecFunc", [] { return new CQxUnfixVecFunc; }, {&kVecFunc, &kFuncElement, &kTableData, &kElement},
       &IID_DQxVecFunc},
      {"CQxCavityFunc", [] { return new CQxCavityFunc; },
       {&kCavity, &kVecFunc, &kFuncElement, &kTableData, &kElement}, &IID_DQxCavityFunc},
      {"CQxCavity2Func", [] { return new CQxCavity2Func; },
       {&kCavity, &kVecFunc, &kFuncElement, &kTableData, &kElement}, &IID_DQxCavity2Func},
      {"CQxMatFunc", [] { return new CQxMatFunc; }, {&kMatFunc, &kFuncElement, &kTableData, &kElement}, &IID_DQxMatFunc},
      {"CQxUnfixMatFunc", [] { return new CQxUnfixMatFunc; }, {&kMatFunc, &kFuncElement, &kTableData, &kElement},
       &IID_DQxMatFunc},
      {"CQxClfFunc", [] { return new CQxClfFunc; }, {&kClfFunc, &kFuncElement, &kTableData, &kElement}, &IID_DQxClfFunc},
      {"CQxData", [] { return new CQxData("SEA", nullptr, 1, kDomainOctave, 125, 1000); }, {&kData, &kElement},
       &IID_DQxData},
  };
}

// Builds each object directly, looks up every listed name through its dispatch interface and
// compares the answer with the number worked out from the lists.
TEST(ServedMapsTest, EveryMemberHasTheDispidOfItsPositionAndLevel) {
  for (const MapCase& c : AllMaps()) {
    SCOPED_TRACE(c.className);
    std::unique_ptr<CCmdTarget> object(c.make());
    // GetIDispatch(TRUE) adds a reference and the wrapper's TRUE makes it release that one. The
    // object itself still belongs to the unique_ptr.
    CDispatch dispatch(object->GetIDispatch(TRUE), TRUE);
    for (unsigned level = 0; level < c.levels.size(); ++level) {
      const Members& members = *c.levels[level];
      for (unsigned i = 0; i < members.size(); ++i) {
        // The nearest map wins a name that several levels hold ("Value", "Subsystem").
        bool shadowed = false;
        // Lower levels are nearer to the object's own class. A name found there, compared without
        // case as the lookup does, resolves to that level, so this level's number cannot be
        // reached by name and is not checked.
        for (unsigned nearer = 0; nearer < level; ++nearer)
          for (const char* name : *c.levels[nearer]) shadowed |= CString(name).CompareNoCase(members[i]) == 0;
        if (shadowed) continue;
        // Member numbers start at 1, hence i + 1: "Swap", at index 6 of the element list, must be
        // MakeDispId(7, 0).
        EXPECT_EQ(dispatch.GetDispID(members[i]), MakeDispId(i + 1, level)) << members[i];
      }
    }
    // No member beyond the listed ones, at any level.
    const AFX_DISPMAP_ENTRY* none = AfxFindDispatchEntry(object->GetDispatchMap(), MakeDispId(
        static_cast<unsigned>(c.levels[0]->size()) + 1, 0));
    // The number just past the own map's last name must be free, so a member added to a map but
    // not to its list fails here. Only level 0 is probed, but each list is level 0 in at least one
    // row.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dispatch.GetDispID("NoSuchMember"), DISPID_UNKNOWN);
    EXPECT_EQ(dispatch.GetDispID("cLaSsNaMe"), dispatch.GetDispID("ClassName"));  // names match without case

    void* answer = nullptr;
    // Asking for the class's own interface id must succeed. Success adds a reference, which is
    // given back at once.
    ASSERT_EQ(dispatch.GetDispatchPtr()->QueryInterface(*c.iid, &answer), S_OK);
    static_cast<IUnknown*>(answer)->Release();
    // The wrapper lets go while the object still exists; the unique_ptr deletes it at the end of
    // the loop body.
    dispatch.ReleaseDispatch();
  }
}

// Creating by ProgID runs inside the ServedTest set-up, while the map test above makes its objects
// with new and does without it.
class ServedActivationTest : public ServedTest {};

// Creates two objects for each ProgID and looks behind the first one's dispatch pointer at the C++
// object that serves it.
TEST_F(ServedActivationTest, EachProgIdMakesANewObjectOfExactlyItsClass) {
  const std::pair<const char*, const char*> classes[] = {
      {"QxCore.Element", "CMElement"},       {"QxCore.ElementList", "CMElementList"},
      {"QxCore.StringList", "CQxStringList"}, {"QxCore.SubsystemTable", "CQxSubsystemTable"},
      {"QxCore.Func", "CQxFunc"},             {"QxCore.VecFunc", "CQxVecFunc"},
      {"QxCore.MatFunc", "CQxMatFunc"},       {"QxCore.ClfFunc", "CQxClfFunc"},
      {"QxCore.DlfFunc", "CQxDlfFunc"},       {"QxCore.PowerFunc", "CQxPowerFunc"},
      {"QxCore.CavityFunc", "CQxCavityFunc"}, {"QxCore.Cavity2Func", "CQxCavity2Func"},
  };
  for (const auto& [progId, className] : classes) {
    SCOPED_TRACE(progId);
    CDispatch first, second;
    ASSERT_TRUE(first.CreateDispatch(progId));
    ASSERT_TRUE(second.CreateDispatch(progId));
    CCmdTarget* object = CCmdTarget::FromIDispatch(first.GetDispatchPtr());
    ASSERT_NE(object, nullptr);  // served from this instance
    // The runtime class name must match exactly, so a derived class would fail here although a
    // dynamic_cast would accept it.
    EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, className);
    // Both objects are alive at this point, so different addresses prove that the second call did
    // not hand out the first object again.
    EXPECT_NE(object, CCmdTarget::FromIDispatch(second.GetDispatchPtr()));
    EXPECT_EQ(RefCount(object), 1u);  // the client's reference only
    // The cast gives null for a class not derived from CMElement, and these checks are then passed
    // over.
    if (auto* element = dynamic_cast<CMElement*>(object)) {
      // The default construction: no name, no parent, ID -1.
      EXPECT_EQ(element->GetName(), CString());
      EXPECT_EQ(element->GetParent(), nullptr);
      EXPECT_EQ(element->GetID(), -1);
    }
    if (auto* function = dynamic_cast<CQxFuncElement*>(object)) {
      // A function that has just been created holds no data until a client fills it.
      EXPECT_EQ(function->GetDataCount(), 0u);
    }
  }
}

// Compares only the HRESULT of what was raised. A refused put and a refused get have different
// codes, so each direction is tested on properties that allow just the other one.
TEST_F(ServedActivationTest, ReadOnlyAndWriteOnlyPropertiesRefuseTheOtherDirection) {
  auto element = Create<CQxCOM_MElement>("QxCore.Element");
  const Raised put = RaisedBy([&] { SetProperty(element, "ChildCount", {Int(3)}); });
  EXPECT_EQ(put.hr, CTL_E_SETNOTSUPPORTED);
  auto vector = Create<CQxCOM_VecFunc>("QxCore.VecFunc");
  // Should the get succeed after all, VariantClear releases the value and the comparison below
  // fails, as nothing was raised.
  const Raised get = RaisedBy([&] { VARIANT v = GetProperty(vector, "SubsystemTable", {}); VariantClear(&v); });
  EXPECT_EQ(get.hr, CTL_E_GETNOTSUPPORTED);
  auto matrix = Create<CQxCOM_MatFunc>("QxCore.MatFunc");
  // The matrix has one write-only table for its rows and one for its columns, and both must refuse
  // to be read.
  for (const char* member : {"RowSubsystemTable", "ColSubsystemTable"})
    EXPECT_EQ(RaisedBy([&] { VARIANT v = GetProperty(matrix, member, {}); VariantClear(&v); }).hr, CTL_E_GETNOTSUPPORTED);
  // The same two arguments go to all three members. The refusal must come back as "set not
  // supported" whether or not the member takes an index, and not as an error about the arguments.
  for (const char* member : {"DataCount", "SubsystemCount", "Subsystem"})
    EXPECT_EQ(RaisedBy([&] { SetProperty(vector, member, {Int(0), Int(1)}); }).hr, CTL_E_SETNOTSUPPORTED) << member;
}

}  // namespace
