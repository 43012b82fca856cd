/*
 * Edits the calculation setup of one case. Name, counts, band range, method and file paths stay in
 * the controls and members until OnOK, which runs its checks before SaveToCase writes anything.
 * The absorption/IL and parameter dialogs, the material list and the target levels work on the
 * case directly, so the constructor takes a snapshot that OnCancel puts back. A new base model,
 * ORVEL file or confirmed method makes the targets stale: those handlers clear them, and OnAlphaIL
 * or the method change computes them again.
 */
#include "app/shell/calcsetupdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

#include "app/model/caserules.h"
#include "app/model/paths.h"
#include "app/model/project.h"
#include "app/model/windows.h"
#include "app/shell/alphaildlg.h"
#include "app/shell/basemodeldlg.h"
#include "app/shell/dialogsupport.h"
#include "app/shell/paramgriddlg.h"
#include "lang/textids.h"
#include "platform/ui/gridview.h"

using namespace velq_text;

namespace {

// In the order of velq_rules::CountField and of m_counts: Fm1Cyc, Fm1PS, Fm2Cyc, YfCyc, YfPS. The
// constructor, ReadCounts and SaveToCase rely on this shared index.
constexpr int kCountEditIds[5] = {1022, 1023, 1024, 1025, 1026};
// The method choices by method: absorption and IL, IL only, absorption only.
constexpr UINT kMethodNameIds[] = {IDS_METHOD_ALPHA_IL, IDS_METHOD_IL, IDS_METHOD_ALPHA};

// TRUE at the first value below or above zero (a value that is not a number counts as zero).
BOOL HasNonZeroValue(const CArray<double>& values) {
  for (int i = 0; i < values.GetSize(); ++i)
    if (values[i] < 0 || values[i] > 0) return TRUE;
  return FALSE;
}

// Null when there is no document project; callers then work with zero bands.
const CStringList* ProjectLabels() {
  const CVELQProject* project = GetDocumentProject();
  return project ? &project->GetFrequencyLabels() : nullptr;
}

void ShowFailure(const velq_rules::RuleFailure& failure) {
  AfxMessageBoxFormatted(failure.textId, failure.text, MB_OK | MB_ICONERROR);
}

}  // namespace

// data is dereferenced at once and kept as a plain pointer, so it must not be null and must
// outlive the dialog.
CCalcSetupDlg::CCalcSetupDlg(CVELQInputData* data, int index, QWidget* parent)
    : CResourceDialog(kTemplateId, parent), m_data(data), m_index(index) {
  m_outputName = data->GetOutputName();
  m_orvelPath = data->GetORVELPath(0);
  m_orvelFileName = m_orvelPath.IsEmpty() ? CString() : GetFileName(m_orvelPath, TRUE);
  m_counts[0] = data->GetFm1Cyc();
  m_counts[1] = data->GetFm1PS();
  m_counts[2] = data->GetFm2Cyc();
  m_counts[3] = data->GetYfCyc();
  m_counts[4] = data->GetYfPS();
  m_startFreq = data->GetStartFreq();
  m_endFreq = data->GetEndFreq();
  m_baseModelPath = data->GetZOVPath(0);
  UpdateBaseModelText();
  m_methodIndex = m_confirmedMethod = data->GetCalcMethod();

  // Has to be copied before a sub-dialog can run, since it is what OnCancel restores.
  m_snapshot.materials = data->GetMaterials();
  for (int i = 0; i < 2; ++i) {
    m_snapshot.exp[i] = data->Exp(i);
    m_snapshot.target[i] = data->TargetSPL(i);
  }
  m_snapshot.calcMethod = data->GetCalcMethod();
  m_snapshot.resultMark = data->GetResultMark();

  QWidget* form = GetForm();
  m_grid = AttachGrid(form, 1051);
  MakeIconButton(form, 1012, 144);
  MakeIconButton(form, 1014, 144);
  m_methodCombo = Item<QComboBox>(1043);
  m_startCombo = Item<QComboBox>(1041);
  m_endCombo = Item<QComboBox>(1042);
  // textEdited fires for typing only, so the setText in WriteControls does not re-enter
  // UpdateControls.
  if (auto* name = Item<QLineEdit>(1021)) connect(name, &QLineEdit::textEdited, this, [this] { UpdateControls(); });
  for (int i = 0; i < velq_rules::kCountFieldCount; ++i) {
    const auto field = static_cast<velq_rules::CountField>(i);
    // A validator still lets an unfinished entry stand, such as an empty field, so ReadCounts
    // checks the range again.
    if (auto* edit = Item<QLineEdit>(kCountEditIds[i]))
      edit->setValidator(new QIntValidator(velq_rules::CountMinimum(field), velq_rules::CountMaximum(field), edit));
  }
  auto bind = [this](int id, void (CCalcSetupDlg::*handler)()) {
    if (auto* button = Item<QPushButton>(id)) connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  bind(1011, &CCalcSetupDlg::OnAlphaIL);
  bind(1012, &CCalcSetupDlg::OnBrowseORVEL);
  bind(1013, &CCalcSetupDlg::OnParamGrid);
  bind(1014, &CCalcSetupDlg::OnBaseModel);
  // activated fires only when the user picks an item. The setCurrentIndex calls in FillMethodCombo
  // and OnSelChangeMethod therefore raise no question.
  if (m_methodCombo) connect(m_methodCombo, &QComboBox::activated, this, [this] { OnSelChangeMethod(); });
}

// Derives the kind and the shown text from the file name alone, so a file in any folder that bears
// a template's name counts as that template. The kinds equal CBaseModelDlg::Choice. An empty path
// gives kind 2 with an empty text, which keeps OK disabled.
void CCalcSetupDlg::UpdateBaseModelText() {
  const CString name = m_baseModelPath.IsEmpty() ? CString() : GetFileName(m_baseModelPath, TRUE);
  if (name == kRandomIncidenceModel) {
    m_baseModelKind = 0;
    m_baseModelText = LoadText(IDS_BASE_MODEL_DIFFUSE);
  } else if (name == kNormalIncidenceModel) {
    m_baseModelKind = 1;
    m_baseModelText = LoadText(IDS_BASE_MODEL_NORMAL);
  } else {
    m_baseModelKind = 2;
    m_baseModelText = name;
  }
}

// The order matters: the grid needs its rows before values go in, and the combos and edits must be
// filled before UpdateControls, which reads them back into the members. Run earlier, it would
// replace the stored name and bands with empty text.
BOOL CCalcSetupDlg::OnInitDialog() {
  SetUpTargetGrid();
  FillTargetGrid();
  FillBandCombos();
  FillMethodCombo();
  WriteControls();
  UpdateControls();
  return TRUE;
}

void CCalcSetupDlg::SetUpTargetGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  const CStringList* labels = ProjectLabels();
  const int bands = labels ? labels->GetCount() : 0;
  // The counts leave out the headings in row 0 and column 0, so two columns give the indices 0 to
  // 2 used below.
  cells.SetColumnCount(2);
  cells.SetRowCount(bands);
  const UINT heads[] = {IDS_TARGET_HEAD_FREQUENCY, IDS_TARGET_HEAD_SPL0, IDS_TARGET_HEAD_SPL1};
  for (int c = 0; c <= 2; ++c) {
    cells.SetStyle(0, c, {.value = ToQ(LoadText(heads[c])), .fontWeight = 400});
    m_grid->SetColumnWidth(c, 70);
  }
  for (int r = 1; r <= bands; ++r) cells.SetText(r, 0, ToQ(labels->GetAt(r - 1)));
  m_grid->SetRowHeight(0, 40);
  cells.SetUndoRecording(true);
}

void CCalcSetupDlg::ClearTargetGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  for (int r = 1; r <= cells.RowCount(); ++r) {
    cells.SetText(r, 1, QString());
    cells.SetText(r, 2, QString());
  }
}

// Clears first, so bands without a stored value stay blank: with 20 rows and 18 values, rows 19
// and 20 are empty and OnOK refuses them. Undo recording is off so that the user cannot undo the
// program's own filling.
void CCalcSetupDlg::FillTargetGrid() {
  if (!m_grid) return;
  GridModel& cells = m_grid->Cells();
  cells.SetUndoRecording(false);
  ClearTargetGrid();
  for (int i = 0; i < 2; ++i) {
    const CArray<double>& values = m_data->TargetSPL(i);
    for (int r = 1; r <= cells.RowCount() && r <= values.GetSize(); ++r)
      cells.SetText(r, i + 1, ToQ(FormatNumber("%.2f", values[r - 1])));
  }
  cells.SetUndoRecording(true);
}

void CCalcSetupDlg::FillBandCombos() {
  const CStringList* labels = ProjectLabels();
  for (QComboBox* combo : {m_startCombo, m_endCombo}) {
    if (!combo) continue;
    combo->clear();
    if (labels)
      for (const CString& label : *labels) combo->addItem(ToQ(label));
  }
  // The stored label itself; a label of another width by its leading text.
  auto select = [](QComboBox* combo, const CString& text) {
    if (!combo) return;
    int i = combo->findText(ToQ(text), Qt::MatchExactly);
    if (i < 0 && !text.IsEmpty()) i = combo->findText(ToQ(CString(text).Trim()), Qt::MatchStartsWith);
    // Without a match i is -1, which leaves the combo with no selection.
    combo->setCurrentIndex(i);
  };
  select(m_startCombo, m_startFreq);
  select(m_endCombo, m_endFreq);
}

// An item's position is the method number itself, so kMethodNameIds must keep the order of the
// values GetCalcMethod returns.
void CCalcSetupDlg::FillMethodCombo() {
  if (!m_methodCombo) return;
  m_methodCombo->clear();
  for (UINT id : kMethodNameIds) m_methodCombo->addItem(ToQ(LoadText(id)));
  m_methodCombo->setCurrentIndex(m_methodIndex);
}

// The counts are left out because only ReadCounts parses them, at OK. The two file fields are left
// out too: their handlers set the members and then the display.
void CCalcSetupDlg::ReadControls() {
  if (auto* edit = Item<QLineEdit>(1021)) m_outputName = FromQ(edit->text());
  if (m_startCombo) m_startFreq = FromQ(m_startCombo->currentText());
  if (m_endCombo) m_endFreq = FromQ(m_endCombo->currentText());
  if (m_methodCombo) m_methodIndex = m_methodCombo->currentIndex();
}

void CCalcSetupDlg::WriteControls() {
  if (auto* edit = Item<QLineEdit>(1021)) edit->setText(ToQ(m_outputName));
  for (int i = 0; i < 5; ++i)
    if (auto* edit = Item<QLineEdit>(kCountEditIds[i])) edit->setText(QString::number(m_counts[i]));
  ShowFileName(1027, m_orvelFileName);
  ShowFileName(1028, m_baseModelText);
}

void CCalcSetupDlg::ShowFileName(int id, const CString& text) {
  if (auto* edit = Item<QLineEdit>(id)) {
    edit->setText(ToQ(text));
    edit->setCursorPosition(0);  // the start of a long name stays in view
  }
}

// Reads the controls first, so the button states follow the latest text. A name made only of
// blanks leaves OK disabled.
void CCalcSetupDlg::UpdateControls() {
  ReadControls();
  const bool ready = !m_orvelFileName.IsEmpty() && !m_baseModelText.IsEmpty();
  for (int id : {1011, 1013})
    if (QWidget* button = GetDlgItem(id)) button->setEnabled(ready);
  if (QWidget* ok = GetDlgItem(1)) ok->setEnabled(ready && !CString(m_outputName).Trim().IsEmpty());
}

// Stops at the first bad field and puts the focus there. The values go to the caller's array, not
// to m_counts, so a refusal changes neither the members nor the case. A count whose edit control
// is absent passes through unchecked.
BOOL CCalcSetupDlg::ReadCounts(int counts[5]) const {
  for (int i = 0; i < velq_rules::kCountFieldCount; ++i) {
    auto* edit = Item<QLineEdit>(kCountEditIds[i]);
    bool ok = false;
    const long long value = edit ? edit->text().trimmed().toLongLong(&ok) : m_counts[i];
    velq_rules::RuleFailure failure;
    if (edit && (!ok || !velq_rules::CheckCount(static_cast<velq_rules::CountField>(i), value, &failure))) {
      // Text that is no number skipped the rule above, so failure is still empty. Asking about -1
      // makes the rule fill in its message, which relies on -1 lying below every minimum.
      if (!ok) velq_rules::CheckCount(static_cast<velq_rules::CountField>(i), -1, &failure);
      edit->setFocus();
      edit->selectAll();
      ShowFailure(failure);
      return FALSE;
    }
    counts[i] = static_cast<int>(value);
  }
  return TRUE;
}

void CCalcSetupDlg::OnAlphaIL() {
  CAlphaILDlg dialog(m_data, this);
  if (dialog.DoModal() != IDCANCEL) RecomputeTargets();
}

// Works with the paths and the method pending in the dialog, not those stored in the case, because
// SaveToCase has not run yet. On failure the grid is not refilled.
BOOL CCalcSetupDlg::RecomputeTargets() {
  // The computation shows its own wait cursor.
  const BOOL computed = m_data->CalcSplFromAlphaIL(m_baseModelPath, m_orvelPath, m_methodIndex);
  if (!computed) {
    ShowMessageF(IDS_TARGET_SPL_FAILED, MB_OK | MB_ICONERROR, m_baseModelPath.GetString());
    return FALSE;
  }
  FillTargetGrid();
  return TRUE;
}

void CCalcSetupDlg::OnBrowseORVEL() {
  CString path = StartPathForBrowsing(m_orvelPath);
  if (!BrowseForFile(path, LoadText(IDS_FILTER_PREPOST_FILES), 1, this, LoadText(IDS_TITLE_SELECT_PREPOST))) return;
  ReadControls();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Acts on the case at once, before OK. On failure the handler returns with the old path and file
  // name kept and without clearing the targets.
  const BOOL loaded = m_data->LoadMaterialList(path);
  QApplication::restoreOverrideCursor();
  if (!loaded) {
    ShowMessageF(IDS_MATERIAL_LIST_FAILED, MB_OK | MB_ICONERROR, path.GetString());
    return;
  }
  m_orvelPath = path;
  m_orvelFileName = GetFileName(path, TRUE);
  ShowFileName(1027, m_orvelFileName);
  ClearTargets();
}

void CCalcSetupDlg::OnParamGrid() {
  CParamGridDlg dialog(m_data, this);
  // Once set, the flag stays: a later visit without changes does not reset it. SaveToCase reads
  // it.
  if (dialog.DoModal() == IDOK && dialog.GetChangedFlag()) m_paramsChanged = 1;
}

void CCalcSetupDlg::OnBaseModel() {
  CBaseModelDlg dialog(this);
  dialog.m_choice = m_baseModelKind;
  if (dialog.DoModal() != IDOK) return;
  CString path;
  switch (dialog.m_choice) {
    case CBaseModelDlg::kRandomIncidence: path = GetModuleFolder() + kRandomIncidenceModel; break;
    case CBaseModelDlg::kNormalIncidence: path = GetModuleFolder() + kNormalIncidenceModel; break;
    // Also taken for -1, when no radio button was checked; an empty path is then refused below.
    default: path = dialog.m_userPath; break;
  }
  if (path.IsEmpty() || !FileExists(path)) {
    ShowMessageF(IDS_BASE_MODEL_MISSING, MB_OK | MB_ICONERROR, path.GetString());
    return;
  }
  m_baseModelPath = path;
  UpdateBaseModelText();
  ShowFileName(1028, m_baseModelText);
  ClearTargets();
}

// m_confirmedMethod is the last accepted method, to which a refusal returns. Going from 0 to 2 and
// answering No puts member and combo back to 0; Yes makes 2 the confirmed method, clears the
// targets and recomputes them if ConfirmAbsorptionIL agrees. Without an ORVEL file the change is
// taken with no question and the targets stay.
void CCalcSetupDlg::OnSelChangeMethod() {
  ReadControls();
  if (m_methodIndex != m_confirmedMethod && !m_orvelFileName.IsEmpty()) {
    if (AfxMessageBox(IDS_CONFIRM_METHOD_CHANGE, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      m_methodIndex = m_confirmedMethod;
      if (m_methodCombo) m_methodCombo->setCurrentIndex(m_confirmedMethod);
      return;
    }
    m_confirmedMethod = m_methodIndex;
    ClearTargets();
    if (ConfirmAbsorptionIL()) RecomputeTargets();
    return;
  }
  m_confirmedMethod = m_methodIndex;
}

// Empties the stored arrays as well as the cells, so OnOK refuses every band until it is computed
// or typed again. UpdateControls follows because callers may just have changed a file name that
// enables the buttons.
void CCalcSetupDlg::ClearTargets() {
  m_data->TargetSPL(0).RemoveAll();
  m_data->TargetSPL(1).RemoveAll();
  FillTargetGrid();
  UpdateControls();
}

// An empty array counts as all zero and also raises its question. Both questions apply whatever
// the method, and the first No ends the check.
BOOL CCalcSetupDlg::ConfirmAbsorptionIL() {
  if (!HasNonZeroValue(m_data->Exp(0)) && AfxMessageBox(IDS_CONFIRM_ZERO_ABSORPTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return FALSE;
  if (!HasNonZeroValue(m_data->Exp(1)) && AfxMessageBox(IDS_CONFIRM_ZERO_IL, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return FALSE;
  return TRUE;
}

BOOL CCalcSetupDlg::CheckName() {
  // The model's rule, so that the element name and the output name never differ.
  velq_rules::RuleFailure failure;
  if (velq_rules::CheckOutputName(*m_data, m_outputName, &failure)) return TRUE;
  ShowFailure(failure);
  return FALSE;
}

BOOL CCalcSetupDlg::CheckBandRange() {
  const CStringList none;
  const CStringList* labels = ProjectLabels();
  velq_rules::RuleFailure failure;
  if (velq_rules::CheckBandRange(labels ? *labels : none, m_startFreq, m_endFreq, &failure)) return TRUE;
  ShowFailure(failure);
  return FALSE;
}

void CCalcSetupDlg::OnOK() {
  ReadControls();
  int counts[5];
  if (!ReadCounts(counts)) return;
  if (!CheckName() || !CheckBandRange()) return;
  if (m_grid) {
    const GridModel& cells = m_grid->Cells();
    for (int r = 1; r <= cells.RowCount(); ++r)
      if (cells.Text(r, 1).trimmed().isEmpty() || cells.Text(r, 2).trimmed().isEmpty()) {
        // When both cells of the row are blank, column 1 gets the cursor.
        m_grid->SetCurrentCell(r, cells.Text(r, 1).trimmed().isEmpty() ? 1 : 2);
        AfxMessageBox(IDS_TARGET_INCOMPLETE, MB_OK | MB_ICONERROR);
        return;
      }
    if (!CheckBandColumn(*m_grid, 1) || !CheckBandColumn(*m_grid, 2)) return;
  }
  if (!ConfirmAbsorptionIL()) return;
  if (!m_data->HasFittedParams()) {
    ShowMessageF(IDS_NO_FITTED_PARAMETER, MB_OK | MB_ICONERROR, "");
    return;
  }
  // Asked last, right before the write: the questions above keep handling events while they are
  // open, so an earlier answer could be out of date.
  if (RefuseEditDuringRun()) return;
  SaveToCase(counts);
  CResourceDialog::OnOK();
}

// Expects the checks of OnOK to have passed, and counts in the order of kCountEditIds.
void CCalcSetupDlg::SaveToCase(const int counts[5]) {
  m_data->SetZOVPath(m_baseModelPath);
  m_data->SetName(m_outputName);
  m_data->SetOutputName(m_outputName);  // checked above: it takes the name
  m_data->SetORVELPath(m_orvelPath);
  m_data->SetFm1Cyc(counts[0]);
  m_data->SetFm1PS(counts[1]);
  m_data->SetFm2Cyc(counts[2]);
  m_data->SetYfCyc(counts[3]);
  m_data->SetYfPS(counts[4]);
  m_data->SetStartFreq(m_startFreq);
  m_data->SetEndFreq(m_endFreq);
  m_data->SetCalcMethod(m_methodIndex);
  if (m_grid) {
    // Cells that still show the stored value keep its full precision.
    ReadBandColumn(*m_grid, 1, "%.2f", m_data->TargetSPL(0));
    ReadBandColumn(*m_grid, 2, "%.2f", m_data->TargetSPL(1));
  }
  // Without a reported parameter change the case keeps the result mark it has.
  if (m_paramsChanged) m_data->SetResultMark(CVELQInputData::kMarkedBySetup);
}

// Paths, counts and band range need no restoring here, since this dialog sets them only in
// SaveToCase.
void CCalcSetupDlg::OnCancel() {
  // The sub-dialogs wrote into the case: put it back as it was.
  m_data->SetMaterials(m_snapshot.materials);
  for (int i = 0; i < 2; ++i) {
    m_data->Exp(i) = m_snapshot.exp[i];
    m_data->TargetSPL(i) = m_snapshot.target[i];
  }
  m_data->SetCalcMethod(m_snapshot.calcMethod);
  m_data->SetResultMark(m_snapshot.resultMark);
  CResourceDialog::OnCancel();
}
