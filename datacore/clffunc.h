#pragma once
// The coupling loss factor between two subsystems in both directions, one
// value per band each: direction 0 from the first subsystem to the second,
// direction 1 back.
#include "datacore/funcelement.h"

class CQxClfFunc : public CQxFuncElement {
  DECLARE_SERIAL(CQxClfFunc)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxClfFunc)
 public:
  CQxClfFunc() { SetTableDataType(kTypeClf); }
  // Both directions start at 0.
  CQxClfFunc(CString name, CString from, CString to, unsigned bandCount, CMElement* parent, int id);
  ~CQxClfFunc() override = default;

  // Filled from another process's coupling loss factor (the automation
  // bridge): band count, centres and both directions' values. The object is
  // released once. On FALSE the function is unchanged.
  virtual BOOL CopyDataFromIDispatch(IDispatch* object);

  // Subsystem 0 (the loss goes from it) or 1 (to it); empty text for another index.
  CString GetSubsystem(unsigned i) const { return i < 2 ? m_subsystems[i] : CString(); }
  // Sets name i; nothing for i of 2 or more.
  void SetSubsystem(unsigned i, const char* name);
  // 0 when the name is subsystem 0, else 1 when it is subsystem 1, else -1.
  int GetIndex(const CString& name) const;

  // The value of a band and direction (0 or 1); both must be in range.
  double& DataValue(unsigned band, unsigned direction) { return m_values[direction][band]; }
  double DataValue(unsigned band, unsigned direction) const { return m_values[direction][band]; }
  // The band values of direction 0 or 1; NULL for another direction.
  double* GetDataPointer(unsigned direction) { return direction < 2 ? m_values[direction].data() : nullptr; }

  void SetAllValues(double value) override;
  // Takes the other's band count, names, centres and values.
  CQxClfFunc& operator=(const CQxClfFunc& other);
  // Replaces in the element name and in both subsystem names; TRUE when a
  // subsystem name changed.
  BOOL ReplaceName(const char* oldText, const char* newText) override;

  // Replaces both directions by straight lines in log-log coordinates,
  // fitted robustly (least absolute deviation); each changed value can be
  // undone. FALSE, with nothing changed, unless both directions have at
  // least two bands of different, positive centres and only positive values.
  BOOL DoRobustEstimation();

  void Serialize(CArchive& ar) override;
  // The heading line and one line per direction: its two subsystem names
  // and its band values.
  BOOL Export(CStdioFile& file) const override;
  // Reads what Export writes. FALSE, with nothing changed, unless both
  // direction lines are there.
  BOOL Import(CStdioFile& file) override;

  // ---- the table interface: no pages; band count + 1 rows and 3 columns ----
  void GetSelection(unsigned row, unsigned col, unsigned page, CQxSubsystemTable* names) const override;
  // (i, band, direction): i is not used.
  void ChangeDataValue(unsigned i, unsigned band, unsigned direction, double value, int bUndo) override;
  void CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const override;
  void PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) override;
  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const override;
  unsigned GetTableRowCount(unsigned page) const override { return GetDataCount() + 1; }
  unsigned GetTableColCount(unsigned page) const override { return 3; }
  unsigned GetTableFreqCount() const override { return 0; }

 protected:
  // ---- served members ----
  BSTR OleGetSubsystem(LONG index);
  void OleSetSubsystem(LONG index, const char* name);
  double OleGetValue(LONG band, LONG direction);
  void OleSetValue(LONG band, LONG direction, double value);
  LONG OleGetSubsystemIndex(const char* name);

  // One direction's robust log-log fit (see DoRobustEstimation).
  BOOL DoRobustEstimation(unsigned direction);

 private:
  // "[from] -> [to]" of a direction.
  CString DirectionHeading(unsigned direction) const;

  CString m_subsystems[2];
  // m_values[direction][band]
  std::vector<double> m_values[2];
};
