/*
 * Shows trees of elements in Qt tree widgets where any number of items can be marked selected,
 * independently of the current item, the caret. Adding an element makes a tree item under its
 * parent's item and a record that a table finds by element, by tree item or by position. Clicks
 * and keys pass through shared selection rules first, and what those rules do not take goes on to
 * Qt's own handling. When an item leaves the control, a notice reaches the table so that its
 * record goes too. Large additions and deletions run while the items are out of the control, and
 * marks, caret and scroll position are put back afterwards. A table must be bound to its control
 * by CreateRootItem before it accepts elements.
 */
#include "viewers/treectrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

#include "platform/ui/resources.h"

namespace {

// Holds the image index apart from the icon, so that SetImageList can choose the icons anew when
// the list changes.
constexpr int kImageRole = Qt::UserRole + 1;

// So many items are added or deleted at once while their items are out of
// the control.
constexpr int kManyItems = 64;

// Reads the bytes as UTF-8 and passes the length, so the result does not depend on a terminating
// zero.
QString ToQt(const CString& text) { return QString::fromUtf8(text.GetString(), text.GetLength()); }

// Keys that the system's key codes number below the space bar: control
// keys, modifiers and lock keys. They get the control's own handling only
// and leave a multiple selection as it is.
bool KeepsSelection(int key) {
  switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Clear:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Pause:
    case Qt::Key_CapsLock:
    case Qt::Key_Kana_Lock:
    case Qt::Key_Kana_Shift:
    case Qt::Key_Hangul:
    case Qt::Key_Hangul_Hanja:
    case Qt::Key_Kanji:
    case Qt::Key_Escape:
    case Qt::Key_Henkan:
    case Qt::Key_Muhenkan:
    case Qt::Key_Mode_switch:
    // Qt reports Key_unknown or 0 for keys it cannot name.
    case Qt::Key_unknown:
    case 0:
      return true;
    default:
      return false;
  }
}

// Calls visit for the item and every item below it.
template <class Visit>
void ForSubtree(HTREEITEM item, Visit visit) {
  // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. A parent
  // is visited before its children and the last child before the first: A with children B and C
  // gives A, C, B.
  for (std::vector<HTREEITEM> stack{item}; !stack.empty();) {
    HTREEITEM h = stack.back();
    stack.pop_back();
    // The children are stacked before the visit, so visit must not delete tree items: their
    // children would still be waiting on the stack.
    for (int i = 0; i < h->childCount(); ++i) stack.push_back(h->child(i));
    visit(h);
  }
}

// The drag cursors of the language library: 11301 dragging, 11302 dragging
// with Shift held, 11303 no drop here.
QCursor DragCursor(bool allowed, Qt::KeyboardModifiers modifiers) {
  return LoadResourceCursor(!allowed ? 11303 : (modifiers & Qt::ShiftModifier) ? 11302 : 11301);
}

// Turns Qt's modifiers into the flags that SelectOnClick tests; Shift with Ctrl gives 0x0004 |
// 0x0008 = 0x000C. The button flags are not set here.
UINT KeyFlags(Qt::KeyboardModifiers modifiers) {
  UINT flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

}  // namespace

BOOL QfxIsLiveElement(const CMElement* element) {
  // The look-up by address must give back this very object. AddItem calls GetIDispatch on each
  // element it takes, so that this test can recognize it later.
  return element && CCmdTarget::FromServedAddress(element) == static_cast<const CCmdTarget*>(element);
}

// ---- CTreeCursor -------------------------------------------------------------

CTreeCursor CTreeCursor::GetNextSibling() const {
  // After the last sibling the index is out of range and Qt returns null, so the cursor comes back
  // empty and ends a loop over siblings.
  if (!m_item) return {nullptr, m_tree};
  QTreeWidgetItem* parent = m_item->parent();
  if (parent) return {parent->child(parent->indexOfChild(m_item) + 1), m_tree};
  // Top-level items have no parent item, so their siblings come from the control.
  return {m_tree->topLevelItem(m_tree->indexOfTopLevelItem(m_item) + 1), m_tree};
}
// These look-ups go straight to the control, so the cursor must hold one even when its item is
// null.
CTreeCursor CTreeCursor::GetNextVisible() const { return m_tree->GetNextVisibleItem(m_item); }
CTreeCursor CTreeCursor::GetPrevVisible() const { return m_tree->GetPrevVisibleItem(m_item); }
CTreeCursor CTreeCursor::GetCaret() const { return m_tree->GetCaretItem(); }
CTreeCursor CTreeCursor::GetFirstRoot() const { return m_tree->GetRootItem(); }
CTreeCursor CTreeCursor::HitTest(QPoint point) const { return m_tree->HitTest(point); }
CTreeCursor CTreeCursor::AddTail(const CString& text, int image) const {
  // A cursor without an item adds at the top level; one without a control adds nothing and gives
  // an empty cursor.
  return {m_tree ? m_tree->InsertItem(text, image, m_item) : nullptr, m_tree};
}

// ---- CTreeCtrlEx -------------------------------------------------------------

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setUniformRowHeights(true);  // large trees lay out in constant time per row
  // The selected marks are the views' own; the control only moves the caret.
  setSelectionMode(QAbstractItemView::NoSelection);
  setExpandsOnDoubleClick(true);
  // Items that leave the control by any way (deleted, taken out, the control
  // emptied) are forgotten by the tables that know them.
  connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
    // WorkDetached puts these items back, so their records must survive the removal.
    if (m_moving) return;
    for (int r = first; r <= last; ++r)
      if (HTREEITEM item = itemFromIndex(model()->index(r, 0, parent))) OnItemsRemoving(item);
  });
  // Emptying the control resets the model without announcing removed rows, so every top-level item
  // is reported here while it still exists.
  connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    for (int i = 0; i < topLevelItemCount(); ++i) OnItemsRemoving(topLevelItem(i));
  });
}

CTreeCtrlEx::~CTreeCtrlEx() {
  // The control empties itself after the views' tables are gone.
  disconnect(model(), nullptr, this, nullptr);
}

void CTreeCtrlEx::SetImageList(const QList<QIcon>& images) {
  m_images = images;
  for (QTreeWidgetItemIterator it(this); *it; ++it) {
    // An index beyond the list shows no icon but stays stored. With three images, index 5 is blank
    // until a list of at least six is attached.
    const int image = GetItemImage(*it);
    (*it)->setIcon(0, image >= 0 && image < m_images.size() ? m_images[image] : QIcon());
  }
}

int CTreeCtrlEx::GetItemImage(HTREEITEM item) const {
  // A null item and an item without a stored image both give -1.
  const QVariant v = item ? item->data(0, kImageRole) : QVariant();
  return v.isValid() ? v.toInt() : -1;
}

CString CTreeCtrlEx::GetItemText(HTREEITEM item) const { return item ? CString(item->text(0).toStdString()) : CString(); }

void CTreeCtrlEx::SetItem(HTREEITEM item, const CString& text, int image) {
  if (!item) return;
  item->setText(0, ToQt(text));
  // A negative index is stored as an invalid value, which GetItemImage reads back as -1.
  item->setData(0, kImageRole, image >= 0 ? QVariant(image) : QVariant());
  item->setIcon(0, image >= 0 && image < m_images.size() ? m_images[image] : QIcon());
}

HTREEITEM CTreeCtrlEx::InsertItem(const CString& text, int image, HTREEITEM parent) {
  auto* item = new QTreeWidgetItem;
  // The item is filled before it joins the tree, so the control receives it with text and icon in
  // place.
  SetItem(item, text, image);
  if (parent) {
    parent->addChild(item);
  } else {
    addTopLevelItem(item);
  }
  return item;
}

void CTreeCtrlEx::DeleteItem(HTREEITEM item) {
  if (!item) return;
  // Called directly because an item that WorkDetached has taken out raises no model signal when
  // deleted. For an item in the control the signal follows as well and finds the records already
  // gone.
  OnItemsRemoving(item);
  // Marks are keyed by address. Left in place, they could be applied to a new item that was
  // allocated at the same address.
  if (m_detachedMarks) ForSubtree(item, [this](HTREEITEM h) { m_detachedMarks->erase(h); });  // nothing goes back on it
  delete item;
}

// Records the state of the subtrees, takes the items out, runs work, then puts items and state
// back. Work may change what is below the listed items, but the items themselves, their parents
// and their order among siblings must survive, since saved pointers and indexes are used
// afterwards.
void CTreeCtrlEx::WorkDetached(const QList<HTREEITEM>& items, const std::function<void()>& work) {
  // What the control keeps of the items only while it holds them.
  std::unordered_map<HTREEITEM, UINT> marks;
  // Bits add up for one item: a selected item that is also the caret holds 1 | 4 = 5. A null item,
  // such as a missing caret or anchor, adds nothing.
  const auto mark = [&marks](HTREEITEM item, UINT bit) {
    if (item) marks[item] |= bit;
  };
  for (HTREEITEM item : items)
    ForSubtree(item, [&](HTREEITEM h) {
      if (h->isSelected()) mark(h, kMarkSelected);
      if (h->childCount() > 0 && h->isExpanded()) mark(h, kMarkExpanded);
    });
  // The caret, clicked and anchor items may lie outside the listed subtrees. Their entries are
  // then never visited below, and they keep their state in the control.
  mark(currentItem(), kMarkCaret);
  mark(Item(m_clicked), kMarkClicked);
  mark(Item(m_anchor), kMarkAnchor);
  const int top = verticalScrollBar()->value(), left = horizontalScrollBar()->value();
  struct Place {
    QTreeWidgetItem* parent;
    int index;
    HTREEITEM item;
  };
  std::vector<Place> places;
  for (HTREEITEM item : items)
    places.push_back({item->parent(), item->parent() ? item->parent()->indexOfChild(item) : indexOfTopLevelItem(item), item});
  // The highest index goes first so that the saved indexes stay right. Of siblings at 2 and 5,
  // taking 2 first would move the other to 4.
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.index > b.index; });
  m_moving = true;  // the items are out of the control only for a while
  for (const Place& p : places) p.parent ? p.parent->takeChild(p.index) : takeTopLevelItem(p.index);
  // Cleared before work runs, so that removals made by work still reach the tables.
  m_moving = false;
  // Lets DeleteItem drop the marks of items that work deletes, and tells DeleteMany that the items
  // are already out.
  m_detachedMarks = &marks;
  work();
  m_detachedMarks = nullptr;
  // The reverse order, lowest index first, rebuilds the old positions: index 2 is filled before
  // index 5 is used.
  for (auto p = places.rbegin(); p != places.rend(); ++p) p->parent ? p->parent->insertChild(p->index, p->item) : insertTopLevelItem(p->index, p->item);
  for (HTREEITEM item : items)
    ForSubtree(item, [&](HTREEITEM h) {
      const auto found = marks.find(h);
      // Items that work added have no marks and stay as they are.
      if (found == marks.end()) return;
      if (found->second & kMarkCaret) SetCaret(h);
      if (found->second & kMarkSelected) h->setSelected(true);
      if (found->second & kMarkExpanded) h->setExpanded(true);
      if (found->second & kMarkClicked) m_clicked = Ref(h);
      if (found->second & kMarkAnchor) m_anchor = Ref(h);
    });
  // The layout must be done now: the scroll bars would otherwise still have the range of the
  // emptied control and cut the saved values short.
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(top);
  horizontalScrollBar()->setValue(left);
}

void CTreeCtrlEx::DeleteMany(int count, const std::function<void()>& work) {
  // Up to 64 deletions run in place, and 65 detach the tree. Within WorkDetached the items are
  // already out, so work runs directly.
  if (count <= kManyItems || m_detachedMarks) {
    work();
    return;
  }
  QList<HTREEITEM> top;
  // The deleted items may lie in any branch, so the whole top level is taken out.
  for (int i = 0; i < topLevelItemCount(); ++i) top << topLevelItem(i);
  WorkDetached(top, work);
}

BOOL CTreeCtrlEx::Expand(HTREEITEM item) {
  if (!item) return FALSE;
  item->setExpanded(true);
  return TRUE;
}

void CTreeCtrlEx::SetSelected(HTREEITEM item, BOOL selected) {
  if (item) item->setSelected(selected);
}

void CTreeCtrlEx::SetCaret(HTREEITEM item) {
  // NoUpdate moves the caret without touching a selected mark; a null item leaves the control
  // without a caret.
  selectionModel()->setCurrentIndex(item ? indexFromItem(item) : QModelIndex(), QItemSelectionModel::NoUpdate);
}

// Moves the mark along with the caret but leaves other marks alone: with A and B marked and the
// caret on B, selecting C leaves A and C marked. For a single selection, call ClearSelection
// first.
void CTreeCtrlEx::SelectItem(HTREEITEM item) {
  HTREEITEM caret = currentItem();
  if (caret && caret != item) caret->setSelected(false);
  SetCaret(item);
  if (item) item->setSelected(true);
}

HTREEITEM CTreeCtrlEx::GetFirstSelectedItem() {
  // itemBelow steps through shown rows, so a marked item inside a collapsed branch is not found.
  for (HTREEITEM item = GetRootItem(); item; item = itemBelow(item))
    if (item->isSelected()) return item;
  return nullptr;
}

HTREEITEM CTreeCtrlEx::GetNextSelectedItem(HTREEITEM item) {
  // The search starts below the given item, so passing back each result walks the whole selection;
  // null gives null.
  for (item = item ? itemBelow(item) : nullptr; item; item = itemBelow(item))
    if (item->isSelected()) return item;
  return nullptr;
}

HTREEITEM CTreeCtrlEx::GetPrevSelectedItem(HTREEITEM item) {
  for (item = item ? itemAbove(item) : nullptr; item; item = itemAbove(item))
    if (item->isSelected()) return item;
  return nullptr;
}

void CTreeCtrlEx::ClearSelection() {
  // This walk also skips collapsed branches, so marks inside them remain.
  for (HTREEITEM item = GetRootItem(); item; item = itemBelow(item))
    if (item->isSelected()) item->setSelected(false);
}

// Walks the visible items from the top to the first of the two, clearing
// the marks before it; the second becomes the caret; then the siblings from
// the first on are marked up to and including the other, and the later
// siblings cleared. FALSE when neither item is visible.
BOOL CTreeCtrlEx::SelectItems(HTREEITEM from, HTREEITEM to) {
  HTREEITEM item = GetRootItem();
  while (item && item != from && item != to) {
    item->setSelected(false);
    item = itemBelow(item);
  }
  if (!item) return FALSE;
  SetCaret(to);
  // The walk stops at whichever item comes first, so the range works in both directions. Among
  // siblings A to E, from D to B stops at B, marks B, C and D, clears E and puts the caret on B.
  HTREEITEM end = item == from ? to : from;
  bool passed = false;
  for (CTreeCursor sibling(item, this); sibling; sibling = sibling.GetNextSibling()) {
    // The mark is set before the test for the end, so the end item is included. When both items
    // are the same, that one alone is marked among the siblings from it on.
    sibling.GetItem()->setSelected(!passed);
    if (sibling.GetItem() == end) passed = true;
  }
  return TRUE;
}

// With passesOn the control itself handles what these rules leave over; without it every click is
// finished here. The clicked item is recorded in each case, even when it is null.
BOOL CTreeCtrlEx::SelectOnClick(HTREEITEM hit, UINT flags, BOOL passesOn) {
  m_clicked = Ref(hit);
  // Ctrl is tested before Shift, so both keys on an item toggle it and leave the other marks
  // alone.
  if ((flags & MK_CONTROL) && hit) {
    const bool was = hit->isSelected();
    // Without the caret, the toggled item keeps its new state when SelectItem later clears the old
    // caret's mark.
    if (hit == currentItem()) SetCaret(nullptr);
    hit->setSelected(!was);
    m_anchor = QPersistentModelIndex();
    viewport()->update();
    return TRUE;
  }
  if (flags & MK_SHIFT) {
    // The anchor must be read from the caret before the next line may clear it. It then stays for
    // further Shift clicks: with the caret on B, a click on D marks B to D, and one on A then
    // marks A to B and clears C and D.
    if (!Item(m_anchor)) m_anchor = Ref(currentItem());
    if (hit == currentItem()) SetCaret(nullptr);
    if (HTREEITEM anchor = Item(m_anchor); anchor && hit) {
      SelectItems(anchor, hit);
      return TRUE;
    }
    if (!passesOn) viewport()->update();
    return !passesOn;
  }
  if (flags & MK_CONTROL) return !passesOn;  // Ctrl on no item: nothing changes
  // A plain click, or one with no item under it, ends the multiple selection and the range.
  ClearSelection();
  m_anchor = QPersistentModelIndex();
  if (!passesOn) {  // the dialog control selects the item itself
    if (hit) SelectItem(hit);
    return TRUE;
  }
  return FALSE;
}

// Shift with Up or Down grows or shrinks a range from the anchor. Other keys either end the range
// or, if KeepsSelection names them, leave it alone; both go on to the control.
BOOL CTreeCtrlEx::SelectOnKey(int key, Qt::KeyboardModifiers modifiers) {
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && (modifiers & Qt::ShiftModifier)) {
    HTREEITEM caret = currentItem();
    // The first step of a range drops all other shown marks and starts from the caret alone.
    if (!Item(m_anchor)) {
      m_anchor = Ref(caret);
      ClearSelection();
      if (caret) caret->setSelected(true);
    }
    HTREEITEM next = caret ? (key == Qt::Key_Up ? itemAbove(caret) : itemBelow(caret)) : nullptr;
    // At the first or last shown row, or without a caret, the key is used up and the caret stays.
    if (!next) return TRUE;
    const bool wasSelected = next->isSelected();
    SetCaret(next);
    // From caret B, Down marks C, so B and C are selected. Up then finds B already marked and
    // clears C, which leaves B.
    if (!wasSelected) {
      caret->setSelected(true);
      next->setSelected(true);
    } else {
      caret->setSelected(false);  // moving back onto the range shrinks it
    }
    viewport()->update();
    return TRUE;
  }
  // The press of Shift itself arrives before the arrow key. KeepsSelection names it, since it
  // would otherwise clear the anchor and the marks before each step.
  if (!KeepsSelection(key)) {
    m_anchor = QPersistentModelIndex();
    ClearSelection();
  }
  return FALSE;
}

// ---- CMTreeItem / CMTreeItemTable -------------------------------------------

void CMTreeItem::ReleaseTreeItem() {
  // The record must be unlisted before this call. Deleting the tree item makes the control notify
  // the table, and ForgetTreeItems would free a record that is still listed while this method is
  // using it.
  if (m_item.GetTree() && m_item.GetItem()) m_item.GetTree()->DeleteItem(m_item.GetItem());
  // The control stays in the cursor but the item does not, so a second call does nothing.
  m_item = CTreeCursor(nullptr, m_item.GetTree());
}

// The stored pointer can outlive its element, so it is tested at each call. It is kept even then,
// as the key under which the table finds this record.
CMElement* CMTreeItem::GetAssociatedElement() { return QfxIsLiveElement(m_element) ? m_element : nullptr; }

// Frees the records; the tree items belong to the control and stay there.
CMTreeItemTable::~CMTreeItemTable() {
  delete m_root;
  for (CMTreeItem* item : m_items) delete item;
}

// Leaves a hole so that the other slots stay right. Removing slot 1 of 0, 1 and 2 keeps the last
// record at 2 until CloseHoles moves it to 1, while GetNumberOfTreeItem already gives 3 - 1 = 2.
void CMTreeItemTable::Unlist(CMTreeItem* item) {
  // An entry is erased only when it leads to this record, so another record under the same key
  // keeps its own.
  if (const auto e = m_byElement.find(item->m_element); e != m_byElement.end() && e->second == item) m_byElement.erase(e);
  if (const auto h = m_byHandle.find(item->m_item.GetItem()); h != m_byHandle.end() && h->second == item) m_byHandle.erase(h);
  m_items[item->m_slot] = nullptr;
  ++m_holes;
}

void CMTreeItemTable::CloseHoles() const {
  if (m_holes == 0) return;
  // The order of the remaining records is kept, and each slot is then renumbered to match its new
  // place.
  std::erase(m_items, nullptr);
  for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->m_slot = i;
  m_holes = 0;
}

void CMTreeItemTable::ForgetTreeItems(HTREEITEM item) {
  if (!item) return;
  ForSubtree(item, [this](HTREEITEM h) {
    // Without this, AddItem would go on putting elements under a tree item that no longer exists.
    if (m_root && m_root->m_item.GetItem() == h) m_root->m_item = CTreeCursor(nullptr, m_tree);
    const auto it = m_byHandle.find(h);
    if (it == m_byHandle.end()) return;
    // The pointer is taken out first because Unlist erases the map entry that the iterator refers
    // to.
    CMTreeItem* found = it->second;
    Unlist(found);
    delete found;  // the control deletes the tree item itself
  });
}

// Brings the records of the parent's children into child order, using just the slots they already
// hold; the control's items do not move. Children with slots 5, 3 and 4 become 3, 5, 4 and then 3,
// 4, 5.
void CMTreeItemTable::ResetItems(CMElement* parent) {
  if (!parent || parent->GetChildCount() < 2) return;
  CloseHoles();
  for (int i = 0; i < parent->GetChildCount(); ++i)
    for (int j = i + 1; j < parent->GetChildCount(); ++j) {
      CMTreeItem* first = GetTreeItem(parent->GetChild(i));
      CMTreeItem* second = GetTreeItem(parent->GetChild(j));
      if (first && second && second->m_slot < first->m_slot) {
        std::swap(m_items[first->m_slot], m_items[second->m_slot]);
        std::swap(first->m_slot, second->m_slot);
      }
    }
}

// Empties the table, the root record included, and leaves the control's items in place. The
// control stays bound, so elements added next go to the top level unless their parent has been
// added again.
void CMTreeItemTable::SortItemByName() {
  for (CMTreeItem* item : m_items) delete item;
  m_items.clear();
  m_holes = 0;
  m_byElement.clear();
  m_byHandle.clear();
  delete m_root;
  m_root = nullptr;
}

void CMTreeItemTable::DeleteItem(CMElement* element) {
  if (!element) return;
  // Children first (their items go deepest first), while the element is known to be alive.
  if (QfxIsLiveElement(element))
    for (int i = 0; i < element->GetChildCount(); ++i) DeleteItem(element->GetChild(i));
  // The look-up uses the address as a key and does not read the element, so the record of a
  // deleted element can still be removed.
  CMTreeItem* item = GetTreeItem(element);
  if (!item) return;
  // The item leaves the list and the look-ups before its tree item leaves
  // the control, so that the control's notice of the removal finds nothing.
  Unlist(item);
  item->ReleaseTreeItem();
  delete item;
}

void CMTreeItemTable::DeleteItem(unsigned index) {
  CMTreeItem* item = GetTreeItem(index);
  if (!item) return;
  // The element is copied because the record is freed by the deletion.
  CMElement* element = item->m_element;
  while (m_byElement.count(element)) {
    const int before = GetNumberOfTreeItem();
    DeleteItem(element);
    // A pass that removes nothing ends the loop, which would otherwise never finish.
    if (GetNumberOfTreeItem() == before) break;
  }
}

void CMTreeItemTable::AddItem(CMElement* element) {
  if (!element || !m_tree) return;
  element->GetIDispatch(FALSE);  // gives it the interface that tells whether it still lives
  const int image = element->GetID() >= 0 ? element->GetID() : -1;
  // An element is listed once; adding it again refreshes its text and image where it stands.
  if (CMTreeItem* existing = GetTreeItem(element)) {
    m_tree->SetItem(existing->m_item.GetItem(), element->GetName(), image);
    return;
  }
  // The item goes under the owner's item, else the live parent's, else the root item, else the top
  // level. Parents must therefore be added before their children.
  CMTreeItem* parentItem = element->GetOwner() ? GetTreeItem(element->GetOwner()) : nullptr;
  if (!parentItem && element->GetLiveParent()) parentItem = GetTreeItem(element->GetLiveParent());
  CTreeCursor under = parentItem ? parentItem->m_item : (m_root ? m_root->m_item : CTreeCursor(nullptr, m_tree));
  const CTreeCursor cursor = CTreeCursor(under.GetItem(), m_tree).AddTail(element->GetName(), image);
  auto* item = new CMTreeItem(cursor, element);
  // The slot is the position that push_back is about to fill, with holes counted in.
  item->m_slot = m_items.size();
  m_items.push_back(item);
  m_byElement.emplace(element, item);
  m_byHandle.emplace(cursor.GetItem(), item);
}

void CMTreeItemTable::CreateRootItem(CTreeCtrlEx& tree) {
  m_tree = &tree;
  delete m_root;
  // The root record stands for the control's first top-level item at this moment. In an empty
  // control it holds no item, so elements go to the top level. It is not in the list and is not
  // counted.
  m_root = new CMTreeItem(tree.GetRootItem(), nullptr);
}

CMTreeItem* CMTreeItemTable::GetTreeItem(unsigned index) {
  // The index counts listed records, so the holes must be closed before it is used.
  CloseHoles();
  return index < m_items.size() ? m_items[index] : nullptr;
}

CMTreeItem* CMTreeItemTable::GetTreeItem(CTreeCursor& item) {
  const auto it = m_byHandle.find(item.GetItem());
  return it == m_byHandle.end() ? nullptr : it->second;
}

CMTreeItem* CMTreeItemTable::GetTreeItem(const CMElement* element) {
  const auto it = m_byElement.find(element);
  return it == m_byElement.end() ? nullptr : it->second;
}

int CMTreeItemTable::GetIndexOfItem(const CMElement* element) const {
  const auto it = m_byElement.find(element);
  if (it == m_byElement.end()) return -1;
  // Closing the holes may change the slot, so it is read afterwards: slot 7 with two holes before
  // it gives 5. The iterator stays valid because the look-ups are not touched.
  CloseHoles();
  return static_cast<int>(it->second->m_slot);
}

CMTreeItem* CMTreeItemTable::GetFirstTreeItem() const {
  // Skips holes instead of closing them. Each DeleteElement call comes here, and closing them
  // would move the list once for each deletion.
  for (CMTreeItem* item : m_items)
    if (item) return item;
  return nullptr;
}

// ---- CExTreeView -------------------------------------------------------------

IMPLEMENT_DYNCREATE(CExTreeView, CObject)

CExTreeView::CExTreeView() : CTreeCtrlEx(nullptr) { setMouseTracking(false); }

CExTreeView::~CExTreeView() {
  // The document must not go on notifying a view that is gone.
  if (m_document) m_document->RemoveView(this);
}

void CExTreeView::SetDocument(CDocument* document) {
  if (m_document) m_document->RemoveView(this);
  m_document = document;
  if (m_document) m_document->AddView(this);
}

void CExTreeView::OnInitialUpdate() { viewport()->setCursor(Qt::ArrowCursor); }

void CExTreeView::OnLButtonDown(QMouseEvent* event) {
  HTREEITEM hit = itemAt(event->position().toPoint());
  if (SelectOnClick(hit, KeyFlags(event->modifiers()), TRUE)) return;
  // The control's own handling: the expand button, or selecting the item.
  QTreeWidget::mousePressEvent(event);
  // The press may have scrolled or changed the layout, so the item is selected only if it is still
  // under the pointer.
  if (hit && hit == itemAt(event->position().toPoint())) SelectItem(hit);
}

void CExTreeView::OnRButtonDown(QMouseEvent* event) {
  HTREEITEM hit = itemAt(event->position().toPoint());
  m_clicked = Ref(hit);
  // A right click leaves just the hit item selected, even if it belonged to a multiple selection.
  ClearSelection();
  m_anchor = QPersistentModelIndex();
  if (hit) SelectItems(hit, hit);
  QTreeWidget::mousePressEvent(event);
}

void CExTreeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Point and item are noted before the click is handled, since that can move the rows;
    // mouseMoveEvent measures the drag from them.
    m_pressPoint = event->position().toPoint();
    m_pressItem = Ref(itemAt(m_pressPoint));
    OnLButtonDown(event);
  } else if (event->button() == Qt::RightButton) {
    OnRButtonDown(event);
  } else {
    QTreeWidget::mousePressEvent(event);
  }
}

void CExTreeView::OnBeginDrag(HTREEITEM item, QPoint point) {
  // ItemCanBeDragged returns FALSE here, so no drag starts unless a derived view overrides it.
  if (m_dragging || !item || !ItemCanBeDragged(item)) return;
  m_dragging = TRUE;
  m_draggedItem = Ref(item);
  SetCaret(item);
  // The pressed button keeps the mouse with the view until it is released.
  auto* image = new QLabel(item->text(0), viewport());
  image->setAttribute(Qt::WA_TransparentForMouseEvents);
  image->setStyleSheet("background: rgba(200, 200, 255, 160); border: 1px solid gray;");
  image->adjustSize();
  image->move(point + QPoint(12, 12));
  image->show();
  m_dragImage = image;
  viewport()->setCursor(DragCursor(true, QApplication::keyboardModifiers()));
}

void CExTreeView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // A drag starts once the horizontal and vertical distances from the press together reach Qt's
  // threshold; a move of 6 right and 4 up counts as 10.
  if (!m_dragging && (event->buttons() & Qt::LeftButton) && Item(m_pressItem) &&
      (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
    HTREEITEM pressed = Item(m_pressItem);
    // Cleared before the attempt, so that a refused drag is not tried again at each move until the
    // next press.
    m_pressItem = QPersistentModelIndex();
    OnBeginDrag(pressed, point);
  }
  if (m_dragging) {
    if (m_dragImage) m_dragImage->move(point + QPoint(12, 12));
    HTREEITEM target = itemAt(point);
    HTREEITEM dragged = Item(m_draggedItem);
    const bool allowed = target && dragged && IsItemCanBeDroppedOn(dragged, target);
    // This only shows whether a drop is possible; the release tests it again for the item then
    // under the pointer.
    viewport()->setCursor(DragCursor(allowed, event->modifiers()));
    return;
  }
  QTreeWidget::mouseMoveEvent(event);
}

void CExTreeView::mouseReleaseEvent(QMouseEvent* event) {
  m_pressItem = QPersistentModelIndex();
  if (m_dragging) {
    m_dragging = FALSE;
    delete m_dragImage;
    m_dragImage = nullptr;
    viewport()->setCursor(Qt::ArrowCursor);
    HTREEITEM target = itemAt(event->position().toPoint());
    // An item that left the control meanwhile is dropped nowhere.
    HTREEITEM dragged = Item(m_draggedItem);
    m_draggedItem = QPersistentModelIndex();
    // A drop onto the dragged item itself or below it is refused: the move
    // would delete the new item with the dragged one.
    bool inside = false;
    // Climbs from the target to the top level. For A > B > C, dragging A onto C meets A on the way
    // and is refused.
    for (HTREEITEM up = target; up && !inside; up = up->parent()) inside = up == dragged;
    if (dragged && target && !inside && IsItemCanBeDroppedOn(dragged, target)) {
      // The new item starts with placeholder text and no image; CopyItemProperties is the hook
      // that fills it from the dragged one.
      HTREEITEM newItem = InsertItem("Untitled", -1, target);
      CopyItemProperties(newItem, dragged);
      // The modifiers are compared as a whole: Ctrl alone copies, while no key or Ctrl with Shift
      // moves.
      if (event->modifiers() != Qt::ControlModifier) DeleteItem(dragged);
    }
  }
  QTreeWidget::mouseReleaseEvent(event);
}

void CExTreeView::keyPressEvent(QKeyEvent* event) {
  if (SelectOnKey(event->key(), event->modifiers())) return;
  QTreeWidget::keyPressEvent(event);
  // The control's own handling selects the caret it moved to.
  if (!KeepsSelection(event->key()) && currentItem() && !(event->modifiers() & Qt::ShiftModifier)) SelectItem(currentItem());
}

bool CExTreeView::event(QEvent* event) {
  // While an item's label is edited, Enter, Escape, Delete and Ctrl with any
  // key go to the editor, not to the window's shortcuts.
  if (event->type() == QEvent::ShortcutOverride && state() == EditingState) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape ||
        key->key() == Qt::Key_Delete || (key->modifiers() & Qt::ControlModifier)) {
      // Accepting the override makes Qt deliver the key as an ordinary key press instead of
      // triggering a shortcut.
      event->accept();
      return true;
    }
  }
  return CTreeCtrlEx::event(event);
}

// ---- CMElementTreeView -------------------------------------------------------

IMPLEMENT_DYNCREATE(CMElementTreeView, CExTreeView)

void CMElementTreeView::OnInitialUpdate() {
  // Binds the table to this view. Until then AddItem returns without adding anything.
  m_table.CreateRootItem(*this);
  CExTreeView::OnInitialUpdate();
}

// The element may have been deleted since it was stored, so it is tested at each read.
CMElement* CMElementTreeView::GetSelectedElement() const { return QfxIsLiveElement(m_selectedElement) ? m_selectedElement : nullptr; }

void CMElementTreeView::OnLButtonDown(QMouseEvent* event) {
  CExTreeView::OnLButtonDown(event);
  // The selected element is the topmost marked one, not the clicked one: a Ctrl click further down
  // leaves it as it was. GetClickedElement gives the other.
  m_selectedElement = GetFirstSelectedElement();
}

void CMElementTreeView::OnRButtonDown(QMouseEvent* event) {
  CExTreeView::OnRButtonDown(event);
  m_selectedElement = GetFirstSelectedElement();
}

void CMElementTreeView::keyReleaseEvent(QKeyEvent* event) {
  CExTreeView::keyReleaseEvent(event);
  // By the release, the key press has already moved the marks.
  m_selectedElement = GetFirstSelectedElement();
}

CMElement* CMElementTreeView::GetClickedElement() {
  CTreeCursor clicked(GetClickedItem(), this);
  CMTreeItem* item = clicked ? m_table.GetTreeItem(clicked) : nullptr;
  return item ? item->GetAssociatedElement() : nullptr;
}

void CMElementTreeView::HighlightItem(CMElement* element) {
  CMTreeItem* item = m_table.GetTreeItem(element);
  if (!item) return;
  // Marks on items other than the old caret remain, so the highlighted item can be one of several
  // selected.
  SelectItem(item->GetTreeItem());
  scrollToItem(item->GetTreeItem());
  m_selectedElement = element;
}

void CMElementTreeView::ExpandChildItem(CMElement* element) {
  if (CMTreeItem* item = m_table.GetTreeItem(element)) Expand(item->GetTreeItem());
}

void CMElementTreeView::GetSelection(CMElementList* list) {
  if (!list) return;
  for (HTREEITEM h = GetFirstSelectedItem(); h; h = GetNextSelectedItem(h)) {
    CTreeCursor cursor(h, this);
    CMTreeItem* item = m_table.GetTreeItem(cursor);
    // Elements are appended from top to bottom without emptying the list first. Items without a
    // record or a live element are left out.
    if (CMElement* element = item ? item->GetAssociatedElement() : nullptr) list->Add(element);
  }
}

CMElement* CMElementTreeView::GetFirstSelectedElement() {
  for (HTREEITEM h = GetFirstSelectedItem(); h; h = GetNextSelectedItem(h)) {
    CTreeCursor cursor(h, this);
    CMTreeItem* item = m_table.GetTreeItem(cursor);
    // Returns in the first round: if the topmost marked item has no live element the result is
    // null, whatever is marked below it.
    return item ? item->GetAssociatedElement() : nullptr;
  }
  return nullptr;
}

void CMElementTreeView::AddSubtree(CMElement* element) {
  for (int i = 0; i < element->GetChildCount(); ++i) AddElement(element->GetChild(i), TRUE);
}

void CMElementTreeView::AddElement(CMElement* element, BOOL bModified) {
  if (!element) return;
  // The element's own item must exist before its children look for it as their parent.
  m_table.AddItem(element);
  // A large subtree is built while its item is out of the control, so that
  // the control lays it out once.
  CMTreeItem* item = element->GetChildCount() > kManyItems ? m_table.GetTreeItem(element) : nullptr;
  HTREEITEM handle = item ? item->GetTreeItem().GetItem() : nullptr;
  // Only an item that has no children yet is taken out; one that already shows some gets the
  // others in place.
  if (handle && handle->childCount() == 0) {
    WorkDetached({handle}, [&] { AddSubtree(element); });
  } else {
    AddSubtree(element);
  }
  // AddSubtree passes TRUE for each child, so the flag is set after it and the outermost call
  // decides: loading with FALSE ends with an unmodified document.
  if (GetDocument()) GetDocument()->SetModifiedFlag(bModified);
}

void CMElementTreeView::FollowSelection() {
  CMTreeItem* first = m_table.GetFirstTreeItem();
  m_selectedElement = GetFirstSelectedElement();
  // With nothing selected, the first element in the table takes the place.
  if (!m_selectedElement && first) m_selectedElement = first->GetAssociatedElement();
}

BOOL CMElementTreeView::DeleteElement(CMElement* element) {
  CMTreeItem* first = m_table.GetFirstTreeItem();
  // The first element in the table cannot be deleted.
  if (!first || !element || first->GetAssociatedElement() == element) return FALSE;
  // Only an element that is alive and held by its parent can be deleted.
  CMElement* owner = QfxIsLiveElement(element) ? element->GetOwner() : nullptr;
  if (!owner) return FALSE;
  // The items go first, because the table reads the element's children to find their records and
  // needs the element alive for that.
  m_table.DeleteItem(element);
  if (!owner->DeleteChild(element, TRUE)) return FALSE;
  if (m_deletingMany) {
    m_selectionMoved = true;
  } else {
    FollowSelection();
  }
  if (GetDocument()) GetDocument()->SetModifiedFlag(TRUE);
  return TRUE;
}

BOOL CMElementTreeView::DeleteElements(CMElementList* list) {
  if (!list) return FALSE;
  // The selected element follows once, after the last deletion: finding it
  // walks the shown items, which each deletion lays out anew.
  const bool outermost = !m_deletingMany;
  m_deletingMany = true;
  BOOL result = TRUE;
  DeleteMany(list->GetSize(), [&] {
    // Runs from the end, so a child listed after its parent is deleted before it; the first
    // failure stops the loop.
    for (int i = list->GetSize() - 1; i >= 0 && result; --i) result = DeleteElement((*list)[i]);
  });
  if (outermost) {
    m_deletingMany = false;
    // By now DeleteMany has put the items back, and the search for the first selected item can
    // find them.
    if (m_selectionMoved) FollowSelection();
    m_selectionMoved = false;
  }
  return result;
}

// ---- CMTreeCtrl --------------------------------------------------------------

CMTreeCtrl::CMTreeCtrl(QWidget* parent) : CTreeCtrlEx(parent) { m_table.CreateRootItem(*this); }

void CMTreeCtrl::SelChanged(UINT flags, QPoint point) {
  SelectOnClick(itemAt(point), flags, FALSE);
  viewport()->update();
}

void CMTreeCtrl::AddRootElement(CMElement* element) {
  if (!element) return;
  // The root element gets no item of its own, so its children appear at the top level.
  for (int i = 0; i < element->GetChildCount(); ++i) AddElement(element->GetChild(i));
}

void CMTreeCtrl::AddElement(CMElement* element) {
  if (!element) return;
  m_table.AddItem(element);
  for (int i = 0; i < element->GetChildCount(); ++i) AddElement(element->GetChild(i));
}

BOOL CMTreeCtrl::DeleteElement(CMElement* element) {
  CMTreeItem* first = m_table.GetFirstTreeItem();
  if (!first || !element || first->GetAssociatedElement() == element || !m_table.GetTreeItem(element)) return FALSE;
  // Removes the element and its children from the tree but leaves the elements themselves alone,
  // unlike the view's method.
  m_table.DeleteItem(element);
  return TRUE;
}

BOOL CMTreeCtrl::DeleteElements(CMElementList* list) {
  if (!list) return FALSE;
  BOOL result = TRUE;
  DeleteMany(list->GetSize(), [&] {
    // GetSelection lists a parent before its shown children. For P and its child C, going forward
    // would remove C's record along with P, and the call for C would return FALSE and stop the
    // loop.
    for (int i = list->GetSize() - 1; i >= 0 && result; --i) result = DeleteElement((*list)[i]);
  });
  return result;
}

CMElement* CMTreeCtrl::GetFirstSelectedElement() {
  for (HTREEITEM h = GetFirstSelectedItem(); h; h = GetNextSelectedItem(h)) {
    CTreeCursor cursor(h, this);
    CMTreeItem* item = m_table.GetTreeItem(cursor);
    return item ? item->GetAssociatedElement() : nullptr;
  }
  return nullptr;
}

void CMTreeCtrl::GetSelection(CMElementList* list) {
  if (!list) return;
  for (HTREEITEM h = GetFirstSelectedItem(); h; h = GetNextSelectedItem(h)) {
    CTreeCursor cursor(h, this);
    CMTreeItem* item = m_table.GetTreeItem(cursor);
    if (CMElement* element = item ? item->GetAssociatedElement() : nullptr) list->Add(element);
  }
}

void CMTreeCtrl::ExpandChildItem(CMElement* element) {
  if (CMTreeItem* item = m_table.GetTreeItem(element)) Expand(item->GetTreeItem());
}

void CMTreeCtrl::HighlightItem(CMElement* element) {
  if (CMTreeItem* item = m_table.GetTreeItem(element)) SelectItem(item->GetTreeItem());
}

CMElement* CMTreeCtrl::GetSelectedElement() {
  // The result is the element of the item last passed through SelChanged, whether or not it is
  // marked; GetFirstSelectedElement goes by the marks.
  CTreeCursor clicked(GetClickedItem(), this);
  CMTreeItem* item = clicked ? m_table.GetTreeItem(clicked) : nullptr;
  return item ? item->GetAssociatedElement() : nullptr;
}
