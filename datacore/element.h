#pragma once
// The element tree: named, numbered nodes that own their children, and the
// plain list of element pointers that holds children and search results.
#include "datacore/qxarray.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/classlib/cstring.h"

class CMElement;

class CMElementList : public CCmdTarget {
  DECLARE_DYNCREATE(CMElementList)
 public:
  CMElementList() = default;
  explicit CMElementList(int n);
  ~CMElementList() override = default;

  int GetSize() const { return m_elements.GetSize(); }
  // Grows with NULL entries or drops the tail (dropped elements are not deleted).
  void SetSize(int n) { m_elements.SetSize(n); }
  int Add(CMElement* element) { return m_elements.Add(element); }
  // Appends all entries of the other list; returns the index of the first.
  int Append(const CMElementList& other);
  // Inserts at i; beyond the end the list grows with NULL entries first.
  void Insert(int i, CMElement* element) { m_elements.InsertAt(i, element); }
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

 private:
  CQxPtrArray<CMElement> m_elements;
};

class CMElement : public CCmdTarget {
  DECLARE_SERIAL(CMElement)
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

 protected:
  // Writes or consumes the schema byte of one archive level. Storing and
  // loading decide it alike, from the archive's current object schema, so
  // that the byte is there exactly when the object went through the object
  // form of a class with schema 101 or more. Returns the byte written or
  // read, -1 when there is none.
  static int SerializeSchemaByte(CArchive& ar);

 private:
  void SerializeBody(CArchive& ar);
  void NotifyArchiveProgress(int count, int index, CMElement* child) const;

  CMElementList m_children;
  int m_id;
  CString m_name;
  CMElement* m_parent;
  int m_canEditName = 0;
  int m_canDelete = 0;

  static unsigned sm_messageID;
};

CArchive& operator>>(CArchive& ar, CMElement*& element);
