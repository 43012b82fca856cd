/*
 * Keeps the project's data and moves it to and from an archive. Progress and run option live as
 * typed entries in one option list: the getters read 0 when an entry is missing, and the setters
 * go through RequireOption, which supplies one. The input data group is owned and present from
 * construction on. Loading gathers this class's own members in locals and hands them over only
 * after the element part has been read.
 */
#include "app/model/project.h"

#include <memory>

#include "app/drivers/comresult.h"
#include "app/drivers/outsideconnections.h"
#include "app/drivers/zovcom.h"
#include "app/model/archiveforms.h"
#include "app/model/paths.h"
#include "platform/system/messages.h"

IMPLEMENT_SERIAL(CVELQProject, CMElement, VERSIONABLE_SCHEMA | CVELQProject::kSchema)

CVELQProject::CVELQProject() : CMElement("VELQ Project", nullptr, kElementID), m_inputDataGroup(new CVELQInputDataGroup(this)) {
  m_options.Add(new CQxStdUIntData(kProgressOptionID, kProgressNew));
}

CVELQProject::~CVELQProject() {
  m_options.DeleteAll();
  delete m_inputDataGroup;
}

template <typename Kind>
Kind* CVELQProject::RequireOption(int id) {
  const int i = m_options.Find(id, 0);
  if (i >= 0) {
    // An entry with the right ID may be of another kind. Its old value is then lost, and the
    // setters store the new one straight after.
    if (auto* option = dynamic_cast<Kind*>(m_options[i])) return option;
    delete m_options[i];
    m_options[i] = new Kind(id);
    return static_cast<Kind*>(m_options[i]);
  }
  auto* option = new Kind(id);
  m_options.Add(option);
  return option;
}

UINT CVELQProject::GetProgress() const {
  unsigned int value = 0;
  if (const CQxStdData* option = m_options.GetData(kProgressOptionID, 0)) option->GetValue(value);
  return value;
}

void CVELQProject::SetProgress(UINT value) { RequireOption<CQxStdUIntData>(kProgressOptionID)->SetValue(static_cast<unsigned int>(value)); }

BOOL CVELQProject::RaiseProgress(UINT value) {
  // Progress only moves forward here: at 1040, a call with 1020 or 1040 changes nothing and
  // returns FALSE.
  if (value <= GetProgress()) return FALSE;
  SetProgress(value);
  return TRUE;
}

int CVELQProject::GetRunOption() const {
  int value = 0;
  if (const CQxStdData* option = m_options.GetData(kRunOptionID, 0)) option->GetValue(value);
  return value;
}

void CVELQProject::SetRunOption(int value) { RequireOption<CQxStdIntData>(kRunOptionID)->SetValue(value); }

CString CVELQProject::GetModelPath(int mode) const { return MakeCompanionPath(m_baseModelPath, mode); }

BOOL CVELQProject::ReadFrequencyList(const CString& modelPath) {
  IOutsideConnections* connections = GetOutsideConnections();
  if (!connections) {
    CString text;
    text.Format("The frequency bands of \"%s\" cannot be read: this program has no connection to the modelling "
                "program.",
                modelPath.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  // A failed connection has shown its message and ends the operation.
  return TellingCallFailures([&] {
    CZovApplication& zov = connections->ConnectZOV(modelPath, FALSE);
    CZovCOM_ModelProject model;
    CZovCOM_ASEAData data;
    if (!zov.GetModelProject(0, model) || !model.GetASEAData(&data)) return FALSE;
    data.GetFrequencyLabels(m_frequencyLabels);
    connections->CloseZOV();
    return TRUE;
  });
}

void CVELQProject::SetInputDataGroup(CVELQInputDataGroup* group) {
  // Passing the current group must do nothing, because the delete below would otherwise destroy
  // the very object being installed.
  if (!group || group == m_inputDataGroup) return;
  delete m_inputDataGroup;
  m_inputDataGroup = group;
  m_inputDataGroup->SetParent(this);
}

void CVELQProject::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Loading reads in this same order, so a change here must be made in both halves.
    ar.WriteObject(m_inputDataGroup);
    ar << m_baseModelPath;
    m_frequencyLabels.Serialize(ar);
    m_options.Serialize(ar);
    CMElement::Serialize(ar);
    return;
  }
  CheckedObjectSchema(ar, kSchema, "CVELQProject");
  // The smart pointer owns the group until it is handed over below, so an exception in any later
  // read frees it.
  std::unique_ptr<CVELQInputDataGroup> group(
      static_cast<CVELQInputDataGroup*>(ar.ReadOwnedObject(RUNTIME_CLASS(CVELQInputDataGroup), true)));
  // Files of the original program may hold no list: a project without cases.
  if (!group) group = std::make_unique<CVELQInputDataGroup>(nullptr);
  CString baseModelPath;
  ar >> baseModelPath;
  CStringList labels;
  labels.Serialize(ar);
  CQxStdDataList options;
  options.Serialize(ar);  // destroys what it read when it fails
  // The options just read are still owned by nobody but this function, so a failure in the element
  // part has to delete them here.
  try {
    CMElement::Serialize(ar);
  } catch (...) {
    options.DeleteAll();
    throw;
  }
  // Handing over starts only now that nothing is left to read. This call also sets the parent of
  // the loaded group.
  SetInputDataGroup(group.release());
  m_baseModelPath = baseModelPath;
  m_frequencyLabels = std::move(labels);
  // The old entries go first, since the constructor has already added option 356 and appending
  // alone would leave that ID in the list twice.
  m_options.DeleteAll();
  m_options.Append(options);
}
