/*
 * Leads a project through its steps with a form of buttons. BuildForm loads the form, ties each
 * button it finds to a handler and sets captions and states; a language change runs it again. The
 * handlers pass the work to the run steps, a dialog or the main frame, and the project's progress
 * value decides which buttons are enabled. The view also registers with the application's
 * document, whose updates arrive in OnUpdate and refresh the buttons.
 */
#include "app/shell/velqview.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "app/model/velqdoc.h"
#include "app/run/runsteps.h"
#include "app/shell/mainframe.h"
#include "app/shell/resource.h"
#include "app/shell/startupdlg.h"
#include "app/shell/velqapp.h"
#include "lang/textids.h"
#include "platform/system/messages.h"

using namespace velq_text;

IMPLEMENT_DYNAMIC(CVELQView, CObject)

const CVELQView::Step CVELQView::kSteps[6] = {
    {1011, IDS_STEP_START, 0, 1000},         {1012, IDS_STEP_OUTPUT_SETUP, 1000, 1020},
    {1014, IDS_STEP_RUN_ALL, 1020, 1040},    {1015, IDS_STEP_CLOSE, 0, 0},
    {1016, IDS_STEP_WRITE_RESULTS, 1040, 1060}, {1017, IDS_STEP_SHOW_RESULTS, 1040, 1060},
};

// A missing document or project reads as 0, which leaves only the buttons with lower bound 0
// enabled: start and close.
UINT GetProjectProgress() {
  const CVELQApp* app = CVELQApp::Get();
  const CVELQDoc* document = app ? app->GetDocument() : CVELQDoc::GetDocument();
  const CVELQProject* project = document ? document->GetProject() : nullptr;
  return project ? project->GetProgress() : 0;
}

// At progress 1000 the start button (0 to 1000) is done, output setup (1000 to 1020) is next and
// run all (from 1020) is grey. The close button has 0 for both bounds, so it is enabled at every
// progress value.
void UpdateStepButton(UINT lower, UINT upper, CColorButton* button) {
  if (!button) return;
  const UINT progress = GetProjectProgress();
  if (progress < lower) {
    button->setEnabled(false);
    button->SetColor(kStepTextColour, kStepGreyColour);
  } else if (progress < upper) {
    button->setEnabled(true);
    button->SetColor(kStepTextColour, kStepNextColour);
  } else {
    button->setEnabled(true);
    button->SetColor(kStepTextColour, kStepDoneColour);
  }
}

CVELQView::CVELQView(CVELQApp& app, QWidget* parent) : QWidget(parent), m_app(app) {
  // The layout must exist before BuildForm, which adds the form to it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  BuildForm();
}

CVELQView::~CVELQView() {
  // Only the application's current document is called; one it has already dropped or replaced is
  // left alone.
  if (m_document && m_document == m_app.GetDocument()) m_document->RemoveView(this);
}

void CVELQView::BuildForm() {
  // Deleting the form deletes its child buttons and their click connections, so the map must be
  // emptied too or it would keep dangling pointers.
  delete m_form;
  m_buttons.clear();
  m_form = LoadTemplateWidget(IDD_VELQ_FORM, this);
  if (!m_form) m_form = new QWidget(this);
  layout()->addWidget(m_form);
  // Shown now, not when the event loop next runs, so that the frame fits
  // itself to the new form at once (a hidden form measures nothing).
  m_form->show();
  for (const Step& step : kSteps) {
    auto* button = SubclassControl<CColorButton>(m_form, step.controlId);
    // A control missing from the template gets no map entry; GetStepButton then returns null,
    // which the caption and state updates skip.
    if (!button) continue;
    m_buttons[step.controlId] = button;
    connect(button, &QPushButton::clicked, this, [this, id = step.controlId] {
      switch (id) {
        case 1011: OnStart(); break;
        case 1012: OnOutputSetup(); break;
        case 1014: OnRunAll(); break;
        case 1015: OnCloseProgram(); break;
        case 1016: OnWriteResults(); break;
        case 1017: OnShowResults(); break;
        default: break;
      }
    });
  }
  SetButtonCaptions();
  UpdateStepButtons();
}

CColorButton* CVELQView::GetStepButton(int controlId) const {
  const auto found = m_buttons.find(controlId);
  return found == m_buttons.end() ? nullptr : found->second;
}

void CVELQView::SetButtonCaptions() {
  for (const Step& step : kSteps)
    if (CColorButton* button = GetStepButton(step.controlId))
      button->setText(QString::fromUtf8(LoadText(step.captionId).GetString()));
}

void CVELQView::UpdateStepButtons() {
  for (const Step& step : kSteps) UpdateStepButton(step.lower, step.upper, GetStepButton(step.controlId));
}

void CVELQView::OnLanguageChanged() { BuildForm(); }

void CVELQView::AttachToDocument() {
  CVELQDoc* document = m_app.GetDocument();
  // Returning early for the same document keeps the view from being added to it twice.
  if (document == m_document) return;
  if (m_document) m_document->RemoveView(this);
  m_document = document;
  if (m_document) m_document->AddView(this);
}

void CVELQView::OnInitialUpdate() {
  AttachToDocument();
  UpdateStepButtons();
}

void CVELQView::OnUpdate(IDocumentView*, LPARAM, CObject*) { UpdateStepButtons(); }

IHostWindow* CVELQView::GetParentFrame() const { return m_app.GetMainFrame(); }

void CVELQView::OnStart() {
  CStartupDlg startup(nullptr);
  // The dialog's result is not needed: the buttons are set from the progress value, whatever
  // happened in it.
  startup.DoModal();
  UpdateStepButtons();
}

void CVELQView::OnOutputSetup() {
  CVELQDoc* document = m_app.GetDocument();
  if (!document || !GetRunSteps().RunSetupDialog(*document)) return;
  UpdateStepButtons();
  AfxMessageBox(IDS_SETUP_DONE, MB_OK);
}

void CVELQView::OnRunAll() {
  CVELQDoc* document = m_app.GetDocument();
  if (!document) return;
  if (AfxMessageBox(IDS_CONFIRM_RUN_ALL, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  long elapsed = 0;
  if (!GetRunSteps().RunAll(*document, elapsed)) {
    AfxMessageBox(IDS_RUN_FAILED, MB_OK);
    return;
  }
  UpdateStepButtons();
  // Elapsed time is in seconds and the remainder below a minute is dropped: 7384 gives 2 hours and
  // 3 minutes.
  const long hours = (elapsed / 3600) % 24;
  const long minutes = (elapsed / 60) % 60;
  CString text;
  text.Format(LoadText(IDS_RUN_DONE).GetString(), static_cast<int>(hours), static_cast<int>(minutes));
  AfxMessageBox(text, MB_OK);
}

void CVELQView::OnCloseProgram() {
  if (CMainFrame* frame = m_app.GetMainFrame()) frame->SendMessage(WM_CLOSE, 0, 0);
}

void CVELQView::OnWriteResults() {
  CVELQDoc* document = m_app.GetDocument();
  if (!document) return;
  if (AfxMessageBox(IDS_CONFIRM_WRITE_RESULTS, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // A FALSE result ends the step here with no message, and the buttons stay as they were.
  if (!GetRunSteps().WriteAllResults(*document)) return;
  UpdateStepButtons();
  AfxMessageBox(IDS_RESULTS_WRITTEN, MB_OK);
}

void CVELQView::OnShowResults() {
  if (CVELQDoc* document = m_app.GetDocument()) GetRunSteps().ShowResults(*document);
}
