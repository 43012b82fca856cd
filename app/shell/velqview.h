#pragma once
// The form view (template 101): six step buttons that walk the user through
// a project, each enabled and coloured from the project progress value.
#include <QWidget>
#include <map>

#include "app/shell/colorbutton.h"
#include "platform/classlib/document.h"
#include "platform/classlib/thread.h"

class CVELQApp;

// Colours of the step buttons.
constexpr COLORREF kStepGreyColour = 0xC8C8C8;
constexpr COLORREF kStepNextColour = 0xFF99CC;
constexpr COLORREF kStepDoneColour = 0xEEA09E;
constexpr COLORREF kStepTextColour = 0x000000;

// The project progress value (option 356), 0 without a project.
UINT GetProjectProgress();
// Enables and colours a step button from the progress value: below lower
// disabled and grey, from lower to below upper the next step, from upper on
// done. Nothing without a button.
void UpdateStepButton(UINT lower, UINT upper, CColorButton* button);

class CVELQView : public QWidget, public CObject, public IDocumentView {
  DECLARE_DYNAMIC(CVELQView)

 public:
  // The step buttons: control id, caption text, lower and upper bound.
  struct Step {
    int controlId;
    UINT captionId;
    UINT lower;
    UINT upper;
  };
  static const Step kSteps[6];

  CVELQView(CVELQApp& app, QWidget* parent);
  ~CVELQView() override;

  CColorButton* GetStepButton(int controlId) const;
  // The six captions from the language library.
  void SetButtonCaptions();
  // Enable state and colour of all six buttons.
  void UpdateStepButtons();
  // The form is built anew from the current library's template.
  void OnLanguageChanged();
  // First update after a document was made or opened.
  void OnInitialUpdate();
  void OnUpdate(IDocumentView* sender, LPARAM hint, CObject* hintObject) override;
  // The main frame.
  IHostWindow* GetParentFrame() const override;

  // Step handlers (buttons 1011, 1012, 1014, 1015, 1016, 1017).
  void OnStart();
  void OnOutputSetup();
  void OnRunAll();
  void OnCloseProgram();
  void OnWriteResults();
  void OnShowResults();

 private:
  void BuildForm();
  void AttachToDocument();

  CVELQApp& m_app;
  QWidget* m_form = nullptr;
  std::map<int, CColorButton*> m_buttons;
  CDocument* m_document = nullptr;
};
