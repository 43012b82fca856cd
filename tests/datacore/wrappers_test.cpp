// The client wrappers themselves: every member of a wrapper without an
// object, argument wrappers without one, shared objects, object results and
// members the held object does not have.
#include <functional>
#include <string>
#include <vector>

#include "datacore/element.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/datacore/served_test_util.h"

namespace {

using namespace served_test;

// Calls the datacore wrappers in the states that decide how they fail or share: no object held, an
// argument without an object, several wrappers on one object, and an object of another class. The
// first test walks a table of labelled closures over wrappers that stay empty, and compares the
// code and text that RaisedBy captures. The remaining tests take real objects from Create and look
// behind a wrapper with Served to read the reference count. Those counts are exact, so one more
// wrapper alive in a test changes the expected numbers.
struct Member {
  const char* name;
  std::function<void()> call;
};

// Every member of every wrapper class, each on a wrapper without an object.
std::vector<Member> EveryMember() {
  // Static, because the closures run after this function has returned, and because a lambda with
  // an empty capture list can name only variables of static storage. The wrappers are shared by
  // many rows, so a call that left an object in one of them would spoil the rows after it.
  static CQxCOM_MElementList list;
  static CQxCOM_SubsystemTable table;
  static CQxCOM_MElement element, out;
  static CQxCOM_Data data;
  static CQxCOM_TableData tableData;
  static CQxCOM_FuncElement funcElement;
  static CQxCOM_Func func;
  static CQxCOM_DlfFunc dlf;
  static CQxCOM_PowerFunc power;
  static CQxCOM_VecFunc vec;
  static CQxCOM_CavityFunc cavity;
  static CQxCOM_Cavity2Func cavity2;
  static CQxCOM_MatFunc mat;
  static CQxCOM_ClfFunc clf;
  static CQxCOM_MElementList outList;
  static CQxCOM_SubsystemTable outTable;
  static CStringList strings;
  static CQxSubsystemTable names;
  // These three are automatic variables, so the GetFreqInfo closure copies them. It is mutable
  // because the copies are otherwise const and could not be passed as results to be filled in.
  int type = 0;
  double start = 0, end = 0;
  // The table is written by hand, so a new wrapper member is tested only once it has a row here.
  // Overloads get their argument kind in the label, as in Table.Delete(name) and
  // Table.Delete(index), to tell them apart in a failure.
  return {
      {"List.GetSize", [] { list.GetSize(); }},
      {"List.GetItem", [] { list.GetItem(0, &out); }},
      {"List.GetItemID", [] { list.GetItemID(0); }},
      {"List.GetItemName", [] { list.GetItemName(0); }},
      {"List.GetItemParent", [] { list.GetItemParent(0, &out); }},
      {"Table.GetCount", [] { table.GetCount(); }},
      {"Table.GetItem", [] { table.GetItem(0); }},
      {"Table.SetItem", [] { table.SetItem(0, "x"); }},
      {"Table.Add", [] { table.Add("x"); }},
      {"Table.Delete(name)", [] { table.Delete("x"); }},
      {"Table.Delete(index)", [] { table.Delete(0); }},
      {"Table.DeleteAll", [] { table.DeleteAll(); }},
      {"Table.GetIndex", [] { table.GetIndex("x"); }},
      {"Table.Swap", [] { table.Swap(0, 1); }},
      {"Table.Sort", [] { table.Sort(); }},
      {"Element.GetName", [] { element.GetName(); }},
      {"Element.SetName", [] { element.SetName("x"); }},
      {"Element.GetID", [] { element.GetID(); }},
      {"Element.SetID", [] { element.SetID(1); }},
      {"Element.GetParent", [] { element.GetParent(&out); }},
      {"Element.GetChildCount", [] { element.GetChildCount(); }},
      {"Element.GetChild", [] { element.GetChild(0, &out); }},
      {"Element.GetClassNameA", [] { element.GetClassNameA(); }},
      {"Element.FindOneName", [] { element.FindOneName("x", &out, -1, TRUE); }},
      {"Element.FindOneID", [] { element.FindOneID(1, &out, -1); }},
      {"Element.FindName", [] { element.FindName("x", &outList, -1, TRUE); }},
      {"Element.FindID", [] { element.FindID(1, &outList, -1); }},
      {"Element.Remove(index)", [] { element.Remove(0, TRUE); }},
      {"Element.Remove(element)", [] { element.Remove(&element, TRUE); }},
      {"Element.RemoveAll", [] { element.RemoveAll(TRUE); }},
      {"Element.SortByID", [] { element.SortByID(); }},
      {"Element.SortByName", [] { element.SortByName(); }},
      {"Element.Add", [] { element.Add(&out); }},
      {"Element.Duplicate", [] { element.Duplicate(&out, nullptr); }},
      {"Element.MoveChild", [] { element.MoveChild(&out); }},
      {"Data.GetSerialNumber", [] { data.GetSerialNumber(); }},
      {"Data.GetTimeCreated", [] { data.GetTimeCreated(); }},
      {"Data.GetFreqCount", [] { data.GetFreqCount(); }},
      {"Data.GetFreq", [] { data.GetFreq(0); }},
      {"Data.GetFreqInfo", [=]() mutable { data.GetFreqInfo(type, start, end); }},
      {"Data.SetFreqInfo", [] { data.SetFreqInfo(3, 100, 5000); }},
      {"Data.GetSubsystemCount", [] { data.GetSubsystemCount(); }},
      {"Data.GetSubsystem", [] { data.GetSubsystem(0); }},
      {"Data.GetSubsystemTable", [] { data.GetSubsystemTable(&outTable); }},
      {"Data.SetSubsystemTable", [] { data.SetSubsystemTable(&outTable); }},
      {"Data.GetConnectionType", [] { data.GetConnectionType("a", "b", 0); }},
      {"Data.GetConnections(list)", [] { data.GetConnections("a", 0, 0xFF, strings); }},
      {"Data.GetConnections(table)", [] { data.GetConnections("a", 0, 0xFF, names); }},
      {"Data.CreateConnectionInfo", [] { data.CreateConnectionInfo(&outTable); }},
      {"Data.UpdateConnectionInfo", [] { data.UpdateConnectionInfo(); }},
      {"TableData.GetTableDataType", [] { tableData.GetTableDataType(); }},
      {"TableData.SetTableDataType", [] { tableData.SetTableDataType(1); }},
      {"TableData.GetTableIndexCount", [] { tableData.GetTableIndexCount(); }},
      {"TableData.GetTableIndexText", [] { tableData.GetTableIndexText(0); }},
      {"TableData.GetTableRowCount", [] { tableData.GetTableRowCount(0); }},
      {"TableData.GetTableColCount", [] { tableData.GetTableColCount(0); }},
      {"TableData.GetTableCellText", [] { tableData.GetTableCellText(0, 0, 0, 0); }},
      {"TableData.GetTableCellColor", [] { tableData.GetTableCellColor(0, 0, 0); }},
      {"FuncElement.GetDataCount", [] { funcElement.GetDataCount(); }},
      {"FuncElement.GetDataIndex", [] { funcElement.GetDataIndex(0); }},
      {"FuncElement.SetDataIndex", [] { funcElement.SetDataIndex(0, 1.0); }},
      {"FuncElement.FindDataIndex", [] { funcElement.FindDataIndex(1.0); }},
      {"FuncElement.SetAllValues", [] { funcElement.SetAllValues(1.0); }},
      {"FuncElement.Empty", [] { funcElement.Empty(); }},
      {"Func.GetValue", [] { func.GetValue(0); }},
      {"Func.SetValue", [] { func.SetValue(0, 1.0); }},
      {"Dlf.GetSubsystem", [] { dlf.GetSubsystem(); }},
      {"Dlf.SetSubsystem", [] { dlf.SetSubsystem("x"); }},
      {"Power.GetSubsystem", [] { power.GetSubsystem(); }},
      {"Power.SetSubsystem", [] { power.SetSubsystem("x"); }},
      {"Vec.GetSubsystemCount", [] { vec.GetSubsystemCount(); }},
      {"Vec.GetSubsystem", [] { vec.GetSubsystem(0); }},
      {"Vec.GetSubsystemIndex", [] { vec.GetSubsystemIndex("x"); }},
      {"Vec.GetValue", [] { vec.GetValue(0, 0); }},
      {"Vec.SetValue", [] { vec.SetValue(0, 0, 1.0); }},
      {"Cavity.GetCavity", [] { cavity.GetCavity(); }},
      {"Cavity.SetCavity", [] { cavity.SetCavity("x"); }},
      {"Cavity2.GetCavity", [] { cavity2.GetCavity(0); }},
      {"Cavity2.SetCavity", [] { cavity2.SetCavity(0, "x"); }},
      {"Mat.GetRowSubsystemCount", [] { mat.GetRowSubsystemCount(); }},
      {"Mat.GetColSubsystemCount", [] { mat.GetColSubsystemCount(); }},
      {"Mat.GetRowSubsystem", [] { mat.GetRowSubsystem(0); }},
      {"Mat.GetColSubsystem", [] { mat.GetColSubsystem(0); }},
      {"Mat.GetRowSubsystemIndex", [] { mat.GetRowSubsystemIndex("x"); }},
      {"Mat.GetColSubsystemIndex", [] { mat.GetColSubsystemIndex("x"); }},
      {"Mat.GetValue", [] { mat.GetValue(0, 0, 0); }},
      {"Mat.SetValue", [] { mat.SetValue(0, 0, 0, 1.0); }},
      {"Clf.GetSubsystem", [] { clf.GetSubsystem(0); }},
      {"Clf.SetSubsystem", [] { clf.SetSubsystem(0, "x"); }},
      {"Clf.GetSubsystemIndex", [] { clf.GetSubsystemIndex("x"); }},
      {"Clf.GetValue", [] { clf.GetValue(0, 0); }},
      {"Clf.SetValue", [] { clf.SetValue(0, 0, 1.0); }},
  };
}

TEST(WrapperTest, EveryMemberOfAWrapperWithoutAnObjectRaisesNullDispatch) {
  // The returned vector lives until the loop ends, since the range expression is bound to a
  // reference.
  for (const Member& member : EveryMember()) {
    const Raised raised = RaisedBy(member.call);
    // EXPECT lets the loop go on after a failure, so one run lists each member that differs, by
    // its label. Getters are held to this as well: returning zero quietly is right only when an
    // object is held but lacks the member.
    EXPECT_EQ(raised.code, 2) << member.name;
    EXPECT_EQ(raised.text, "QX_COM:Null Dispatch") << member.name;
  }
}

// Adds nothing to ServedTest but a suite name of its own. Googletest does not let TEST and TEST_F
// share one suite, so these tests cannot join WrapperTest.
class WrapperLoopbackTest : public ServedTest {};

// An argument wrapper without an object raises before anything is sent.
TEST_F(WrapperLoopbackTest, ArgumentWrappersWithoutAnObjectRaiseBeforeTheCall) {
  auto root = Create<CQxCOM_MElement>("QxCore.Element");
  auto child = Create<CQxCOM_MElement>("QxCore.Element");
  // Gives the tree one real child, so that the count taken after the failed calls can show a
  // change in either direction.
  root.Add(&child);
  CQxCOM_MElement empty, out;
  // The receiver holds an object in each of these calls, so the raise can come only from the
  // argument. In the table above, rows such as Element.Add have both sides empty and cannot tell
  // the two apart.
  const std::function<void()> calls[] = {
      [&] { root.Add(&empty); },
      [&] { root.Remove(&empty, FALSE); },
      [&] { root.MoveChild(&empty); },
      [&] { root.Duplicate(&out, &empty); },
      [&] { root.Add(nullptr); },
  };
  for (const auto& call : calls) {
    const Raised raised = RaisedBy(call);
    EXPECT_EQ(raised.code, 2);
    EXPECT_EQ(raised.text, "QX_COM:Null Dispatch");
  }
  // Still the one child from the start: an Add that got through would read 2. The out wrapper of
  // the failed Duplicate must be empty as well.
  EXPECT_EQ(root.GetChildCount(), 1);
  EXPECT_FALSE(out.HasDispatch());
  // A null pointer is answered differently here: Add raises for it, while MoveChild returns FALSE.
  // An empty wrapper raises in both.
  EXPECT_FALSE(root.MoveChild(nullptr));  // no call at all
}

TEST_F(WrapperLoopbackTest, CopiesShareTheObject) {
  auto first = Create<CQxCOM_MElement>("QxCore.Element");
  // The plain pointer is for looking only and takes no reference, as the count of 1 on the next
  // line confirms.
  CMElement* element = Served<CMElement>(first);
  EXPECT_EQ(RefCount(element), 1u);
  {
    CQxCOM_MElement copy(first);
    EXPECT_EQ(RefCount(element), 2u);
    // Named through the copy and read back through first after the block, which shows that both
    // reach one object and not two equal ones.
    copy.SetName("Shared");
    CQxCOM_MElement assigned;
    assigned = copy;
    assigned = assigned;  // assigning itself changes nothing
    // One reference each for first, copy and assigned. A self-assignment that added without
    // releasing would read 4.
    EXPECT_EQ(RefCount(element), 3u);
  }
  // Leaving the block destroyed copy and assigned, and each gave back its reference: 3 down to 1.
  EXPECT_EQ(RefCount(element), 1u);
  EXPECT_EQ(first.GetName(), CString("Shared"));  // the first stays usable

  // An object result replaces what the out wrapper held, with one reference.
  auto other = Create<CQxCOM_MElement>("QxCore.Element");
  // Taken now because other is about to be overwritten. The keep wrapper below holds the parent
  // from then on, so this pointer is still valid when its count is read.
  CMElement* previous = Served<CMElement>(other);
  CQxCOM_MElement keep = other;
  other.Add(&first);
  CQxCOM_MElement child;
  ASSERT_TRUE(other.GetChild(0, &child));
  EXPECT_EQ(RefCount(element), 3u);  // the tree, first and child
  // The call goes through keep while other receives the result. Replacing the parent in other must
  // release it once, taking its count from 2 to 1.
  ASSERT_TRUE(keep.GetChild(0, &other));  // other held the parent
  EXPECT_EQ(Served<CMElement>(other), element);
  EXPECT_EQ(RefCount(previous), 1u);  // keep's
  // The three references from before, plus the one other now holds.
  EXPECT_EQ(RefCount(element), 4u);
}

// A wrapper of another class holds any object: members the object lacks read
// as zero without a call; errors of the object come with its code.
TEST_F(WrapperLoopbackTest, MembersTheObjectLacksReadAsZero) {
  auto element = Create<CQxCOM_MElement>("QxCore.Element");
  element.SetName("Held");
  CDispatch object;
  element.GetDispatch(object);
  CQxCOM_VecFunc vector;
  // From here on vector and element stand for one object, though their classes differ. The wrapper
  // does not check the class when it is attached.
  vector.SetDispatch(object);
  EXPECT_EQ(vector.GetSubsystemCount(), 0);
  EXPECT_EQ(vector.GetSubsystem(3), CString());
  EXPECT_EQ(vector.GetValue(1, 1), 0.0);
  // A setter the object lacks is dropped without raising. An exception here would fail the test.
  vector.SetValue(1, 1, 2.0);
  EXPECT_EQ(vector.GetName(), CString("Held"));  // and members it has still work
  vector.SetName("Renamed");
  EXPECT_EQ(element.GetName(), CString("Renamed"));
  CQxCOM_SubsystemTable table;
  CQxCOM_Data data;
  data.SetDispatch(object);
  // The result form reports the lacking member as FALSE, while the list form below returns nothing
  // and just leaves the list empty.
  EXPECT_FALSE(data.GetSubsystemTable(&table));
  CStringList names;
  data.GetConnections("A", 0, 0xFF, names);
  EXPECT_TRUE(names.IsEmpty());

  auto list = Create<CQxCOM_MElementList>("QxCore.ElementList");
  CQxCOM_MElement item;
  // The list does have GetItem, so this call reaches the object. Nothing was added to the list,
  // index 0 does not exist, and the object's own error arrives in place of a quiet zero.
  EXPECT_RAISES(list.GetItem(0, &item), 3, 1);
  EXPECT_FALSE(item.HasDispatch());
}

}  // namespace
