/*
 * Gives the case dialogs their common helpers: reaching the open project, refusing edits during a
 * run, replacing template controls with special widgets, and turning numbers into text and back.
 * The functions keep no state of their own; they ask the document and the run controller at each
 * call.
 */
#include "app/shell/dialogsupport.h"

#include <QWheelEvent>

#include "app/model/caserules.h"
#include "app/model/paths.h"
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
  // The step test does not depend on the project, so a step in progress refuses edits even with
  // none open. A missing project or group counts as holding no cases.
  const CVELQProject* project = GetDocumentProject();
  // A run holds the cases from its start to its end, also between two cases.
  const BOOL running = CRunController::IsStepInProgress() ||
                       (project && project->GetInputDataGroup() && project->GetInputDataGroup()->CountInRun() > 0);
  if (!running) return FALSE;
  AfxMessageBox(velq_text::IDS_EDIT_REFUSED_DURING_RUN, MB_OK | MB_ICONWARNING);
  return TRUE;
}

GridView* AttachGrid(QWidget* root, int id) { return SubclassControl<GridView>(root, id); }

namespace {

// Takes the wheel from a grid's viewport: one row per step.
class RowWheel : public QObject {
 public:
  // The grid is also the filter's parent, so Qt deletes the filter with it and m_grid does not
  // outlive its target.
  explicit RowWheel(GridView* grid) : QObject(grid), m_grid(grid) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // Only the sign counts: a delta of 240 moves one row just as 120 does. Every wheel event is
    // then consumed, a purely sideways one too, so the viewport does not scroll by itself as well.
    if (delta != 0) m_grid->ScrollRows(delta > 0 ? -1 : 1);
    return true;
  }

 private:
  GridView* m_grid;
};

}  // namespace

void ScrollOneRowPerWheelStep(GridView* grid) {
  if (grid) grid->viewport()->installEventFilter(new RowWheel(grid));
}

CString StartPathForBrowsing(const CString& path) {
  if (!path.IsEmpty()) return path;
  const CVELQDoc* document = CVELQDoc::GetDocument();
  const CString folder = document ? GetFolderOfPath(document->GetPathName()) : CString();
  return folder.IsEmpty() ? CString() : folder + "/";
}

CIconButton* MakeIconButton(QWidget* root, int id, UINT iconId, const QString& tip) {
  auto* button = SubclassControl<CIconButton>(root, id);
  if (!button) return nullptr;
  // The result is not looked at: the button is returned even when the icon is missing.
  button->SetIcon(iconId, 16, 16);
  if (!tip.isEmpty()) button->setToolTip(tip);
  return button;
}

// The format must take exactly one double, since value is its only argument.
CString FormatNumber(const char* format, double value) { return CString::Formatted(format, value); }

BOOL ParseNumber(const CString& text, double& value) { return velq_rules::ParseNumberText(text, value); }
