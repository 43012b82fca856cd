/*
 * Creates, finds and surveys the project's cases, which are kept as the child elements of the
 * group. Run-state questions loop over the cases in list order and ask each one, so the group
 * stores no counters of its own. The counts are no snapshot: a state that changes during the loop
 * may be seen old or new. Edits to materials are passed on to each case in the same way.
 */
#include "app/model/inputdatagroup.h"

#include <algorithm>

#include "app/model/archiveforms.h"
#include "app/model/project.h"

IMPLEMENT_SERIAL(CVELQInputDataGroup, CMElement, VERSIONABLE_SCHEMA | CVELQInputDataGroup::kSchema)

namespace {
// The band range a new case starts with, when the project has these bands.
constexpr double kDefaultStartHz = 100.0;
constexpr double kDefaultEndHz = 5000.0;
}  // namespace

CVELQInputDataGroup::CVELQInputDataGroup(CMElement* parent) : CMElement("INPUT Projects", parent, kElementID) {}

CVELQInputData* CVELQInputDataGroup::AddInputData(const CString& modelPath) {
  auto* data = new CVELQInputData(this);
  data->SetZOVPath(modelPath);
  CString start, end;
  if (const CMElement* project = FindParent(RUNTIME_CLASS(CVELQProject))) {
    const CStringList& labels = static_cast<const CVELQProject*>(project)->GetFrequencyLabels();
    if (!labels.IsEmpty()) {
      start = FindFrequencyLabel(labels, kDefaultStartHz);
      if (start.IsEmpty()) start = labels.GetHead();
      end = FindFrequencyLabel(labels, kDefaultEndHz);
      // The two ends fall back separately: labels running from 125 to 5000 give a start of 125 and
      // still an end of 5000.
      if (end.IsEmpty()) end = labels.GetTail();
    }
  }
  // Without a project or labels both texts are empty here, and they replace the " 100" and "5000"
  // a new case is constructed with.
  data->SetStartFreq(start);
  data->SetEndFreq(end);
  AddChild(data);
  return data;
}

int CVELQInputDataGroup::FindInputData(const char* name) const {
  for (int i = 0; i < GetChildCount(); ++i)
    if (GetChild(i)->GetName() == CString(name)) return i;
  return -1;
}

// The unchecked cast relies on CanHoldChild admitting only cases.
CVELQInputData* CVELQInputDataGroup::GetItem(int i) const { return static_cast<CVELQInputData*>(GetChild(i)); }

BOOL CVELQInputDataGroup::IsOutputNameTaken(const char* name, const CVELQInputData* self) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    const CVELQInputData* data = GetItem(i);
    // Skipping self lets a case change just the letter case of its own name.
    if (data != self && data->GetOutputName().CompareNoCase(name) == 0) return TRUE;
  }
  return FALSE;
}

template <typename Predicate>
int CVELQInputDataGroup::CountCases(Predicate predicate) const {
  int count = 0;
  for (int i = 0; i < GetItemCount(); ++i)
    if (predicate(*GetItem(i))) ++count;
  return count;
}

// Not const, because asking a case also deletes its thread object once the worker has ended; the
// loop visits every case, so one call does this for the whole list.
int CVELQInputDataGroup::CountRunning() {
  return CountCases([](CVELQInputData& data) { return data.IsWorkerRunning(); });
}

ULONGLONG CVELQInputDataGroup::GetMaxPeakMemory() {
  ULONGLONG peak = 0;
  for (int i = 0; i < GetItemCount(); ++i) peak = std::max(peak, GetItem(i)->GetPeakMemory());
  return peak;
}

int CVELQInputDataGroup::TakeNextQueued() {
  for (int i = 0; i < GetItemCount(); ++i)
    if (GetItem(i)->TakeIfQueued()) return i;
  return -1;
}

int CVELQInputDataGroup::CountStarting() const {
  return CountCases([](const CVELQInputData& data) {
    const int state = data.GetRunState();
    return state == CVELQInputData::kQueued || state == CVELQInputData::kTaken;
  });
}

int CVELQInputDataGroup::CountInRun() const {
  return CountCases([](const CVELQInputData& data) {
    const int state = data.GetRunState();
    // Depends on the numeric order of RunState: 1 to 3 count, while idle (0) and failed (4) fall
    // outside.
    return state >= CVELQInputData::kQueued && state <= CVELQInputData::kRunning;
  });
}

int CVELQInputDataGroup::CountFailed() const {
  return CountCases([](const CVELQInputData& data) { return data.GetRunState() == CVELQInputData::kFailed; });
}

void CVELQInputDataGroup::MarkMaterialsByName(int mark, const CString& text0) {
  for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->MarkMaterialsByName(mark, text0);
}

void CVELQInputDataGroup::MarkMaterialsByKeys(int m, const CString& text0, const CString& text2) {
  for (int i = 0; i < GetItemCount(); ++i) GetItem(i)->MarkMaterialsByKeys(m, text0, text2);
}

void CVELQInputDataGroup::ReplaceMaterialEverywhere(const CMaterialRecord& record) {
  for (int i = 0; i < GetItemCount(); ++i)
    if (GetItem(i)->ReplaceMaterial(record)) GetItem(i)->SetResultMark(CVELQInputData::kMaterialReplaced);
}

BOOL CVELQInputDataGroup::CanHoldChild(const CMElement* child) const {
  return child && child->IsKindOf(RUNTIME_CLASS(CVELQInputData));
}

void CVELQInputDataGroup::Serialize(CArchive& ar) {
  // The schema check comes before the element part is read; storing needs none.
  if (ar.IsLoading()) CheckedObjectSchema(ar, kSchema, "CVELQInputDataGroup");
  CMElement::Serialize(ar);
}
