// The grid layer driven as a user drives it: keys and clicks on a shown grid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "platform/system/clipboard.h"
#include "platform/ui/gridview.h"
#include "tests/support/qt_app.h"
#include "tests/support/window_texts.h"
#include "tests/support/pictures.h"

namespace {

// A push-button control that remembers its clicks, as a window's own control does.
class RecordingButton : public GridControl {
 public:
  RecordingButton() : GridControl(GridControlKind::PushButton) {}
  void OnClicked(GridView& grid, int row, int col) override {
    clicks.push_back({row, col});
    currentAtClick = {grid.CurrentRow(), grid.CurrentCol()};
  }
  std::vector<std::pair<int, int>> clicks;
  std::pair<int, int> currentAtClick{0, 0};
};

class GridTest : public ::testing::Test {
 protected:
  GridTest() {
    grid.resize(640, 400);
    GridModel& cells = grid.Cells();
    cells.SetUndoRecording(false);
    cells.SetRowCount(6);
    cells.SetColumnCount(4);
    for (int c = 0; c <= 4; ++c) cells.SetText(0, c, QString("H%1").arg(c));
    for (int r = 1; r <= 6; ++r) cells.SetText(r, 0, QString("R%1").arg(r));
    cells.SetUndoRecording(true);
    grid.show();
    grid.activateWindow();
    grid.setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
  }

  // Types text into whatever has the focus (the grid, then its cell editor).
  void Type(const QString& text) {
    for (QChar c : text) QTest::keyClick(Focus(), c.toLatin1());
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Focus(), key, mods);
    QApplication::processEvents();  // an editor commits and closes through a queued call
  }
  QWidget* Focus() { return QApplication::focusWidget() ? QApplication::focusWidget() : &grid; }
  void ClickCell(int row, int col, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, grid.CellRect(row, col).center());
  }

  struct App {
    App() { testing_support::TestApplication(); }
  } app;  // made before the grid
  GridView grid;
};

TEST_F(GridTest, TypingEditsACellAndUndoRestoresIt) {
  grid.Cells().SetText(2, 2, "old");
  ASSERT_TRUE(grid.SetCurrentCell(2, 2));
  Type("4.5");
  Key(Qt::Key_Return);
  EXPECT_EQ(grid.Cells().Text(2, 2), "4.5");

  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(2, 2), "old");
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(2, 2), "4.5");

  // Changes made while recording is off (a window's set-up) cannot be undone.
  grid.Cells().UndoStack().clear();
  grid.Cells().SetUndoRecording(false);
  grid.Cells().SetText(3, 3, "set-up");
  grid.Cells().SetUndoRecording(true);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(3, 3), "set-up");

  // Escape abandons an edit.
  grid.SetCurrentCell(1, 1);
  Type("9");
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid.Cells().Text(1, 1), "");
}

TEST_F(GridTest, InactiveReadOnlyAndStaticCellsRefuseTheUser) {
  GridModel& cells = grid.Cells();
  cells.SetUndoRecording(false);
  cells.SetStyle(1, 2, {.value = QString("inactive"), .enabled = false});
  cells.SetStyle(1, 3, {.value = QString("locked"), .readOnly = true});
  cells.SetStyle(1, 4, {.value = QString("label"), .controlId = kGridStaticControl});
  cells.SetUndoRecording(true);

  // An inactive cell never becomes current: a click leaves the current cell,
  // the arrow key steps over it.
  grid.SetCurrentCell(1, 1);
  ClickCell(1, 2);
  EXPECT_EQ(grid.CurrentCol(), 1);
  EXPECT_FALSE(grid.SetCurrentCell(1, 2));
  Key(Qt::Key_Right);
  EXPECT_EQ(grid.CurrentCol(), 3);

  // Typing into the read-only and the static cell changes nothing.
  Type("x");
  Key(Qt::Key_Return);
  EXPECT_EQ(cells.Text(1, 3), "locked");
  grid.SetCurrentCell(1, 4);
  Type("x");
  Key(Qt::Key_Delete);
  EXPECT_EQ(cells.Text(1, 4), "label");

  // Paste over the row fills only the cell that accepts it.
  WriteClipboardText("a\tb\tc\td\r\n");
  grid.SetCurrentCell(1, 1);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cells.Text(1, 1), "a");
  EXPECT_EQ(cells.Text(1, 2), "inactive");
  EXPECT_EQ(cells.Text(1, 3), "locked");
  EXPECT_EQ(cells.Text(1, 4), "label");

  // With the lock lifted, a read-only cell takes the user's text; the program
  // writes such cells whatever the lock.
  cells.SetText(1, 3, "by program");
  EXPECT_EQ(cells.Text(1, 3), "by program");
  cells.SetReadOnlyLock(false);
  EXPECT_TRUE(cells.UserSetText(1, 3, "by user"));
  // A grid that only shows data takes no user change at all.
  cells.SetUserEditing(false);
  EXPECT_FALSE(cells.UserSetText(1, 1, "z"));
  EXPECT_EQ(cells.UserPaste(1, 1, "z"), 0);
}

TEST_F(GridTest, PushButtonCellCallsItsControlWithTheCellCurrent) {
  auto owned = std::make_unique<RecordingButton>();
  RecordingButton* button = owned.get();
  grid.Cells().RegisterControl(kGridPushButtonControl, std::move(owned));
  grid.Cells().SetStyle(3, 4, {.value = QString("Edit..."), .controlId = kGridPushButtonControl});
  int clickSignals = 0;
  QObject::connect(&grid, &GridView::ButtonClicked, [&](int, int) { ++clickSignals; });

  grid.SetCurrentCell(1, 1);
  ClickCell(3, 4);
  ASSERT_EQ(button->clicks.size(), 1u);
  EXPECT_EQ(button->clicks[0], std::make_pair(3, 4));
  EXPECT_EQ(button->currentAtClick, std::make_pair(3, 4));
  EXPECT_EQ(clickSignals, 1);
  // The button's caption is not edited by keys; Space clicks it.
  Type("z");
  EXPECT_EQ(grid.Cells().Text(3, 4), "Edit...");
  Key(Qt::Key_Space);
  EXPECT_EQ(button->clicks.size(), 2u);
  // An inactive button cell does nothing.
  grid.Cells().SetEnabled(3, 4, false);
  ClickCell(3, 4);
  EXPECT_EQ(button->clicks.size(), 2u);
}

TEST_F(GridTest, ComboCellOffersItsChoicesUnderARegisteredId) {
  constexpr int kComboId = 52529;
  grid.Cells().RegisterControl(kComboId, std::make_unique<GridControl>(GridControlKind::ComboBox));
  grid.Cells().SetStyle(2, 3, {.value = QString("No"), .controlId = kComboId, .choices = QStringList{"Yes", "No"},
                               .horizontal = Qt::AlignHCenter, .vertical = Qt::AlignVCenter});
  grid.SetCurrentCell(2, 3);
  Key(Qt::Key_F2);
  auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), "No");
  QTest::keyClick(combo, Qt::Key_Up);
  QTest::keyClick(combo, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cells().Text(2, 3), "Yes");
  grid.setFocus();

  // Only a choice of the list is taken, from the program's user calls and from paste.
  EXPECT_FALSE(grid.Cells().UserSetText(2, 3, "Maybe"));
  WriteClipboardText("Maybe");
  grid.SetCurrentCell(2, 3);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(2, 3), "Yes");
  WriteClipboardText("No");
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(2, 3), "No");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(2, 3), "Yes");
}

TEST_F(GridTest, BlockPasteTakesEveryLineEndAndIsOneUndoStep) {
  struct Case {
    const char* name;
    const char* text;
    int lines;  // lines that reach the grid
  };
  const Case cases[] = {
      {"LF", "1\t2\n3\t4\n", 2},
      {"CR LF", "1\t2\r\n3\t4\r\n", 2},
      {"CR", "1\t2\r3\t4\r", 2},
      {"last line without end", "1\t2\r\n3\t4", 2},
      {"mixed ends", "1\t2\r3\t4\n5\t6\r\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid.Cells().SetUndoRecording(false);
    for (int r = 1; r <= 6; ++r)
      for (int col = 1; col <= 4; ++col) grid.Cells().SetText(r, col, "");
    grid.Cells().SetUndoRecording(true);
    WriteClipboardText(c.text);
    grid.SetCurrentCell(2, 3);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid.Cells().Text(2, 3), "1");
    EXPECT_EQ(grid.Cells().Text(2, 4), "2");
    EXPECT_EQ(grid.Cells().Text(3, 3), "3");
    EXPECT_EQ(grid.Cells().Text(3, 4), "4");
    EXPECT_EQ(grid.Cells().Text(4, 3), c.lines == 3 ? "5" : "");
    EXPECT_EQ(grid.Cells().Text(5, 3), "");  // no empty extra line
    EXPECT_EQ(grid.Cells().Text(2, 2), "");
  }
  // Fields beyond the last column and lines beyond the last row are dropped.
  WriteClipboardText("a\tb\tc\nd\ne\nf\n");
  grid.SetCurrentCell(5, 3);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(5, 3), "a");
  EXPECT_EQ(grid.Cells().Text(5, 4), "b");
  EXPECT_EQ(grid.Cells().Text(6, 3), "d");
  // The whole paste is one step.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(grid.Cells().Text(5, 3), "");
  EXPECT_EQ(grid.Cells().Text(6, 3), "");
  EXPECT_EQ(grid.Cells().Text(2, 3), "1");
}

TEST_F(GridTest, CopyAndCutOfASelectedBlock) {
  GridModel& cells = grid.Cells();
  cells.SetText(2, 2, "a");
  cells.SetText(2, 3, "b");
  cells.SetText(3, 2, "c");
  cells.SetText(3, 3, "d");
  ClickCell(2, 2);
  ClickCell(3, 3, Qt::ShiftModifier);
  EXPECT_EQ(grid.SelectedBlock(), QRect(QPoint(2, 2), QPoint(3, 3)));
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ReadClipboardText(), CString("a\tb\r\nc\td\r\n"));
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(cells.Text(2, 2), "");
  EXPECT_EQ(cells.Text(3, 3), "");
  // Copy, then paste elsewhere, gives the same block back.
  grid.SetCurrentCell(5, 1);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cells.CopyText(5, 1, 6, 2), "a\tb\r\nc\td\r\n");
  // Text is UTF-8 end to end.
  cells.SetText(1, 1, QString::fromUtf8("音圧 dB"));
  grid.SetCurrentCell(1, 1);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ReadClipboardText(), CString("音圧 dB\r\n"));
}

TEST_F(GridTest, CoveredCellsShowAsOneAndTakeTheirFirstCellOnly) {
  GridModel& cells = grid.Cells();
  cells.SetUndoRecording(false);
  cells.SetText(1, 0, "17");
  ASSERT_TRUE(cells.Cover(1, 0, 3, 0));  // a header-column block
  cells.SetText(1, 1, "merged");
  ASSERT_TRUE(cells.Cover(1, 1, 3, 2));  // a data block
  cells.SetUndoRecording(true);
  EXPECT_EQ(grid.rowSpan(0, 0), 3);
  EXPECT_EQ(grid.columnSpan(0, 0), 2);
  EXPECT_EQ(cells.CoveredBlock(2, 2), QRect(QPoint(1, 1), QPoint(2, 3)));
  EXPECT_EQ(cells.CoveredBlock(1, 0), QRect(QPoint(0, 1), QPoint(0, 3)));
  EXPECT_FALSE(cells.Cover(0, 0, 2, 2));  // header and data mixed
  // A click anywhere on the block makes its first cell current.
  ClickCell(3, 2);
  EXPECT_EQ(grid.CurrentRow(), 1);
  EXPECT_EQ(grid.CurrentCol(), 1);
  // Paste gives the block its first field; the covered cells stay empty.
  WriteClipboardText("x\ty\tz\nu\tv\tw\n");
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cells.Text(1, 1), "x");
  EXPECT_EQ(cells.Text(1, 2), "");
  EXPECT_EQ(cells.Text(1, 3), "z");
  EXPECT_EQ(cells.Text(2, 1), "");
  EXPECT_EQ(cells.CopyText(1, 1, 2, 3), "x\t\tz\r\n\t\tw\r\n");
  // Overlapping blocks replace the earlier one; a row count that cuts a block drops it.
  ASSERT_TRUE(cells.Cover(2, 2, 4, 3));
  EXPECT_EQ(grid.rowSpan(0, 0), 1);
  EXPECT_EQ(grid.rowSpan(1, 1), 3);
  cells.SetRowCount(3);
  EXPECT_EQ(grid.rowSpan(1, 1), 1);
  EXPECT_EQ(cells.CoveredBlock(1, 0).height(), 3);
}

TEST_F(GridTest, SizesHeadersAndRendering) {
  GridModel& cells = grid.Cells();
  cells.SetUndoRecording(false);
  cells.SetText(0, 0, "Freq[Hz]");
  cells.SetText(0, 1, QString::fromUtf8("上限\nUpper"));
  cells.SetText(1, 0, "1");
  cells.Cover(1, 0, 4, 0);
  cells.SetText(1, 1, QString::fromUtf8("材料 A"));
  cells.SetStyleRange(1, 1, 4, 1, {.enabled = false});
  cells.Cover(1, 1, 4, 1);
  cells.SetStyleRange(1, 2, 4, 2, {.interior = QColor(0, 255, 255)});
  cells.SetText(1, 2, "2.00e+05");
  cells.RegisterControl(52529, std::make_unique<GridControl>(GridControlKind::ComboBox));
  cells.SetStyle(1, 3, {.value = QString("Yes"), .controlId = 52529, .choices = QStringList{"Yes", "No"}, .horizontal = Qt::AlignHCenter});
  cells.SetStyle(3, 4, {.value = QString("Edit"), .interior = QColor(Qt::lightGray), .controlId = kGridPushButtonControl});
  grid.SetRowHeight(0, 40);
  grid.SetColumnWidth(0, 70);
  grid.SetColumnWidth(1, 100);
  grid.SetRowHeight(1, 40);
  EXPECT_EQ(grid.RowHeight(0), 40);
  EXPECT_EQ(grid.ColumnWidth(0), 70);
  EXPECT_EQ(grid.ColumnWidth(1), 100);
  EXPECT_EQ(grid.RowHeight(1), 40);
  // Growing the grid keeps the sizes already set.
  cells.SetRowCount(8);
  EXPECT_EQ(grid.RowHeight(1), 40);
  QApplication::processEvents();
  const QImage image = grid.grab().toImage();
  ASSERT_FALSE(image.isNull());
  testing_support::SavePicture(image, "grid.png");
  // The cyan interior is painted in the data cells.
  const QPoint inCyan = grid.viewport()->mapTo(&grid, grid.CellRect(2, 2).center() + QPoint(0, 8));
  EXPECT_EQ(image.pixelColor(inCyan), QColor(0, 255, 255));
}

// A header of two lines is drawn line by line: each line that fits its
// section is drawn whole, one that does not is cut in its middle.
TEST_F(GridTest, HeaderLinesThatFitAreDrawnWhole) {
  GridModel& cells = grid.Cells();
  cells.SetUndoRecording(false);
  cells.SetText(0, 1, "Difference\n[dB]");
  cells.SetText(0, 2, QString::fromUtf8("差異\n(測定-同定)"));
  cells.SetText(0, 3, "Measured absorption coefficient, first layer A");
  cells.SetText(0, 4, "Measured absorption coefficient, first layer B\nMeasured");
  grid.SetRowHeight(0, 40);
  for (int c = 1; c <= 4; ++c) grid.SetColumnWidth(c, 90);

  QApplication::processEvents();
  QStringList drawn;
  for (const testing_support::DrawnText& text : testing_support::DrawnTexts(&grid)) drawn << text.text;
  for (const char* line : {"Difference", "[dB]", "差異", "(測定-同定)", "Measured"})
    EXPECT_TRUE(drawn.contains(QString::fromUtf8(line))) << line << " in " << drawn.join(" | ").toStdString();
  // Too long for the section: cut in the middle, so the two stay apart.
  QStringList cut;
  for (const QString& text : drawn)
    if (text.contains(QChar(0x2026))) cut << text;
  ASSERT_EQ(cut.size(), 2) << drawn.join(" | ").toStdString();
  EXPECT_TRUE(cut[0].endsWith('A') || cut[0].endsWith('B')) << cut[0].toStdString();
  EXPECT_NE(cut[0], cut[1]);
}

TEST(GridLarge, AThousandRowsByAHundredColumnsScrollWithoutAWidgetPerCell) {
  testing_support::TestApplication();
  GridView grid;
  grid.resize(800, 600);
  GridModel& cells = grid.Cells();
  cells.SetUndoRecording(false);
  cells.SetRowCount(1000);
  cells.SetColumnCount(100);
  for (int r = 1; r <= 1000; ++r)
    for (int c = 1; c <= 100; ++c) cells.SetText(r, c, QString::number(r * 1000 + c));
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  EXPECT_LT(grid.findChildren<QWidget*>().size(), 30);  // no widget per cell
  QElapsedTimer timer;
  timer.start();
  QScrollBar* bar = grid.verticalScrollBar();
  for (int step = 0; step < 50; ++step) {
    bar->setValue(bar->maximum() * step / 49);
    grid.viewport()->repaint();
  }
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_LT(timer.elapsed(), 5000);  // 50 full repaints; the benchmark measures precisely
  EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 2) + 1, 1000);
}

}  // namespace
