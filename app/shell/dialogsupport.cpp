#include "app/shell/dialogsupport.h"

#include <QAbstractButton>
#include <QLayout>
#include <cerrno>
#include <cstdlib>

#include "app/model/velqdoc.h"
#include "lang/textids.h"
#include "platform/ui/gridview.h"
#include "platform/ui/resources.h"

CVELQProject* GetDocumentProject() {
  CVELQDoc* document = CVELQDoc::GetDocument();
  return document ? document->GetProject() : nullptr;
}

BOOL RefuseEditDuringRun() {
  const CVELQProject* project = GetDocumentProject();
  if (!project || !project->GetInputDataGroup() || project->GetInputDataGroup()->CountInRun() == 0) return FALSE;
  AfxMessageBox(velq_text::IDS_EDIT_REFUSED_DURING_RUN, MB_OK | MB_ICONWARNING);
  return TRUE;
}

GridView* AttachGrid(QWidget* root, int id) {
  QWidget* placeholder = FindControl(root, id);
  if (!placeholder) return nullptr;
  QWidget* parent = placeholder->parentWidget();
  auto* grid = new GridView(parent);
  grid->setMinimumSize(placeholder->minimumSize());
  grid->setSizePolicy(placeholder->sizePolicy());
  grid->setGeometry(placeholder->geometry());
  QLayout* layout = parent ? parent->layout() : nullptr;
  QLayoutItem* replaced = nullptr;
  if (layout) replaced = layout->replaceWidget(placeholder, grid, Qt::FindChildrenRecursively);
  delete replaced;
  delete placeholder;
  grid->setObjectName(ControlName(id));
  return grid;
}

void SetButtonIcon(QWidget* root, int id, UINT iconId, const QString& tip) {
  auto* button = FindControlAs<QAbstractButton>(root, id);
  if (!button) return;
  button->setIcon(LoadResourceIcon(iconId));
  button->setIconSize(QSize(16, 16));
  if (!tip.isEmpty()) button->setToolTip(tip);
}

CString FormatNumber(const char* format, double value) { return CString::Formatted(format, value); }

BOOL ParseNumber(const CString& text, double& value) {
  CString trimmed = text;
  trimmed.Trim();
  if (trimmed.IsEmpty()) return FALSE;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(trimmed.GetString(), &end);
  if (end == trimmed.GetString() || *end != '\0' || errno == ERANGE) return FALSE;
  value = parsed;
  return TRUE;
}
