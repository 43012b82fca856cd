#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <fstream>

#include "app/model/windows.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

TEST(WindowsTest, FileFiltersInQtForm) {
  EXPECT_EQ(ToQtFileFilter("Model files (*.zov)|*.zov|All files (*.*)|*.*||"), "Model files (*.zov);;All files (*)");
  EXPECT_EQ(ToQtFileFilter("Projects|*.velq;*.vlq||"), "Projects (*.velq *.vlq)");
  EXPECT_EQ(ToQtFileFilter(""), "");
}

TEST(WindowsTest, BrowseReturnsTheChosenFileOrKeepsThePath) {
  testing_support::TestApplication();
  testing_support::TempDir dir;
  std::ofstream(dir.file("model.zov")) << "{}";
  const auto answer = [](bool accept) {
    QTimer::singleShot(0, [accept] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (accept)
        static_cast<QDialog*>(dialog)->accept();
      else
        dialog->reject();
    });
  };

  CString path(dir.file("model.zov"));
  answer(false);
  EXPECT_FALSE(BrowseForFile(path, "Model files (*.zov)|*.zov||", 1, nullptr));
  EXPECT_EQ(path, dir.file("model.zov"));

  answer(true);
  CString chosen(dir.file("model.zov"));
  EXPECT_TRUE(BrowseForFile(chosen, "Model files (*.zov)|*.zov||", 1, nullptr));
  EXPECT_EQ(chosen, dir.file("model.zov"));
}

TEST(WindowsTest, MoveChildKeepsWhatIsNotGiven) {
  testing_support::TestApplication();
  QWidget parent;
  parent.resize(400, 300);
  auto* child = new QLineEdit(&parent);
  child->setGeometry(30, 40, 100, 20);
  MoveChildWindow(&parent, child, 0, -1, 0, 25);
  EXPECT_EQ(child->geometry(), QRect(0, 40, 100, 25));
  MoveChildWindow(&parent, child, -1, 5, 200, -1);
  EXPECT_EQ(child->geometry(), QRect(0, 5, 200, 25));
  MoveChildWindow(nullptr, child, 9, 9, 9, 9);
  EXPECT_EQ(child->geometry(), QRect(0, 5, 200, 25));
}
