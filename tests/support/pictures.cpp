/*
 * Builds a picture's path from environment variables and a built-in default folder, and saves PNG
 * files there; a window is first grabbed into an image.
 */
#include "tests/support/pictures.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace testing_support {

QString PicturePath(const QString& name) {
  QString folder = qEnvironmentVariable("VELQ_TEST_ARTIFACTS");
  if (folder.isEmpty()) folder = QStringLiteral(VELQ_PICTURE_DIR);
  const QString screen = qEnvironmentVariable("VELQ_TEST_SCREEN");
  if (!screen.isEmpty()) folder += "/" + screen;
  // Creates missing parent folders too; a failure here shows up only when the save returns false.
  QDir().mkpath(folder);
  return folder + "/" + name;
}

bool SavePicture(const QImage& image, const QString& name) { return image.save(PicturePath(name), "PNG"); }

bool SavePicture(QWidget* window, const QString& name) {
  QApplication::processEvents();
  return SavePicture(window->grab().toImage(), name);
}

}  // namespace testing_support
