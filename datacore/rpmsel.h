#pragma once
// The rpm selection: table-data elements, each tagged with an engine speed,
// so that a viewer can select a table by rpm. The element owns the tables of
// its list; they are not its children, but their parent pointer is it.
#include "datacore/tabledata.h"

struct tagRPMINDEX {
  double rpm;
  CQxTableData* data;
  int reserved;  // 0 when added; not archived
};

class CQxRpmSelFunc : public CMElement {
  DECLARE_SERIAL(CQxRpmSelFunc)
 public:
  CQxRpmSelFunc() : CQxRpmSelFunc(nullptr, nullptr, -1) {}
  CQxRpmSelFunc(const char* name, CMElement* parent, int id);
  ~CQxRpmSelFunc() override;

  // Appends {rpm, data}; -1 when data is NULL.
  virtual int AddRpmData(double rpm, CQxTableData* data);
  // Removes every entry holding data and deletes data.
  virtual void RemoveRpmData(CQxTableData* data);
  // Removes every entry of that rpm (NaN matches NaN) and deletes its data.
  virtual void RemoveRpmData(double rpm);
  virtual double GetRpm(int i) const { return m_entries[i].rpm; }
  virtual double& GetRpm(int i) { return m_entries[i].rpm; }
  virtual int GetRpmIndex(CQxTableData* data) const;
  virtual int GetRpmIndex(double rpm) const;
  virtual int GetRpmCount() const { return m_entries.GetSize(); }
  virtual CQxTableData* GetRpmData(double rpm) const;
  // NULL when i is outside the list.
  virtual CQxTableData* GetRpmData(int i) const;
  virtual IQxFrameHook* GetThisFrameWnd() const { return m_frame; }
  virtual void SetThisFrameWnd(IQxFrameHook* frame) { m_frame = frame; }

  void Serialize(CArchive& ar) override;

 private:
  // Removes the entries that match and deletes each of their tables once,
  // so that a table listed twice is not deleted twice.
  template <typename Match>
  void RemoveWhere(Match match);

  CArrayEx<tagRPMINDEX> m_entries;
  IQxFrameHook* m_frame = nullptr;
};
