/*
 * Checks filter conversion, file browsing and child-window moves against real Qt widgets. For
 * browsing, a zero-delay callback is queued before each blocking call; it runs inside the dialog's
 * own event loop, records what is shown, then answers. Both rounds share one path variable, so the
 * second starts from what the cancelled first left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/model/windows.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

TEST(WindowsTest, FileFiltersInQtForm) {
  // A label that already ends in a bracketed pattern gets it replaced, not doubled, and *.*
  // becomes a plain *.
  EXPECT_EQ(ToQtFileFilter("Model files (*.zov)|*.zov|All files (*.*)|*.*||"), "Model files (*.zov);;All files (*)");
  EXPECT_EQ(ToQtFileFilter("Projects|*.velq;*.vlq||"), "Projects (*.velq *.vlq)");
  EXPECT_EQ(ToQtFileFilter(""), "");
}

TEST(WindowsTest, BrowseReturnsTheChosenFileOrKeepsThePath) {
  testing_support::TestApplication();
  testing_support::TempDir dir;
  std::ofstream(dir.file("model.zov")) << "{}";
  std::ofstream(dir.file("other.zov")) << "{}";
  // What the dialog showed when it opened, and what the user does there.
  struct Seen {
    QStringList filters;
    QString selectedFilter;
    QString directory;
    QStringList selected;
  };
  const auto answer = [](Seen& seen, std::function<void(QFileDialog&)> act) {
    // Must be queued before BrowseForFile blocks; seen is captured by reference, so it has to
    // outlive the callback.
    QTimer::singleShot(0, [&seen, act] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = {dialog->nameFilters(), dialog->selectedNameFilter(), dialog->directory().absolutePath(),
              dialog->selectedFiles()};
      act(*dialog);
    });
  };
  const char* filter = "Model files (*.zov)|*.zov|All files (*.*)|*.*||";
  const QStringList qtFilters = {"Model files (*.zov)", "All files (*)"};

  // Cancelled: FALSE and the path as it was; the dialog opened on it.
  Seen seen;
  CString path(dir.file("model.zov"));
  answer(seen, [](QFileDialog& d) { d.reject(); });
  EXPECT_FALSE(BrowseForFile(path, filter, 1, nullptr));
  EXPECT_EQ(path, dir.file("model.zov"));
  EXPECT_EQ(seen.filters, qtFilters);
  EXPECT_EQ(seen.selectedFilter, qtFilters[0]);
  EXPECT_EQ(seen.directory, QString::fromStdString(dir.path().string()));
  EXPECT_EQ(seen.selected, QStringList{QString::fromStdString(dir.file("model.zov"))});

  // The user picks another file: it is the path given back.
  answer(seen, [&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(dir.file("other.zov")));
    // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs the
    // file dialog's override.
    static_cast<QDialog&>(d).accept();
  });
  // The filter index counts from 1, so 2 preselects qtFilters[1].
  EXPECT_TRUE(BrowseForFile(path, filter, 2, nullptr));
  EXPECT_EQ(path, dir.file("other.zov"));
  EXPECT_EQ(seen.selectedFilter, qtFilters[1]);
}

TEST(WindowsTest, MoveChildKeepsWhatIsNotGiven) {
  testing_support::TestApplication();
  QWidget parent;
  parent.resize(400, 300);
  auto* child = new QLineEdit(&parent);
  child->setGeometry(30, 40, 100, 20);
  // -1 keeps the old value; 0 is a real x, but as a width it keeps the 100.
  MoveChildWindow(&parent, child, 0, -1, 0, 25);
  EXPECT_EQ(child->geometry(), QRect(0, 40, 100, 25));
  MoveChildWindow(&parent, child, -1, 5, 200, -1);
  EXPECT_EQ(child->geometry(), QRect(0, 5, 200, 25));
  MoveChildWindow(nullptr, child, 9, 9, 9, 9);
  EXPECT_EQ(child->geometry(), QRect(0, 5, 200, 25));
}
