// The served element tree, driven through the client wrappers and by member
// name: navigation, searches, editing, the dispatch errors with their
// positions, and the lifetimes of served elements.
#include <memory>
#include <string>
#include <vector>

#include "datacore/element.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "tests/datacore/served_test_util.h"

namespace {

using namespace served_test;

CMElement* Attach(CMElement* parent, CMElement* child) {
  child->SetParent(parent);
  parent->AddChild(child);
  return child;
}

std::vector<std::string> ChildNames(CQxCOM_MElement& element) {
  std::vector<std::string> names;
  for (int i = 0; i < element.GetChildCount(); ++i) {
    CQxCOM_MElement child;
    EXPECT_TRUE(element.GetChild(i, &child));
    names.push_back(child.GetName().str());
  }
  return names;
}

// Root(1) with Alpha(10) [Alpha1(11), alpha(12)], Beta(20) a vector
// function and Gamma(30) a cavity function.
class ServedElementTest : public ServedTest {
 protected:
  void SetUp() override {
    ServedTest::SetUp();
    m_root = new CMElement("Root", nullptr, 1);
    m_alpha = Attach(m_root, new CMElement("Alpha", nullptr, 10));
    Attach(m_alpha, new CMElement("Alpha1", nullptr, 11));
    Attach(m_alpha, new CMElement("alpha", nullptr, 12));
    Attach(m_root, new CQxVecFunc("Beta", nullptr, 2, nullptr, 20));
    Attach(m_root, new CQxCavityFunc("Gamma", "Cavity", nullptr, 2, nullptr, 30));
    root = Wrap<CQxCOM_MElement>(m_root);
    alpha = Wrap<CQxCOM_MElement>(m_alpha);
  }
  void TearDown() override {
    root = CQxCOM_MElement();
    alpha = CQxCOM_MElement();
    delete m_root;
    ServedTest::TearDown();
  }

  CMElement* m_root = nullptr;
  CMElement* m_alpha = nullptr;
  CQxCOM_MElement root, alpha;
};

TEST_F(ServedElementTest, PropertiesAndNavigation) {
  EXPECT_EQ(root.GetName(), CString("Root"));
  root.SetName("Top");
  EXPECT_EQ(m_root->GetName(), CString("Top"));
  alpha.SetID(15);
  EXPECT_EQ(alpha.GetID(), 15);
  EXPECT_EQ(root.GetChildCount(), 3);
  EXPECT_EQ(ChildNames(alpha), (std::vector<std::string>{"Alpha1", "alpha"}));

  CQxCOM_MElement out = alpha;
  EXPECT_FALSE(root.GetParent(&out));  // a root has no parent; out keeps what it held
  EXPECT_EQ(out.GetName(), CString("Alpha"));
  CQxCOM_MElement child, parent, top;
  EXPECT_FALSE(root.GetChild(3, &child));
  EXPECT_FALSE(root.GetChild(-1, &child));
  ASSERT_TRUE(root.GetChild(1, &child));
  EXPECT_EQ(child.GetClassNameA(), CString("CQxVecFunc"));
  ASSERT_TRUE(alpha.GetChild(0, &child));
  ASSERT_TRUE(child.GetParent(&parent));
  EXPECT_EQ(parent.GetName(), CString("Alpha"));
  top = ObjectResult<CQxCOM_MElement>(CallMethod(child, "GetRoot", {}));
  EXPECT_EQ(top.GetName(), CString("Top"));
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(root, "GetRoot", {})).GetName(), CString("Top"));

  SetProperty(alpha, "CanEditName", {Bool(true)});
  SetProperty(alpha, "CanRemove", {Bool(true)});
  EXPECT_TRUE(m_alpha->CanEditName());
  EXPECT_TRUE(m_alpha->CanDelete());
  VARIANT flag = GetProperty(alpha, "CanRemove", {});
  EXPECT_EQ(flag.vt, VT_BOOL);
  EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
}

TEST_F(ServedElementTest, SearchesByNameIdAndClass) {
  CQxCOM_MElement found;
  ASSERT_TRUE(root.FindOneName("ALPHA", &found, -1, TRUE));  // whole names, case-insensitive, first in pre-order
  EXPECT_EQ(found.GetID(), 10);
  EXPECT_FALSE(root.FindOneName("Alpha", &found, 0, TRUE));  // depth 0: the element itself only
  ASSERT_TRUE(root.FindOneName("pha1", &found, -1, FALSE));
  EXPECT_EQ(found.GetID(), 11);
  // The defaults of the optional arguments: any depth, exact.
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(root, "FindOneName", {Text("alpha1")})).GetID(), 11);
  ASSERT_TRUE(root.FindOneID(12, &found, -1));
  EXPECT_EQ(found.GetName(), CString("alpha"));
  EXPECT_FALSE(root.FindOneID(12, &found, 1));

  CQxCOM_MElementList list;
  EXPECT_EQ(root.FindName("alpha", &list, -1, TRUE), 2);
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"Alpha", "alpha"}));
  EXPECT_EQ(root.FindID(30, &list, -1), 1);
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"Gamma"}));
  CQxCOM_MElementList none;
  EXPECT_EQ(root.FindName("nothing", &none, -1, TRUE), 0);  // an empty list object, not a missing one
  EXPECT_EQ(none.GetSize(), 0);

  // Into a given list: the count includes the entries it held before.
  auto into = Create<CQxCOM_MElementList>("QxCore.ElementList");
  VARIANT count = CallMethod(root, "FindName", {Text("Alpha"), Object(into)});
  EXPECT_EQ(count.lVal, 2);
  count = CallMethod(root, "FindName", {Text("lph"), Object(into), Int(-1), Bool(false)});
  EXPECT_EQ(count.lVal, 2 + 3);
  count = CallMethod(root, "FindID", {Int(20), Object(into)});
  EXPECT_EQ(count.lVal, 6);
  count = CallMethod(root, "FindClass", {Text("CQxVecFunc"), Object(into), Int(1)});
  EXPECT_EQ(count.lVal, 8);
  EXPECT_EQ(NamesOf(into), (std::vector<std::string>{"Alpha", "alpha", "Alpha", "Alpha1", "alpha", "Beta", "Beta",
                                                     "Gamma"}));

  // Classes and the classes derived from them.
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(root, "FindOneClass", {Text("CQxVecFunc")})).GetName(),
            CString("Beta"));
  auto functions = ObjectResult<CQxCOM_MElementList>(CallMethod(root, "FindClass2", {Text("CQxVecFunc")}));
  EXPECT_EQ(NamesOf(functions), (std::vector<std::string>{"Beta", "Gamma"}));
  auto ids = ObjectResult<CQxCOM_MElementList>(CallMethod(root, "FindID2", {Int(11)}));
  EXPECT_EQ(NamesOf(ids), (std::vector<std::string>{"Alpha1"}));

  // Ancestors: exact names (the second argument is not used), IDs, classes.
  CQxCOM_MElement leaf;
  ASSERT_TRUE(alpha.GetChild(1, &leaf));
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(leaf, "FindParentName", {Text("ROOT"), Int(0)})).GetID(), 1);
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(leaf, "FindParentName", {Text("Roo")})).HasDispatch(), FALSE);
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(leaf, "FindParentID", {Int(1)})).GetName(), CString("Root"));
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(leaf, "FindParentClass", {Text("CMElement")})).GetID(), 10);
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(leaf, "FindParentID", {Int(12)})).HasDispatch(), FALSE);
}

TEST_F(ServedElementTest, ArgumentErrorsCarryTheirCodeAndPosition) {
  auto list = Create<CQxCOM_MElementList>("QxCore.ElementList");
  auto strings = Create<CQxCOM_MElement>("QxCore.StringList");
  EXPECT_RAISES(CallMethod(root, "FindOneName", {Text("a"), Bool(true)}), 5, 2);
  EXPECT_RAISES(CallMethod(root, "FindOneName", {Text("a"), Int(1), Int(1)}), 5, 3);
  EXPECT_RAISES(CallMethod(root, "FindOneID", {Int(1), Real(1.0)}), 5, 2);
  EXPECT_RAISES(CallMethod(root, "FindName", {Text("a"), NoObject()}), 4, 2);
  EXPECT_RAISES(CallMethod(root, "FindName", {Text("a"), Object(root)}), 5, 2);
  // The list is tested before depth and exact are converted.
  EXPECT_RAISES(CallMethod(root, "FindName", {Text("a"), NoObject(), Bool(true)}), 4, 2);
  EXPECT_RAISES(CallMethod(root, "FindName", {Text("a"), Object(list), Bool(true)}), 5, 3);
  EXPECT_RAISES(CallMethod(root, "FindName", {Text("a"), Object(list), Int(1), Int(1)}), 5, 4);
  EXPECT_RAISES(CallMethod(root, "FindID", {Int(1), Object(strings)}), 5, 2);
  EXPECT_RAISES(CallMethod(root, "FindID", {Int(1), Object(list), Text("1")}), 5, 3);
  EXPECT_RAISES(CallMethod(root, "FindName2", {Text("a"), Bool(true)}), 5, 2);
  EXPECT_RAISES(CallMethod(root, "FindID2", {Int(1), Bool(true)}), 5, 2);
  EXPECT_RAISES(CallMethod(root, "Remove", {Text("Alpha")}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "Remove", {}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "Remove", {Object(strings)}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "Remove", {Text("x"), Int(1)}), 5, 2);  // bDelete is converted first
  EXPECT_RAISES(CallMethod(root, "Add", {NoObject()}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "Add", {Object(list)}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "RemoveAll", {Int(0)}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "Duplicate", {Object(list)}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "MoveChild", {NoObject()}), 5, 1);
  EXPECT_RAISES(CallMethod(root, "FindOneClass", {Text("cqxvecfunc")}), 2, 1);
  EXPECT_RAISES(CallMethod(root, "FindOneClass", {Text("CQxVecFunc"), Bool(true)}), 5, 2);
  // The class name is resolved first.
  EXPECT_RAISES(CallMethod(root, "FindClass", {Text("NoClass"), NoObject()}), 2, 1);
  EXPECT_RAISES(CallMethod(root, "FindClass", {Text("CMElement"), NoObject()}), 4, 2);
  EXPECT_RAISES(CallMethod(root, "FindClass", {Text("CMElement"), Object(root)}), 5, 2);
  EXPECT_RAISES(CallMethod(root, "FindClass", {Text("CMElement"), Object(list), Bool(false)}), 5, 3);
  EXPECT_RAISES(CallMethod(root, "FindClass2", {Text("NoClass"), Bool(false)}), 2, 1);
  EXPECT_RAISES(CallMethod(root, "FindClass2", {Text("CMElement"), Bool(false)}), 5, 2);
  EXPECT_RAISES(CallMethod(root, "FindParentClass", {Text("NoClass")}), 2, 1);
  // A refused call leaves the tree as it was.
  EXPECT_EQ(root.GetChildCount(), 3);
  EXPECT_EQ(list.GetSize(), 0);

  // An optional argument given by reference is followed.
  LONG depth = 0;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &depth;
  EXPECT_FALSE(ObjectResult<CQxCOM_MElement>(CallMethod(root, "FindOneName", {Text("Alpha"), byRef})).HasDispatch());
  depth = 1;
  EXPECT_TRUE(ObjectResult<CQxCOM_MElement>(CallMethod(root, "FindOneName", {Text("Alpha"), byRef})).HasDispatch());
}

TEST_F(ServedElementTest, RemoveSortAddDuplicateAndMove) {
  CQxCOM_MElement beta;
  ASSERT_TRUE(root.GetChild(1, &beta));
  EXPECT_TRUE(root.Remove(2, TRUE));  // deletes Gamma
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_FALSE(root.Remove(2, TRUE));  // index equal to the count: FALSE, nothing raised
  VARIANT removed = CallMethod(root, "Remove", {Int(5)});
  EXPECT_EQ(removed.boolVal, VARIANT_FALSE);

  // By object, without deleting: the client's reference keeps it alive.
  EXPECT_TRUE(root.Remove(&beta, FALSE));
  EXPECT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(beta.GetName(), CString("Beta"));
  EXPECT_FALSE(root.Remove(&beta, FALSE));  // no longer a child
  alpha.Add(&beta);
  EXPECT_EQ(ChildNames(alpha), (std::vector<std::string>{"Alpha1", "alpha", "Beta"}));
  alpha.Add(&beta);  // already a direct child: nothing
  EXPECT_EQ(alpha.GetChildCount(), 3);

  alpha.SortByName();
  EXPECT_EQ(ChildNames(alpha), (std::vector<std::string>{"Alpha1", "Beta", "alpha"}));
  alpha.SortByID();
  EXPECT_EQ(ChildNames(alpha), (std::vector<std::string>{"Alpha1", "alpha", "Beta"}));

  // A copy: parent pointer set, in no children list until added.
  CQxCOM_MElement copy;
  ASSERT_TRUE(alpha.Duplicate(&copy, nullptr));
  EXPECT_EQ(copy.GetName(), CString("Alpha"));
  EXPECT_EQ(copy.GetChildCount(), 3);
  CQxCOM_MElement copyParent;
  ASSERT_TRUE(copy.GetParent(&copyParent));
  EXPECT_EQ(copyParent.GetName(), CString("Root"));
  EXPECT_EQ(root.GetChildCount(), 1);
  CQxCOM_MElement second;
  ASSERT_TRUE(alpha.Duplicate(&second, &copy));
  ASSERT_TRUE(second.GetParent(&copyParent));
  EXPECT_EQ(Served<CMElement>(copyParent), Served<CMElement>(copy));
  // A parent argument that is no object counts as none.
  CQxCOM_MElement third = ObjectResult<CQxCOM_MElement>(CallMethod(alpha, "Duplicate", {Int(7)}));
  ASSERT_TRUE(third.GetParent(&copyParent));
  EXPECT_EQ(copyParent.GetName(), CString("Root"));

  // MoveChild re-parents an element out of its old list.
  CQxCOM_MElement leaf;
  ASSERT_TRUE(alpha.GetChild(0, &leaf));
  EXPECT_TRUE(root.MoveChild(&leaf));
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Alpha", "Alpha1"}));
  EXPECT_EQ(alpha.GetChildCount(), 2);
  ASSERT_TRUE(leaf.GetParent(&copyParent));
  EXPECT_EQ(copyParent.GetName(), CString("Root"));
  EXPECT_FALSE(root.MoveChild(nullptr));
  EXPECT_FALSE(root.MoveChild(&leaf));      // already its parent
  EXPECT_FALSE(leaf.MoveChild(&root));      // a root has no parent
  EXPECT_FALSE(alpha.MoveChild(&alpha));    // under itself

  // RemoveAll without deleting keeps what clients hold; by default it deletes.
  alpha.RemoveAll(FALSE);
  EXPECT_EQ(alpha.GetChildCount(), 0);
  EXPECT_EQ(beta.GetName(), CString("Beta"));
  root.Add(&beta);
  CallMethod(root, "RemoveAll", {});
  EXPECT_EQ(root.GetChildCount(), 0);
  EXPECT_RAISES(beta.GetName(), 4, 0);  // deleted with the tree's RemoveAll
}

// Add keeps every element in one children list and the tree free of cycles.
TEST_F(ServedElementTest, AddRefusesCyclesAndSecondOwners) {
  CQxCOM_MElement leaf, other;
  ASSERT_TRUE(alpha.GetChild(0, &leaf));
  EXPECT_RAISES(root.Add(&root), 2, 1);   // itself
  EXPECT_RAISES(leaf.Add(&root), 2, 1);   // an ancestor
  EXPECT_RAISES(leaf.Add(&alpha), 2, 1);  // its parent, which another list holds too
  auto loose = Create<CQxCOM_MElement>("QxCore.Element");
  EXPECT_RAISES(loose.Add(&leaf), 2, 1);  // already in Alpha's children
  EXPECT_EQ(alpha.GetChildCount(), 2);
  EXPECT_EQ(loose.GetChildCount(), 0);

  // An element whose parent pointer leads to the new parent is no child of it.
  CQxCOM_MElement copy;
  ASSERT_TRUE(root.Duplicate(&copy, &leaf));
  EXPECT_RAISES(copy.Add(&leaf), 2, 1);
  EXPECT_RAISES(copy.Add(&root), 2, 1);
  ASSERT_TRUE(alpha.Duplicate(&other, &copy));
  EXPECT_RAISES(other.Add(&copy), 2, 1);

  // A loose element joins one tree, and can move on only by MoveChild or after Remove.
  root.Add(&loose);
  EXPECT_RAISES(alpha.Add(&loose), 2, 1);
  EXPECT_TRUE(root.Remove(&loose, FALSE));
  alpha.Add(&loose);
  EXPECT_EQ(Served<CMElement>(loose)->GetOwner(), m_alpha);
}

// Elements a client made live in the tree they were added to, whatever the
// client's references; elements deleted under a client raise code 4.
TEST_F(ServedElementTest, ServedElementsStayLiveObjects) {
  CMElement* made = nullptr;
  {
    auto element = Create<CQxCOM_MElement>("QxCore.Element");
    element.SetName("Made");
    made = Served<CMElement>(element);
    alpha.Add(&element);
  }  // the client's last reference goes; the tree keeps it
  CQxCOM_MElement found;
  ASSERT_TRUE(root.FindOneName("Made", &found, -1, TRUE));
  EXPECT_EQ(Served<CMElement>(found), made);

  // Removed without deleting: lives while the client holds it, goes with its last reference.
  EXPECT_TRUE(alpha.Remove(&found, FALSE));
  EXPECT_EQ(found.GetName(), CString("Made"));
  found = CQxCOM_MElement();  // released: deleted (the sanitizers would see a leak)

  // Deleted by its tree while the client holds it: code 4, no freed memory touched.
  CQxCOM_MElement leaf, held;
  ASSERT_TRUE(alpha.GetChild(0, &leaf));
  held = leaf;
  EXPECT_TRUE(alpha.Remove(0, TRUE));
  EXPECT_RAISES(leaf.GetName(), 4, 0);
  EXPECT_RAISES(held.SetID(3), 4, 0);
  EXPECT_RAISES(root.Add(&held), 5, 1);  // as an argument it is no element of this process

  // A copy's parent pointer is followed only while the parent lives.
  CQxCOM_MElement copy, parent;
  ASSERT_TRUE(alpha.Duplicate(&copy, nullptr));  // the copy's parent is Root
  root.RemoveAll(TRUE);
  ASSERT_TRUE(copy.GetParent(&parent));
  EXPECT_EQ(parent.GetName(), CString("Root"));
  delete m_root;
  m_root = nullptr;
  CQxCOM_MElement none;
  EXPECT_FALSE(copy.GetParent(&none));
  EXPECT_EQ(ObjectResult<CQxCOM_MElement>(CallMethod(copy, "GetRoot", {})).GetName(), CString("Alpha"));
  EXPECT_RAISES(parent.GetName(), 4, 0);
  EXPECT_RAISES(alpha.GetName(), 4, 0);
}

}  // namespace
