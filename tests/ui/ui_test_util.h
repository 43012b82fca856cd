#pragma once
// Pictures of windows under test, kept for a person to look at: written to
// VELQ_TEST_ARTIFACTS when it is set, else to the system's temporary folder.
#include <QDir>
#include <QImage>
#include <QString>

namespace testing_support {

inline QString ArtifactPath(const QString& name) {
  QString dir = qEnvironmentVariable("VELQ_TEST_ARTIFACTS");
  if (dir.isEmpty()) dir = QDir::tempPath() + "/velq-ui-artifacts";
  QDir().mkpath(dir);
  return dir + "/" + name;
}

inline bool SaveArtifact(const QImage& image, const QString& name) { return image.save(ArtifactPath(name)); }

}  // namespace testing_support
