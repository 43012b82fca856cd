#pragma once
// The grid layer's cells: a table model that holds, for every cell of a grid,
// its text and style (enabled, read-only, interior colour, cell control,
// choice list, alignment, font weight), the covered (merged) cell blocks, and
// the undo record of value changes.
//
// Cells are addressed in grid coordinates: row 0 is the header row, column 0
// the header column, data cells start at (1, 1). The Qt model beneath serves
// the data cells only (model row r - 1, column c - 1); the headers reach the
// view through headerData. Cells are served on demand from one flat store.
#include <QAbstractTableModel>
#include <QColor>
#include <QRect>
#include <QStringList>
#include <QUndoStack>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class GridView;

// What a cell is, by the control that shows and edits it.
enum class GridControlKind {
  Edit,        // editable text (the default)
  Static,      // text that is shown but never edited
  ComboBox,    // a choice from the cell's choice list
  PushButton,  // a button whose caption is the cell's text
};

// Control ids every grid knows; a grid may register further ids, or replace
// these, with controls of its own (GridModel::RegisterControl).
enum GridControlId : int {
  kGridEditControl = 0,
  kGridStaticControl = 1,
  kGridComboBoxControl = 2,
  kGridPushButtonControl = 3,
};

// A cell control registered with a grid under an id. A push-button control
// is told of clicks; derived controls override OnClicked.
class GridControl {
 public:
  explicit GridControl(GridControlKind kind) : m_kind(kind) {}
  virtual ~GridControl() = default;
  GridControlKind Kind() const { return m_kind; }
  // A click on a push-button cell, after the cell became the current cell.
  virtual void OnClicked(GridView& grid, int row, int col) {}

 private:
  GridControlKind m_kind;
};

// A cell's style. Unset attributes leave a cell's current attribute as it is
// when the style is applied.
struct GridCellStyle {
  std::optional<QString> value = std::nullopt;
  std::optional<bool> enabled = std::nullopt;     // FALSE: inactive, never current, never edited
  std::optional<bool> readOnly = std::nullopt;    // TRUE: the user cannot change the value
  std::optional<QColor> interior = std::nullopt;  // background colour; invalid: the grid's
  std::optional<int> controlId = std::nullopt;    // one of GridControlId or a registered id
  std::optional<QStringList> choices = std::nullopt;
  std::optional<Qt::Alignment> horizontal = std::nullopt;  // Qt::AlignLeft, AlignHCenter, AlignRight
  std::optional<Qt::Alignment> vertical = std::nullopt;    // Qt::AlignTop, AlignVCenter, AlignBottom
  std::optional<int> fontWeight = std::nullopt;            // 400 normal, 700 bold; 0: the grid's font
};

class GridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit GridModel(QObject* parent = nullptr);
  ~GridModel() override;

  // Counts of data rows and columns (headers not counted). Growing keeps the
  // cells there are; shrinking drops the cells and covers beyond the end.
  void SetRowCount(int rows);
  void SetColumnCount(int cols);
  int RowCount() const { return m_rows; }
  int ColumnCount() const { return m_cols; }
  bool IsCell(int row, int col) const { return row >= 0 && col >= 0 && row <= m_rows && col <= m_cols; }

  // Program access: always succeeds on an existing cell, whatever its
  // enabled and read-only state; recorded for undo while recording is on.
  void SetText(int row, int col, const QString& text);
  QString Text(int row, int col) const;
  void SetStyle(int row, int col, const GridCellStyle& style);
  void SetStyleRange(int top, int left, int bottom, int right, const GridCellStyle& style);
  GridCellStyle Style(int row, int col) const;  // every attribute set
  void SetEnabled(int row, int col, bool enabled);
  bool IsEnabled(int row, int col) const;
  void SetReadOnly(int row, int col, bool readOnly);
  void SetInterior(int row, int col, const QColor& colour);
  void SetControl(int row, int col, int controlId);
  void SetChoices(int row, int col, const QStringList& choices);
  GridControlKind ControlKind(int row, int col) const;
  GridControl* Control(int row, int col) const;

  // Registers a control under an id; the grid owns it from then on. An id
  // that is already registered gets the new control.
  void RegisterControl(int id, std::unique_ptr<GridControl> control);
  GridControl* RegisteredControl(int id) const;

  // Covered cells: the block from (top, left) to (bottom, right) shows as one
  // cell with the text and style of its top-left cell. A block that overlaps
  // existing blocks replaces them. A block of one cell removes the cover.
  // Covers lie inside the data cells or inside the header column (or row).
  bool Cover(int top, int left, int bottom, int right);
  void Uncover(int row, int col);
  // The block that holds the cell; a cell of its own when none covers it.
  QRect CoveredBlock(int row, int col) const;  // x = column, y = row
  const std::vector<QRect>& Covers() const { return m_covers; }

  // The read-only lock: while on (the default), cells with the read-only
  // attribute refuse the user's changes.
  void SetReadOnlyLock(bool on) { m_readOnlyLock = on; }
  bool ReadOnlyLock() const { return m_readOnlyLock; }

  // Whether the user may change any cell at all (a grid that only shows
  // data); on by default.
  void SetUserEditing(bool on) { m_userEditing = on; }
  bool UserEditing() const { return m_userEditing; }

  // Whether the user may change the cell's value: a data cell (or the top-left
  // cell of a block) that is enabled, an edit or combo-box cell, and not
  // read-only under the lock.
  bool IsUserEditable(int row, int col) const;

  // User changes, each one undo step: refused (false) on a cell the user may
  // not change; a combo-box cell takes only a text of its choice list.
  bool UserSetText(int row, int col, const QString& text);
  // Tab-separated lines pasted with their first field at (row, col): line k
  // goes to row + k, field m to col + m; lines end with LF, CR LF or CR, the
  // last line may lack its end. Fields beyond the grid are dropped, cells the
  // user may not change are skipped. Returns the number of cells changed.
  int UserPaste(int row, int col, const QString& text);
  // Empties every cell of the block the user may change; the count changed.
  int UserClear(int top, int left, int bottom, int right);

  // The block's texts: a tab between cells, CR LF after every row. A cell
  // covered by a block shows empty, its block's first cell the text.
  QString CopyText(int top, int left, int bottom, int right) const;

  // Undo of value changes. Recording is on by default; switched off while a
  // window sets up its grid, so that set-up cannot be undone.
  void SetUndoRecording(bool on) { m_recording = on; }
  bool UndoRecording() const { return m_recording; }
  QUndoStack& UndoStack() { return m_undo; }
  bool Undo();
  bool Redo();

  // QAbstractTableModel: data cells only; headers through headerData.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  QVariant CellData(int row, int col, int role) const;

  // Role of the cell's control kind (int of GridControlKind) in data().
  static constexpr int ControlKindRole = Qt::UserRole + 1;
  static constexpr int ChoicesRole = Qt::UserRole + 2;

 signals:
  void CoversChanged();
  // A value changed, by the program, the user or undo.
  void CellChanged(int row, int col);

 private:
  struct Cell {
    QString text;
    QColor interior;
    QStringList choices;
    int controlId = kGridEditControl;
    int fontWeight = 0;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool enabled = true;
    bool readOnly = false;
  };
  friend class GridValueCommand;

  Cell* At(int row, int col);
  const Cell* At(int row, int col) const;
  void Resize(int rows, int cols);
  void Store(int row, int col, const QString& text);  // no undo record
  void Record(std::vector<std::tuple<int, int, QString, QString>> changes, const QString& label);
  void NotifyCell(int row, int col);
  void ClipCovers();

  int m_rows = 0;
  int m_cols = 0;
  std::vector<Cell> m_cells;  // (m_rows + 1) x (m_cols + 1), row-major
  std::vector<QRect> m_covers;
  std::map<int, std::unique_ptr<GridControl>> m_controls;
  QUndoStack m_undo;
  bool m_recording = true;
  bool m_readOnlyLock = true;
  bool m_userEditing = true;
};
