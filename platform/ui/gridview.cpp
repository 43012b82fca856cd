/*
 * Shows the cells of a GridModel in a Qt table view and turns mouse, keyboard and clipboard
 * actions into calls on that model. Two header objects paint the header cells and a delegate
 * paints and edits the data cells, reading from the one model the view creates. Merged blocks
 * reach the data area as table spans, rebuilt on CoversChanged, while merged header cells are
 * painted as one picture. Editors write through setData, and clear and paste through UserClear and
 * UserPaste, so the model's rules for user changes hold for them. Rows and columns passed in are
 * grid coordinates, one more than Qt's.
 */
#include "platform/ui/gridview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "platform/system/clipboard.h"

namespace {

// Each line of a text as it fits a width: a line too long is cut in its
// middle, so that lines that differ only at their end stay apart.
QString FitLines(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines = text.split('\n');
  for (QString& line : lines)
    if (metrics.horizontalAdvance(line) > width) line = metrics.elidedText(line, Qt::ElideMiddle, width);
  return lines.join('\n');
}

}  // namespace

// A header that shows covered blocks of the header row or column as one
// section (every section of a block paints its own slice of the block's one
// picture), and texts of several lines line by line.
class GridHeaderView : public QHeaderView {
 public:
  GridHeaderView(Qt::Orientation orientation, GridModel& cells, QWidget* parent) : QHeaderView(orientation, parent), m_cells(cells) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    // Header cells are row 0 or column 0 of the grid, so section 2 of the vertical header is cell
    // (3, 0).
    const int row = orientation() == Qt::Vertical ? logicalIndex + 1 : 0;
    const int col = orientation() == Qt::Vertical ? 0 : logicalIndex + 1;
    const QRect block = m_cells.CoveredBlock(row, col);
    const int first = (orientation() == Qt::Vertical ? block.top() : block.left()) - 1;
    const int last = (orientation() == Qt::Vertical ? block.bottom() : block.right()) - 1;
    // Qt paints one section at a time, so the block's full extent is worked out here: with rows 20
    // high and no scrolling, a block over rows 2 and 3 has first 1, last 2, start 20 and end 60.
    const int start = sectionViewportPosition(first);
    const int end = sectionViewportPosition(last) + sectionSize(last);
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    // Text and look come from the block's first section, whichever section is being painted, so
    // that the slices fit together.
    initStyleOptionForIndex(&option, first);
    option.rect = orientation() == Qt::Vertical ? QRect(rect.left(), start, rect.width(), end - start)
                                                : QRect(start, rect.top(), end - start, rect.height());
    // Needs option.rect to be set already, as the label width follows from it; the text is fitted
    // to the whole block, not to this section.
    option.text = FitLines(option.text, option.fontMetrics, style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width());
    // The style must not shorten again what FitLines has cut.
    option.textElideMode = Qt::ElideNone;
    painter->save();
    // Keeps this section's painting of the full block from spilling over its neighbours.
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
  }

 private:
  GridModel& m_cells;
};

// Paints and edits cells by their control: text edits, combo boxes with the
// cell's choice list, push buttons.
class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(GridView& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto kind = static_cast<GridControlKind>(index.data(GridModel::ControlKindRole).toInt());
    QStyleOptionViewItem opt(option);
    opt.state |= QStyle::State_Enabled;  // inactive cells read as plainly as the others
    if (kind == GridControlKind::PushButton) {
      const QVariant background = index.data(Qt::BackgroundRole);
      // Lies under the button, which is one pixel smaller on each side, so the cell's colour shows
      // as a rim.
      painter->fillRect(option.rect, background.isValid() ? background.value<QBrush>() : option.palette.button());
      QStyleOptionButton button;
      button.rect = option.rect.adjusted(1, 1, -1, -1);
      button.text = index.data(Qt::DisplayRole).toString();
      button.palette = option.palette;
      // Drawn sunken between mouse press and release; the two mouse handlers ask for the repaint.
      button.state = QStyle::State_Enabled | (m_grid.m_pressedButton == index ? QStyle::State_Sunken : QStyle::State_Raised);
      m_grid.style()->drawControl(QStyle::CE_PushButton, &button, painter, &m_grid);
      return;
    }
    if (kind == GridControlKind::ComboBox) {
      // The arrow is square, at most 16 pixels and centred: a cell 24 high gets 16 with 4 above
      // it. It is painted after the text and so lies on top.
      const int arrow = std::min(option.rect.height(), 16);
      QStyledItemDelegate::paint(painter, opt, index);
      QStyleOption arrowOption;
      arrowOption.rect = QRect(option.rect.right() - arrow, option.rect.top() + (option.rect.height() - arrow) / 2, arrow, arrow);
      arrowOption.palette = option.palette;
      arrowOption.state = QStyle::State_Enabled;
      m_grid.style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrowOption, painter, &m_grid);
      return;
    }
    QStyledItemDelegate::paint(painter, opt, index);
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto kind = static_cast<GridControlKind>(index.data(GridModel::ControlKindRole).toInt());
    if (kind == GridControlKind::ComboBox) {
      auto* combo = new QComboBox(parent);
      combo->addItems(index.data(GridModel::ChoicesRole).toStringList());
      // The activated signal comes from the user's choice, not from setCurrentIndex in
      // setEditorData, so opening the editor commits nothing. The commit has to precede the close,
      // which ends the editor. The cast is there because this method is const and the signals are
      // not.
      connect(combo, &QComboBox::activated, this, [this, combo] {
        auto* self = const_cast<GridDelegate*>(this);
        emit self->commitData(combo);
        emit self->closeEditor(combo);
      });
      return combo;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // A text missing from the choices gives index -1 and an empty box. setModelData then writes
      // nothing, so the old text survives unless the user picks an entry.
      combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      if (combo->currentIndex() >= 0) model->setData(index, combo->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  GridView& m_grid;
};

GridView::GridView(QWidget* parent) : QTableView(parent), m_cells(new GridModel(this)) {
  m_rowHeader = new GridHeaderView(Qt::Vertical, *m_cells, this);
  m_colHeader = new GridHeaderView(Qt::Horizontal, *m_cells, this);
  setVerticalHeader(m_rowHeader);
  setHorizontalHeader(m_colHeader);
  setModel(m_cells);
  setItemDelegate(new GridDelegate(*this));
  // Triggers open an editor only where the model's flags include ItemIsEditable, so static text
  // and buttons stay closed.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setWordWrap(true);
  m_rowHeader->setSectionResizeMode(QHeaderView::Interactive);
  m_colHeader->setSectionResizeMode(QHeaderView::Interactive);
  connect(m_cells, &GridModel::CoversChanged, this, &GridView::ApplyCovers);
  // The corner button shows the corner cell's text.
  for (QAbstractButton* button : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    // QTableView has no accessor for this button, hence the search among its direct children;
    // eventFilter then takes over its painting.
    m_corner = button;
    button->installEventFilter(this);
  }
  connect(m_cells, &QAbstractItemModel::headerDataChanged, this, [this] {
    if (!m_corner) return;
    // The header column is at least as wide as the corner's text.
    const QString corner = m_cells->Text(0, 0);
    // A text 50 pixels wide gives a minimum of 62; an empty one lifts the limit.
    m_rowHeader->setMinimumWidth(corner.isEmpty() ? 0 : m_rowHeader->fontMetrics().horizontalAdvance(corner) + 12);
    m_corner->update();
  });
}

GridView::~GridView() = default;

bool GridView::eventFilter(QObject* watched, QEvent* event) {
  // Replaces the painting alone: returning true keeps the button from drawing over it, while other
  // events, clicks included, take their usual way.
  if (watched == m_corner && event->type() == QEvent::Paint) {
    QStylePainter painter(m_corner);
    QStyleOptionHeader option;
    option.initFrom(m_corner);
    option.rect = m_corner->rect();
    option.text = m_cells->Text(0, 0);
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_Header, option);
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

// Spans are rebuilt from nothing, because the signal does not say which block changed. A block
// over rows 2 to 3 and columns 1 to 4 becomes setSpan(1, 0, 2, 4). Header blocks get no span;
// repainting the headers shows them.
void GridView::ApplyCovers() {
  clearSpans();
  for (const QRect& b : m_cells->Covers())
    if (b.top() >= 1 && b.left() >= 1) setSpan(b.top() - 1, b.left() - 1, b.height(), b.width());
  m_rowHeader->viewport()->update();
  m_colHeader->viewport()->update();
}

// Row 0 is no section but the height of the whole horizontal header. Other rows outside the grid
// are ignored.
void GridView::SetRowHeight(int row, int height) {
  if (row == 0) {
    m_colHeader->setFixedHeight(height);
  } else if (row >= 1 && row <= m_cells->RowCount()) {
    m_rowHeader->resizeSection(row - 1, height);
  }
}

void GridView::SetColumnWidth(int col, int width) {
  if (col == 0) {
    m_rowHeader->setFixedWidth(width);
  } else if (col >= 1 && col <= m_cells->ColumnCount()) {
    m_colHeader->resizeSection(col - 1, width);
  }
}

int GridView::RowHeight(int row) const { return row == 0 ? m_colHeader->height() : m_rowHeader->sectionSize(row - 1); }
int GridView::ColumnWidth(int col) const { return col == 0 ? m_rowHeader->width() : m_colHeader->sectionSize(col - 1); }
void GridView::SetDefaultRowHeight(int height) { m_rowHeader->setDefaultSectionSize(height); }

// Never narrows: a column already wider than its header and texts need keeps its width.
void GridView::WidenColumnsToTexts() {
  for (int c = 0; c < m_cells->ColumnCount(); ++c) {
    const int needed = std::max(m_colHeader->sectionSizeHint(c), sizeHintForColumn(c));
    if (needed > m_colHeader->sectionSize(c)) m_colHeader->resizeSection(c, needed);
  }
}

// 0 stands for no current cell, which is unambiguous because data cells start at 1.
int GridView::CurrentRow() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 0; }
int GridView::CurrentCol() const { return currentIndex().isValid() ? currentIndex().column() + 1 : 0; }

// A disabled or missing cell is refused and the selection stays as it was. On success the
// selection shrinks to this one cell.
bool GridView::SetCurrentCell(int row, int col) {
  if (row < 1 || col < 1 || row > m_cells->RowCount() || col > m_cells->ColumnCount() || !m_cells->IsEnabled(row, col)) return false;
  const QModelIndex index = m_cells->index(row - 1, col - 1);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
  return true;
}

// Joins the selected ranges into one rectangle in grid coordinates: Qt rows 1 to 2 in column 0
// give top 2, bottom 3, left and right 1. Without a selection the current cell stands in; with
// neither, the result is empty.
QRect GridView::SelectedBlock() const {
  QRect block;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    block |= QRect(QPoint(range.left() + 1, range.top() + 1), QPoint(range.right() + 1, range.bottom() + 1));
  if (block.isEmpty() && currentIndex().isValid()) block = QRect(CurrentCol(), CurrentRow(), 1, 1);
  return block;
}

void GridView::SelectBlock(int top, int left, int bottom, int right) {
  top = std::max(top, 1), left = std::max(left, 1);
  bottom = std::min(bottom, m_cells->RowCount()), right = std::min(right, m_cells->ColumnCount());
  if (top > bottom || left > right) return;
  const QItemSelection selection(m_cells->index(top - 1, left - 1), m_cells->index(bottom - 1, right - 1));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the current cell and leaves the selection alone; ClearAndSelect would replace
  // the block just selected.
  selectionModel()->setCurrentIndex(m_cells->index(top - 1, left - 1), QItemSelectionModel::NoUpdate);
}

bool GridView::Copy() {
  const QRect block = SelectedBlock();
  if (block.isEmpty()) return false;
  WriteClipboardText(CString(m_cells->CopyText(block.top(), block.left(), block.bottom(), block.right()).toStdString()));
  return true;
}

// Clears only after Copy succeeded. The result can be false although the text was copied, when no
// selected cell could be emptied.
bool GridView::Cut() { return Copy() && Clear(); }

bool GridView::Clear() {
  const QRect block = SelectedBlock();
  return !block.isEmpty() && m_cells->UserClear(block.top(), block.left(), block.bottom(), block.right()) > 0;
}

// Only the top-left cell of the selection matters; the text decides how far the paste reaches,
// even past the selected block.
bool GridView::Paste() {
  const QRect block = SelectedBlock();
  const CString text = ReadClipboardText();
  if (block.isEmpty() || text.IsEmpty()) return false;
  return m_cells->UserPaste(block.top(), block.left(), QString::fromStdString(text.str())) > 0;
}

// The bar counts rows in per-item mode and pixels otherwise: 3 rows at a default height of 20 move
// it by 60. A negative count scrolls up, and setValue stays within the bar's range.
void GridView::ScrollRows(int rows) {
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + rows * (verticalScrollMode() == ScrollPerItem ? 1 : m_rowHeader->defaultSectionSize()));
}

// In viewport coordinates; header cells and cells beyond the grid give an empty rectangle.
QRect GridView::CellRect(int row, int col) const {
  if (row < 1 || col < 1) return {};
  return visualRect(m_cells->index(row - 1, col - 1));
}

bool GridView::IsButtonCell(const QModelIndex& index) const {
  return index.isValid() && m_cells->IsEnabled(index.row() + 1, index.column() + 1) &&
         m_cells->ControlKind(index.row() + 1, index.column() + 1) == GridControlKind::PushButton;
}

// The cell becomes current first, then the control's own handler runs, and listeners to
// ButtonClicked come last. The mouse and key handlers call this only after IsButtonCell has
// agreed.
void GridView::ClickButton(int row, int col) {
  SetCurrentCell(row, col);
  if (GridControl* control = m_cells->Control(row, col)) control->OnClicked(*this, row, col);
  emit ButtonClicked(row, col);
}

void GridView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && IsButtonCell(index)) {
    // A press only arms the button; the click follows on release. The base class is not called, so
    // the press starts neither a drag selection nor an editor.
    m_pressedButton = index;
    SetCurrentCell(index.row() + 1, index.column() + 1);
    viewport()->update(visualRect(index));
    return;
  }
  QTableView::mousePressEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_pressedButton.isValid()) {
    // Copied and reset before the repaint and the click, so the button is drawn raised and a click
    // handler finds no press pending. Releasing over another cell cancels the click.
    const QModelIndex pressed = m_pressedButton;
    m_pressedButton = QPersistentModelIndex();
    viewport()->update(visualRect(pressed));
    if (indexAt(event->position().toPoint()) == pressed) ClickButton(pressed.row() + 1, pressed.column() + 1);
    return;
  }
  QTableView::mouseReleaseEvent(event);
}

void GridView::keyPressEvent(QKeyEvent* event) {
  // While an editor is open, keys skip these shortcuts. Otherwise they are caught ahead of the
  // base class, which would answer Copy with the current cell alone.
  if (state() != EditingState) {
    if (event->matches(QKeySequence::Copy)) return void(Copy());
    if (event->matches(QKeySequence::Cut)) return void(Cut());
    if (event->matches(QKeySequence::Paste)) return void(Paste());
    if (event->matches(QKeySequence::Undo)) return void(Undo());
    if (event->matches(QKeySequence::Redo)) return void(Redo());
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) return void(Clear());
    // Space clicks a button cell; on other cells it goes on to the base class, where it may open
    // an editor like other keys.
    if (event->key() == Qt::Key_Space && IsButtonCell(currentIndex())) return ClickButton(CurrentRow(), CurrentCol());
  }
  QTableView::keyPressEvent(event);
}
