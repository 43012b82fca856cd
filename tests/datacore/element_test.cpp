/*
 * Checks the element tree: its archive form, its searches, sorting, moving and copying, and the
 * pointer list that search results go into. SampleTree and SampleBytes describe one tree twice, as
 * objects and as bytes written by hand, so a mistake made alike in storing and loading still
 * shows. Archive tests pass a tree through StoreObject and LoadObject and compare with
 * ExpectSameTree. Tests that provoke load or store errors take the reported messages away
 * afterwards, so that later tests start with none.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datacore/element.h"
#include "platform/system/hostwindow.h"
#include "tests/support/test_support.h"

// A derived element with a part of its own behind the element part.
class CTestElement : public CMElement {
  // Works together with IMPLEMENT_SERIAL below: the pair gives the class its runtime class and
  // lets the archive create it from the stored name.
  DECLARE_SERIAL(CTestElement)
 public:
  double weight = 0;
  void Serialize(CArchive& ar) override {
    CMElement::Serialize(ar);
    // The derived part has its own schema byte between the element part and the weight. Storing
    // and loading share this line, so the order of the calls is the file format.
    SerializeSchemaByte(ar);
    if (ar.IsStoring())
      ar << weight;
    else
      ar >> weight;
  }
};
// The schema number 101 shows up twice in the bytes: as a word in the class description and as the
// byte in front of a part. The VERSIONABLE_SCHEMA flag itself is not stored.
IMPLEMENT_SERIAL(CTestElement, CMElement, VERSIONABLE_SCHEMA | 101)

namespace {

using Bytes = std::vector<BYTE>;

class ByteWriter {
 public:
  Bytes bytes;
  ByteWriter& Byte(BYTE b) {
    bytes.push_back(b);
    return *this;
  }
  // Low byte first, so 0x8001 becomes 01 80. Long builds on this and puts the low word first.
  ByteWriter& Word(WORD w) { return Byte(static_cast<BYTE>(w)).Byte(static_cast<BYTE>(w >> 8)); }
  ByteWriter& Long(DWORD d) { return Word(static_cast<WORD>(d)).Word(static_cast<WORD>(d >> 16)); }
  ByteWriter& Text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // Copies the bytes as they lie in memory, so the expected bytes hold for a little-endian
  // machine.
  ByteWriter& Double(double v) {
    BYTE raw[8];
    std::memcpy(raw, &v, 8);
    bytes.insert(bytes.end(), raw, raw + 8);
    return *this;
  }
  // A string in the archive's length-prefixed form.
  ByteWriter& String(const std::string& s) {
    // Three forms by length: 254 is the single byte FE, 255 becomes FF FF 00, and 70000 (0x11170)
    // becomes FF FF FF 70 11 01 00. A length of 0xFFFE already takes the long form.
    if (s.size() < 255)
      Byte(static_cast<BYTE>(s.size()));
    else if (s.size() <= 0xFFFD)
      Byte(0xFF).Word(static_cast<WORD>(s.size()));
    else
      Byte(0xFF).Word(0xFFFF).Long(static_cast<DWORD>(s.size()));
    return Text(s);
  }
  // The element part: schema byte, name, ID, child count, flags.
  ByteWriter& Element(const std::string& name, int id, int children, int canEdit, int canDelete) {
    // The two flags take four bytes each, like the numbers before them, so 16 bytes follow the
    // name.
    return Byte(101).String(name).Long(static_cast<DWORD>(id)).Long(static_cast<DWORD>(children)).Long(static_cast<DWORD>(canEdit)).Long(
        static_cast<DWORD>(canDelete));
  }
};

// Links in both directions: SetParent points up and AddChild enters the element in the parent's
// list. An element passed in was made with its default constructor, so name and ID are set here
// for both cases. Returns the element so that calls can be nested or chained.
CMElement* AddNew(CMElement* parent, const std::string& name, int id, CMElement* element = nullptr) {
  if (!element) element = new CMElement(CString(name), parent, id);
  element->SetName(CString(name));
  element->SetID(id);
  element->SetParent(parent);
  parent->AddChild(element);
  return element;
}

// Root "Root" with names of 0, 1, 254, 255 and 70000 bytes among its children.
std::unique_ptr<CMElement> SampleTree() {
  auto root = std::make_unique<CMElement>("Root", nullptr, 1);
  AddNew(root.get(), "", 0);
  // A negative ID checks that the sign survives the trip through an unsigned 32-bit field: -5 is
  // stored as 0xFFFFFFFB.
  CMElement* a = AddNew(root.get(), "A", -5);
  a->CanEditName(TRUE);
  AddNew(root.get(), std::string(254, 'b'), 2);
  CMElement* c = AddNew(root.get(), std::string(255, 'c'), 3);
  auto* x = new CTestElement;
  x->weight = 2.5;
  AddNew(c, "x", 7, x)->CanDelete(TRUE);
  AddNew(root.get(), std::string(70000, 'd'), 4);
  return root;
}

Bytes SampleBytes() {
  ByteWriter w;
  // 0xFFFF announces a class not seen before, followed by its schema, the length of its name and
  // the name. The class takes index 1 in the archive's table and the root object index 2.
  w.Word(0xFFFF).Word(101).Word(9).Text("CMElement");
  w.Element("Root", 1, 5, 0, 0);
  // 0x8001 is the class flag 0x8000 plus index 1: another CMElement, without repeating the
  // description.
  w.Word(0x8001).Element("", 0, 0, 0, 0);
  w.Word(0x8001).Element("A", -5, 0, 1, 0);
  w.Word(0x8001).Element(std::string(254, 'b'), 2, 0, 0, 0);
  // The child count of 1 makes the next object a child of this element; children follow their
  // parent's part directly, depth first.
  w.Word(0x8001).Element(std::string(255, 'c'), 3, 1, 0, 0);
  w.Word(0xFFFF).Word(101).Word(12).Text("CTestElement");
  // The element part comes first, then the derived part with its own schema byte and the weight.
  w.Element("x", 7, 0, 0, 1).Byte(101).Double(2.5);
  w.Word(0x8001).Element(std::string(70000, 'd'), 4, 0, 0, 0);
  return w.bytes;
}

using testing_support::StoreObject;

// Reads one object with the class taken from the bytes and hands the tree to the caller. An
// archive error passes through as an exception.
std::unique_ptr<CMElement> LoadObject(const Bytes& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CMElement* element = nullptr;
  ar >> element;
  return std::unique_ptr<CMElement>(element);
}

// Walks both trees in step. The null check and the child count are ASSERTs because the lines after
// them dereference the pointers and index both child lists; a failed ASSERT leaves only the
// current call, and the callers go on comparing siblings.
void ExpectSameTree(const CMElement* a, const CMElement* b) {
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetName(), b->GetName());
  EXPECT_EQ(a->GetID(), b->GetID());
  EXPECT_EQ(a->CanEditName(), b->CanEditName());
  EXPECT_EQ(a->CanDelete(), b->CanDelete());
  EXPECT_EQ(a->GetRuntimeClass(), b->GetRuntimeClass());
  ASSERT_EQ(a->GetChildCount(), b->GetChildCount());
  for (int i = 0; i < a->GetChildCount(); ++i) {
    // Parent links are not in the archive, so loading or copying has to set them again; they are
    // checked on the second tree.
    EXPECT_EQ(b->GetChild(i)->GetParent(), b);
    ExpectSameTree(a->GetChild(i), b->GetChild(i));
  }
}

std::vector<std::string> ChildNames(const CMElement& e) {
  std::vector<std::string> names;
  for (int i = 0; i < e.GetChildCount(); ++i) names.push_back(e.GetChild(i)->GetName().str());
  return names;
}

}  // namespace

TEST(ElementArchiveTest, GoldenBytesAndRoundTrip) {
  const auto tree = SampleTree();
  const Bytes bytes = StoreObject(tree.get());
  EXPECT_EQ(bytes, SampleBytes());
  const auto loaded = LoadObject(bytes);
  ExpectSameTree(tree.get(), loaded.get());
  // Child 3 is the element with the 255-byte name, and its single child is the CTestElement, whose
  // weight ExpectSameTree does not compare.
  EXPECT_EQ(static_cast<CTestElement*>(loaded->GetChild(3)->GetChild(0))->weight, 2.5);
  EXPECT_EQ(loaded->GetParent(), nullptr);
}

TEST(ElementArchiveTest, DirectSerializeRoundTripsWithoutSchemaByte) {
  const auto tree = SampleTree();
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    // Calls Serialize directly, so no object tag or class description goes in front of the data.
    tree->Serialize(ar);
    // Closing flushes the archive's buffer into the file before its contents are read.
    ar.Close();
  }
  // Outside the object form no schema byte: the name's length comes first.
  EXPECT_EQ(file.Contents()[0], 4);
  file.SeekToBegin();
  CMElement copy;
  CArchive ar(&file, CArchive::load);
  copy.Serialize(ar);
  ExpectSameTree(tree.get(), &copy);
}

TEST(ElementArchiveTest, LoadingAppendsToExistingChildren) {
  const auto tree = SampleTree();
  const Bytes bytes = StoreObject(tree->GetChild(3));
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    tree->GetChild(3)->Serialize(ar);
    ar.Close();
  }
  file.SeekToBegin();
  CMElement target("old", nullptr, 0);
  // Present before the load, it must stay in front of the child that comes from the archive.
  AddNew(&target, "kept", 9);
  CArchive ar(&file, CArchive::load);
  target.Serialize(ar);
  EXPECT_EQ(ChildNames(target), (std::vector<std::string>{"kept", "x"}));
}

TEST(ElementArchiveTest, EveryTruncationFailsCleanly) {
  // A small tree keeps the number of truncations low; the big names are covered by corruptions.
  CMElement root("R", nullptr, 1);
  AddNew(AddNew(&root, "child", 2), "grandchild", 3, new CTestElement);
  AddNew(&root, std::string(300, 'n'), 4);
  const Bytes bytes = StoreObject(&root);
  // Each proper prefix is tried, from no bytes at all up to a file that lacks just its last byte.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_THROW(LoadObject(cut), CArchiveException) << n;
  }
  const auto messages = testing_support::TakeMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().textId, 0u);
}

TEST(ElementArchiveTest, RandomCorruptionsFailCleanlyOrLoad) {
  const Bytes good = StoreObject(SampleTree().get());
  // A fixed seed gives the same corruptions on each run, so a failing round can be repeated.
  std::mt19937 random(20261217);
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Mostly the structural head and the small elements; sometimes anywhere.
      const size_t limit = (random() % 4) ? std::min<size_t>(bytes.size(), 700) : bytes.size();
      // The 70000-byte name makes up nearly the whole file, so evenly spread changes would mostly
      // alter letters. Three draws in four therefore stay within the first 700 bytes, where
      // counts, tags and lengths are.
      bytes[random() % limit] = static_cast<BYTE>(random());
    }
    try {
      // Loading may succeed, since a changed letter or ID is still valid data. Any other exception
      // type leaves the test and fails it.
      LoadObject(bytes);
    } catch (const CArchiveException&) {
      ++failures;
    }
  }
  EXPECT_GT(failures, 0);
  testing_support::TakeMessages();
}

TEST(ElementArchiveTest, RefusesAChildStoredAsABackReference) {
  // The root lists itself (object 2) as its child: it would become its own parent.
  ByteWriter w;
  // The class has index 1 and the root index 2, so the tag 2 in place of the child refers to the
  // root, which is still being loaded.
  w.Word(0xFFFF).Word(101).Word(9).Text("CMElement").Element("R", 1, 1, 0, 0).Word(2);
  EXPECT_THROW(LoadObject(w.bytes), CArchiveException);
  // A child of a class that is no element.
  ByteWriter v;
  v.Word(0xFFFF).Word(101).Word(9).Text("CMElement").Element("R", 1, 1, 0, 0);
  v.Word(0xFFFF).Word(1).Word(13).Text("CQxStringList").Long(0);
  EXPECT_THROW(LoadObject(v.bytes), CArchiveException);
  // A child count the file cannot hold.
  ByteWriter u;
  // The largest positive int as child count, with no child bytes behind it.
  u.Word(0xFFFF).Word(101).Word(9).Text("CMElement").Element("R", 1, 0x7FFFFFFF, 0, 0);
  EXPECT_THROW(LoadObject(u.bytes), CArchiveException);
  testing_support::TakeMessages();
}

TEST(ElementArchiveTest, FailureIsReportedOnceWithTheElementName) {
  Bytes bytes = StoreObject(SampleTree().get());
  // The last element ends in 16 bytes: ID, child count and two flags. Cutting 10 leaves the ID and
  // half the child count, so its name of d's has been read when the load fails.
  bytes.resize(bytes.size() - 10);
  // Drops older messages so that the count below covers this load alone.
  testing_support::TakeMessages();
  EXPECT_THROW(LoadObject(bytes), CArchiveException);
  const auto messages = testing_support::TakeMessages();
  // The error passes up from the child through the root, yet must not be reported again on the
  // way.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.Find("dddd"), -1);
}

TEST(ElementArchiveTest, StoreFailurePropagates) {
  // A file that fails on write: the store must not look successful.
  class CFullFile : public CMemFile {
   public:
    void Write(const void*, UINT) override { AfxThrowArchiveException(CArchiveException::generic, "disk full"); }
  };
  CFullFile file;
  const auto tree = SampleTree();
  // Close belongs inside the checked block, because buffered bytes may reach the file only there.
  EXPECT_THROW(
      {
        CArchive ar(&file, CArchive::store);
        ar.WriteObject(tree.get());
        ar.Close();
      },
      CArchiveException);
  testing_support::TakeMessages();
}

TEST(ElementArchiveTest, ProgressMessagePerChild) {
  struct Recorder : IHostWindow {
    std::vector<WPARAM> params;
    LPARAM SendMessage(UINT message, WPARAM wParam, LPARAM) override {
      EXPECT_EQ(message, 0x8123u);
      params.push_back(wParam);
      return 0;
    }
  } window;
  CMElement root("R", nullptr, 0);
  for (int i = 0; i < 3; ++i) AddNew(&root, "c", i);
  SetThreadMainWindow(&window);
  CMElement::SetSerializeMessageID(0x8123);
  StoreObject(&root);
  CMElement::ResetSerializeMessageID();
  // With the message ID reset, a second store must add nothing to the recorded list.
  StoreObject(&root);
  // The recorder is a local object, so its registration has to end before it goes out of scope.
  SetThreadMainWindow(nullptr);
  // The child count is in the high word and the child's index in the low word: 3 * 65536 + 1 is
  // the second of three.
  EXPECT_EQ(window.params, (std::vector<WPARAM>{3 * 65536, 3 * 65536 + 1, 3 * 65536 + 2}));
}

TEST(ElementTreeTest, SearchesByNameIdAndClassWithDepth) {
  CMElement root("abc", nullptr, 1);
  CMElement* child = AddNew(&root, "Name", 2);
  CMElement* deep = AddNew(child, "xABCx", 3, new CTestElement);
  AddNew(child, "abc", 1);

  // With TRUE the whole name must match and case is ignored; with FALSE a part of the name is
  // enough but case counts. Depth 0 looks at the element itself, 1 adds its children, and -1 has
  // no limit.
  EXPECT_EQ(root.FindOne(CString("ABC"), 0, TRUE), &root);
  EXPECT_EQ(root.FindOne(CString("b"), 0, FALSE), &root);
  EXPECT_EQ(root.FindOne(CString("B"), 0, FALSE), nullptr);
  EXPECT_EQ(root.FindOne(CString("ABC"), -1, FALSE), deep);
  EXPECT_EQ(root.FindOne(CString("ABC"), 1, FALSE), nullptr);
  // The element with ID 3 is two levels down, so depth 1 misses it and depth 2 finds it.
  EXPECT_EQ(root.FindOne(3, 1), nullptr);
  EXPECT_EQ(root.FindOne(3, 2), deep);
  EXPECT_EQ(root.FindOne(RUNTIME_CLASS(CTestElement), -1), deep);
  EXPECT_EQ(root.FindOne(RUNTIME_CLASS(CMElement), -1), &root);
  EXPECT_EQ(root.FindOneChild("name", TRUE), child);
  EXPECT_EQ(root.FindOneChild(2), child);
  EXPECT_EQ(root.FindOneChild(RUNTIME_CLASS(CTestElement)), nullptr);

  CMElementList found;
  // Find appends to the list it is given, so this entry must still be first afterwards.
  found.Add(nullptr);
  root.Find(1, found, -1);
  ASSERT_EQ(found.GetSize(), 3);
  EXPECT_EQ(found[0], nullptr);
  EXPECT_EQ(found[1], &root);
  EXPECT_EQ(found[2], child->GetChild(1));
  CMElementList byName;
  root.Find(CString("abc"), byName, -1, TRUE);
  // The root and the lower \"abc\" match; \"xABCx\" merely contains the text.
  EXPECT_EQ(byName.GetSize(), 2);

  EXPECT_EQ(deep->FindParent(1), &root);
  EXPECT_EQ(deep->FindParent("am", FALSE), child);
  EXPECT_EQ(deep->FindParent("nam", FALSE), nullptr);
  // The search climbs from the nearest ancestor, so it stops at child before reaching the root.
  EXPECT_EQ(deep->FindParent(RUNTIME_CLASS(CMElement)), child);
  EXPECT_EQ(deep->GetRoot(), &root);
  EXPECT_TRUE(root.DoesChildExist(deep));
  EXPECT_FALSE(child->DoesChildExist(&root));
  int count = 0;
  root.GetAllChildCount(count);
  // Descendants at both levels count, but not the root itself.
  EXPECT_EQ(count, 3);
}

TEST(ElementTreeTest, SortsAndUniqueNames) {
  CMElement root("name", nullptr, 0);
  AddNew(&root, "b", 3);
  AddNew(&root, "z", 1);
  AddNew(&root, "a", 3);
  root.SortByID();
  // The two elements with ID 3 come back as a, b although b was added first: equal IDs do not keep
  // their order of insertion.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"z", "a", "b"}));
  root.SortByName();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "z"}));

  CMElement named("name", nullptr, 0);
  AddNew(&named, "Name~1", 1);
  CString candidate("Name");
  named.InquireName(candidate);
  // \"Name\" clashes with the element's own \"name\" when case is ignored, and the child holds
  // \"Name~1\", so the next number is taken.
  EXPECT_EQ(candidate, "Name~2");
  CString free("Other");
  named.GetUniqueName(free);
  EXPECT_EQ(free, "Other");
  EXPECT_TRUE(named.ReplaceName("am", "AM"));
  EXPECT_EQ(named.GetName(), "nAMe");
  EXPECT_FALSE(named.ReplaceName("zz", "y"));
}

TEST(ElementTreeTest, MoveDeleteAndDuplicate) {
  CMElement root("root", nullptr, 0);
  CMElement* a = AddNew(&root, "a", 1);
  CMElement* b = AddNew(&root, "b", 2);
  CMElement* leaf = AddNew(a, "leaf", 3);

  CMElement orphan("orphan", nullptr, 9);
  // Refused because the element has no parent to be taken from. The next call is refused because
  // leaf is already a child of a.
  EXPECT_FALSE(b->MoveChild(&orphan));
  EXPECT_FALSE(a->MoveChild(leaf));
  EXPECT_FALSE(leaf->MoveChild(a));  // under its own descendant: refused
  EXPECT_FALSE(a->MoveChild(a));
  EXPECT_EQ(a->GetParent(), &root);
  EXPECT_EQ(root.GetChildCount(), 2);

  EXPECT_TRUE(b->MoveChild(leaf));
  EXPECT_EQ(leaf->GetParent(), b);
  EXPECT_EQ(a->GetChildCount(), 0);
  EXPECT_EQ(b->GetChild(0), leaf);

  EXPECT_EQ(root.GetChild(-1), nullptr);
  EXPECT_FALSE(root.DeleteChild(5, TRUE));
  EXPECT_FALSE(root.DeleteChild(&orphan, TRUE));

  CMElement* copy = root.Duplicate(nullptr);
  EXPECT_EQ(copy->GetParent(), nullptr);
  EXPECT_EQ(root.GetChildCount(), 2);
  ExpectSameTree(&root, copy);
  // The copy's leaf sits under its second child, b, and must be a different object from the leaf
  // in the original tree.
  EXPECT_FALSE(root.DoesChildExist(copy->GetChild(1)->GetChild(0)));
  CMElement* subCopy = b->Duplicate(nullptr);
  // The copy of a lower element points to the same parent, but is not entered in that parent's
  // list, so the test must delete it.
  EXPECT_EQ(subCopy->GetParent(), &root);
  EXPECT_EQ(root.GetChildCount(), 2);
  delete subCopy;
  delete copy;

  EXPECT_TRUE(root.DeleteChild(a, TRUE));
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b"}));
  // FALSE takes the child out of the list without destroying it, which is why b is deleted by hand
  // at the end.
  EXPECT_TRUE(root.DeleteChild(0, FALSE));
  EXPECT_EQ(root.GetChildCount(), 0);
  delete b;
}

// A parent that refuses to let its children go.
class CKeepingElement : public CMElement {
 public:
  using CMElement::CMElement;
  using CMElement::DeleteChild;
  // MoveChild has to get the element released by its old parent through this virtual call. The
  // using-declaration above keeps the other overloads visible, which this override would hide.
  BOOL DeleteChild(int, int) override { return FALSE; }
};

TEST(ElementTreeTest, MoveRefusedByTheOldParentChangesNothing) {
  CKeepingElement keeper("keeper", nullptr, 0);
  CMElement target("target", nullptr, 1);
  CMElement* child = AddNew(&keeper, "child", 2);
  EXPECT_FALSE(target.MoveChild(child));
  EXPECT_EQ(child->GetParent(), &keeper);
  EXPECT_EQ(keeper.GetChildCount(), 1);
  EXPECT_EQ(target.GetChildCount(), 0);
}

TEST(ElementListTest, ListOperations) {
  CMElement x("x", nullptr, 0), y("y", nullptr, 0);
  CMElementList list(1);
  EXPECT_EQ(list.GetSize(), 1);
  EXPECT_EQ(list.Add(&x), 1);
  // Inserting past the end grows the list: it held two entries, so positions 2 and 3 are filled
  // with NULL and y lands at 4.
  list.Insert(4, &y);
  EXPECT_EQ(list.GetSize(), 5);
  EXPECT_EQ(list[3], nullptr);
  EXPECT_EQ(list.Index(&y), 4);
  EXPECT_EQ(list[&x], 1);
  CMElementList other;
  other.Add(&y);
  // Returns the index of the first entry added, here the old size of 5.
  EXPECT_EQ(list.Append(other), 5);
  list.Swap(0, 1);
  EXPECT_EQ(list[0], &x);
  list.Remove(1, TRUE);  // a NULL entry: nothing to delete
  EXPECT_EQ(list.GetSize(), 5);
  // Cuts the list down to x and one NULL, which drops both entries of y.
  list.SetSize(2);
  EXPECT_EQ(list.Index(&x), 0);
  EXPECT_EQ(list.Index(&y), -1);
  // x and y are local variables, so the list must not delete them.
  list.Clear(FALSE);
  EXPECT_EQ(list.GetSize(), 0);
}
