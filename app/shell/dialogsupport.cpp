#include "app/shell/dialogsupport.h"

#include <cmath>

#include "app/model/velqdoc.h"
#include "app/run/runcontroller.h"
#include "app/shell/colorbutton.h"
#include "lang/textids.h"
#include "platform/ui/gridview.h"
#include "platform/ui/resources.h"

CVELQProject* GetDocumentProject() {
  CVELQDoc* document = CVELQDoc::GetDocument();
  return document ? document->GetProject() : nullptr;
}

BOOL RefuseEditDuringRun() {
  const CVELQProject* project = GetDocumentProject();
  // A run holds the cases from its start to its end, also between two cases.
  const BOOL running = CRunController::IsStepInProgress() ||
                       (project && project->GetInputDataGroup() && project->GetInputDataGroup()->CountInRun() > 0);
  if (!running) return FALSE;
  AfxMessageBox(velq_text::IDS_EDIT_REFUSED_DURING_RUN, MB_OK | MB_ICONWARNING);
  return TRUE;
}

GridView* AttachGrid(QWidget* root, int id) { return SubclassControl<GridView>(root, id); }

CIconButton* MakeIconButton(QWidget* root, int id, UINT iconId, const QString& tip) {
  auto* button = SubclassControl<CIconButton>(root, id);
  if (!button) return nullptr;
  button->SetIcon(iconId, 16, 16);
  if (!tip.isEmpty()) button->setToolTip(tip);
  return button;
}

CString FormatNumber(const char* format, double value) { return CString::Formatted(format, value); }

BOOL ParseNumber(const CString& text, double& value) {
  // Decimal point whatever the locale: the tables show numbers in that form.
  double parsed = 0;
  if (!ParseDouble(text.GetString(), parsed) || !std::isfinite(parsed)) return FALSE;
  value = parsed;
  return TRUE;
}
