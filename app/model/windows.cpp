/*
 * Turns a pipe-separated filter text into Qt's form, runs a file-open dialog with it, and moves
 * child widgets. BrowseForFile gets its list of filters by splitting ToQtFileFilter's result at
 * the ";;" it was joined with, so both must keep the same separator.
 */
#include "app/model/windows.h"

#include <QFileDialog>
#include <QStringList>
#include <QWidget>

#include "app/model/paths.h"

CString ToQtFileFilter(const char* filter) {
  // Pairs of "description|pattern"; the patterns go inside the description.
  const QStringList parts = QString::fromUtf8(filter ? filter : "").split('|', Qt::SkipEmptyParts);
  QStringList filters;
  // The text "Text (*.a;*.b)|*.a;*.b|All (*.*)|*.*||" gives four parts and ends as "Text (*.a
  // *.b);;All (*)". A last description without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ').replace("*.*", "*");
    QString description = parts[i];
    const qsizetype open = description.indexOf('(');
    if (open >= 0) description = description.left(open).trimmed();
    filters << QString("%1 (%2)").arg(description, patterns);
  }
  return CString(filters.join(";;").toStdString());
}

BOOL BrowseForFile(CString& path, const char* filter, int filterIndex, QWidget* parent, const char* title) {
  QFileDialog dialog(parent);
  if (title && *title) dialog.setWindowTitle(QString::fromUtf8(title));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList filters = QString::fromStdString(ToQtFileFilter(filter).str()).split(";;", Qt::SkipEmptyParts);
  dialog.setNameFilters(filters);
  // An index of 2 picks filters[1]; 0 or a number past the list leaves the dialog's own choice.
  if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
  if (!path.IsEmpty()) {
    const CString folder = GetFolderOfPath(path);
    if (!folder.IsEmpty()) dialog.setDirectory(QString::fromStdString(folder.str()));
    dialog.selectFile(QString::fromStdString(GetFileName(path, TRUE).str()));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
  path = CString(dialog.selectedFiles().first().toStdString());
  return TRUE;
}

void MoveChildWindow(QWidget* parent, QWidget* child, int x, int y, int cx, int cy) {
  if (!parent || !child) return;
  const QPoint topLeft = child->parentWidget() == parent ? child->pos() : child->mapTo(parent, QPoint(0, 0));
  const int left = x < 0 ? topLeft.x() : x;
  const int top = y < 0 ? topLeft.y() : y;
  // Zero is a position but not a size: for a direct child at (10, 20) sized 100 by 30, the
  // arguments -1, 0, 0, 50 give (10, 0) and 100 by 50.
  const int width = cx < 1 ? child->width() : cx;
  const int height = cy < 1 ? child->height() : cy;
  child->setGeometry(left, top, width, height);
  child->update();
}
