#pragma once
// The element tree: named, numbered nodes that own their children, and the
// plain list of element pointers that holds children and search results.
#include <vector>

#include "datacore/qxarray.h"
#include "platform/automation/factory.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/classlib/cstring.h"

class CMElement;

class CMElementList : public CCmdTarget {
  DECLARE_DYNCREATE(CMElementList)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CMElementList)
 public:
  CMElementList() { EnableAutomation(); }
  explicit CMElementList(int n);
  ~CMElementList() override;

  int GetSize() const { return m_elements.GetSize(); }
  // Grows with NULL entries or drops the tail (dropped elements are not deleted).
  void SetSize(int n);
  int Add(CMElement* element);
  // Appends all entries of the other list; returns the index of the first.
  int Append(const CMElementList& other);
  // Inserts at i; beyond the end the list grows with NULL entries first.
  void Insert(int i, CMElement* element);
  // Removes entry i, deleting its element first when bDelete is non-zero.
  void Remove(int i, int bDelete);
  void Clear(int bDelete);
  CMElement*& At(int i) { return m_elements[i]; }
  CMElement*& operator[](int i) { return m_elements[i]; }
  CMElement* operator[](int i) const { return m_elements[i]; }
  // First index of the element, -1 when absent.
  int Index(const CMElement* element) const;
  int operator[](const CMElement* element) const { return Index(element); }
  void Swap(int i, int j);

  // A list served to clients holds one reference on each of its elements:
  // an entry stays a valid object while it is listed, an element deleted
  // elsewhere is noticed instead of being touched, and deleting through the
  // list deletes each element once. The served members turn this on; lists
  // of children and of the tree's own searches hold nothing.
  void HoldEntries();
  BOOL HoldsEntries() const { return m_holds; }
  // Entry i as a live element: NULL for a NULL entry, and NULL with
  // *deleted set when its element has been deleted since it was listed.
  CMElement* GetLiveEntry(int i, BOOL* deleted);

 protected:
  // ---- served members ----
  LONG OleGetSize();
  void OleSetSize(LONG size);
  void OleAdd(IDispatch* element);
  void OleInsert(LONG index, IDispatch* element);
  void OleAppend(IDispatch* list);
  void OleRemove(LONG index, const VARIANT& bDelete);
  void OleRemoveAll(const VARIANT& bDelete);
  void OleSwap(LONG i, LONG j);
  IDispatch* OleGetItem(LONG index);
  void OleSetItem(LONG index, IDispatch* element);
  LONG OleGetItemID(LONG index);
  void OleSetItemID(LONG index, LONG id);
  IDispatch* OleGetItemParent(LONG index);
  BSTR OleGetItemName(LONG index);
  void OleSetItemName(LONG index, const char* name);

 private:
  // The element of a served index argument (code 3 outside the list, code 4
  // for a NULL or deleted entry).
  CMElement* ServedEntry(LONG index, int position);
  // Deletes entry i's element (once, through the reference the list holds).
  void DeleteEntry(int i);

  // One reference per entry (NULL for a NULL entry) while the list holds
  // its entries, kept in a table beside the lists.
  std::vector<IDispatch*>& Held() const;

  // First, so that it takes no room of its own after the base.
  bool m_holds = false;
  CQxPtrArray<CMElement> m_elements;
};

class CMElement : public CCmdTarget {
  DECLARE_SERIAL(CMElement)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CMElement)
 public:
  // The schema of every data-core element class; from it on, an element's
  // archive carries a schema byte.
  static constexpr UINT kSchema = 101;

  CMElement() : CMElement(CString(), nullptr, -1) {}
  CMElement(CString name, CMElement* parent, int id);
  ~CMElement() override;
  CMElement(const CMElement&) = delete;
  CMElement& operator=(const CMElement&) = delete;

  CString GetName() const { return m_name; }
  void SetName(CString name) { m_name = std::move(name); }
  int GetID() const { return m_id; }
  void SetID(int id) { m_id = id; }
  CMElement* GetParent() const { return m_parent; }
  void SetParent(CMElement* parent) { m_parent = parent; }
  // The element whose children list holds this one; NULL when none does.
  CMElement* GetOwner() const { return m_owner; }
  // The parent when it is known to be alive: the owner, or a served element
  // (one with a dispatch interface); NULL otherwise. A parent pointer that
  // is not the owner (a copy made by Duplicate, a child removed without
  // being deleted) may outlive its parent.
  CMElement* GetLiveParent() const;
  CMElement* GetChild(int i) const;
  int GetChildCount() const { return m_children.GetSize(); }
  // Appends the element unless it already is a direct child; its parent pointer is not touched.
  void AddChild(CMElement* element);
  void CanEditName(int can) { m_canEditName = can; }
  int CanEditName() const { return m_canEditName; }
  void CanDelete(int can) { m_canDelete = can; }
  int CanDelete() const { return m_canDelete; }

  CMElement* GetRoot();
  CMElement* FindParent(int id) const;
  CMElement* FindParent(const CRuntimeClass* runtimeClass) const;
  CMElement* FindParent(const char* name, int exact) const;
  // TRUE when the element is this one or lies anywhere below it.
  BOOL DoesChildExist(const CMElement* element) const;
  // Adds the number of elements below this one to n.
  void GetAllChildCount(int& n) const;

  static void SetSerializeMessageID(unsigned messageId) { sm_messageID = messageId; }
  static void ResetSerializeMessageID() { sm_messageID = 0; }
  static unsigned GetSerializeMessageID() { return sm_messageID; }

  void Serialize(CArchive& ar) override;

  virtual BOOL MoveChild(CMElement* element);
  virtual CMElement* Duplicate(CMElement* parent);
  virtual void SortByID();
  virtual void SortByName();
  virtual void InquireName(CString& name);
  virtual void GetUniqueName(CString& name);
  virtual BOOL ReplaceName(const char* oldText, const char* newText);
  virtual CMElement* FindOne(const CRuntimeClass* runtimeClass, int depth);
  virtual CMElement* FindOne(int id, int depth);
  virtual CMElement* FindOne(CString name, int depth, int exact);
  virtual CMElement* FindOneChild(const CRuntimeClass* runtimeClass);
  virtual CMElement* FindOneChild(int id);
  virtual CMElement* FindOneChild(const char* name, int exact);
  virtual void Find(const CRuntimeClass* runtimeClass, CMElementList& found, int depth);
  virtual void Find(int id, CMElementList& found, int depth);
  virtual void Find(CString name, CMElementList& found, int depth, int exact);
  virtual BOOL DeleteChild(int i, int bDelete);
  virtual BOOL DeleteChild(CMElement* element, int bDelete);
  virtual void RemoveAll(int bDelete);

  // The name rule of the searches: exact compares whole names without regard
  // to case; otherwise text must be a case-sensitive substring of name.
  static bool NameMatches(const CString& name, const char* text, int exact);

  // Whether the element may stand among this one's children. The archive
  // neither stores nor loads a child this refuses, and the served members
  // that hand an element to a parent (Add, MoveChild) refuse it with code
  // 5, so that no tree is made that its file could not hold. Any element
  // here; a class whose code takes its children for one class says so.
  virtual BOOL CanHoldChild(const CMElement* child) const { return child != nullptr; }

 protected:
  // ---- served members ----
  BSTR OleGetName();
  void OleSetName(const char* name);
  LONG OleGetID();
  void OleSetID(LONG id);
  IDispatch* OleGetParent();
  LONG OleGetChildCount();
  BSTR OleGetClassName();
  IDispatch* OleFindOneName(const char* name, const VARIANT& depth, const VARIANT& exact);
  IDispatch* OleFindOneID(LONG id, const VARIANT& depth);
  LONG OleFindName(const char* name, IDispatch* list, const VARIANT& depth, const VARIANT& exact);
  LONG OleFindID(LONG id, IDispatch* list, const VARIANT& depth);
  IDispatch* OleFindName2(const char* name, const VARIANT& depth, const VARIANT& exact);
  IDispatch* OleFindID2(LONG id, const VARIANT& depth);
  BOOL OleRemove(const VARIANT& which, const VARIANT& bDelete);
  void OleSortByID();
  void OleSortByName();
  void OleAdd(IDispatch* child);
  void OleRemoveAll(const VARIANT& bDelete);
  IDispatch* OleGetChild(LONG index);
  IDispatch* OleDuplicate(const VARIANT& parent);
  BOOL OleMoveChild(IDispatch* element);
  BOOL OleGetCanEditName();
  void OleSetCanEditName(BOOL can);
  BOOL OleGetCanRemove();
  void OleSetCanRemove(BOOL can);
  IDispatch* OleFindOneClass(const char* className, const VARIANT& depth);
  LONG OleFindClass(const char* className, IDispatch* list, const VARIANT& depth);
  IDispatch* OleFindClass2(const char* className, const VARIANT& depth);
  IDispatch* OleGetRoot();
  IDispatch* OleFindParentName(const char* name, const VARIANT& unused);
  IDispatch* OleFindParentID(LONG id);
  IDispatch* OleFindParentClass(const char* className);

  // Called by the served members before they change the element's name, id
  // or children (and, for Add and MoveChild, before they take an element
  // from its owner): an element whose data is in use may refuse by raising
  // a dispatch error. Does nothing here.
  virtual void CheckServedChange() {}
  // The served Name put; sets the name here. An element whose name must
  // follow a rule of its own applies it (or raises).
  virtual void ServedRename(const char* name) { m_name = name; }

  // Writes or consumes the schema byte of one archive level. Storing and
  // loading decide it alike, from the archive's current object schema, so
  // that the byte is there exactly when the object went through the object
  // form of a class with schema 101 or more. Returns the byte written or
  // read, -1 when there is none.
  static int SerializeSchemaByte(CArchive& ar);

 private:
  void SerializeBody(CArchive& ar);
  // Throws the archive's refusal of a child that CanHoldChild refuses.
  [[noreturn]] void RefuseChild(const CMElement* child) const;
  void NotifyArchiveProgress(int count, int index, CMElement* child) const;

  // A served removal without deleting: the children list's reference on
  // the element goes (the element lives while others reference it).
  void ReleaseRemoved(CMElement* element);

  CMElementList m_children;
  CMElement* m_owner = nullptr;
  int m_id;
  CString m_name;
  CMElement* m_parent;
  int m_canEditName = 0;
  int m_canDelete = 0;

  static unsigned sm_messageID;
};

CArchive& operator>>(CArchive& ar, CMElement*& element);
