#pragma once
// The table-data element: an element shown and edited as a table. Viewers
// and grids read cell texts and counts, copy and paste clipboard text and
// change values through the table interface without knowing the concrete
// class. Table coordinates put headings in row 0 and column 0; data
// coordinates (ChangeDataValue, undo records) index the stored arrays.
#include <cmath>
#include <vector>

#include "datacore/element.h"
#include "datacore/stddata.h"
#include "platform/classlib/geometry.h"

class CQxSubsystemTable;

// Two stored values are the same when they are equal numbers or both NaN;
// NaN differs from every number.
inline bool QfxSameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A value as the tables write it: a decimal number, or one of the texts of a
// value that is not finite ("nan", "-nan", "inf", "-inf"). Blanks around it
// are allowed. FALSE, with value unchanged, for any other text.
bool QfxParseValue(const char* text, double& value);

// One change made by ChangeDataValue: its data coordinates and the value before it.
struct tagQXUNDODATA {
  unsigned index;
  unsigned row;
  unsigned column;
  double value;
};

// The window that shows a table-data element. The element does not own it;
// destroying the element closes the window first, synchronously, after
// which the window must not touch the element.
class IQxFrameHook {
 public:
  virtual void CloseFrame() = 0;

 protected:
  ~IQxFrameHook() = default;
};

class CQxTableData : public CMElement, public IQxStdDataAccessor {
  DECLARE_SERIAL(CQxTableData)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
 public:
  // Table-data types that derived classes set.
  enum : int { kTypeNone = 0, kTypeMatrix = 1, kTypeSpectrum = 3, kTypeVector = 4, kTypeClf = 5 };

  CQxTableData() : CQxTableData(CString(), nullptr, -1) {}
  CQxTableData(CString name, CMElement* parent, int id);
  ~CQxTableData() override;

  IQxFrameHook* GetThisFrameWnd() const { return m_frame; }
  void SetThisFrameWnd(IQxFrameHook* frame) { m_frame = frame; }
  int GetTableDataType() const { return m_tableDataType; }
  void SetTableDataType(int type) { m_tableDataType = type; }
  BOOL CanChangeValues() const { return m_canChangeValues; }
  // Kept under this name for its callers; it has no effect.
  void CanChangeCalues(int) {}

  // Takes back the newest change and returns its index coordinate; the
  // all-ones value when there is nothing to undo.
  unsigned UndoData();
  int GetUndoBufferSize() const { return static_cast<int>(m_undo.size()); }
  // Record n (0 = oldest), NULL outside the buffer; valid until the buffer changes.
  const tagQXUNDODATA* GetUndoData(int n) const;

  const CQxStdDataList* GetQxStdDataList() const override { return &m_stdData; }
  CQxStdDataList* GetQxStdDataList() override { return &m_stdData; }

  void Serialize(CArchive& ar) override;

  // ---- the table interface (the base's answers are empty) ----
  virtual DWORD GetTableCellColor(unsigned row, unsigned col, unsigned page) const;
  // Appends the names that belong to the cell.
  virtual void GetSelection(unsigned row, unsigned col, unsigned page, CQxSubsystemTable* names) const;
  // Sets one value in data coordinates; with bUndo, a change is recorded.
  virtual void ChangeDataValue(unsigned i, unsigned j, unsigned k, double value, int bUndo);
  // Writes tab-separated text lines to a text archive.
  virtual void CopyToClipboard(CArchive& ar, int bHeader, unsigned page, CRect* selection) const;
  // Reads tab-separated numbers from a text archive into the table.
  virtual void PasteFromClipboard(CArchive& ar, unsigned page, CPoint* topLeft);
  virtual CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const;
  virtual unsigned GetTableRowCount(unsigned page) const;
  virtual unsigned GetTableColCount(unsigned page) const;
  // Number of pages.
  virtual unsigned GetTableFreqCount() const;
  // Page caption.
  virtual CString GetFreqIndicator(unsigned page) const;
  virtual unsigned GetTableIndexCount() const { return GetTableFreqCount(); }
  virtual CString GetTableIndexText(unsigned page) const { return GetFreqIndicator(page); }

 protected:
  // ---- served members ----
  short OleGetTableDataType();
  void OleSetTableDataType(short type);
  LONG OleGetTableIndexCount();
  LONG OleGetTableRowCount(const VARIANT& page);
  LONG OleGetTableColCount(const VARIANT& page);
  BSTR OleGetTableIndexText(LONG page);
  BSTR OleGetTableCellText(LONG row, LONG col, const VARIANT& page, const VARIANT& precision);
  LONG OleGetTableCellColor(LONG row, LONG col, const VARIANT& page);

  void AddDataToUndoBuffer(unsigned i, unsigned j, unsigned k, double old);
  // The change-with-undo rule on one stored value: nothing when the value is
  // the same; otherwise the old value is recorded (with bUndo) and replaced.
  void ChangeStoredValue(double& stored, unsigned i, unsigned j, unsigned k, double value, int bUndo);
  // Pastes tab-separated lines into page i of a table of rowCount rows and
  // colCount columns (headings included), from topLeft (row and column at
  // least 1; NULL for the first data cell): each number goes through
  // ChangeDataValue(i, row - 1, column - 1, value, TRUE). A first line that
  // holds a field other than a number is a heading: it is passed over and so
  // is the first field of every following line. Every field moves the
  // column on; a field that is not a number leaves its cell unchanged. The
  // heading line of this table's own copy (page i) is a heading too, even
  // when its names read as numbers.
  void PasteValues(CArchive& ar, unsigned i, const CPoint* topLeft, unsigned rowCount, unsigned colCount);
  // Whether line is the heading line CopyToClipboard writes for page: cell
  // (0, 0), then a tab and the heading of each of consecutive columns.
  bool IsOwnHeading(const CString& line, unsigned page, unsigned colCount) const;

 private:
  IQxFrameHook* m_frame = nullptr;
  int m_tableDataType = kTypeNone;
  int m_canChangeValues = 0;
  std::vector<tagQXUNDODATA> m_undo;
  CQxStdDataList m_stdData;
};

// Puts the table's text (CopyToClipboard) on the clipboard.
void QfxCopyTableToClipboard(const CQxTableData& table, int bHeader, unsigned page, CRect* selection);
// Pastes the clipboard's text into the table (PasteFromClipboard); FALSE
// when the clipboard holds no text.
BOOL QfxPasteTableFromClipboard(CQxTableData& table, unsigned page, CPoint* topLeft);
