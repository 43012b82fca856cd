// The served element list, string list and subsystem table: every member by
// name and through the wrappers, their errors, and what an element list may
// delete.
#include <string>
#include <vector>

#include "datacore/element.h"
#include "datacore/stringlist.h"
#include "tests/datacore/served_test_util.h"

namespace {

using namespace served_test;

// Fixture that gives each test a raw tree, a wrapper on its root and an empty served list. The
// root has ID 1 and its children E0, E1 and E2 have IDs 10, 11 and 12. Tests act through the
// served objects and use m_root to check the tree itself.
class ServedListTest : public ServedTest {
 protected:
  // The base set-up runs first and its tear-down last, so the tree and the served objects exist
  // only inside that span.
  void SetUp() override {
    ServedTest::SetUp();
    m_root = new CMElement("Root", nullptr, 1);
    for (int i = 0; i < 3; ++i) {
      auto* child = new CMElement(CString::Formatted("E%d", i), m_root, 10 + i);
      m_root->AddChild(child);
    }
    root = Wrap<CQxCOM_MElement>(m_root);
    list = Create<CQxCOM_MElementList>("QxCore.ElementList");
  }
  void TearDown() override {
    // The wrappers are emptied before the delete, so neither still refers to an element or list
    // when the tree goes.
    root = CQxCOM_MElement();
    list = CQxCOM_MElementList();
    delete m_root;
    ServedTest::TearDown();
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. If the lookup fails,
  // the test goes on with the wrapper as GetChild left it.
  CQxCOM_MElement Child(int i) {
    CQxCOM_MElement child;
    EXPECT_TRUE(root.GetChild(i, &child));
    return child;
  }
  void Add(const CQxCOMObject& element) { CallMethod(list, "Add", {Object(element)}); }

  CMElement* m_root = nullptr;
  CQxCOM_MElement root;
  CQxCOM_MElementList list;
};

TEST_F(ServedListTest, EntriesBySizeAddInsertAppendSwapAndItem) {
  // The list starts as E0, E2. Inserting at 1 pushes E2 to index 2, and index 3 then equals the
  // count.
  Add(Child(0));
  Add(Child(2));
  CallMethod(list, "Insert", {Int(1), Object(Child(1))});
  CallMethod(list, "Insert", {Int(3), Object(root)});  // at the count: appends
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"E0", "E1", "E2", "Root"}));
  CallMethod(list, "Swap", {Int(0), Int(3)});
  // The swap exchanged the two ends, so the root's ID 1 is now first and E0's ID 10 last.
  EXPECT_EQ(list.GetItemID(0), 1);
  EXPECT_EQ(list.GetItemID(3), 10);

  CQxCOM_MElement item, parent;
  ASSERT_TRUE(list.GetItem(1, &item));
  EXPECT_EQ(item.GetName(), CString("E1"));
  ASSERT_TRUE(list.GetItemParent(1, &parent));
  EXPECT_EQ(parent.GetName(), CString("Root"));
  EXPECT_FALSE(list.GetItemParent(0, &parent));  // the root has none; out unchanged
  EXPECT_EQ(parent.GetName(), CString("Root"));

  // Replacing entry 1 puts E2 at both 1 and 2. The ID and name are then written through the entry
  // to the element itself, which is why the tree's third child reports 99.
  SetProperty(list, "Item", {Int(1), Object(Child(2))});
  SetProperty(list, "ItemID", {Int(1), Int(99)});
  SetProperty(list, "ItemName", {Int(1), Text("Renamed")});
  EXPECT_EQ(list.GetItemName(1), CString("Renamed"));
  EXPECT_EQ(m_root->GetChild(2)->GetID(), 99);

  // Append copies entries and leaves its source as it was. The first call gives four entries; the
  // self-append must stop at the count it began with, giving 8.
  auto other = Create<CQxCOM_MElementList>("QxCore.ElementList");
  CallMethod(other, "Append", {Object(list)});
  CallMethod(other, "Append", {Object(other)});  // appends itself once
  EXPECT_EQ(other.GetSize(), 8);

  // Growing gives entries without an object.
  SetProperty(list, "Size", {Int(6)});
  EXPECT_EQ(list.GetSize(), 6);
  // Index 5 is in range but empty, so GetItem answers false instead of raising and leaves item
  // alone. It still refers to E1, which lost its place in the list above but was not deleted.
  EXPECT_FALSE(list.GetItem(5, &item));
  EXPECT_EQ(item.GetName(), CString("E1"));
  // Shrinking cuts from the end: the swapped-in root and the renamed E2 remain.
  SetProperty(list, "Size", {Int(2)});
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"Root", "Renamed"}));
}

// The two numbers after each call are the error code and the argument's position counted from 1.
// Here 2 marks a refused value or wrong class, 3 an index out of range, 4 a missing object and 5
// an argument of the wrong type.
TEST_F(ServedListTest, ArgumentErrorsCarryTheirCodeAndPosition) {
  // A real object of the wrong class, so its refusal (2) can be told from that of no object (4).
  // The element wrapper merely carries it.
  auto strings = Create<CQxCOM_MElement>("QxCore.StringList");
  Add(Child(0));
  SetProperty(list, "Size", {Int(2)});  // entry 1 is NULL
  EXPECT_RAISES(SetProperty(list, "Size", {Int(-1)}), 2, 1);
  EXPECT_RAISES(SetProperty(list, "Size", {Int(0x7FFFFFFF)}), 2, 1);
  EXPECT_RAISES(CallMethod(list, "Add", {NoObject()}), 4, 1);
  EXPECT_RAISES(CallMethod(list, "Add", {Object(strings)}), 2, 1);
  // With two entries Insert takes 0 to 2, so 3 is the first index refused.
  EXPECT_RAISES(CallMethod(list, "Insert", {Int(3), Object(root)}), 3, 1);
  EXPECT_RAISES(CallMethod(list, "Insert", {Int(-1), Object(root)}), 3, 1);
  EXPECT_RAISES(CallMethod(list, "Insert", {Int(0), NoObject()}), 4, 2);
  EXPECT_RAISES(CallMethod(list, "Insert", {Int(0), Object(strings)}), 2, 2);
  EXPECT_RAISES(CallMethod(list, "Append", {NoObject()}), 4, 1);
  EXPECT_RAISES(CallMethod(list, "Append", {Object(root)}), 2, 1);
  EXPECT_RAISES(CallMethod(list, "Remove", {Int(2)}), 3, 1);
  // The delete flag must be a Boolean and an integer 1 is not converted. Index 0 is valid, so the
  // error points at the second argument.
  EXPECT_RAISES(CallMethod(list, "Remove", {Int(0), Int(1)}), 5, 2);
  EXPECT_RAISES(CallMethod(list, "RemoveAll", {Real(1)}), 5, 1);
  EXPECT_RAISES(CallMethod(list, "Swap", {Int(2), Int(0)}), 3, 1);
  EXPECT_RAISES(CallMethod(list, "Swap", {Int(0), Int(-1)}), 3, 2);
  CQxCOM_MElement item;
  EXPECT_RAISES(list.GetItem(2, &item), 3, 1);
  EXPECT_RAISES(SetProperty(list, "Item", {Int(-1), Object(root)}), 3, 1);
  EXPECT_RAISES(SetProperty(list, "Item", {Int(0), NoObject()}), 4, 2);
  EXPECT_RAISES(SetProperty(list, "Item", {Int(0), Object(strings)}), 2, 2);
  EXPECT_RAISES(list.GetItemID(2), 3, 1);
  EXPECT_RAISES(SetProperty(list, "ItemID", {Int(2), Int(5)}), 3, 1);
  EXPECT_RAISES(list.GetItemParent(-1, &item), 3, 1);
  EXPECT_RAISES(list.GetItemName(5), 3, 1);
  // A NULL entry has no ID, parent or name.
  EXPECT_FALSE(list.GetItem(1, &item));
  // Index 1 is in range, so the code is 4 and not 3, and the position names the index that led to
  // the empty entry.
  EXPECT_RAISES(list.GetItemID(1), 4, 1);
  EXPECT_RAISES(list.GetItemParent(1, &item), 4, 1);
  EXPECT_RAISES(list.GetItemName(1), 4, 1);
  EXPECT_RAISES(SetProperty(list, "ItemName", {Int(1), Text("x")}), 4, 1);
  EXPECT_EQ(list.GetSize(), 2);
}

// The list deletes only elements that no tree holds, and each of them once;
// an element deleted elsewhere is noticed, not touched.
TEST_F(ServedListTest, DeletesOnlyLooseElementsAndEachOnce) {
  Add(Child(1));
  // E1 has a parent, so deleting is refused at the flag: argument 2 of Remove, argument 1 of
  // RemoveAll. Both the list and the tree keep their sizes.
  EXPECT_RAISES(CallMethod(list, "Remove", {Int(0), Bool(true)}), 2, 2);
  EXPECT_RAISES(CallMethod(list, "RemoveAll", {Bool(true)}), 2, 1);
  EXPECT_EQ(list.GetSize(), 1);
  EXPECT_EQ(m_root->GetChildCount(), 3);
  CallMethod(list, "Remove", {Int(0)});  // without deleting, by default
  EXPECT_EQ(m_root->GetChildCount(), 3);

  auto loose = Create<CQxCOM_MElement>("QxCore.Element");
  auto other = Create<CQxCOM_MElement>("QxCore.Element");
  // A second wrapper on the same element, used after the delete to see what a remaining client
  // gets.
  CQxCOM_MElement kept = loose;
  Add(loose);
  Add(other);
  Add(loose);  // the same element twice
  CallMethod(list, "RemoveAll", {Bool(true)});
  EXPECT_EQ(list.GetSize(), 0);
  // The wrappers outlive their elements. No argument is at fault, so the position is 0.
  EXPECT_RAISES(kept.GetName(), 4, 0);
  EXPECT_RAISES(other.GetID(), 4, 0);

  // An element deleted by its tree after it was listed.
  Add(Child(2));
  Add(Child(0));
  // Child 2 is E2, the list's entry 0. Its entry stays but raises 4, where an entry that never had
  // an object makes GetItem return false. Entry 1 is unaffected.
  EXPECT_TRUE(root.Remove(2, TRUE));
  CQxCOM_MElement item;
  EXPECT_RAISES(list.GetItem(0, &item), 4, 1);
  EXPECT_RAISES(list.GetItemName(0), 4, 1);
  EXPECT_EQ(list.GetItemName(1), CString("E0"));
  CallMethod(list, "RemoveAll", {});

  // A loose element held only by a list lives as long as the list holds it.
  {
    auto made = Create<CQxCOM_MElement>("QxCore.Element");
    made.SetName("Made");
    Add(made);
  }
  EXPECT_EQ(list.GetItemName(0), CString("Made"));
  CallMethod(list, "Remove", {Int(0), Bool(true)});
  EXPECT_EQ(list.GetSize(), 0);
}

TEST_F(ServedListTest, StringListMembers) {
  auto strings = Create<CQxCOM_MElement>("QxCore.StringList");
  // The steps below go from alpha, beta, gamma, beta to alpha, gamma, beta, then to gamma, beta,
  // and end as gamma, delta. Deleting a text that is not there changes nothing.
  for (const char* text : {"alpha", "beta", "gamma", "beta"}) CallMethod(strings, "Add", {Text(text)});
  EXPECT_EQ(GetProperty(strings, "Count", {}).lVal, 4);
  CallMethod(strings, "Delete", {Text("beta")});  // the first equal one
  CallMethod(strings, "Delete", {Text("none")});
  CallMethod(strings, "DeleteAt", {Int(0)});
  SetProperty(strings, "At", {Int(1), Text("delta")});
  // The text is copied before VariantClear frees the string, and a null BSTR is read as empty.
  auto at = [&](int i) {
    VARIANT v = GetProperty(strings, "At", {Int(i)});
    const std::string text = v.bstrVal ? v.bstrVal : "";
    VariantClear(&v);
    return text;
  };
  EXPECT_EQ(at(0), "gamma");
  EXPECT_EQ(at(1), "delta");

  // The cursor: seeking forward, reading on by reference.
  VARIANT found = CallMethod(strings, "SeekTo", {Text("elt")});
  EXPECT_EQ(found.boolVal, VARIANT_TRUE);
  // SeekTo matches part of a string: "elt" is found inside "delta". The cursor stays on the match,
  // so the next GetString returns it.
  EXPECT_EQ(GetProperty(strings, "Pos", {}).lVal, 1);
  BSTR out = SysAllocString("old");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &out;
  VARIANT read = CallMethod(strings, "GetString", {ref});
  EXPECT_EQ(read.boolVal, VARIANT_TRUE);
  EXPECT_STREQ(out, "delta");
  // The first read moved the cursor to 2, the count, so there is nothing more to read.
  read = CallMethod(strings, "GetString", {ref});
  EXPECT_EQ(read.boolVal, VARIANT_FALSE);
  EXPECT_STREQ(out, "delta");  // untouched at the end
  SysFreeString(out);
  CallMethod(strings, "SeekToBegin", {});
  // The other by-reference form: an empty VARIANT that GetString must give both type and value.
  VARIANT holder;
  VariantInit(&holder);
  VARIANT variantRef;
  VariantInit(&variantRef);
  variantRef.vt = VT_BYREF | VT_VARIANT;
  variantRef.pvarVal = &holder;
  read = CallMethod(strings, "GetString", {variantRef});
  EXPECT_EQ(holder.vt, VT_BSTR);
  EXPECT_STREQ(holder.bstrVal, "gamma");
  VariantClear(&holder);
  // The search starts at 1, after "gamma" was read, and a miss leaves the cursor at the end.
  found = CallMethod(strings, "SeekTo", {Text("zzz")});
  EXPECT_EQ(found.boolVal, VARIANT_FALSE);
  EXPECT_EQ(GetProperty(strings, "Pos", {}).lVal, 2);  // at the count

  SetProperty(strings, "Pos", {Int(2)});  // the count is a position
  // Pos accepts 0 to the count, while At and DeleteAt stop one short of it, so 2 is refused below.
  EXPECT_RAISES(SetProperty(strings, "Pos", {Int(3)}), 3, 1);
  EXPECT_RAISES(SetProperty(strings, "Pos", {Int(-1)}), 3, 1);
  EXPECT_RAISES(GetProperty(strings, "At", {Int(2)}), 3, 1);
  EXPECT_RAISES(SetProperty(strings, "At", {Int(-1), Text("x")}), 3, 1);
  EXPECT_RAISES(CallMethod(strings, "DeleteAt", {Int(2)}), 3, 1);
  CallMethod(strings, "DeleteAll", {});
  EXPECT_EQ(GetProperty(strings, "Count", {}).lVal, 0);
  EXPECT_EQ(GetProperty(strings, "Pos", {}).lVal, 2);  // DeleteAll leaves the cursor
}

TEST_F(ServedListTest, SubsystemTableMembersThroughTheWrapper) {
  auto table = Create<CQxCOM_SubsystemTable>("QxCore.SubsystemTable");
  for (const char* name : {"Plate", "Cavity", "Beam", "Cavity"}) table.Add(name);
  EXPECT_EQ(table.GetCount(), 4);
  EXPECT_EQ(table.GetIndex("Cavity"), 1);
  EXPECT_EQ(table.GetIndex("Nothing"), -1);
  // Deleting by name takes the first match, leaving Plate, Beam, Cavity. The integer overload then
  // drops Plate, Beam becomes Wall, and the swap gives Cavity, Wall.
  table.Delete("Cavity");
  table.Delete("Nothing");
  table.Delete(0);
  table.SetItem(0, "Wall");
  table.Swap(0, 1);
  EXPECT_EQ(table.GetItem(0), CString("Cavity"));
  EXPECT_EQ(table.GetItem(1), CString("Wall"));
  table.Add("Air");
  table.Sort();
  EXPECT_EQ(table.GetItem(0), CString("Air"));
  // Air, Cavity and Wall make three entries, so 3 is the first index out of range.
  EXPECT_RAISES(table.GetItem(3), 3, 1);
  EXPECT_RAISES(table.SetItem(-1, "x"), 3, 1);
  EXPECT_RAISES(table.Delete(3), 3, 1);
  EXPECT_RAISES(table.Swap(3, 0), 3, 1);
  EXPECT_RAISES(table.Swap(0, 3), 3, 2);
  table.DeleteAll();
  EXPECT_EQ(table.GetCount(), 0);
}

}  // namespace
