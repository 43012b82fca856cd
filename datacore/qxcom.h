#pragma once
// Client wrappers: the calling side of the data core's served objects. A
// wrapper holds one object of another process (or instance) and offers one
// method per served member, each one late-bound call by member name through
// CDispatch. A wrapper of a base class may hold any object with the members
// it calls.
//
// Every member of a wrapper without an object, or given an argument wrapper
// without one, throws COleDispatchException code 2 "QX_COM:Null Dispatch"
// before anything is sent. Errors the object raises come as
// COleDispatchException with its code and texts, failed calls as
// COleException; a member the object does not know reads as zero. Members
// with an object result hand it to the out wrapper and return TRUE, or
// return FALSE and leave the out wrapper as it was when there is none.
#include "datacore/dispatch.h"
#include "platform/automation/oletypes.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/strlist.h"

class CQxSubsystemTable;

class CQxCOMObject {
 public:
  CQxCOMObject() = default;
  // Copies share the object (one more reference).
  CQxCOMObject(const CQxCOMObject& other) = default;
  CQxCOMObject& operator=(const CQxCOMObject& other) = default;
  virtual ~CQxCOMObject() = default;

  // The held object, copied into temp (one more reference, released with
  // temp); throws "QX_COM:Null Dispatch" when none is held.
  CDispatch& GetDispatch(CDispatch& temp) const;
  // Holds object from now on (one reference), releasing the previous one.
  void SetDispatch(CDispatch object);
  BOOL HasDispatch() const { return m_object.GetDispatchPtr() != nullptr; }

 protected:
  // Hands an object result (carrying one reference, or NULL) to out.
  static BOOL TakeResult(IDispatch* result, CQxCOMObject* out);

  CDispatch m_object;
};

class CQxCOM_MElement;

class CQxCOM_MElementList : public CQxCOMObject {
 public:
  int GetSize();
  BOOL GetItem(int index, CQxCOM_MElement* out);
  int GetItemID(int index);
  CString GetItemName(int index);
  BOOL GetItemParent(int index, CQxCOM_MElement* out);
};

class CQxCOM_SubsystemTable : public CQxCOMObject {
 public:
  int GetCount();
  CString GetItem(int index);
  void SetItem(int index, const char* name);
  void Add(const char* name);
  void Delete(const char* name);
  void Delete(int index);
  void DeleteAll();
  int GetIndex(const char* name);
  void Swap(int i, int j);
  void Sort();
};

class CQxCOM_MElement : public CQxCOMObject {
 public:
  CString GetName();
  void SetName(const char* name);
  int GetID();
  void SetID(int id);
  BOOL GetParent(CQxCOM_MElement* out);
  int GetChildCount();
  BOOL GetChild(int index, CQxCOM_MElement* out);
  CString GetClassNameA();
  BOOL FindOneName(const char* name, CQxCOM_MElement* out, int depth, BOOL exact);
  BOOL FindOneID(int id, CQxCOM_MElement* out, int depth);
  // A new list of the matches in out; its size, 0 when there is no list.
  int FindName(const char* name, CQxCOM_MElementList* out, int depth, BOOL exact);
  int FindID(int id, CQxCOM_MElementList* out, int depth);
  BOOL Remove(int index, BOOL bDelete);
  BOOL Remove(CQxCOM_MElement* element, BOOL bDelete);
  void RemoveAll(BOOL bDelete);
  void SortByID();
  void SortByName();
  void Add(CQxCOM_MElement* child);
  // Without a parent wrapper the copy keeps the element's own parent.
  BOOL Duplicate(CQxCOM_MElement* out, CQxCOM_MElement* parent);
  // FALSE without a call for a NULL child.
  BOOL MoveChild(CQxCOM_MElement* child);
};

class CQxCOM_Data : public CQxCOM_MElement {
 public:
  unsigned int GetSerialNumber();
  // The creation time as the time value of that local date and time.
  long GetTimeCreated();
  int GetFreqCount();
  double GetFreq(int band);
  void GetFreqInfo(int& type, double& start, double& end);
  void SetFreqInfo(int type, double start, double end);
  int GetSubsystemCount();
  CString GetSubsystem(int index);
  BOOL GetSubsystemTable(CQxCOM_SubsystemTable* out);
  void SetSubsystemTable(CQxCOM_SubsystemTable* table);
  unsigned char GetConnectionType(const char* from, const char* to, int band);
  // Appends the connected subsystems, in the data set's order.
  void GetConnections(const char* name, int band, unsigned char mask, CStringList& out);
  void GetConnections(const char* name, int band, unsigned char mask, CQxSubsystemTable& out);
  BOOL CreateConnectionInfo(CQxCOM_SubsystemTable* table);
  BOOL UpdateConnectionInfo();
};

class CQxCOM_TableData : public CQxCOM_MElement {
 public:
  int GetTableDataType();
  void SetTableDataType(int type);
  int GetTableIndexCount();
  CString GetTableIndexText(int index);
  int GetTableRowCount(int page);
  int GetTableColCount(int page);
  CString GetTableCellText(int row, int col, int page, int precision);
  unsigned long GetTableCellColor(int row, int col, int page);
};

class CQxCOM_FuncElement : public CQxCOM_TableData {
 public:
  int GetDataCount();
  double GetDataIndex(int band);
  void SetDataIndex(int band, double frequency);
  int FindDataIndex(double frequency);
  void SetAllValues(double value);
  void Empty();
};

class CQxCOM_Func : public CQxCOM_FuncElement {
 public:
  double GetValue(int band);
  void SetValue(int band, double value);
};

class CQxCOM_DlfFunc : public CQxCOM_Func {
 public:
  CString GetSubsystem();
  void SetSubsystem(const char* subsystem);
};

class CQxCOM_PowerFunc : public CQxCOM_Func {
 public:
  CString GetSubsystem();
  void SetSubsystem(const char* subsystem);
};

class CQxCOM_VecFunc : public CQxCOM_FuncElement {
 public:
  int GetSubsystemCount();
  CString GetSubsystem(int index);
  int GetSubsystemIndex(const char* name);
  double GetValue(int band, int subsystem);
  void SetValue(int band, int subsystem, double value);
};

class CQxCOM_CavityFunc : public CQxCOM_VecFunc {
 public:
  CString GetCavity();
  void SetCavity(const char* cavity);
};

class CQxCOM_Cavity2Func : public CQxCOM_VecFunc {
 public:
  CString GetCavity(int index);
  void SetCavity(int index, const char* cavity);
};

class CQxCOM_MatFunc : public CQxCOM_FuncElement {
 public:
  int GetRowSubsystemCount();
  int GetColSubsystemCount();
  CString GetRowSubsystem(int index);
  CString GetColSubsystem(int index);
  int GetRowSubsystemIndex(const char* name);
  int GetColSubsystemIndex(const char* name);
  double GetValue(int band, int row, int col);
  void SetValue(int band, int row, int col, double value);
};

class CQxCOM_ClfFunc : public CQxCOM_FuncElement {
 public:
  CString GetSubsystem(int index);
  void SetSubsystem(int index, const char* name);
  int GetSubsystemIndex(const char* name);
  double GetValue(int band, int direction);
  void SetValue(int band, int direction, double value);
};
