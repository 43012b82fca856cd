/*
 * Builds, searches, reorders, stores and frees a tree of named nodes on top of a pointer list that
 * can also hold one counted reference per entry. A node's m_owner is the node whose children list
 * contains it, while m_parent is a separate link that may name another node; destruction follows
 * the lists. AddChild and loading set m_owner, and DeleteChild and RemoveAll clear it when the
 * child survives. Storing writes a node's own fields and then its children recursively, and
 * Duplicate copies a subtree by sending it through the same code in memory.
 */
#include "datacore/element.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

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

namespace {

// One reference on an element for a list that holds its entries.
IDispatch* ReferenceOf(CMElement* element) { return element ? element->GetIDispatch(TRUE) : nullptr; }

void Drop(IDispatch* reference) {
  if (reference) reference->Release();
}

// The references of the lists that hold their entries, kept beside the
// lists so that the many lists that never do (every element's children)
// carry nothing for them. Each list uses its own entry; the table's lock
// guards only adding and removing entries.
class HeldReferences {
 public:
  static HeldReferences& Instance() {
    // Allocated once and never freed, so a list destroyed during program exit still finds the
    // table.
    static auto* table = new HeldReferences;
    return *table;
  }
  std::vector<IDispatch*>& Add(const CMElementList* list) {
    std::lock_guard lock(m_mutex);
    // The returned reference stays good after the lock is released: an unordered_map does not move
    // its values when it rehashes, so other lists may come and go meanwhile.
    return m_lists[list];
  }
  std::vector<IDispatch*>& Of(const CMElementList* list) {
    std::lock_guard lock(m_mutex);
    // Throws std::out_of_range for a list without an entry, so callers test m_holds before they
    // ask.
    return m_lists.at(list);
  }
  void Remove(const CMElementList* list) {
    std::lock_guard lock(m_mutex);
    m_lists.erase(list);
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<const CMElementList*, std::vector<IDispatch*>> m_lists;
};

}  // namespace

CMElementList::CMElementList(int n) : CMElementList() { m_elements.SetSize(n); }

// Gives back the held references without deleting the elements; a node frees its children by
// calling RemoveAll(TRUE) in its own destructor.
CMElementList::~CMElementList() {
  if (!m_holds) return;
  for (IDispatch* reference : Held()) Drop(reference);
  HeldReferences::Instance().Remove(this);
}

std::vector<IDispatch*>& CMElementList::Held() const { return HeldReferences::Instance().Of(this); }

void CMElementList::SetSize(int n) {
  if (m_holds) {
    std::vector<IDispatch*>& held = Held();
    const size_t size = static_cast<size_t>(n < 0 ? 0 : n);
    // The tail has to be released before the resize, which would discard the pointers without
    // giving their references back.
    for (size_t i = size; i < held.size(); ++i) Drop(held[i]);
    held.resize(size, nullptr);
  }
  m_elements.SetSize(n);
}

int CMElementList::Add(CMElement* element) {
  if (!m_holds) return m_elements.Add(element);
  std::vector<IDispatch*>& held = Held();
  // The empty slot comes first and is taken back if the element array cannot grow, so both arrays
  // keep the same length. The reference is taken last, when no step is left that would have to
  // undo it.
  held.push_back(nullptr);
  try {
    m_elements.Add(element);
  } catch (...) {
    held.pop_back();
    throw;
  }
  held.back() = ReferenceOf(element);
  return GetSize() - 1;
}

int CMElementList::Append(const CMElementList& other) {
  const int first = GetSize();
  const int count = other.GetSize();  // fixed first: a list appended to itself doubles once
  for (int i = 0; i < count; ++i) {
    CMElement* element = other.m_elements[i];
    // Copied out of the vector, because appending a list to itself can reallocate that vector at
    // the push_back below.
    IDispatch* reference = other.m_holds ? other.Held()[static_cast<size_t>(i)] : nullptr;
    if (!m_holds || !reference) {
      Add(element);
      continue;
    }
    // The other list's reference also tells whether its element still lives.
    Held().push_back(reference);
    reference->AddRef();
    m_elements.Add(element);
  }
  return first;
}

void CMElementList::Insert(int i, CMElement* element) {
  if (m_holds) {
    std::vector<IDispatch*>& held = Held();
    // Keeps the references in step with an array that grows: inserting at 5 into a list of 3 first
    // pads to 5 slots, then the insert makes 6, with the new one at index 5.
    if (static_cast<size_t>(i) > held.size()) held.resize(static_cast<size_t>(i), nullptr);
    held.insert(held.begin() + i, nullptr);
  }
  m_elements.InsertAt(i, element);
  if (m_holds) Held()[static_cast<size_t>(i)] = ReferenceOf(element);
}

// Deletes the element but leaves its slot in both arrays for Remove or Clear to erase. In a
// holding list the reference is asked first, so an element deleted elsewhere is not deleted again.
void CMElementList::DeleteEntry(int i) {
  CMElement* element = m_elements[i];
  if (!m_holds) {
    delete element;
    return;
  }
  IDispatch*& reference = Held()[static_cast<size_t>(i)];
  if (reference && !CCmdTarget::FromIDispatch(reference)) return;  // deleted already
  if (!reference) {
    if (!element) return;
    // A slot made by SetSize and filled through At() has no reference yet; it gets one here, so
    // that the delete has a reference to use up as for other entries.
    reference = ReferenceOf(element);
  }
  // The list's reference is the deleter's: the element's other references
  // stay with their holders, who find it deleted.
  reference = nullptr;
  delete element;
}

// The index must be valid, since nothing here checks it; DeleteChild does so before calling.
void CMElementList::Remove(int i, int bDelete) {
  if (bDelete) DeleteEntry(i);
  if (m_holds) {
    std::vector<IDispatch*>& held = Held();
    // After a deletion in DeleteEntry this slot is NULL and nothing is released. If the element
    // had died earlier, the leftover reference is given back here.
    Drop(held[static_cast<size_t>(i)]);
    held.erase(held.begin() + i);
  }
  m_elements.RemoveAt(i);
}

void CMElementList::Clear(int bDelete) {
  if (bDelete)
    for (int i = 0; i < GetSize(); ++i) DeleteEntry(i);
  if (m_holds) {
    std::vector<IDispatch*>& held = Held();
    for (IDispatch* reference : held) Drop(reference);
    held.clear();
  }
  m_elements.RemoveAll();
}

// Compares addresses only and reads no element. NULL finds the first NULL entry.
int CMElementList::Index(const CMElement* element) const {
  for (int i = 0; i < GetSize(); ++i)
    if (m_elements[i] == element) return i;
  return -1;
}

void CMElementList::Swap(int i, int j) {
  std::swap(m_elements[i], m_elements[j]);
  // The reference has to travel with its element, or GetLiveEntry would judge one element by the
  // reference of another.
  if (m_holds) {
    std::vector<IDispatch*>& held = Held();
    std::swap(held[static_cast<size_t>(i)], held[static_cast<size_t>(j)]);
  }
}

// Every listed element must still be alive at this moment, since its pointer is followed to take
// the reference. m_holds is set last, once the table has the entry that Held() looks up. Further
// calls do nothing.
void CMElementList::HoldEntries() {
  if (m_holds) return;
  std::vector<IDispatch*> references;
  references.reserve(static_cast<size_t>(GetSize()));
  for (CMElement* element : m_elements) references.push_back(ReferenceOf(element));
  HeldReferences::Instance().Add(this).swap(references);
  m_holds = true;
}

CMElement* CMElementList::GetLiveEntry(int i, BOOL* deleted) {
  if (deleted) *deleted = FALSE;
  CMElement* element = m_elements[i];
  // Without references a deleted element cannot be recognised, so the stored pointer is returned
  // as it is.
  if (!m_holds) return element;
  IDispatch*& reference = Held()[static_cast<size_t>(i)];
  if (reference) {
    CCmdTarget* target = CCmdTarget::FromIDispatch(reference);
    if (!target) {
      if (deleted) *deleted = TRUE;
      return nullptr;
    }
    if (target == element) return element;
    // The entry was rewritten through At(): hold the new element instead.
    Drop(reference);
    reference = nullptr;
  }
  // Also reached by an entry that had no reference yet. A NULL element stores NULL and returns
  // NULL with *deleted left FALSE, which tells it apart from a deleted one.
  reference = ReferenceOf(element);
  return element;
}

// ---- CMElement -------------------------------------------------------------

IMPLEMENT_SERIAL(CMElement, CCmdTarget, VERSIONABLE_SCHEMA | CMElement::kSchema)

unsigned CMElement::sm_messageID = 0;

// Passing a parent sets only the upward link; the node joins that parent's children when AddChild
// is called.
CMElement::CMElement(CString name, CMElement* parent, int id) : m_id(id), m_name(std::move(name)), m_parent(parent) {
  EnableAutomation();
}

CMElement::~CMElement() { RemoveAll(TRUE); }

CMElement* CMElement::GetChild(int i) const { return i < 0 || i >= GetChildCount() ? nullptr : m_children[i]; }

CMElement* CMElement::GetLiveParent() const {
  // An owner needs no lookup: its destructor deletes the children it still lists, so a node with
  // m_owner set has a living owner.
  if (!m_parent || m_parent == m_owner) return m_parent;
  // Only the address is compared: the parent may be gone.
  auto* served = dynamic_cast<CMElement*>(CCmdTarget::FromServedAddress(m_parent));
  return served == m_parent ? served : nullptr;
}

// Overwrites m_owner, so an element that stands in another node's list has to leave it first, as
// MoveChild arranges.
void CMElement::AddChild(CMElement* element) {
  if (m_children.Index(element) >= 0) return;
  m_children.Add(element);
  if (element) element->m_owner = this;
}

// Follows the parent pointers without checking them, so each node up the chain must be alive.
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

// Walks down the children lists and ignores parent pointers, so an element that names this node as
// parent but is not listed gives FALSE. So does NULL.
BOOL CMElement::DoesChildExist(const CMElement* element) const {
  if (element == this) return TRUE;
  for (int i = 0; i < GetChildCount(); ++i)
    if (m_children[i] && m_children[i]->DoesChildExist(element)) return TRUE;
  return FALSE;
}

// The caller sets n to its starting value. A node with two children, one of which has three of its
// own, adds 5; a NULL entry counts as one.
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
  // The count goes in the high 16 bits and the index in the low 16: child 2 of 3 gives 0x00030002.
  const DWORD wParam = (static_cast<DWORD>(count) << 16) | (static_cast<DWORD>(index) & 0xFFFF);
  window->SendMessage(sm_messageID, wParam, reinterpret_cast<LPARAM>(child));
}

void CMElement::SerializeBody(CArchive& ar) {
  SerializeSchemaByte(ar);
  if (ar.IsStoring()) {
    const int count = GetChildCount();
    // All children are checked before the first is written, so a refusal does not come halfway
    // through the child list.
    for (int i = 0; i < count; ++i)
      if (!CanHoldChild(m_children[i])) RefuseChild(m_children[i]);
    // The loading branch reads these five values in the same order, so a change here needs the
    // same change there.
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
  // Has to come before the cast below, which would turn -1 into a huge unsigned count.
  if (count < 0) AfxThrowArchiveException(CArchiveException::generic, "negative child count");
  ar.CheckCount(static_cast<ULONGLONG>(count), kMinChildBytes);
  for (int i = 0; i < count; ++i) {
    // A child is always a new object: a back-reference would give one
    // element two parents.
    // The child may ask whose children it is among (a data set's table follows them).
    CObject* const owner = ar.GetLoadingOwner();
    // Loads nest: the child names itself as owner while it reads its own children. The previous
    // owner is therefore put back on success and on failure.
    ar.SetLoadingOwner(this);
    CMElement* child = nullptr;
    try {
      child = static_cast<CMElement*>(ar.ReadOwnedObject(RUNTIME_CLASS(CMElement)));
    } catch (...) {
      ar.SetLoadingOwner(owner);
      throw;
    }
    ar.SetLoadingOwner(owner);
    child->m_parent = this;
    child->m_owner = this;
    // Added before the check so that a refused child already belongs to this node and is freed
    // with it. The direct Add skips AddChild's duplicate search, which a newly made object does
    // not need.
    m_children.Add(child);
    if (!CanHoldChild(child)) RefuseChild(child);
    NotifyArchiveProgress(count, i, child);
  }
}

void CMElement::RefuseChild(const CMElement* child) const {
  const CString text = CString::Formatted("a %s among the children of a %s", child->GetRuntimeClass()->m_lpszClassName,
                                          GetRuntimeClass()->m_lpszClassName);
  AfxThrowArchiveException(CArchiveException::badClass, text);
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
    // The bare throw passes on the same exception object, so the Serialize of each enclosing
    // element sees m_reported set and stays quiet.
    throw;
  }
}


// ---- tree operations -------------------------------------------------------

BOOL CMElement::MoveChild(CMElement* element) {
  // An element without a parent is turned away here; AddChild is the way to link one.
  if (!element || !element->m_parent || element->m_parent == this) return FALSE;
  // Moving an element under itself or below itself would make a cycle, in
  // the children lists or in the parent pointers.
  if (element->DoesChildExist(this)) return FALSE;
  // Climbs with GetLiveParent, which ends the walk at a parent that cannot be shown to live
  // instead of following its pointer.
  for (const CMElement* p = GetLiveParent(); p; p = p->GetLiveParent())
    if (p == element) return FALSE;
  // The element leaves the list that holds it (its parent's unless it was
  // linked otherwise) before it joins this one, so that an owner refusing
  // to let it go leaves everything as it was: it never stands in two lists.
  CMElement* oldOwner = element->m_owner;
  const bool leaves = oldOwner && oldOwner != this;
  if (leaves && !oldOwner->DeleteChild(element, FALSE)) return FALSE;
  element->m_parent = this;
  AddChild(element);
  // The result tells whether the element left another node's list. One that stood in no list, such
  // as a fresh copy from Duplicate, is linked here too but gives FALSE.
  return leaves ? TRUE : FALSE;
}

CMElement* CMElement::Duplicate(CMElement* parent) {
  CMemFile file(65536);
  {
    // The inner scope finishes the storing archive, and Close writes out its buffer, before the
    // file is rewound and read.
    CArchive store(&file, CArchive::store, 4096);
    store.WriteObject(this);
    store.Close();
  }
  file.SeekToBegin();
  CArchive load(&file, CArchive::load, 4096);
  load.TrustSizes();  // written just above: its sizes are the element's own
  CMElement* copy = static_cast<CMElement*>(load.ReadOwnedObject(RUNTIME_CLASS(CMElement)));
  load.Close();
  // The copy gets a parent link but is put in no children list, so its m_owner stays NULL and the
  // caller owns it until it is added somewhere.
  copy->m_parent = parent ? parent : m_parent;
  return copy;
}

void CMElement::SortByName() {
  const int n = GetChildCount();
  // Each pass brings the smallest remaining name to position i: C, B, A becomes A, C, B after the
  // first pass and A, B, C after the second. The children must not be NULL.
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j)
      if (m_children[i]->m_name.Compare(m_children[j]->m_name) > 0) m_children.Swap(i, j);
}

void CMElement::SortByID() {
  const int n = GetChildCount();
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j) {
      // Fetched again at each step, because a swap changes which child stands at i. Equal ids are
      // ordered by name: (2, A), (1, B), (1, A) ends as (1, A), (1, B), (2, A).
      const CMElement* a = m_children[i];
      const CMElement* b = m_children[j];
      if (b->m_id < a->m_id || (b->m_id == a->m_id && a->m_name.Compare(b->m_name) > 0)) m_children.Swap(i, j);
    }
}

void CMElement::InquireName(CString& name) {
  const CString text = name;
  CString candidate = text;
  // Depth 1 covers this node and its direct children, without regard to case. The suffix is put on
  // the original text each time, so with Band and Band~1 taken the result is Band~2, not Band~1~2.
  for (int k = 1; FindOne(candidate, 1, TRUE); ++k) candidate.Format("%s~%d", text.GetString(), k);
  name = candidate;
}

void CMElement::GetUniqueName(CString& name) { InquireName(name); }

BOOL CMElement::ReplaceName(const char* oldText, const char* newText) { return m_name.Replace(oldText, newText) > 0; }

// Tests this node first, then each child's subtree in list order, so a deep match under the first
// child wins over the second child itself. Depth 0 tests this node alone, and 1 adds its children.
// A negative depth does not reach 0 on the way down and so searches the whole subtree.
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

// Looks at direct children only and leaves this node out, unlike FindOne with depth 1.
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

// Appends to found without clearing it, parents before their children. A match does not end the
// descent, so a matching node inside another is listed too. Depth counts as in FindOne.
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
  CMElement* child = m_children[i];
  // A child that survives must not keep naming this node as its owner, since GetLiveParent trusts
  // that link without a lookup. Its m_parent stays as it was.
  if (!bDelete && child && child->m_owner == this) child->m_owner = nullptr;
  m_children.Remove(i, bDelete);
  return TRUE;
}

BOOL CMElement::DeleteChild(CMElement* element, int bDelete) {
  const int i = m_children.Index(element);
  // Goes through the index overload, which is virtual, so a class that overrides that one also
  // governs removal by pointer.
  return i < 0 ? FALSE : DeleteChild(i, bDelete);
}

// Surviving children lose their owner link before the list is emptied, because afterwards they
// could no longer be reached from here.
void CMElement::RemoveAll(int bDelete) {
  if (!bDelete)
    for (int i = 0; i < GetChildCount(); ++i)
      if (CMElement* child = m_children[i]; child && child->m_owner == this) child->m_owner = nullptr;
  m_children.Clear(bDelete);
}
