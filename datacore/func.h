#pragma once
// Spectra: one value per band. CQxDlfFunc (damping loss factor of one
// subsystem) and CQxPowerFunc (input power into one subsystem) add the
// subsystem's name.
#include "datacore/funcelement.h"

class CQxFunc : public CQxFuncElement {
  DECLARE_SERIAL(CQxFunc)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxFunc)
 public:
  CQxFunc() : CQxFunc(CString(), 0, nullptr, -1) {}
  // All values 0.
  CQxFunc(CString name, unsigned bandCount, CMElement* parent, int id);
  ~CQxFunc() override = default;

  // Band i's value; i must be below the band count.
  double& DataValue(unsigned i) { return m_values[i]; }
  double DataValue(unsigned i) const { return m_values[i]; }

  // Copies centre and value of the bands both functions have; bands beyond
  // the other's count keep theirs. Name, ID and children stay.
  CQxFunc& operator=(const CQxFunc& other);

  void SetAllValues(double value) override;
  // Filled from another process's spectrum (the automation bridge): band
  // count, centres and values, read by member name. The object is released
  // once. On FALSE (an object without those members, a count out of range,
  // a failed call) the function is unchanged.
  virtual BOOL CopyDataFromIDispatch(IDispatch* object);

  void Serialize(CArchive& ar) override;

  // ---- the table interface: one page of band count + 1 rows and 2 columns ----
  void GetSelection(unsigned row, unsigned col, unsigned page, CQxSubsystemTable* names) const override;
  // (i, band, k): i and k are not used.
  void ChangeDataValue(unsigned i, unsigned band, unsigned k, double value, int bUndo) override;
  void CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const override;
  void PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) override;
  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const override;
  unsigned GetTableRowCount(unsigned page) const override { return GetDataCount() + 1; }
  unsigned GetTableColCount(unsigned page) const override { return 2; }
  unsigned GetTableFreqCount() const override { return 1; }

 protected:
  // ---- served members ----
  double OleGetValue(LONG band);
  void OleSetValue(LONG band, double value);

  // The text of value cell (row, 1) of band i.
  virtual CString ValueText(unsigned i, unsigned precision) const { return ValueCellText(m_values[i], precision); }

  // The text form of the damping-loss and input-power spectra: the heading
  // line, then one line of the subsystem name and the band values.
  BOOL ExportWithSubsystem(CStdioFile& file, const CString& subsystem) const;
  BOOL ImportWithSubsystem(CStdioFile& file, CString& subsystem);
  // The element name and the subsystem's ReplaceName; TRUE when the subsystem changed.
  BOOL ReplaceNameAndSubsystem(CString& subsystem, const char* oldText, const char* newText);
  // The subsystem's archive level: a schema byte and the name.
  static void SerializeSubsystem(CArchive& ar, CString& subsystem);

  std::vector<double> m_values;
};

class CQxDlfFunc : public CQxFunc {
  DECLARE_SERIAL(CQxDlfFunc)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxDlfFunc)
 public:
  CQxDlfFunc() : CQxDlfFunc(CString(), CString(), 0, nullptr, -1) {}
  CQxDlfFunc(CString name, CString subsystem, unsigned bandCount, CMElement* parent, int id);
  ~CQxDlfFunc() override = default;

  // As CQxFunc's, then the subsystem.
  CQxDlfFunc& operator=(const CQxDlfFunc& other);
  CString GetSubsystem() const { return m_subsystem; }
  void SetSubsystem(const char* subsystem) { m_subsystem = subsystem; }
  // Replaces in the element name and in the subsystem; TRUE when the subsystem changed.
  BOOL ReplaceName(const char* oldText, const char* newText) override;
  // Replaces the values by a straight line in log-log coordinates, fitted
  // robustly (least absolute deviation); each changed value can be undone.
  // FALSE, with nothing changed, unless there are at least two bands of
  // different, positive centres and every value is positive (robustsmoothing.cpp).
  BOOL DoRobustEstimation();

  void Serialize(CArchive& ar) override;
  BOOL Export(CStdioFile& file) const override { return ExportWithSubsystem(file, m_subsystem); }
  BOOL Import(CStdioFile& file) override { return ImportWithSubsystem(file, m_subsystem); }

 protected:
  // A loss factor shows every value in scientific notation, 0 included.
  CString ValueText(unsigned i, unsigned precision) const override { return SciText(m_values[i], precision); }

 protected:
  BSTR OleGetSubsystem();
  void OleSetSubsystem(const char* subsystem);

 private:
  CString m_subsystem;
};

class CQxPowerFunc : public CQxFunc {
  DECLARE_SERIAL(CQxPowerFunc)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxPowerFunc)
 public:
  CQxPowerFunc() : CQxPowerFunc(CString(), CString(), 0, nullptr, -1) {}
  CQxPowerFunc(CString name, CString subsystem, unsigned bandCount, CMElement* parent, int id);
  ~CQxPowerFunc() override = default;

  // As CQxFunc's, then the subsystem.
  CQxPowerFunc& operator=(const CQxPowerFunc& other);
  CString GetSubsystem() const { return m_subsystem; }
  void SetSubsystem(const char* subsystem) { m_subsystem = subsystem; }
  // Replaces in the element name and in the subsystem; TRUE when the subsystem changed.
  BOOL ReplaceName(const char* oldText, const char* newText) override;

  void Serialize(CArchive& ar) override;
  BOOL Export(CStdioFile& file) const override { return ExportWithSubsystem(file, m_subsystem); }
  BOOL Import(CStdioFile& file) override { return ImportWithSubsystem(file, m_subsystem); }

 protected:
  BSTR OleGetSubsystem();
  void OleSetSubsystem(const char* subsystem);

 private:
  CString m_subsystem;
};
