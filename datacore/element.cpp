#include "datacore/element.h"

#include <cstring>

#include "platform/system/hostwindow.h"
#include "platform/system/messages.h"

namespace {
// Texts of the archive failures, with the element's name as argument.
constexpr UINT IDS_ELEMENT_LOAD_FAILED = 11614;
constexpr UINT IDS_ELEMENT_STORE_FAILED = 11615;
// Smallest archive form of a child: its class or object tag.
constexpr ULONGLONG kMinChildBytes = 2;
}  // namespace

// ---- CMElementList ---------------------------------------------------------

IMPLEMENT_DYNCREATE(CMElementList, CCmdTarget)

CMElementList::CMElementList(int n) { m_elements.SetSize(n); }

int CMElementList::Append(const CMElementList& other) {
  const int first = GetSize();
  for (int i = 0; i < other.GetSize(); ++i) m_elements.Add(other[i]);
  return first;
}

void CMElementList::Remove(int i, int bDelete) {
  if (bDelete) delete m_elements[i];
  m_elements.RemoveAt(i);
}

void CMElementList::Clear(int bDelete) {
  if (bDelete)
    for (CMElement* element : m_elements) delete element;
  m_elements.RemoveAll();
}

int CMElementList::Index(const CMElement* element) const {
  for (int i = 0; i < GetSize(); ++i)
    if (m_elements[i] == element) return i;
  return -1;
}

void CMElementList::Swap(int i, int j) { std::swap(m_elements[i], m_elements[j]); }

// ---- CMElement -------------------------------------------------------------

IMPLEMENT_SERIAL(CMElement, CCmdTarget, VERSIONABLE_SCHEMA | CMElement::kSchema)

unsigned CMElement::sm_messageID = 0;

CMElement::CMElement(CString name, CMElement* parent, int id) : m_id(id), m_name(std::move(name)), m_parent(parent) {
  EnableAutomation();
}

CMElement::~CMElement() { RemoveAll(TRUE); }

CMElement* CMElement::GetChild(int i) const { return i < 0 || i >= GetChildCount() ? nullptr : m_children[i]; }

void CMElement::AddChild(CMElement* element) {
  if (m_children.Index(element) < 0) m_children.Add(element);
}

CMElement* CMElement::GetRoot() {
  CMElement* element = this;
  while (element->m_parent) element = element->m_parent;
  return element;
}

CMElement* CMElement::FindParent(int id) const {
  for (CMElement* p = m_parent; p; p = p->m_parent)
    if (p->m_id == id) return p;
  return nullptr;
}

CMElement* CMElement::FindParent(const CRuntimeClass* runtimeClass) const {
  for (CMElement* p = m_parent; p; p = p->m_parent)
    if (p->IsKindOf(runtimeClass)) return p;
  return nullptr;
}

CMElement* CMElement::FindParent(const char* name, int exact) const {
  for (CMElement* p = m_parent; p; p = p->m_parent)
    if (NameMatches(p->m_name, name, exact)) return p;
  return nullptr;
}

BOOL CMElement::DoesChildExist(const CMElement* element) const {
  if (element == this) return TRUE;
  for (int i = 0; i < GetChildCount(); ++i)
    if (m_children[i] && m_children[i]->DoesChildExist(element)) return TRUE;
  return FALSE;
}

void CMElement::GetAllChildCount(int& n) const {
  for (int i = 0; i < GetChildCount(); ++i) {
    ++n;
    if (m_children[i]) m_children[i]->GetAllChildCount(n);
  }
}

bool CMElement::NameMatches(const CString& name, const char* text, int exact) {
  if (!text) text = "";
  return exact ? name.CompareNoCase(text) == 0 : std::strstr(name.GetString(), text) != nullptr;
}

// ---- archive -----------------------------------------------------------------

int CMElement::SerializeSchemaByte(CArchive& ar) {
  const UINT schema = ar.GetObjectSchema();
  if (schema == CArchive::kNoSchema || schema < kSchema) return -1;
  BYTE value = kSchema;
  if (ar.IsStoring())
    ar << value;
  else
    ar >> value;
  return value;
}

void CMElement::NotifyArchiveProgress(int count, int index, CMElement* child) const {
  if (sm_messageID == 0) return;
  IHostWindow* window = GetThreadMainWindow();
  if (!window) return;
  const DWORD wParam = (static_cast<DWORD>(count) << 16) | (static_cast<DWORD>(index) & 0xFFFF);
  window->SendMessage(sm_messageID, wParam, reinterpret_cast<LPARAM>(child));
}

void CMElement::SerializeBody(CArchive& ar) {
  SerializeSchemaByte(ar);
  if (ar.IsStoring()) {
    const int count = GetChildCount();
    ar << m_name << static_cast<LONG>(m_id) << static_cast<LONG>(count) << static_cast<LONG>(m_canEditName)
       << static_cast<LONG>(m_canDelete);
    for (int i = 0; i < count; ++i) {
      ar.WriteObject(m_children[i]);
      NotifyArchiveProgress(count, i, m_children[i]);
    }
    return;
  }
  LONG id = 0, count = 0, canEditName = 0, canDelete = 0;
  ar >> m_name >> id >> count >> canEditName >> canDelete;
  m_id = id;
  m_canEditName = canEditName;
  m_canDelete = canDelete;
  if (count < 0) AfxThrowArchiveException(CArchiveException::generic, "negative child count");
  ar.CheckCount(static_cast<ULONGLONG>(count), kMinChildBytes);
  for (int i = 0; i < count; ++i) {
    // A child is always a new object: a back-reference would give one
    // element two parents.
    CMElement* child = static_cast<CMElement*>(ar.ReadOwnedObject(RUNTIME_CLASS(CMElement)));
    child->m_parent = this;
    m_children.Add(child);
    NotifyArchiveProgress(count, i, child);
  }
}

void CMElement::Serialize(CArchive& ar) {
  CCmdTarget::Serialize(ar);
  try {
    SerializeBody(ar);
  } catch (CArchiveException& e) {
    // Shown once, by the element where the archive broke; a failed store is
    // never reported as written, so the exception always goes on.
    if (!e.m_reported) {
      e.m_reported = true;
      CString text;
      AfxFormatString1(text, ar.IsStoring() ? IDS_ELEMENT_STORE_FAILED : IDS_ELEMENT_LOAD_FAILED, m_name);
      AfxMessageBox(text, MB_OK);
    }
    throw;
  }
}


// ---- tree operations -------------------------------------------------------

BOOL CMElement::MoveChild(CMElement* element) {
  if (!element || !element->m_parent || element->m_parent == this) return FALSE;
  // Moving an element under itself or below itself would make a cycle.
  if (element->DoesChildExist(this)) return FALSE;
  CMElement* oldParent = element->m_parent;
  element->m_parent = this;
  AddChild(element);
  return oldParent->DeleteChild(element, FALSE);
}

CMElement* CMElement::Duplicate(CMElement* parent) {
  CMemFile file(65536);
  {
    CArchive store(&file, CArchive::store, 4096);
    store.WriteObject(this);
    store.Close();
  }
  file.SeekToBegin();
  CArchive load(&file, CArchive::load, 4096);
  CMElement* copy = static_cast<CMElement*>(load.ReadOwnedObject(RUNTIME_CLASS(CMElement)));
  load.Close();
  copy->m_parent = parent ? parent : m_parent;
  return copy;
}

void CMElement::SortByName() {
  const int n = GetChildCount();
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j)
      if (m_children[i]->m_name.Compare(m_children[j]->m_name) > 0) m_children.Swap(i, j);
}

void CMElement::SortByID() {
  const int n = GetChildCount();
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j) {
      const CMElement* a = m_children[i];
      const CMElement* b = m_children[j];
      if (b->m_id < a->m_id || (b->m_id == a->m_id && a->m_name.Compare(b->m_name) > 0)) m_children.Swap(i, j);
    }
}

void CMElement::InquireName(CString& name) {
  const CString text = name;
  CString candidate = text;
  for (int k = 1; FindOne(candidate, 1, TRUE); ++k) candidate.Format("%s~%d", text.GetString(), k);
  name = candidate;
}

void CMElement::GetUniqueName(CString& name) { InquireName(name); }

BOOL CMElement::ReplaceName(const char* oldText, const char* newText) { return m_name.Replace(oldText, newText) > 0; }

CMElement* CMElement::FindOne(const CRuntimeClass* runtimeClass, int depth) {
  if (IsKindOf(runtimeClass)) return this;
  if (depth == 0) return nullptr;
  for (int i = 0; i < GetChildCount(); ++i)
    if (CMElement* found = m_children[i]->FindOne(runtimeClass, depth - 1)) return found;
  return nullptr;
}

CMElement* CMElement::FindOne(int id, int depth) {
  if (m_id == id) return this;
  if (depth == 0) return nullptr;
  for (int i = 0; i < GetChildCount(); ++i)
    if (CMElement* found = m_children[i]->FindOne(id, depth - 1)) return found;
  return nullptr;
}

CMElement* CMElement::FindOne(CString name, int depth, int exact) {
  if (NameMatches(m_name, name, exact)) return this;
  if (depth == 0) return nullptr;
  for (int i = 0; i < GetChildCount(); ++i)
    if (CMElement* found = m_children[i]->FindOne(name, depth - 1, exact)) return found;
  return nullptr;
}

CMElement* CMElement::FindOneChild(const CRuntimeClass* runtimeClass) {
  for (int i = 0; i < GetChildCount(); ++i)
    if (m_children[i]->IsKindOf(runtimeClass)) return m_children[i];
  return nullptr;
}

CMElement* CMElement::FindOneChild(int id) {
  for (int i = 0; i < GetChildCount(); ++i)
    if (m_children[i]->m_id == id) return m_children[i];
  return nullptr;
}

CMElement* CMElement::FindOneChild(const char* name, int exact) {
  for (int i = 0; i < GetChildCount(); ++i)
    if (NameMatches(m_children[i]->m_name, name, exact)) return m_children[i];
  return nullptr;
}

void CMElement::Find(const CRuntimeClass* runtimeClass, CMElementList& found, int depth) {
  if (IsKindOf(runtimeClass)) found.Add(this);
  if (depth == 0) return;
  for (int i = 0; i < GetChildCount(); ++i) m_children[i]->Find(runtimeClass, found, depth - 1);
}

void CMElement::Find(int id, CMElementList& found, int depth) {
  if (m_id == id) found.Add(this);
  if (depth == 0) return;
  for (int i = 0; i < GetChildCount(); ++i) m_children[i]->Find(id, found, depth - 1);
}

void CMElement::Find(CString name, CMElementList& found, int depth, int exact) {
  if (NameMatches(m_name, name, exact)) found.Add(this);
  if (depth == 0) return;
  for (int i = 0; i < GetChildCount(); ++i) m_children[i]->Find(name, found, depth - 1, exact);
}

BOOL CMElement::DeleteChild(int i, int bDelete) {
  if (i < 0 || i >= GetChildCount()) return FALSE;
  m_children.Remove(i, bDelete);
  return TRUE;
}

BOOL CMElement::DeleteChild(CMElement* element, int bDelete) {
  const int i = m_children.Index(element);
  return i < 0 ? FALSE : DeleteChild(i, bDelete);
}

void CMElement::RemoveAll(int bDelete) { m_children.Clear(bDelete); }
