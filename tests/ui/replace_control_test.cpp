// Grid and chart windows put in the place of a template's placeholder control.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/chartview.h"
#include "platform/ui/gridview.h"
#include "platform/ui/resources.h"
#include "tests/support/qt_app.h"

namespace {

TEST(SubclassControl, TakesThePlaceholdersNameGeometryAndPlace) {
  testing_support::TestApplication();
  // A placeholder in a layout (as a .ui template makes one) ...
  QWidget dialog;
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("above"));
  auto* placeholder = new QWidget;
  placeholder->setObjectName("id1051");
  layout->addWidget(placeholder);
  layout->addWidget(new QLabel("below"));
  GridView* grid = SubclassControl<GridView>(&dialog, 1051);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(FindControl(&dialog, 1051), grid);
  EXPECT_EQ(layout->indexOf(grid), 1);
  EXPECT_EQ(dialog.findChildren<QWidget*>("id1051").size(), 1);
  // ... and one placed by position in a nested layout and one by geometry only.
  QWidget other;
  auto* outer = new QVBoxLayout(&other);
  auto* inner = new QGridLayout;
  outer->addLayout(inner);
  auto* chartPlace = new QWidget;
  chartPlace->setObjectName("id1018");
  inner->addWidget(chartPlace, 0, 1);
  auto* chart = SubclassControl<ChartView>(&other, 1018);
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(inner->itemAtPosition(0, 1)->widget(), chart);
  QWidget bare;
  auto* fixed = new QWidget(&bare);
  fixed->setObjectName("id1052");
  fixed->setGeometry(10, 20, 300, 200);
  auto* placed = SubclassControl<GridView>(&bare, 1052);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->geometry(), QRect(10, 20, 300, 200));
  EXPECT_EQ(SubclassControl<GridView>(&bare, 9999), nullptr);
}

}  // namespace
