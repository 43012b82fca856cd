#pragma once
// Tree controls of element trees: the tree control with cursors on its items
// (CTreeCtrlEx, CTreeCursor), the table of shown elements (CMTreeItemTable),
// the multi-selection document view with drag and drop (CExTreeView,
// CMElementTreeView) and the multi-selection tree control for dialogs
// (CMTreeCtrl).
//
// Items show the element's name and the image of the element's ID in the
// image list the host attaches (SetImageList); the views attach none.
// Selection is each item's selected mark, so any number of items can be
// selected; the caret (the control's current item) is one of them.
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QTreeWidget>
#include <functional>
#include <unordered_map>
#include <vector>

#include "datacore/element.h"
#include "platform/classlib/document.h"

class CTreeCtrlEx;
using HTREEITEM = QTreeWidgetItem*;

// Key flags of mouse messages.
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;

// TRUE when the element is alive: a served element that has not been deleted.
BOOL QfxIsLiveElement(const CMElement* element);

// One item of a tree control, with the control that holds it.
class CTreeCursor {
 public:
  CTreeCursor() = default;
  CTreeCursor(HTREEITEM item, CTreeCtrlEx* tree) : m_item(item), m_tree(tree) {}
  operator HTREEITEM() const { return m_item; }
  HTREEITEM GetItem() const { return m_item; }
  CTreeCtrlEx* GetTree() const { return m_tree; }

  CTreeCursor GetNextSibling() const;
  CTreeCursor GetNextVisible() const;
  CTreeCursor GetPrevVisible() const;
  CTreeCursor GetCaret() const;
  CTreeCursor GetFirstRoot() const;
  CTreeCursor HitTest(QPoint point) const;
  // A new last child with the text and the image index (-1: text alone).
  CTreeCursor AddTail(const CString& text, int image) const;

 private:
  HTREEITEM m_item = nullptr;
  CTreeCtrlEx* m_tree = nullptr;
};

// The tree control. Item operations the views share; the selected mark and
// the caret are kept apart, as the multiple selection needs.
class CTreeCtrlEx : public QTreeWidget {
 public:
  explicit CTreeCtrlEx(QWidget* parent = nullptr);
  ~CTreeCtrlEx() override;

  // Images by index (the element ID); items show the image of their index.
  void SetImageList(const QList<QIcon>& images);
  int GetItemImage(HTREEITEM item) const;
  CString GetItemText(HTREEITEM item) const;
  void SetItem(HTREEITEM item, const CString& text, int image);

  CTreeCursor GetRootItem() { return CTreeCursor(topLevelItemCount() ? topLevelItem(0) : nullptr, this); }
  CTreeCursor GetCaretItem() { return CTreeCursor(currentItem(), this); }
  CTreeCursor GetNextVisibleItem(HTREEITEM item) { return CTreeCursor(item ? itemBelow(item) : nullptr, this); }
  CTreeCursor GetPrevVisibleItem(HTREEITEM item) { return CTreeCursor(item ? itemAbove(item) : nullptr, this); }
  CTreeCursor HitTest(QPoint point) { return CTreeCursor(itemAt(point), this); }
  // A new last child (of the top level for nullptr).
  HTREEITEM InsertItem(const CString& text, int image, HTREEITEM parent);
  // Removes the item with its children from the control.
  void DeleteItem(HTREEITEM item);
  // Takes the items out of the control while work adds or deletes items
  // below them, so that the control neither lays out nor updates its indexes
  // once for each, and puts them back where they were: with the selected
  // marks, the expanded branches, the caret, clicked and anchor items of
  // what is left, and the scroll position.
  void WorkDetached(const QList<HTREEITEM>& items, const std::function<void()>& work);
  // Runs work, the deletion of count elements' items; of many, with every
  // top-level item out of the control.
  void DeleteMany(int count, const std::function<void()>& work);
  BOOL Expand(HTREEITEM item);

  // The selected mark, and the caret as the control's own selection moves it:
  // SelectItem clears the old caret's mark and marks the new caret.
  BOOL IsSelected(HTREEITEM item) const { return item && item->isSelected(); }
  void SetSelected(HTREEITEM item, BOOL selected);
  void SetCaret(HTREEITEM item);
  void SelectItem(HTREEITEM item);

  // Visible items with the selected mark, from the first root item.
  HTREEITEM GetFirstSelectedItem();
  HTREEITEM GetNextSelectedItem(HTREEITEM item);
  HTREEITEM GetPrevSelectedItem(HTREEITEM item);
  // Marks the siblings from one item to another (see treectrl.cpp).
  BOOL SelectItems(HTREEITEM from, HTREEITEM to);
  // Clears the mark of every visible item.
  void ClearSelection();

 protected:
  // Called before an item and its children leave the control, so that
  // tables of items forget them.
  virtual void OnItemsRemoving(HTREEITEM item) {}

  // The multiple-selection rules of a click and of keys, shared by the view
  // and the dialog control. Return TRUE when the click or key is done with;
  // FALSE sends it on to the control's own handling.
  BOOL SelectOnClick(HTREEITEM hit, UINT flags, BOOL passesOn);
  BOOL SelectOnKey(int key, Qt::KeyboardModifiers modifiers);

  // The clicked item and the range anchor, as indexes that lapse when their
  // item leaves the control (by whatever way).
  QPersistentModelIndex m_clicked;
  QPersistentModelIndex m_anchor;
  HTREEITEM Item(const QPersistentModelIndex& index) const { return index.isValid() ? itemFromIndex(index) : nullptr; }
  QPersistentModelIndex Ref(HTREEITEM item) const { return item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex(); }

 public:
  HTREEITEM GetClickedItem() const { return Item(m_clicked); }

 private:
  QList<QIcon> m_images;
  // Set while an item is taken out of the control to be put back.
  bool m_moving = false;
  // While items are out of the control: what is put back on each.
  enum : UINT { kMarkSelected = 1, kMarkExpanded = 2, kMarkCaret = 4, kMarkClicked = 8, kMarkAnchor = 16 };
  std::unordered_map<HTREEITEM, UINT>* m_detachedMarks = nullptr;
};

// One element's item.
class CMTreeItem {
 public:
  CMTreeItem() = default;
  CMTreeItem(const CTreeCursor& item, CMElement* element) : m_element(element), m_item(item) {}
  CMTreeItem(const CMTreeItem&) = default;
  CMTreeItem& operator=(const CMTreeItem&) = default;
  virtual ~CMTreeItem() = default;

  // Removes its tree item (and the item's children) from the control.
  virtual void ReleaseTreeItem();
  virtual CTreeCursor GetTreeItem() { return m_item; }
  // The element; NULL for the root item and for an element deleted since.
  virtual CMElement* GetAssociatedElement();

 private:
  friend class CMTreeItemTable;
  CMElement* m_element = nullptr;
  CTreeCursor m_item;
  size_t m_slot = 0;  // its place in its table's list
};

// The shown elements and their items, in the order they were added.
class CMTreeItemTable {
 public:
  CMTreeItemTable() = default;
  CMTreeItemTable(const CMTreeItemTable&) = delete;
  CMTreeItemTable& operator=(const CMTreeItemTable&) = delete;
  virtual ~CMTreeItemTable();

  virtual void ResetItems(CMElement* parent);
  virtual void SortItemByName();
  virtual void DeleteItem(CMElement* element);
  virtual void DeleteItem(unsigned index);
  virtual void AddItem(CMElement* element);
  virtual void CreateRootItem(CTreeCtrlEx& tree);
  virtual CMTreeItem* GetTreeItem(unsigned index);
  virtual CMTreeItem* GetTreeItem(CTreeCursor& item);
  virtual CMTreeItem* GetTreeItem(const CMElement* element);
  virtual int GetNumberOfTreeItem() const { return static_cast<int>(m_items.size() - m_holes); }
  int GetIndexOfItem(const CMElement* element) const;
  // The first item (the first element added that is still shown), NULL when none.
  CMTreeItem* GetFirstTreeItem() const;

  // Forgets the items of a tree item and its children, which leave the
  // control without the table's doing (a drag that moves an item).
  void ForgetTreeItems(HTREEITEM item);

 private:
  // Takes the item out of the list and the look-ups (not out of the control).
  void Unlist(CMTreeItem* item);
  // Closes the holes that removed items left in the list.
  void CloseHoles() const;
  CTreeCtrlEx* m_tree = nullptr;
  CMTreeItem* m_root = nullptr;
  // The items in the order they were added. A removed item leaves a hole
  // (nullptr) until a look-up by index closes the holes, so that removing
  // many items moves the others once, not once for each.
  mutable std::vector<CMTreeItem*> m_items;
  mutable size_t m_holes = 0;
  // Look-ups in constant time, so that large trees open quickly.
  std::unordered_map<const CMElement*, CMTreeItem*> m_byElement;
  std::unordered_map<HTREEITEM, CMTreeItem*> m_byHandle;
};

// The multi-selection tree view of a document, with drag and drop that
// derived views switch on through the three hooks.
class CExTreeView : public CTreeCtrlEx, public CObject, public IDocumentView {
  DECLARE_DYNCREATE(CExTreeView)
 public:
  CExTreeView();
  ~CExTreeView() override;

  void SetDocument(CDocument* document);
  CDocument* GetDocument() const { return m_document; }
  virtual void OnInitialUpdate();
  void OnUpdate(IDocumentView* sender, LPARAM hint, CObject* hintObject) override { viewport()->update(); }

  virtual void CopyItemProperties(HTREEITEM newItem, HTREEITEM source) {}
  virtual BOOL IsItemCanBeDroppedOn(HTREEITEM dragged, HTREEITEM target) { return FALSE; }
  virtual BOOL ItemCanBeDragged(HTREEITEM item) { return FALSE; }

  BOOL IsDragging() const { return m_dragging; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  // Left and right button down, key down: the selection rules, then the
  // control's own handling unless the rule took the message.
  virtual void OnLButtonDown(QMouseEvent* event);
  virtual void OnRButtonDown(QMouseEvent* event);
  void OnBeginDrag(HTREEITEM item, QPoint point);

 private:
  CDocument* m_document = nullptr;
  // The dragged and the pressed item lapse when they leave the control.
  QPersistentModelIndex m_draggedItem;
  BOOL m_dragging = FALSE;
  QWidget* m_dragImage = nullptr;
  QPoint m_pressPoint;
  QPersistentModelIndex m_pressItem;
};

// The element tree as a document view.
class CMElementTreeView : public CExTreeView {
  DECLARE_DYNCREATE(CMElementTreeView)
 public:
  CMElementTreeView() = default;

  void OnInitialUpdate() override;
  CMElement* GetSelectedElement() const;
  virtual CMElement* GetClickedElement();
  virtual void HighlightItem(CMElement* element);
  virtual void ExpandChildItem(CMElement* element);
  virtual void GetSelection(CMElementList* list);
  virtual CMElement* GetFirstSelectedElement();
  virtual void AddElement(CMElement* element, BOOL bModified);
  virtual BOOL DeleteElement(CMElement* element);
  virtual BOOL DeleteElements(CMElementList* list);

  CMTreeItemTable& GetItemTable() { return m_table; }

 protected:
  void OnLButtonDown(QMouseEvent* event) override;
  void OnRButtonDown(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void OnItemsRemoving(HTREEITEM item) override { m_table.ForgetTreeItems(item); }

 private:
  void AddSubtree(CMElement* element);
  // The selected element := the first selected one, or the top element.
  void FollowSelection();
  CMTreeItemTable m_table;
  CMElement* m_selectedElement = nullptr;
  // Set while DeleteElements runs; the selected element then follows once.
  bool m_deletingMany = false;
  bool m_selectionMoved = false;
};

// The multi-selection element tree control of dialogs.
class CMTreeCtrl : public CTreeCtrlEx {
 public:
  explicit CMTreeCtrl(QWidget* parent = nullptr);

  // The click rule for a click at the point with the key flags, for hosts
  // to call; it never passes the click on, and repaints the control.
  void SelChanged(UINT flags, QPoint point);
  void AddRootElement(CMElement* element);
  void AddElement(CMElement* element);
  BOOL DeleteElement(CMElement* element);
  BOOL DeleteElements(CMElementList* list);
  CMElement* GetFirstSelectedElement();
  void GetSelection(CMElementList* list);
  void ExpandChildItem(CMElement* element);
  void HighlightItem(CMElement* element);
  CMElement* GetSelectedElement();

  CMTreeItemTable& GetItemTable() { return m_table; }

 protected:
  void OnItemsRemoving(HTREEITEM item) override { m_table.ForgetTreeItems(item); }

 private:
  CMTreeItemTable m_table;
};
