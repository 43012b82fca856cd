#pragma once
// Vector functions: one value per band and per subsystem, keyed by a
// subsystem table. CQxVecFunc borrows its table (normally its data set's);
// CQxUnfixVecFunc owns and archives its own; the cavity functions add the
// names of one or two cavities.
//
// A borrowed table may be missing (after loading outside a data set, or in
// a Duplicate): the function then keeps its values and subsystem count, and
// every name it is asked for is empty text.
//
// Tables are reference-counted command targets. A function holds one
// reference on a table it owns and on a table a client handed over
// (ShareSubsystemTable), and drops it when the table is replaced or the
// function goes; the table lives while anyone else still holds it.
#include "datacore/funcelement.h"

class CQxVecFunc : public CQxFuncElement {
  DECLARE_SERIAL(CQxVecFunc)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxVecFunc)
 public:
  CQxVecFunc() { SetTableDataType(kTypeVector); }
  // Borrows the table; the values, one per band and subsystem, start at 0.
  CQxVecFunc(CString name, CQxSubsystemTable* table, unsigned bandCount, CMElement* parent, int id);
  // Drops the reference it holds on its table, if any.
  ~CQxVecFunc() override;

  // The table becomes the function's. When its count differs from the
  // subsystem count, the values are made anew for it, all 0. NULL is ignored.
  virtual void SetSubsystemTable(CQxSubsystemTable* table);
  // As SetSubsystemTable, and the function keeps a reference on the table
  // as long as it uses it (a table that a client hands over and may release).
  void ShareSubsystemTable(CQxSubsystemTable* table);
  // Filled from another process's vector function (the automation bridge):
  // band count, subsystem count, centres, values and then the subsystem
  // names into its table (a new table when it has none; a shared table
  // changes for all its users). The object is released once. On FALSE (an
  // object without those members, a count out of range, a failed call) the
  // function and its table are unchanged.
  virtual BOOL CopyDataFromIDispatch(IDispatch* object);

  CQxSubsystemTable* GetSubsystemTable() const { return m_table; }
  unsigned GetSubsystemCount() const { return m_subsystemCount; }
  // Name of subsystem i; empty text when i is not a subsystem or the table has no name for it.
  CString GetSubsystem(unsigned i) const;
  // The subsystem of that name (exact), -1 when there is none.
  int GetIndex(const CString& name) const;

  // The value of a band and subsystem; both must be in range.
  double& DataValue(unsigned band, unsigned subsystem) { return m_values[Offset(band, subsystem)]; }
  double DataValue(unsigned band, unsigned subsystem) const { return m_values[Offset(band, subsystem)]; }
  // The band's row of subsystem-count values.
  double* GetDataPointer(unsigned band) { return m_values.data() + Offset(band, 0); }
  const double* GetDataPointer(unsigned band) const { return m_values.data() + Offset(band, 0); }

  void SetAllValues(double value) override;
  // Copies centres and values over the bands and subsystems both functions have.
  CQxVecFunc& operator=(const CQxVecFunc& other);
  // Adds the other's values over the bands and subsystems both functions have.
  CQxVecFunc& operator+=(const CQxVecFunc& other);
  // Replaces in the element name and in every entry of the table (which may
  // be shared with a data set); TRUE when a table entry changed.
  BOOL ReplaceName(const char* oldText, const char* newText) override;

  void Serialize(CArchive& ar) override;
  // The heading line, one line per subsystem that holds a value other than
  // 0 (name and band values), and an empty line. FALSE, with nothing
  // written, when such a subsystem has no name.
  BOOL Export(CStdioFile& file) const override;
  // Reads what Export writes; lines of unknown subsystems are passed over.
  // FALSE, with nothing changed, without a table.
  BOOL Import(CStdioFile& file) override;

  // ---- the table interface: one page of band count + 1 rows and subsystem count + 1 columns ----
  void GetSelection(unsigned row, unsigned col, unsigned page, CQxSubsystemTable* names) const override;
  // (i, band, subsystem): i is not used.
  void ChangeDataValue(unsigned i, unsigned band, unsigned subsystem, double value, int bUndo) override;
  void CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const override;
  void PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft) override;
  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const override;
  unsigned GetTableRowCount(unsigned page) const override { return GetDataCount() + 1; }
  unsigned GetTableColCount(unsigned page) const override { return m_subsystemCount + 1; }
  unsigned GetTableFreqCount() const override { return 1; }

 protected:
  // ---- served members ----
  void OleSetSubsystemTable(IDispatch* table);
  LONG OleGetSubsystemCount();
  double OleGetValue(LONG band, LONG subsystem);
  void OleSetValue(LONG band, LONG subsystem, double value);
  BSTR OleGetSubsystem(LONG index);
  LONG OleGetSubsystemIndex(const char* name);

  // The table becomes the function's (values made anew when the count
  // differs); referenced: the function holds a reference on it. The
  // reference on the previous table, if any, is dropped.
  void ReplaceTable(CQxSubsystemTable* table, bool referenced);

  size_t Offset(unsigned band, unsigned subsystem) const {
    return static_cast<size_t>(band) * m_subsystemCount + subsystem;
  }
  // Whether subsystem s holds a value other than 0 (NaN included) in some band.
  bool HasValues(unsigned subsystem) const;
  // The subsystems that HasValues, in order, found in one pass over the
  // values in their order.
  std::vector<unsigned> SubsystemsWithValues() const;
  // Makes the values for another subsystem count, keeping those of the
  // subsystems both counts have.
  void ResizeSubsystems(unsigned count);

  CQxSubsystemTable* m_table = nullptr;
  // Whether the function holds a reference on m_table.
  bool m_tableReferenced = false;
  unsigned m_subsystemCount = 0;
  // value[band][subsystem], band after band.
  std::vector<double> m_values;
};

class CQxUnfixVecFunc : public CQxVecFunc {
  DECLARE_SERIAL(CQxUnfixVecFunc)
 public:
  CQxUnfixVecFunc() = default;
  // Takes ownership of the table (its creator's reference).
  CQxUnfixVecFunc(CString name, CQxSubsystemTable* table, unsigned bandCount, CMElement* parent, int id)
      : CQxVecFunc(std::move(name), table, bandCount, parent, id) {
    m_tableReferenced = table != nullptr;
  }
  ~CQxUnfixVecFunc() override = default;

  // As CQxVecFunc's; the new table is owned (its creator's reference) and
  // the previous one released.
  void SetSubsystemTable(CQxSubsystemTable* table) override;
  // out[0..n-1] = 0; when n is the band count, out[b] = GetTotal(b).
  virtual void GetTotal(double* out, unsigned n) const;
  // Sum of the band's values over all subsystems; 0 for a band out of range.
  virtual double GetTotal(unsigned band) const;

  // Stores the table with the values. A stored table whose count differs
  // from the stored values' is taken as it is; the values of the subsystems
  // both have are kept.
  void Serialize(CArchive& ar) override;
};

class CQxCavityFunc : public CQxUnfixVecFunc {
  DECLARE_SERIAL(CQxCavityFunc)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxCavityFunc)
 public:
  CQxCavityFunc() = default;
  CQxCavityFunc(CString name, CString cavity, CQxSubsystemTable* table, unsigned bandCount, CMElement* parent, int id)
      : CQxUnfixVecFunc(std::move(name), table, bandCount, parent, id), m_cavity(std::move(cavity)) {}
  ~CQxCavityFunc() override = default;

  CString& Cavity() { return m_cavity; }
  CString Cavity() const { return m_cavity; }
  // As CQxVecFunc's, then the cavity name.
  CQxCavityFunc& operator=(const CQxCavityFunc& other);

  void Serialize(CArchive& ar) override;

 protected:
  BSTR OleGetCavity();
  void OleSetCavity(const char* cavity);

 private:
  CString m_cavity;
};

class CQxCavity2Func : public CQxUnfixVecFunc {
  DECLARE_SERIAL(CQxCavity2Func)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CQxCavity2Func)
 public:
  CQxCavity2Func() = default;
  CQxCavity2Func(CString name, CString cavity1, CString cavity2, CQxSubsystemTable* table, unsigned bandCount,
                 CMElement* parent, int id)
      : CQxUnfixVecFunc(std::move(name), table, bandCount, parent, id), m_cavity{std::move(cavity1), std::move(cavity2)} {}
  ~CQxCavity2Func() override = default;

  // Cavity name 0 or 1 (any index other than 0 names the second).
  CString& Cavity(int i) { return m_cavity[i == 0 ? 0 : 1]; }
  CString Cavity(int i) const { return m_cavity[i == 0 ? 0 : 1]; }
  // As CQxVecFunc's, then both cavity names.
  CQxCavity2Func& operator=(const CQxCavity2Func& other);

  void Serialize(CArchive& ar) override;

 protected:
  BSTR OleGetCavity(LONG index);
  void OleSetCavity(LONG index, const char* cavity);

 private:
  CString m_cavity[2];
};
