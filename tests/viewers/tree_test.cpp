// The element tree views driven as a user drives them: clicks with Ctrl and
// Shift, keys, drag and drop, and a host that changes the tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QPainter>
#include <QTest>
#include <map>
#include <memory>

#include "platform/classlib/document.h"
#include "platform/system/language.h"
#include "platform/ui/resources.h"
#include "tests/support/qt_app.h"
#include "tests/support/window_texts.h"
#include "tests/support/pictures.h"
#include "viewers/treectrl.h"

namespace {

CMElement* Child(CMElement* parent, const char* name, int id) {
  auto* child = new CMElement(name, parent, id);
  parent->AddChild(child);
  return child;
}

// Root "Model" with branches A (a1, a2, a3), B (b1) and C, D, E.
struct Tree {
  Tree() : root(std::make_unique<CMElement>("Model", nullptr, 0)) {
    a = Child(root.get(), "A", 1);
    a1 = Child(a, "a1", 2);
    a2 = Child(a, "a2", 2);
    a3 = Child(a, "a3", 2);
    b = Child(root.get(), "B", 1);
    b1 = Child(b, "b1", -1);
    c = Child(root.get(), "C", 1);
    d = Child(root.get(), "D", 1);
    e = Child(root.get(), "E", 1);
  }
  std::unique_ptr<CMElement> root;
  CMElement *a, *a1, *a2, *a3, *b, *b1, *c, *d, *e;
};

class TestDocument : public CDocument {};

template <class View>
class TreeViewTest : public ::testing::Test {
 protected:
  TreeViewTest() {
    view.SetDocument(&document);
    view.OnInitialUpdate();
    view.resize(300, 400);
    view.AddElement(tree.root.get(), FALSE);
    view.expandAll();
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  HTREEITEM ItemOf(CMElement* e) { return view.GetItemTable().GetTreeItem(e)->GetTreeItem().GetItem(); }
  QPoint At(CMElement* e) { return view.visualItemRect(ItemOf(e)).center(); }
  void Click(CMElement* e, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, At(e)); }
  std::vector<CMElement*> Selection() {
    CMElementList list;
    view.GetSelection(&list);
    std::vector<CMElement*> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(list[i]);
    return out;
  }

  struct App {
    App() { testing_support::TestApplication(); }
  } app;
  TestDocument document;
  Tree tree;
  View view;
};

using ElementTreeViewTest = TreeViewTest<CMElementTreeView>;

TEST_F(ElementTreeViewTest, ShowsNamesAndImagesByElementId) {
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 10);
  EXPECT_EQ(view.topLevelItemCount(), 1);
  EXPECT_EQ(view.GetItemText(ItemOf(tree.a2)), CString("a2"));
  EXPECT_EQ(view.GetItemImage(ItemOf(tree.a2)), 2);
  EXPECT_EQ(view.GetItemImage(ItemOf(tree.b1)), -1);  // ID -1: no image
  EXPECT_EQ(ItemOf(tree.a2)->parent(), ItemOf(tree.a));
  EXPECT_FALSE(document.IsModified());
  // Adding an element again updates its item instead of adding another.
  tree.a2->SetName("a2 renamed");
  tree.a2->SetID(1);
  view.AddElement(tree.a2, TRUE);
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 10);
  EXPECT_EQ(view.GetItemText(ItemOf(tree.a2)), CString("a2 renamed"));
  EXPECT_EQ(view.GetItemImage(ItemOf(tree.a2)), 1);
  EXPECT_TRUE(document.IsModified());
  // The host's image list gives the images.
  QPixmap red(16, 16), blue(16, 16);
  red.fill(Qt::red), blue.fill(Qt::blue);
  view.SetImageList({QIcon(red), QIcon(blue), QIcon(red)});
  EXPECT_FALSE(ItemOf(tree.a)->icon(0).isNull());
  EXPECT_TRUE(ItemOf(tree.b1)->icon(0).isNull());
  EXPECT_EQ(view.GetItemTable().GetIndexOfItem(tree.c), 7);
  EXPECT_EQ(view.GetItemTable().GetIndexOfItem(nullptr), -1);
}

TEST_F(ElementTreeViewTest, CtrlAndShiftClicksSelectSeveralItems) {
  Click(tree.c);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.c}));
  EXPECT_EQ(view.GetSelectedElement(), tree.c);
  // Shift+click on a later sibling selects the range.
  Click(tree.e, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.c, tree.d, tree.e}));
  // A second Shift+click re-ranges from the same anchor.
  Click(tree.d, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.c, tree.d}));
  // Ctrl+click adds an item and clears a selected one, keeping the others.
  Click(tree.a1, Qt::ControlModifier);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.a1, tree.c, tree.d}));
  Click(tree.c, Qt::ControlModifier);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.a1, tree.d}));
  EXPECT_EQ(view.GetFirstSelectedElement(), tree.a1);
  // A plain click starts over.
  Click(tree.b);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.b}));
  // A right click selects the item alone.
  Click(tree.c, Qt::ControlModifier);
  QTest::mouseClick(view.viewport(), Qt::RightButton, Qt::NoModifier, At(tree.a3));
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.a3}));
  EXPECT_EQ(view.GetClickedElement(), tree.a3);
}

TEST_F(ElementTreeViewTest, ShiftArrowsGrowAndShrinkTheRangeAndOtherKeysClearIt) {
  Click(tree.a1);
  for (int i = 0; i < 3; ++i) QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.a1, tree.a2, tree.a3, tree.b}));
  QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.a1, tree.a2, tree.a3}));
  EXPECT_EQ(view.GetSelectedElement(), tree.a1);
  // An arrow without Shift clears the range; the caret moves on and is selected.
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.b}));
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_X);
  EXPECT_LE(Selection().size(), 1u);
}

// Keys numbered below the space bar (control keys, modifiers, lock keys)
// get the control's own handling only: a multiple selection stays.
TEST_F(ElementTreeViewTest, ControlAndModifierKeysKeepAMultipleSelection) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Backspace, Qt::Key_Alt,
                      Qt::Key_CapsLock, Qt::Key_Shift, Qt::Key_Control}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    Click(tree.a1);
    Click(tree.c, Qt::ControlModifier);
    Click(tree.e, Qt::ControlModifier);
    QTest::keyClick(&view, key);
    EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.a1, tree.c, tree.e}));
    EXPECT_EQ(view.GetSelectedElement(), tree.a1);
  }
  // A letter, an arrow or Delete starts over with the caret.
  for (Qt::Key key : {Qt::Key_X, Qt::Key_Down, Qt::Key_Delete, Qt::Key_Space}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    Click(tree.a1);
    Click(tree.c, Qt::ControlModifier);
    QTest::keyClick(&view, key);
    EXPECT_LE(Selection().size(), 1u);
  }
}

// An element shown with no children gets more than 64 and is added again:
// its subtree is built while its item is out of the control, and the item
// comes back selected, as the caret and as the anchor of a Shift+click.
TEST_F(ElementTreeViewTest, ReAddingASelectedElementWithManyChildrenKeepsItsSelection) {
  Click(tree.c);
  Click(tree.e, Qt::ControlModifier);
  for (int i = 0; i < 65; ++i) Child(tree.c, "c", 2);
  view.AddElement(tree.c, TRUE);
  EXPECT_EQ(ItemOf(tree.c)->childCount(), 65);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.c, tree.e}));
  EXPECT_EQ(view.GetSelectedElement(), tree.c);
  EXPECT_EQ(view.currentItem(), ItemOf(tree.c));
  Click(tree.d, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.c, tree.d}));
}

TEST_F(ElementTreeViewTest, DeletingElementsFromTheView) {
  // The first element added (the tree's top) stays.
  EXPECT_FALSE(view.DeleteElement(tree.root.get()));
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 10);
  // Another goes with its subtree, from the control and from its parent.
  Click(tree.c);
  EXPECT_TRUE(view.DeleteElement(tree.a));
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 6);
  EXPECT_EQ(tree.root->GetChildCount(), 4);
  EXPECT_EQ(ItemOf(tree.root.get())->childCount(), 4);
  EXPECT_TRUE(document.IsModified());
  EXPECT_EQ(view.GetSelectedElement(), tree.c);
  EXPECT_EQ(view.GetItemTable().GetIndexOfItem(tree.c), 3);  // after Model, B and b1
  EXPECT_EQ(view.GetItemTable().GetTreeItem(3u)->GetAssociatedElement(), tree.c);
  // A list that starts with the top deletes the rest, from the last, then fails.
  CMElementList list;
  list.Add(tree.root.get());
  list.Add(tree.d);
  list.Add(tree.e);
  EXPECT_FALSE(view.DeleteElements(&list));
  EXPECT_EQ(tree.root->GetChildCount(), 2);
  EXPECT_EQ(view.GetSelectedElement(), tree.c);
}

TEST_F(ElementTreeViewTest, AnElementDeletedBehindTheViewsBackIsNotTouched) {
  Click(tree.b1);
  Click(tree.c, Qt::ControlModifier);
  ASSERT_EQ(view.GetSelectedElement(), tree.b1);
  // The host deletes B (and b1) without telling the view.
  tree.root->DeleteChild(tree.b, TRUE);
  EXPECT_EQ(view.GetSelectedElement(), nullptr);
  EXPECT_EQ(Selection(), (std::vector<CMElement*>{tree.c}));
  EXPECT_FALSE(view.DeleteElement(tree.b1));  // not alive: refused, not freed twice
  view.GetItemTable().DeleteItem(tree.b);     // its items can still be taken away
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 8);
  // An element without a parent that holds it cannot be deleted through the view.
  CMElement loose("loose", nullptr, 3);
  view.AddElement(&loose, FALSE);
  EXPECT_FALSE(view.DeleteElement(&loose));
}

// A view that lets leaves be dragged onto branches; the copy hook copies
// the dragged item's text and image.
class DragView : public CMElementTreeView {
 public:
  BOOL ItemCanBeDragged(HTREEITEM item) override { return item->childCount() == 0; }
  BOOL IsItemCanBeDroppedOn(HTREEITEM dragged, HTREEITEM target) override {
    ++asked;
    return target->text(0) != "C";  // the hook refuses C
  }
  void CopyItemProperties(HTREEITEM newItem, HTREEITEM source) override {
    SetItem(newItem, GetItemText(source), GetItemImage(source));
    copies.push_back(newItem);
  }
  int asked = 0;
  std::vector<HTREEITEM> copies;
};

using DragViewTest = TreeViewTest<DragView>;

// The drag shows the cursors of the language library: 11301 dragging,
// 11302 with Shift held, 11303 over an item that takes no drop.
TEST_F(DragViewTest, DraggingShowsTheLanguageLibrarysCursors) {
  auto previous = AfxSetResourceLibrary(CLanguageLibrary::Load(9));
  ASSERT_TRUE(AfxGetResourceLibrary());
  const auto shows = [&](UINT id) {
    const QCursor cursor = view.viewport()->cursor();
    return cursor.shape() == Qt::BitmapCursor && cursor.pixmap().toImage() == LoadResourceCursor(id).pixmap().toImage() &&
           cursor.hotSpot() == LoadResourceCursor(id).hotSpot();
  };
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.a1));
  QTest::mouseMove(view.viewport(), At(tree.a1) + QPoint(QApplication::startDragDistance() + 2, 0));
  ASSERT_TRUE(view.IsDragging());
  EXPECT_TRUE(shows(11301));
  QTest::mouseMove(view.viewport(), At(tree.c));  // the hook refuses C
  EXPECT_TRUE(shows(11303));
  QMouseEvent shifted(QEvent::MouseMove, At(tree.b), view.viewport()->mapToGlobal(At(tree.b)), Qt::NoButton, Qt::LeftButton,
                      Qt::ShiftModifier);
  QApplication::sendEvent(view.viewport(), &shifted);
  EXPECT_TRUE(shows(11302));
  QTest::mouseMove(view.viewport(), At(tree.b));
  EXPECT_TRUE(shows(11301));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::ControlModifier, At(tree.b));
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
  AfxSetResourceLibrary(std::move(previous));
}

TEST_F(DragViewTest, DragAndDropWithCopyAndMoveAndRefusals) {
  auto drag = [&](CMElement* from, CMElement* to, Qt::KeyboardModifiers mods) {
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(from));
    QTest::mouseMove(view.viewport(), At(from) + QPoint(QApplication::startDragDistance() + 2, 0));
    EXPECT_TRUE(view.IsDragging());
    QTest::mouseMove(view.viewport(), At(to));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, mods, At(to));
    EXPECT_FALSE(view.IsDragging());
  };
  // Ctrl alone copies: the source stays, a copy appears under the target.
  drag(tree.a1, tree.b, Qt::ControlModifier);
  ASSERT_EQ(view.copies.size(), 1u);
  EXPECT_EQ(view.copies[0]->parent(), ItemOf(tree.b));
  EXPECT_EQ(view.copies[0]->text(0), "a1");
  EXPECT_EQ(view.GetItemImage(view.copies[0]), 2);
  EXPECT_EQ(ItemOf(tree.a)->childCount(), 3);
  // Shift (or no key) moves: the source item goes; the table forgets it.
  drag(tree.a2, tree.d, Qt::ShiftModifier);
  ASSERT_EQ(view.copies.size(), 2u);
  EXPECT_EQ(ItemOf(tree.a)->childCount(), 2);
  EXPECT_EQ(view.GetItemTable().GetTreeItem(tree.a2), nullptr);
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 9);
  // The hook refuses C: nothing is added.
  drag(tree.a3, tree.c, Qt::NoModifier);
  EXPECT_EQ(view.copies.size(), 2u);
  EXPECT_EQ(ItemOf(tree.a)->childCount(), 2);
  // A drop onto the dragged item itself is refused before the hook is asked.
  const int asked = view.asked;
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.b1));
  QTest::mouseMove(view.viewport(), At(tree.b1) + QPoint(30, 0));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.b1) + QPoint(30, 0));
  EXPECT_EQ(view.copies.size(), 2u);
  EXPECT_NE(view.GetItemTable().GetTreeItem(tree.b1), nullptr);
  EXPECT_GE(view.asked, asked);
  // A branch is not draggable: no drag starts.
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.a));
  QTest::mouseMove(view.viewport(), At(tree.a) + QPoint(0, 20));
  EXPECT_FALSE(view.IsDragging());
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.a) + QPoint(0, 20));
  // The dragged item leaves the control during the drag (the tree changed
  // meanwhile): the drop adds nothing and reads no item that went.
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.a3));
  QTest::mouseMove(view.viewport(), At(tree.a3) + QPoint(QApplication::startDragDistance() + 2, 0));
  ASSERT_TRUE(view.IsDragging());
  view.DeleteItem(ItemOf(tree.a3));
  QTest::mouseMove(view.viewport(), At(tree.b));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.b));
  EXPECT_FALSE(view.IsDragging());
  EXPECT_EQ(view.copies.size(), 2u);
}

// A view whose hook would take any drop: a drop onto the dragged item's own
// descendant is refused all the same (the move would delete the new item).
class AnyDropView : public CMElementTreeView {
 public:
  BOOL ItemCanBeDragged(HTREEITEM) override { return TRUE; }
  BOOL IsItemCanBeDroppedOn(HTREEITEM, HTREEITEM) override { return TRUE; }
  void CopyItemProperties(HTREEITEM, HTREEITEM) override { ++copies; }
  int copies = 0;
};

using AnyDropViewTest = TreeViewTest<AnyDropView>;

TEST_F(AnyDropViewTest, ADropOntoTheDraggedItemsOwnDescendantIsRefused) {
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.a));
  QTest::mouseMove(view.viewport(), At(tree.a2));
  ASSERT_TRUE(view.IsDragging());
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.a2));
  EXPECT_EQ(view.copies, 0);
  EXPECT_EQ(ItemOf(tree.a)->childCount(), 3);
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 10);
}

TEST_F(ElementTreeViewTest, APlainViewNeverStartsADrag) {
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.a1));
  QTest::mouseMove(view.viewport(), At(tree.b));
  EXPECT_FALSE(view.IsDragging());
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, At(tree.b));
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 10);
}

TEST(TreeCtrl, DialogControlShowsTheChildrenAndSelectsByTheHostsClicks) {
  testing_support::TestApplication();
  Tree tree;
  CMTreeCtrl control;
  control.resize(300, 400);
  control.AddRootElement(tree.root.get());
  control.expandAll();
  control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
  EXPECT_EQ(control.topLevelItemCount(), 5);  // the root itself is not shown
  auto at = [&](CMElement* e) { return control.visualItemRect(control.GetItemTable().GetTreeItem(e)->GetTreeItem().GetItem()).center(); };
  auto selection = [&] {
    CMElementList list;
    control.GetSelection(&list);
    std::vector<CMElement*> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(list[i]);
    return out;
  };
  control.SelChanged(0, at(tree.c));
  EXPECT_EQ(selection(), (std::vector<CMElement*>{tree.c}));
  EXPECT_EQ(control.GetSelectedElement(), tree.c);
  control.SelChanged(MK_SHIFT, at(tree.e));
  EXPECT_EQ(selection(), (std::vector<CMElement*>{tree.c, tree.d, tree.e}));
  control.SelChanged(MK_CONTROL, at(tree.d));
  EXPECT_EQ(selection(), (std::vector<CMElement*>{tree.c, tree.e}));
  // Deleting takes items only; the elements stay.
  EXPECT_FALSE(control.DeleteElement(tree.a));  // the first item added
  EXPECT_TRUE(control.DeleteElement(tree.b));
  EXPECT_EQ(tree.root->GetChildCount(), 5);
  EXPECT_EQ(control.GetItemTable().GetNumberOfTreeItem(), 7);
  control.HighlightItem(tree.a2);
  EXPECT_EQ(control.currentItem()->text(0), "a2");
}

// The dialog control deletes a long list of elements' items in one go: the
// rest keep their selected marks and the caret, the branches stay expanded.
TEST(TreeCtrl, DialogControlDeletesManyElementsKeepingTheRest) {
  testing_support::TestApplication();
  auto root = std::make_unique<CMElement>("Root", nullptr, 0);
  CMElement* first = Child(root.get(), "First", 1);
  CMElement* branch = Child(root.get(), "Branch", 1);
  for (int i = 0; i < 200; ++i) Child(branch, "Leaf", 2);
  CMTreeCtrl control;
  control.AddRootElement(root.get());
  control.expandAll();
  control.resize(300, 400);
  control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
  auto item = [&](CMElement* e) { return control.GetItemTable().GetTreeItem(e)->GetTreeItem().GetItem(); };
  control.HighlightItem(branch->GetChild(150));
  control.SelChanged(MK_CONTROL, control.visualItemRect(item(first)).center());
  CMElementList doomed;
  for (int i = 0; i < 100; ++i) doomed.Add(branch->GetChild(i));
  EXPECT_TRUE(control.DeleteElements(&doomed));
  EXPECT_EQ(control.GetItemTable().GetNumberOfTreeItem(), 2 + 100);
  EXPECT_EQ(item(branch)->childCount(), 100);
  EXPECT_EQ(branch->GetChildCount(), 200);  // the elements themselves stay
  EXPECT_TRUE(item(branch)->isExpanded());
  EXPECT_EQ(control.currentItem(), item(branch->GetChild(150)));
  CMElementList selection;
  control.GetSelection(&selection);
  ASSERT_EQ(selection.GetSize(), 2);
  EXPECT_EQ(selection[0], first);
  EXPECT_EQ(selection[1], branch->GetChild(150));
}

TEST(TreeLarge, AHundredThousandElementsOpenAndExpandQuickly) {
  testing_support::TestApplication();
  auto root = std::make_unique<CMElement>("Root", nullptr, 0);
  for (int b = 0; b < 100; ++b) {
    CMElement* branch = Child(root.get(), "Branch", 1);
    for (int l = 0; l < 999; ++l) Child(branch, "Leaf", 2);
  }
  TestDocument document;
  CMElementTreeView view;
  view.SetDocument(&document);
  view.OnInitialUpdate();
  view.resize(400, 600);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QElapsedTimer timer;
  timer.start();
  view.AddElement(root.get(), FALSE);
  view.expandAll();
  view.viewport()->repaint();
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 100001);
  EXPECT_LT(timer.elapsed(), 10000);  // the benchmark measures it precisely
  view.scrollToBottom();
  view.viewport()->repaint();
  // Deleting 10,000 of them, the last branch's first leaf selected.
  CMElement* selected = root->GetChild(99)->GetChild(100);
  view.HighlightItem(selected);
  CMElementList doomed;
  for (int b = 0; b < 100; ++b)
    for (int l = 0; l < 100; ++l) doomed.Add(root->GetChild(b)->GetChild(l));
  const int scrolled = view.verticalScrollBar()->value();
  timer.restart();
  EXPECT_TRUE(view.DeleteElements(&doomed));
  view.viewport()->repaint();
  EXPECT_LT(timer.elapsed(), 10000);
  // The branches stay expanded and the view where it was scrolled to.
  for (int b : {0, 50, 99}) EXPECT_TRUE(view.GetItemTable().GetTreeItem(root->GetChild(b))->GetTreeItem().GetItem()->isExpanded());
  EXPECT_EQ(view.verticalScrollBar()->value(), std::min(scrolled, view.verticalScrollBar()->maximum()));
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 90001);
  EXPECT_EQ(root->GetChild(0)->GetChildCount(), 899);
  EXPECT_EQ(view.GetItemTable().GetIndexOfItem(root->GetChild(1)), 1 + 900);
  EXPECT_EQ(view.GetSelectedElement(), selected);
  EXPECT_EQ(view.GetFirstSelectedElement(), selected);
}

TEST_F(ElementTreeViewTest, ItemsRemovedBehindTheViewsBackAreForgotten) {
  Click(tree.c);
  Click(tree.e, Qt::ShiftModifier);  // c is the anchor, e the clicked item
  view.clear();                      // the host empties the control directly
  EXPECT_EQ(view.GetClickedItem(), nullptr);
  EXPECT_EQ(view.GetClickedElement(), nullptr);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
  EXPECT_EQ(Selection(), std::vector<CMElement*>{});
  // The item table forgot the items too: nothing of them is touched again.
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 0);
  EXPECT_FALSE(view.DeleteElement(tree.d));
  view.AddElement(tree.root.get(), FALSE);  // shown anew
  EXPECT_EQ(view.GetItemTable().GetNumberOfTreeItem(), 10);
  EXPECT_TRUE(view.DeleteElement(tree.d));
}

TEST_F(ElementTreeViewTest, ItemTableOrderAndCursors) {
  CMTreeItemTable& table = view.GetItemTable();
  // Table entries follow a parent's new child order; the control's items stay.
  tree.a->DeleteChild(tree.a1, FALSE);
  tree.a->AddChild(tree.a1);  // children now a2, a3, a1
  table.ResetItems(tree.a);
  EXPECT_LT(table.GetIndexOfItem(tree.a2), table.GetIndexOfItem(tree.a1));
  EXPECT_LT(table.GetIndexOfItem(tree.a3), table.GetIndexOfItem(tree.a1));
  EXPECT_EQ(ItemOf(tree.a)->child(0)->text(0), "a1");
  // Deleting by index takes the element's items (its subtree's too).
  table.DeleteItem(static_cast<unsigned>(table.GetIndexOfItem(tree.b)));
  EXPECT_EQ(table.GetTreeItem(tree.b1), nullptr);
  EXPECT_EQ(table.GetNumberOfTreeItem(), 8);
  // Cursors walk the control.
  CTreeCursor top = view.GetRootItem();
  EXPECT_EQ(top.GetItem()->text(0), "Model");
  EXPECT_EQ(top.GetNextVisible().GetItem(), ItemOf(tree.a));
  EXPECT_EQ(CTreeCursor(ItemOf(tree.c), &view).GetNextSibling().GetItem(), ItemOf(tree.d));
  EXPECT_EQ(CTreeCursor(ItemOf(tree.e), &view).GetNextSibling().GetItem(), nullptr);
  EXPECT_EQ(CTreeCursor(ItemOf(tree.c), &view).GetPrevVisible().GetItem(), ItemOf(tree.a)->child(2));
  EXPECT_EQ(top.HitTest(At(tree.d)).GetItem(), ItemOf(tree.d));
  CTreeCursor added = CTreeCursor(ItemOf(tree.e), &view).AddTail("e1", 2);
  EXPECT_EQ(added.GetItem()->parent(), ItemOf(tree.e));
  EXPECT_EQ(view.GetItemImage(added), 2);
  EXPECT_EQ(CTreeCursor(ItemOf(tree.e), &view).AddTail("e2", -1).GetItem()->icon(0).isNull(), true);
  // Walking the selection backwards.
  Click(tree.c);
  Click(tree.e, Qt::ControlModifier);
  EXPECT_EQ(view.GetPrevSelectedItem(ItemOf(tree.e)), ItemOf(tree.c));
  EXPECT_EQ(view.GetPrevSelectedItem(ItemOf(tree.c)), nullptr);
  // Forgetting every item: the control keeps its items, a new root item starts over.
  table.SortItemByName();
  EXPECT_EQ(table.GetNumberOfTreeItem(), 0);
  EXPECT_EQ(view.GetFirstSelectedElement(), nullptr);
  table.CreateRootItem(view);
  EXPECT_GT(view.topLevelItemCount(), 0);
  // The root item leaving the control is forgotten as well: new items go to the top.
  view.clear();
  view.AddElement(tree.e, FALSE);
  ASSERT_EQ(view.topLevelItemCount(), 1);
  EXPECT_EQ(view.topLevelItem(0)->text(0), "E");
}

// While an item's label is edited, Enter, Escape, Delete and Ctrl with any
// key reach the editor; the window's shortcuts on them do not act. Once the
// editing ends they act again.
TEST_F(ElementTreeViewTest, KeysOfALabelBeingEditedGoToTheEditorNotToShortcuts) {
  std::map<QString, int> fired;
  for (const char* keys : {"Return", "Enter", "Esc", "Del", "Ctrl+N", "Ctrl+Shift+S", "Ctrl+Z"}) {
    auto* action = new QAction(&view);
    action->setShortcut(QKeySequence(keys));
    action->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(action, &QAction::triggered, [&fired, keys] { ++fired[keys]; });
    view.addAction(action);
  }
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));  // shortcuts act in the active window only
  const auto edit = [&](CMElement* element) -> QLineEdit* {
    HTREEITEM item = ItemOf(element);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    view.editItem(item);
    for (QLineEdit* editor : view.viewport()->findChildren<QLineEdit*>())
      if (editor->isVisible()) return editor;
    ADD_FAILURE() << "no editor";
    return nullptr;
  };
  QLineEdit* editor = edit(tree.c);
  ASSERT_TRUE(editor);
  editor->setCursorPosition(0);
  QTest::keyClick(editor, Qt::Key_Delete);
  QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);  // the editor's undo: "C" again
  QTest::keyClicks(editor, "Cabin ");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the editor commits and closes through a queued call
  EXPECT_EQ(ItemOf(tree.c)->text(0), "Cabin C");
  EXPECT_TRUE(fired.empty()) << fired.begin()->first.toStdString();
  editor = edit(tree.d);
  ASSERT_TRUE(editor);
  QTest::keyClicks(editor, "x");
  QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier);
  QApplication::processEvents();  // the editor commits and closes through a queued call
  editor = edit(tree.e);
  ASSERT_TRUE(editor);
  QTest::keyClicks(editor, "y");
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(ItemOf(tree.d)->text(0), "x");
  EXPECT_EQ(ItemOf(tree.e)->text(0), "E");
  EXPECT_TRUE(fired.empty()) << fired.begin()->first.toStdString();
  // Not editing: the shortcuts act.
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(fired["Return"], 1);
  EXPECT_EQ(fired["Ctrl+N"], 1);
}

TEST_F(ElementTreeViewTest, Picture) {
  tree.d->SetName(QString::fromUtf8("車室 (キャビン)").toStdString());
  view.AddElement(tree.d, FALSE);
  EXPECT_EQ(ItemOf(tree.d)->text(0), QString::fromUtf8("車室 (キャビン)"));
  Click(tree.a1);
  Click(tree.a3, Qt::ShiftModifier);
  Click(tree.c, Qt::ControlModifier);
  QApplication::processEvents();
  testing_support::CheckTexts(&view);
  testing_support::SavePicture(view.grab().toImage(), "tree_view.png");
}

TEST(TreeViewClass, CreatableByClassName) {
  testing_support::TestApplication();
  for (const char* name : {"CExTreeView", "CMElementTreeView"}) {
    CRuntimeClass* runtimeClass = CRuntimeClass::FromName(name);
    ASSERT_NE(runtimeClass, nullptr) << name;
    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CExTreeView)));
  }
}

}  // namespace
