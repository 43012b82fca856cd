#pragma once
// Pictures of windows under test, kept for a person to look at: written to
// VELQ_TEST_ARTIFACTS when it is set, else to the build's pictures folder;
// on a screen that VELQ_TEST_SCREEN asks for, into a subfolder named after
// it ("1280x1024"), so that runs on several screens keep their own.
#include <QImage>
#include <QString>

class QWidget;

namespace testing_support {

// Where a picture of this name goes (the folder is made).
QString PicturePath(const QString& name);
// Saves image there as PNG; FALSE when it could not be written.
bool SavePicture(const QImage& image, const QString& name);
// The window as it is drawn once the pending events have been handled.
bool SavePicture(QWidget* window, const QString& name);

}  // namespace testing_support
