#pragma once
// The grid layer's window: a table view over a GridModel of its own. Row 0
// and column 0 of the model are shown as the header row and column (they stay
// in place while the data scrolls, covered blocks of the header column show
// as one cell); data cells are edited from the keyboard, copied, cut and
// pasted as tab-separated text through the clipboard, and changes undone.
#include <QTableView>

#include "platform/ui/gridmodel.h"

class GridHeaderView;

class GridView : public QTableView {
  Q_OBJECT

 public:
  explicit GridView(QWidget* parent = nullptr);
  ~GridView() override;

  GridModel& Cells() { return *m_cells; }
  const GridModel& Cells() const { return *m_cells; }

  // Sizes in pixels; row 0 is the header row, column 0 the header column.
  void SetRowHeight(int row, int height);
  void SetColumnWidth(int col, int width);
  int RowHeight(int row) const;
  int ColumnWidth(int col) const;
  void SetDefaultRowHeight(int height);
  // Widens every data column that is narrower than a line of its header or
  // the text of a cell (of the rows that the grid measures: those in view,
  // up to a thousand), so that neither is cut.
  void WidenColumnsToTexts();

  // The current cell in grid coordinates (row, col), (0, 0) when none.
  int CurrentRow() const;
  int CurrentCol() const;
  // Makes a data cell current (and the only one selected); false when it is
  // not a cell that can become current (inactive, or outside the grid).
  bool SetCurrentCell(int row, int col);
  // The selected block in grid coordinates (x = column, y = row): the
  // rectangle around the selection, or the current cell; empty when neither.
  QRect SelectedBlock() const;
  void SelectBlock(int top, int left, int bottom, int right);

  // Clipboard and undo commands, as the keys Ctrl+C, Ctrl+X, Ctrl+V, Delete,
  // Ctrl+Z and Ctrl+Y run them. Paste starts at the selection's first cell.
  bool Copy();
  bool Cut();
  bool Paste();
  bool Clear();
  bool Undo() { return m_cells->Undo(); }
  bool Redo() { return m_cells->Redo(); }

  // Scrolls by whole rows (positive: down), as one step of a mouse wheel.
  void ScrollRows(int rows);

  // The cell's rectangle in viewport coordinates (covered blocks included).
  QRect CellRect(int row, int col) const;

 signals:
  // A push-button cell was clicked (after its control's OnClicked).
  void ButtonClicked(int row, int col);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyCovers();
  void ClickButton(int row, int col);
  bool IsButtonCell(const QModelIndex& index) const;

  GridModel* m_cells;
  GridHeaderView* m_rowHeader;
  GridHeaderView* m_colHeader;
  QWidget* m_corner = nullptr;
  QPersistentModelIndex m_pressedButton;
  friend class GridDelegate;
};
