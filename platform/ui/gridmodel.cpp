/*
 * Holds a grid's cells, header row and column included, in one flat array and serves them to Qt
 * views. Program and user edits of a text both end in Store, which writes it and sends the
 * notifications; user edits first have to pass IsUserEditable. Once the texts are in place, Record
 * pushes them as one undo step, and undo and redo go back through Store, so they notify alike but
 * record nothing. Merged blocks live in a separate list of rectangles and leave the cells beneath
 * them untouched.
 */
#include "platform/ui/gridmodel.h"

#include <QBrush>
#include <QFont>
#include <QUndoCommand>
#include <algorithm>
#include <tuple>

// One undo step: the cells it changed with their texts before and after.
class GridValueCommand : public QUndoCommand {
 public:
  GridValueCommand(GridModel& model, std::vector<std::tuple<int, int, QString, QString>> changes, const QString& label)
      : QUndoCommand(label), m_model(model), m_changes(std::move(changes)) {}
  // Goes backwards, so that a cell listed twice would end with its oldest text. Store skips cells
  // that are gone since the grid shrank.
  void undo() override {
    for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it) m_model.Store(std::get<0>(*it), std::get<1>(*it), std::get<2>(*it));
  }
  void redo() override {
    if (m_first) {  // the change is already in place when the step is pushed
      m_first = false;
      return;
    }
    for (auto& [row, col, before, after] : m_changes) m_model.Store(row, col, after);
  }

 private:
  GridModel& m_model;
  std::vector<std::tuple<int, int, QString, QString>> m_changes;
  // True until the redo call that QUndoStack::push makes itself.
  bool m_first = true;
};

namespace {

// Splits pasted text into lines at LF, CR LF or CR; a final line end does not
// start another line.
QStringList SplitLines(const QString& text) {
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines << line;
      line.clear();
      // Takes the LF of a CR LF pair together with its CR; otherwise "a\r\nb" would give three
      // lines, the middle one empty.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

// Covers are stored with the column as x and the row as y, so the arguments change places here.
bool Contains(const QRect& block, int row, int col) { return block.contains(col, row); }

}  // namespace

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {
  // A grid without rows and columns still has its corner cell (0, 0): the store holds (0 + 1) x (0
  // + 1) cells.
  m_cells.resize(1);
  RegisterControl(kGridEditControl, std::make_unique<GridControl>(GridControlKind::Edit));
  RegisterControl(kGridStaticControl, std::make_unique<GridControl>(GridControlKind::Static));
  RegisterControl(kGridComboBoxControl, std::make_unique<GridControl>(GridControlKind::ComboBox));
  RegisterControl(kGridPushButtonControl, std::make_unique<GridControl>(GridControlKind::PushButton));
}

GridModel::~GridModel() = default;

// The stride is m_cols + 1, as the header column is stored too: with 3 data columns, cell (2, 1)
// is at 2 * 4 + 1 = 9. Null outside the grid. The pointer is good only until the next Resize,
// which replaces the array.
GridModel::Cell* GridModel::At(int row, int col) {
  return IsCell(row, col) ? &m_cells[static_cast<size_t>(row) * static_cast<size_t>(m_cols + 1) + static_cast<size_t>(col)] : nullptr;
}

const GridModel::Cell* GridModel::At(int row, int col) const { return const_cast<GridModel*>(this)->At(row, col); }

// Builds a new array because a new column count changes the stride: going from 3 to 5 data columns
// moves cell (2, 1) from index 9 to 13. Cells that exist in both sizes are moved over; added ones
// start with Cell's defaults.
void GridModel::Resize(int rows, int cols) {
  std::vector<Cell> cells(static_cast<size_t>(rows + 1) * static_cast<size_t>(cols + 1));
  for (int r = 0; r <= std::min(rows, m_rows); ++r)
    for (int c = 0; c <= std::min(cols, m_cols); ++c)
      cells[static_cast<size_t>(r) * static_cast<size_t>(cols + 1) + static_cast<size_t>(c)] = std::move(*At(r, c));
  m_cells = std::move(cells);
  // The counts change last, since At and the loop bounds above still need the old ones.
  m_rows = rows;
  m_cols = cols;
}

// Qt's begin and end calls must enclose the resize and take zero-based data rows: growing from 3
// to 5 announces rows 3 to 4, and shrinking back announces the same two.
void GridModel::SetRowCount(int rows) {
  rows = std::max(rows, 0);
  if (rows == m_rows) return;
  if (rows > m_rows) {
    beginInsertRows(QModelIndex(), m_rows, rows - 1);
    Resize(rows, m_cols);
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), rows, m_rows - 1);
    Resize(rows, m_cols);
    endRemoveRows();
    // Runs once the removal is complete, so that a listener to CoversChanged sees the new counts.
    ClipCovers();
  }
  emit headerDataChanged(Qt::Horizontal, 0, std::max(m_cols - 1, 0));
}

void GridModel::SetColumnCount(int cols) {
  cols = std::max(cols, 0);
  if (cols == m_cols) return;
  if (cols > m_cols) {
    beginInsertColumns(QModelIndex(), m_cols, cols - 1);
    Resize(m_rows, cols);
    endInsertColumns();
  } else {
    beginRemoveColumns(QModelIndex(), cols, m_cols - 1);
    Resize(m_rows, cols);
    endRemoveColumns();
    ClipCovers();
  }
}

void GridModel::ClipCovers() {
  const size_t before = m_covers.size();
  // A block that reaches past the new end is dropped whole, not shortened: with 4 rows left, a
  // block over rows 3 to 5 goes and its cells show singly again.
  std::erase_if(m_covers, [this](const QRect& b) { return b.bottom() > m_rows || b.right() > m_cols; });
  if (m_covers.size() != before) emit CoversChanged();
}

// Picks the Qt signal for a grid cell: (0, 3) is horizontal section 2, (3, 0) vertical section 2,
// and (3, 2) the model index (2, 1). The corner has no section of its own.
void GridModel::NotifyCell(int row, int col) {
  if (row == 0 && col == 0) {
    emit headerDataChanged(Qt::Horizontal, 0, 0);  // the corner repaints with the headers
  } else if (row == 0) {
    emit headerDataChanged(Qt::Horizontal, col - 1, col - 1);
  } else if (col == 0) {
    emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
  } else {
    const QModelIndex i = index(row - 1, col - 1);
    emit dataChanged(i, i);
  }
}

// Equal text returns early, so CellChanged means a real change. The text is written before the
// signals go out, and a listener that reads the cell gets the new one. Edit rights are the
// callers' concern.
void GridModel::Store(int row, int col, const QString& text) {
  Cell* cell = At(row, col);
  if (!cell || cell->text == text) return;
  cell->text = text;
  NotifyCell(row, col);
  emit CellChanged(row, col);
}

// The changes must already be stored, as the command skips its first redo. An empty list pushes
// nothing, so a paste that changed no cell also keeps the steps that could be redone.
void GridModel::Record(std::vector<std::tuple<int, int, QString, QString>> changes, const QString& label) {
  if (!m_recording || changes.empty()) return;
  m_undo.push(new GridValueCommand(*this, std::move(changes), label));
}

void GridModel::SetText(int row, int col, const QString& text) {
  Cell* cell = At(row, col);
  if (!cell || cell->text == text) return;
  const QString before = cell->text;
  Store(row, col, text);
  Record({{row, col, before, text}}, QStringLiteral("set"));
}

QString GridModel::Text(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell ? cell->text : QString();
}

// The text goes through SetText and can be undone; the other attributes are written straight to
// the cell and leave no undo step.
void GridModel::SetStyle(int row, int col, const GridCellStyle& style) {
  Cell* cell = At(row, col);
  if (!cell) return;
  if (style.enabled) cell->enabled = *style.enabled;
  if (style.readOnly) cell->readOnly = *style.readOnly;
  if (style.interior) cell->interior = *style.interior;
  if (style.controlId) cell->controlId = *style.controlId;
  if (style.choices) cell->choices = *style.choices;
  // Replaces the horizontal bits only: AlignRight on a left, vertically centred cell gives right
  // and still vertically centred. The next line does the same for the vertical bits.
  if (style.horizontal) cell->alignment = (cell->alignment & ~Qt::AlignHorizontal_Mask) | (*style.horizontal & Qt::AlignHorizontal_Mask);
  if (style.vertical) cell->alignment = (cell->alignment & ~Qt::AlignVertical_Mask) | (*style.vertical & Qt::AlignVertical_Mask);
  if (style.fontWeight) cell->fontWeight = *style.fontWeight;
  if (style.value) SetText(row, col, *style.value);
  // SetText notifies only when the text differs, so the other attributes need this call.
  NotifyCell(row, col);
}

void GridModel::SetStyleRange(int top, int left, int bottom, int right, const GridCellStyle& style) {
  for (int r = std::max(top, 0); r <= std::min(bottom, m_rows); ++r)
    for (int c = std::max(left, 0); c <= std::min(right, m_cols); ++c) SetStyle(r, c, style);
}

// Outside the grid the attributes stay unset, so applying the result to another cell changes none
// of them.
GridCellStyle GridModel::Style(int row, int col) const {
  GridCellStyle style;
  const Cell* cell = At(row, col);
  if (!cell) return style;
  style.value = cell->text;
  style.enabled = cell->enabled;
  style.readOnly = cell->readOnly;
  style.interior = cell->interior;
  style.controlId = cell->controlId;
  style.choices = cell->choices;
  style.horizontal = cell->alignment & Qt::AlignHorizontal_Mask;
  style.vertical = cell->alignment & Qt::AlignVertical_Mask;
  style.fontWeight = cell->fontWeight;
  return style;
}

void GridModel::SetEnabled(int row, int col, bool enabled) { SetStyle(row, col, {.enabled = enabled}); }
bool GridModel::IsEnabled(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell && cell->enabled;
}
void GridModel::SetReadOnly(int row, int col, bool readOnly) { SetStyle(row, col, {.readOnly = readOnly}); }
void GridModel::SetInterior(int row, int col, const QColor& colour) { SetStyle(row, col, {.interior = colour}); }
void GridModel::SetControl(int row, int col, int controlId) { SetStyle(row, col, {.controlId = controlId}); }
void GridModel::SetChoices(int row, int col, const QStringList& choices) { SetStyle(row, col, {.choices = choices}); }

GridControl* GridModel::Control(int row, int col) const {
  const Cell* cell = At(row, col);
  return cell ? RegisteredControl(cell->controlId) : nullptr;
}

// An id without a registered control counts as Edit, while Control gives null for it.
GridControlKind GridModel::ControlKind(int row, int col) const {
  const GridControl* control = Control(row, col);
  return control ? control->Kind() : GridControlKind::Edit;
}

// A null control is ignored and the id keeps what it has. Replacing a control destroys the old
// one, so pointers to it must not be kept.
void GridModel::RegisterControl(int id, std::unique_ptr<GridControl> control) {
  if (control) m_controls[id] = std::move(control);
}

GridControl* GridModel::RegisteredControl(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second.get();
}

bool GridModel::Cover(int top, int left, int bottom, int right) {
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  if (!IsCell(top, left) || !IsCell(bottom, right)) return false;
  const bool headerRow = top == 0 && bottom == 0;
  const bool headerCol = left == 0 && right == 0;
  // A block stays within one area: data cells, header column or header row. From (0, 1) to (1, 1)
  // is refused, and so is a block that includes the corner (0, 0).
  if (!(top >= 1 && left >= 1) && !(headerCol && top >= 1) && !(headerRow && left >= 1)) return false;
  const QRect block(QPoint(left, top), QPoint(right, bottom));
  // Overlapped blocks go first, which keeps the list free of overlaps, so CoveredBlock can stop at
  // its first hit.
  std::erase_if(m_covers, [&](const QRect& b) { return b.intersects(block); });
  if (block.width() > 1 || block.height() > 1) m_covers.push_back(block);
  emit CoversChanged();
  return true;
}

void GridModel::Uncover(int row, int col) {
  const size_t before = m_covers.size();
  std::erase_if(m_covers, [&](const QRect& b) { return Contains(b, row, col); });
  if (m_covers.size() != before) emit CoversChanged();
}

QRect GridModel::CoveredBlock(int row, int col) const {
  for (const QRect& b : m_covers)
    if (Contains(b, row, col)) return b;
  return QRect(col, row, 1, 1);
}

bool GridModel::IsUserEditable(int row, int col) const {
  const Cell* cell = At(row, col);
  if (!m_userEditing || !cell || row < 1 || col < 1 || !cell->enabled) return false;
  if (m_readOnlyLock && cell->readOnly) return false;
  // Cells hidden under a block refuse edits: for a block from (1, 1) to (2, 2) only (1, 1) passes.
  if (CoveredBlock(row, col).topLeft() != QPoint(col, row)) return false;
  const GridControlKind kind = ControlKind(row, col);
  return kind == GridControlKind::Edit || kind == GridControlKind::ComboBox;
}

bool GridModel::UserSetText(int row, int col, const QString& text) {
  if (!IsUserEditable(row, col)) return false;
  // Empty text passes even when the choices lack it, so a combo-box cell can be emptied.
  if (ControlKind(row, col) == GridControlKind::ComboBox && !text.isEmpty() && !At(row, col)->choices.contains(text)) return false;
  SetText(row, col, text);
  return true;
}

// Pasting "a\tb\r\nc" at (2, 3) puts a in (2, 3), b in (2, 4) and c in (3, 3). A skipped cell
// still uses up its field, so later fields keep their columns. A blank line holds one empty field,
// which empties its cell.
int GridModel::UserPaste(int row, int col, const QString& text) {
  std::vector<std::tuple<int, int, QString, QString>> changes;
  const QStringList lines = SplitLines(text);
  for (qsizetype k = 0; k < lines.size() && row + k <= m_rows; ++k) {
    const QStringList fields = lines[k].split(u'\t');
    for (qsizetype m = 0; m < fields.size() && col + m <= m_cols; ++m) {
      const int r = row + static_cast<int>(k), c = col + static_cast<int>(m);
      if (!IsUserEditable(r, c)) continue;
      if (ControlKind(r, c) == GridControlKind::ComboBox && !fields[m].isEmpty() && !At(r, c)->choices.contains(fields[m])) continue;
      if (At(r, c)->text == fields[m]) continue;
      // The old text is noted before Store replaces it. Recording once after the loops makes the
      // whole paste a single undo step.
      changes.emplace_back(r, c, At(r, c)->text, fields[m]);
      Store(r, c, fields[m]);
    }
  }
  const int count = static_cast<int>(changes.size());
  Record(std::move(changes), QStringLiteral("paste"));
  return count;
}

int GridModel::UserClear(int top, int left, int bottom, int right) {
  std::vector<std::tuple<int, int, QString, QString>> changes;
  for (int r = std::max(top, 1); r <= std::min(bottom, m_rows); ++r)
    for (int c = std::max(left, 1); c <= std::min(right, m_cols); ++c) {
      if (!IsUserEditable(r, c) || At(r, c)->text.isEmpty()) continue;
      changes.emplace_back(r, c, At(r, c)->text, QString());
      Store(r, c, QString());
    }
  const int count = static_cast<int>(changes.size());
  Record(std::move(changes), QStringLiteral("clear"));
  return count;
}

QString GridModel::CopyText(int top, int left, int bottom, int right) const {
  QString text;
  for (int r = std::max(top, 0); r <= std::min(bottom, m_rows); ++r) {
    for (int c = std::max(left, 0); c <= std::min(right, m_cols); ++c) {
      // Added before the cover test, so a covered cell keeps its empty field and the columns stay
      // aligned: a block over the first two of three cells gives "a\t\tc".
      if (c > std::max(left, 0)) text += u'\t';
      if (CoveredBlock(r, c).topLeft() == QPoint(c, r)) text += At(r, c)->text;
    }
    text += QStringLiteral("\r\n");
  }
  return text;
}

bool GridModel::Undo() {
  if (!m_undo.canUndo()) return false;
  m_undo.undo();
  return true;
}

bool GridModel::Redo() {
  if (!m_undo.canRedo()) return false;
  m_undo.redo();
  return true;
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_cols; }

QVariant GridModel::CellData(int row, int col, int role) const {
  const Cell* cell = At(row, col);
  if (!cell) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return cell->text;
    case Qt::BackgroundRole:
      return cell->interior.isValid() ? QVariant(QBrush(cell->interior)) : QVariant();
    case Qt::TextAlignmentRole:
      return QVariant(static_cast<int>(cell->alignment));
    case Qt::FontRole:
      if (cell->fontWeight > 0) {
        // Only the weight is set, so family and size come from the view's font. Weights are held
        // to 100 to 900, so 50 becomes 100, while 0 gives no font at all.
        QFont font;
        font.setWeight(static_cast<QFont::Weight>(std::clamp(cell->fontWeight, 100, 900)));
        return font;
      }
      return {};
    case ControlKindRole:
      return static_cast<int>(ControlKind(row, col));
    case ChoicesRole:
      return cell->choices;
    default:
      return {};
  }
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  return CellData(index.row() + 1, index.column() + 1, role);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Headers are centred whatever alignment their cell stores; a section without a cell still gives
  // no value.
  if (role == Qt::TextAlignmentRole) {
    const QVariant v = orientation == Qt::Horizontal ? CellData(0, section + 1, role) : CellData(section + 1, 0, role);
    return v.isValid() ? QVariant(static_cast<int>(Qt::AlignCenter)) : v;
  }
  return orientation == Qt::Horizontal ? CellData(0, section + 1, role) : CellData(section + 1, 0, role);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const int row = index.row() + 1, col = index.column() + 1;
  const Cell* cell = At(row, col);
  if (!cell || !cell->enabled) return Qt::ItemIsSelectable;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (IsUserEditable(row, col)) f |= Qt::ItemIsEditable;
  return f;
}

// In-place editors write through here, so their texts meet the same checks and become undo steps
// like other user changes.
bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  return UserSetText(index.row() + 1, index.column() + 1, value.toString());
}
