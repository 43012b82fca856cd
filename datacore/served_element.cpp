// Served automation of the element tree, element lists, string lists and
// subsystem tables, with the argument checks every served data class uses.
//
// Lifetimes: an element in a children list is held by that list with one
// reference (the creator's, or one taken when a client adds it); clients
// hold references of their own. Deleting an element detaches the clients'
// references, whose calls then raise code 4 (null object). Element lists
// served to clients hold a reference on each entry (CMElementList::HoldEntries).
#include <climits>

#include "datacore/element.h"
#include "datacore/served.h"
#include "datacore/stringlist.h"
#include "platform/automation/bstr.h"

namespace {

// Matches the no-argument callback that CCmdTarget expects. Position 0 is used because the fault
// lies in the called object itself and not in one of its arguments.
void RaiseDeletedObject() { QfxThrowDispatchError(QXDISP_NULL_OBJECT, 0); }

// Calls on a served object deleted under its clients raise "null object".
const struct DeletedObjectRaiser {
  // The raiser is registered by the constructor of a namespace-scope object, so it is in place
  // once this file's static initialisation has run and nobody has to call a setup function.
  DeletedObjectRaiser() { CCmdTarget::SetDeletedObjectRaiser(&RaiseDeletedObject); }
} g_deletedObjectRaiser;

// The largest size a client may give an element list.
constexpr LONG kMaxServedListSize = 1 << 24;

}  // namespace

// ---- argument checks ------------------------------------------------------------------

namespace qx_served {

// An optional argument that an automation client leaves out arrives as VT_ERROR with this code.
// Another error value is not missing, so it goes on to the conversion of the calling helper.
bool IsMissing(const VARIANT& value) { return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND; }

// The default stands in only for an argument left out. One that was given but cannot be converted
// raises the wrong-type code with the caller's position, counted from 1 in the client's argument
// list, so a bad value is never quietly replaced by the default.
int OptionalInt(const VARIANT& value, int defaultValue, int position) {
  if (IsMissing(value)) return defaultValue;
  int result = 0;
  if (FAILED(VariantToXXX(&value, &result, 1))) QfxThrowDispatchError(QXDISP_WRONG_TYPE, position);
  return result;
}

// Follows the same rule as OptionalInt: a missing argument gives the default and an unconvertible
// one raises.
double OptionalDouble(const VARIANT& value, double defaultValue, int position) {
  if (IsMissing(value)) return defaultValue;
  double result = 0.0;
  if (FAILED(VariantToXXX(&value, &result, 1))) QfxThrowDispatchError(QXDISP_WRONG_TYPE, position);
  return result;
}

// Callers choose the default to suit the member: deleting is the default when an element drops a
// child, but not when an element list drops an entry.
bool OptionalBool(const VARIANT& value, bool defaultValue, int position) {
  if (IsMissing(value)) return defaultValue;
  bool result = false;
  if (FAILED(VariantToXXX(&value, &result, 1))) QfxThrowDispatchError(QXDISP_WRONG_TYPE, position);
  return result;
}

// Turns a client's interface pointer back into the C++ object behind it. The caller picks the two
// codes, since some members report a null argument as a null object and others as a wrong type.
// Nothing here adds a reference, so a caller that keeps the object beyond the call must take its
// own.
CCmdTarget* ServedObject(IDispatch* object, const CRuntimeClass* runtimeClass, int position, WORD nullCode,
                         WORD wrongClassCode) {
  if (!object) QfxThrowDispatchError(nullCode, position);
  CCmdTarget* target = CCmdTarget::FromIDispatch(object);
  // The null test has to come first, because an interface with no CCmdTarget behind it leaves
  // nothing to ask for its class. IsKindOf also accepts classes derived from the requested one.
  if (!target || !target->IsKindOf(runtimeClass)) QfxThrowDispatchError(wrongClassCode, position);
  return target;
}

// Valid indexes run from 0 to count - 1: with a count of 5, index 4 passes and 5 raises, and a
// count of 0 refuses every index. The long long parameters let callers pass unsigned counts, or a
// size plus one, without wrapping.
void CheckIndex(long long index, long long count, int position) {
  if (index < 0 || index >= count) QfxThrowDispatchError(QXDISP_OUT_OF_RANGE, position);
}

// For arguments that have no upper limit at this point but are cast to unsigned afterwards, where
// -1 would turn into a huge row or page number.
void CheckNotNegative(long long value, int position) {
  if (value < 0) QfxThrowDispatchError(QXDISP_OUT_OF_RANGE, position);
}

// Finds the class by its runtime name, so the text must be a registered class name and not a
// ProgID. An unknown name raises before the caller starts a search.
const CRuntimeClass* ClassByName(const char* className, int position) {
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(className);
  if (!runtimeClass) QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, position);
  return runtimeClass;
}

// TRUE takes a reference for the client, who releases it later; the object keeps those it already
// had. A null object becomes a null interface, which is how the find members report that nothing
// matched.
IDispatch* DispatchOf(CCmdTarget* object) { return object ? object->GetIDispatch(TRUE) : nullptr; }

// Passing the length keeps text with an embedded null character whole. The new string belongs to
// whoever receives it.
BSTR TextOf(const CString& text) { return SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength())); }

}  // namespace qx_served

using namespace qx_served;

// ---- CMElement ----------------------------------------------------------------------------

IMPLEMENT_OLECREATE(CMElement, "QxCore.Element", 0xf20f7102, 0xa8c2, 0x453b, 0x9a, 0xeb, 0x6c, 0x55, 0xd4, 0xcf, 0xa2,
                    0x3c)

BEGIN_DISPATCH_MAP(CMElement, CCmdTarget)
  DISP_PROPERTY_EX(CMElement, "Name", OleGetName, OleSetName, VT_BSTR)
  DISP_PROPERTY_EX(CMElement, "ID", OleGetID, OleSetID, VT_I4)
  DISP_PROPERTY_EX(CMElement, "Parent", OleGetParent, SetNotSupported, VT_DISPATCH)
  DISP_PROPERTY_EX(CMElement, "ChildCount", OleGetChildCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_EX(CMElement, "ClassName", OleGetClassName, SetNotSupported, VT_BSTR)
  DISP_FUNCTION(CMElement, "FindOneName", OleFindOneName, VT_DISPATCH, VTS_BSTR VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindOneID", OleFindOneID, VT_DISPATCH, VTS_I4 VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindName", OleFindName, VT_I4, VTS_BSTR VTS_DISPATCH VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindID", OleFindID, VT_I4, VTS_I4 VTS_DISPATCH VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindName2", OleFindName2, VT_DISPATCH, VTS_BSTR VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindID2", OleFindID2, VT_DISPATCH, VTS_I4 VTS_VARIANT)
  DISP_FUNCTION(CMElement, "Remove", OleRemove, VT_BOOL, VTS_VARIANT VTS_VARIANT)
  DISP_FUNCTION(CMElement, "SortByID", OleSortByID, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CMElement, "SortByName", OleSortByName, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CMElement, "Add", OleAdd, VT_EMPTY, VTS_DISPATCH)
  DISP_FUNCTION(CMElement, "RemoveAll", OleRemoveAll, VT_EMPTY, VTS_VARIANT)
  DISP_PROPERTY_PARAM(CMElement, "Child", OleGetChild, SetNotSupported, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(CMElement, "Duplicate", OleDuplicate, VT_DISPATCH, VTS_VARIANT)
  DISP_FUNCTION(CMElement, "MoveChild", OleMoveChild, VT_BOOL, VTS_DISPATCH)
  DISP_PROPERTY_EX(CMElement, "CanEditName", OleGetCanEditName, OleSetCanEditName, VT_BOOL)
  DISP_PROPERTY_EX(CMElement, "CanRemove", OleGetCanRemove, OleSetCanRemove, VT_BOOL)
  DISP_FUNCTION(CMElement, "FindOneClass", OleFindOneClass, VT_DISPATCH, VTS_BSTR VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindClass", OleFindClass, VT_I4, VTS_BSTR VTS_DISPATCH VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindClass2", OleFindClass2, VT_DISPATCH, VTS_BSTR VTS_VARIANT)
  DISP_FUNCTION(CMElement, "GetRoot", OleGetRoot, VT_DISPATCH, VTS_NONE)
  DISP_FUNCTION(CMElement, "FindParentName", OleFindParentName, VT_DISPATCH, VTS_BSTR VTS_VARIANT)
  DISP_FUNCTION(CMElement, "FindParentID", OleFindParentID, VT_DISPATCH, VTS_I4)
  DISP_FUNCTION(CMElement, "FindParentClass", OleFindParentClass, VT_DISPATCH, VTS_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CMElement, CCmdTarget)
  INTERFACE_PART(CMElement, IID_DQxElement, Dispatch)
END_INTERFACE_MAP()

namespace {

// Depth handed to the Find and FindOne calls when the client leaves the depth argument out.
constexpr int kAnyDepth = -1;

// The element list behind a search's list argument, holding its entries
// for the client.
CMElementList* ResultList(IDispatch* list, int position) {
  // A null list raises code 4 and an object of another class raises the wrong-type code.
  // HoldEntries comes before the search, so that matches are put into a list that already holds
  // references on its entries.
  auto* found = ServedObjectOf<CMElementList>(list, position, QXDISP_NULL_OBJECT, QXDISP_WRONG_TYPE);
  found->HoldEntries();
  return found;
}

// A new list for a search's matches, handed to the client with the
// reference of its creation.
CMElementList* NewResultList() {
  // Created through the runtime class, which reports failure as null, so that case is turned into
  // a dispatch error here.
  CObject* object = RUNTIME_CLASS(CMElementList)->CreateObject();
  if (!object) QfxThrowDispatchError(QXDISP_CREATE_FAILED);
  auto* list = static_cast<CMElementList*>(object);
  list->HoldEntries();
  return list;
}

// Creates the list, lets the search fill it and passes it to the client. The callback runs before
// this function returns, which is why callers may capture their locals by reference.
template <typename Search>
IDispatch* HandOutNewList(Search search) {
  CMElementList* list = NewResultList();
  try {
    search(*list);
  } catch (...) {
    // No client has seen the list yet, so it is deleted directly before the error travels on to
    // the caller.
    delete list;
    throw;
  }
  // FALSE adds no reference: the one from the list's creation passes to the client. With TRUE, a
  // reference that nobody releases would remain.
  return list->GetIDispatch(FALSE);
}

// The nearest ancestor (known to be alive) that matches.
template <typename Match>
CMElement* FindLiveParent(const CMElement* element, Match match) {
  // The walk begins at the parent, so the element itself is never a match. It asks for the live
  // parent at each step and ends with null when there is none.
  for (CMElement* p = element->GetLiveParent(); p; p = p->GetLiveParent())
    if (match(p)) return p;
  return nullptr;
}

}  // namespace

BSTR CMElement::OleGetName() { return TextOf(m_name); }
void CMElement::OleSetName(const char* name) {
  // The check returns no value, so a refusal can only reach the client as a raised error. It
  // therefore has to stand before the change, as it does in the other members that alter the tree.
  CheckServedChange();
  ServedRename(name);
}
LONG CMElement::OleGetID() { return m_id; }
void CMElement::OleSetID(LONG id) {
  CheckServedChange();
  m_id = id;
}
IDispatch* CMElement::OleGetParent() { return DispatchOf(GetLiveParent()); }
LONG CMElement::OleGetChildCount() { return GetChildCount(); }
// Taken from the object's own runtime class, so a derived element reports its derived name. The
// result is of the kind that FindOneClass and its relatives accept.
BSTR CMElement::OleGetClassName() { return TextOf(GetRuntimeClass()->m_lpszClassName); }

IDispatch* CMElement::OleFindOneName(const char* name, const VARIANT& depth, const VARIANT& exact) {
  // The options are converted before the search starts and in argument order, so when both are bad
  // the client hears about position 2 first.
  const int levels = OptionalInt(depth, kAnyDepth, 2);
  const bool whole = OptionalBool(exact, true, 3);
  return DispatchOf(FindOne(CString(name), levels, whole));
}

IDispatch* CMElement::OleFindOneID(LONG id, const VARIANT& depth) {
  // The cast selects the FindOne overload that searches by ID, as opposed to those taking a name
  // or a runtime class.
  return DispatchOf(FindOne(static_cast<int>(id), OptionalInt(depth, kAnyDepth, 2)));
}

LONG CMElement::OleFindName(const char* name, IDispatch* list, const VARIANT& depth, const VARIANT& exact) {
  // The list is checked ahead of the options, so a bad list at position 2 is reported before a bad
  // depth at position 3.
  CMElementList* found = ResultList(list, 2);
  const int levels = OptionalInt(depth, kAnyDepth, 3);
  const bool whole = OptionalBool(exact, true, 4);
  Find(CString(name), *found, levels, whole);
  // This is the size of the client's list after the search, so it counts whatever entries the list
  // then holds.
  return found->GetSize();
}

LONG CMElement::OleFindID(LONG id, IDispatch* list, const VARIANT& depth) {
  CMElementList* found = ResultList(list, 2);
  Find(static_cast<int>(id), *found, OptionalInt(depth, kAnyDepth, 3));
  return found->GetSize();
}

IDispatch* CMElement::OleFindName2(const char* name, const VARIANT& depth, const VARIANT& exact) {
  const int levels = OptionalInt(depth, kAnyDepth, 2);
  const bool whole = OptionalBool(exact, true, 3);
  return HandOutNewList([&](CMElementList& found) { Find(CString(name), found, levels, whole); });
}

IDispatch* CMElement::OleFindID2(LONG id, const VARIANT& depth) {
  // Converted outside the callback, so a bad depth raises before a list has been created.
  const int levels = OptionalInt(depth, kAnyDepth, 2);
  return HandOutNewList([&](CMElementList& found) { Find(static_cast<int>(id), found, levels); });
}

// Gives up the children list's reference on an element that has left the tree without being
// deleted. If no client holds it, this may be its last reference, so callers must not use the
// element afterwards.
void CMElement::ReleaseRemoved(CMElement* element) {
  if (element) element->InternalRelease();
}

// Accepts either an index or a child object. The tree drops the child in DeleteChild, and the
// list's reference is settled afterwards, depending on whether the child was also deleted.
BOOL CMElement::OleRemove(const VARIANT& which, const VARIANT& bDelete) {
  CheckServedChange();
  const bool destroy = OptionalBool(bDelete, true, 2);
  int index = 0;
  CMElement* child = nullptr;
  BOOL removed = FALSE;
  // The number is tried first, so a value that converts to an int counts as an index. Only when
  // that fails is the argument read as an object.
  if (SUCCEEDED(VariantToXXX(&which, &index, 1))) {
    // Fetched before the removal, because afterwards the same index no longer leads to the removed
    // child.
    child = GetChild(index);
    removed = DeleteChild(index, destroy);
  } else {
    IDispatch* object = nullptr;
    if (FAILED(VariantToXXX(&which, &object, 1))) QfxThrowDispatchError(QXDISP_WRONG_TYPE, 1);
    child = ServedObjectOf<CMElement>(object, 1, QXDISP_WRONG_TYPE, QXDISP_WRONG_TYPE);
    removed = DeleteChild(child, destroy);
  }
  // After a delete the pointer is dead and must not be touched. Without one the element lives on
  // and still carries the children list's reference, which is dropped here. A removal that was
  // refused changes no count.
  if (removed && !destroy) ReleaseRemoved(child);
  return removed;
}

void CMElement::OleSortByID() {
  CheckServedChange();
  SortByID();
}

void CMElement::OleSortByName() {
  CheckServedChange();
  SortByName();
}

// The new child ends up with one more reference than before. An element that its client has just
// created goes from 1 to 2, and when the client lets go, the remaining one keeps it alive in the
// tree.
void CMElement::OleAdd(IDispatch* child) {
  CMElement* element = ServedObjectOf<CMElement>(child, 1, QXDISP_WRONG_TYPE, QXDISP_WRONG_TYPE);
  // Returning here makes a repeated Add harmless to the count: a second reference for the same
  // place in the list would never be released.
  if (element->m_owner == this) return;  // already a direct child
  if (!CanHoldChild(element)) QfxThrowDispatchError(QXDISP_WRONG_TYPE, 1);
  // Both sides are asked, since the parent gains a child and the element gains an owner.
  CheckServedChange();
  element->CheckServedChange();
  // An element stands in one children list only, and never below itself.
  if (element->m_owner || element == this || element->DoesChildExist(this) ||
      FindLiveParent(this, [element](const CMElement* p) { return p == element; }))
    QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, 1);
  // The reference is taken after AddChild, so an error raised in there leaves the element's count
  // as it was.
  AddChild(element);
  element->InternalAddRef();  // the children list's reference
}

void CMElement::OleRemoveAll(const VARIANT& bDelete) {
  CheckServedChange();
  const bool destroy = OptionalBool(bDelete, true, 1);
  if (destroy) {
    RemoveAll(TRUE);
    return;
  }
  // RemoveAll(FALSE) empties the children list, so the pointers are copied first to be reachable
  // for the release. This local list is never told to hold its entries; it only remembers them.
  CMElementList removed;
  removed.Append(m_children);
  RemoveAll(FALSE);
  // Runs once the tree has let go of the children, so an element that disappears with its last
  // reference is no longer in the children list.
  for (int i = 0; i < removed.GetSize(); ++i) ReleaseRemoved(removed[i]);
}

// A null from GetChild is passed to the client as a null object and raises nothing here.
IDispatch* CMElement::OleGetChild(LONG index) { return DispatchOf(GetChild(index)); }

IDispatch* CMElement::OleDuplicate(const VARIANT& parent) {
  CMElement* newParent = nullptr;
  IDispatch* object = nullptr;
  // An argument that is missing, null or not convertible to an object leaves newParent null, and
  // the element's own live parent is used below. An object that is not an element raises instead.
  if (!IsMissing(parent) && SUCCEEDED(VariantToXXX(&parent, &object, 1)) && object)
    newParent = ServedObjectOf<CMElement>(object, 1, QXDISP_WRONG_TYPE, QXDISP_WRONG_TYPE);
  if (!newParent) newParent = GetLiveParent();
  CMElement* copy = Duplicate(newParent);
  if (!copy) QfxThrowDispatchError(QXDISP_CREATE_FAILED);
  // Sets the copy's link upwards only. No reference is taken on the parent, and the children
  // list's reference that OleAdd would take is not taken here either.
  copy->m_parent = newParent;
  // The copy's parent pointer is followed only while the parent is served.
  if (newParent) newParent->GetIDispatch(FALSE);
  return copy->GetIDispatch(FALSE);  // the creation's reference goes to the client
}

BOOL CMElement::OleMoveChild(IDispatch* element) {
  CMElement* moved = ServedObjectOf<CMElement>(element, 1, QXDISP_WRONG_TYPE, QXDISP_WRONG_TYPE);
  if (!CanHoldChild(moved)) QfxThrowDispatchError(QXDISP_WRONG_TYPE, 1);
  CheckServedChange();
  moved->CheckServedChange();
  // The element's present owner loses a child, so it must agree to the change as well.
  if (moved->m_owner) moved->m_owner->CheckServedChange();
  // Noted before the move, because MoveChild may change m_owner and the earlier state decides
  // about the reference below.
  const bool hadOwner = moved->m_owner != nullptr;
  const BOOL result = MoveChild(moved);
  // An element that came from another parent brings along the reference its old children list had,
  // so the count stays. One that stood in no list needs a new reference, but only if the move
  // really placed it here.
  if (!hadOwner && moved->m_owner == this) moved->InternalAddRef();  // the children list's reference
  return result;
}

BOOL CMElement::OleGetCanEditName() { return m_canEditName; }
void CMElement::OleSetCanEditName(BOOL can) { m_canEditName = can; }
BOOL CMElement::OleGetCanRemove() { return m_canDelete; }
void CMElement::OleSetCanRemove(BOOL can) { m_canDelete = can; }

IDispatch* CMElement::OleFindOneClass(const char* className, const VARIANT& depth) {
  const CRuntimeClass* runtimeClass = ClassByName(className, 1);
  return DispatchOf(FindOne(runtimeClass, OptionalInt(depth, kAnyDepth, 2)));
}

LONG CMElement::OleFindClass(const char* className, IDispatch* list, const VARIANT& depth) {
  // An unknown class name is reported at position 1 before the list argument is looked at.
  const CRuntimeClass* runtimeClass = ClassByName(className, 1);
  CMElementList* found = ResultList(list, 2);
  Find(runtimeClass, *found, OptionalInt(depth, kAnyDepth, 3));
  return found->GetSize();
}

IDispatch* CMElement::OleFindClass2(const char* className, const VARIANT& depth) {
  const CRuntimeClass* runtimeClass = ClassByName(className, 1);
  const int levels = OptionalInt(depth, kAnyDepth, 2);
  return HandOutNewList([&](CMElementList& found) { Find(runtimeClass, found, levels); });
}

// Climbs until an element has no live parent. An element without a parent is its own root, so the
// client always receives an object.
IDispatch* CMElement::OleGetRoot() {
  CMElement* root = this;
  while (CMElement* parent = root->GetLiveParent()) root = parent;
  return DispatchOf(root);
}

IDispatch* CMElement::OleFindParentName(const char* name, const VARIANT&) {
  return DispatchOf(FindLiveParent(this, [name](const CMElement* p) { return NameMatches(p->m_name, name, TRUE); }));
}

IDispatch* CMElement::OleFindParentID(LONG id) {
  // Compares ancestors only; an element whose own ID equals the argument is not returned for it.
  return DispatchOf(FindLiveParent(this, [id](const CMElement* p) { return p->m_id == id; }));
}

IDispatch* CMElement::OleFindParentClass(const char* className) {
  const CRuntimeClass* runtimeClass = ClassByName(className, 1);
  // IsKindOf also accepts an ancestor whose class is derived from the named one, so the nearest
  // such ancestor is returned even if its ClassName differs.
  return DispatchOf(FindLiveParent(this, [runtimeClass](const CMElement* p) { return p->IsKindOf(runtimeClass); }));
}

// ---- CMElementList ------------------------------------------------------------------------

IMPLEMENT_OLECREATE(CMElementList, "QxCore.ElementList", 0xe36f131c, 0x0a00, 0x487f, 0xbb, 0x71, 0xd3, 0xf8, 0xae,
                    0x48, 0x15, 0x41)

BEGIN_DISPATCH_MAP(CMElementList, CCmdTarget)
  DISP_PROPERTY_EX(CMElementList, "Size", OleGetSize, OleSetSize, VT_I4)
  DISP_FUNCTION(CMElementList, "Add", OleAdd, VT_EMPTY, VTS_DISPATCH)
  DISP_FUNCTION(CMElementList, "Insert", OleInsert, VT_EMPTY, VTS_I4 VTS_DISPATCH)
  DISP_FUNCTION(CMElementList, "Append", OleAppend, VT_EMPTY, VTS_DISPATCH)
  DISP_FUNCTION(CMElementList, "Remove", OleRemove, VT_EMPTY, VTS_I4 VTS_VARIANT)
  DISP_FUNCTION(CMElementList, "RemoveAll", OleRemoveAll, VT_EMPTY, VTS_VARIANT)
  DISP_FUNCTION(CMElementList, "Swap", OleSwap, VT_EMPTY, VTS_I4 VTS_I4)
  DISP_PROPERTY_PARAM(CMElementList, "Item", OleGetItem, OleSetItem, VT_DISPATCH, VTS_I4)
  DISP_PROPERTY_PARAM(CMElementList, "ItemID", OleGetItemID, OleSetItemID, VT_I4, VTS_I4)
  DISP_PROPERTY_PARAM(CMElementList, "ItemParent", OleGetItemParent, SetNotSupported, VT_DISPATCH, VTS_I4)
  DISP_PROPERTY_PARAM(CMElementList, "ItemName", OleGetItemName, OleSetItemName, VT_BSTR, VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CMElementList, CCmdTarget)
  INTERFACE_PART(CMElementList, IID_DQxElementList, Dispatch)
END_INTERFACE_MAP()

namespace {

// The list's entries grow by count: code 2 at position beyond the largest served size.
void CheckGrowth(const CMElementList& list, long long count, int position) {
  // The sum is formed in long long and cannot wrap. The limit is 16,777,216: a list with
  // 16,777,215 entries still takes one more, and a full one raises.
  if (list.GetSize() + count > kMaxServedListSize) QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, position);
}

// An element argument of a list member: code 4 for NULL, 2 for anything else.
CMElement* ElementArgument(IDispatch* element, int position) {
  return ServedObjectOf<CMElement>(element, position, QXDISP_NULL_OBJECT, QXDISP_BAD_ARGUMENT);
}

}  // namespace

// Entry lookup for the members that read or change a property of an element. Unlike OleGetItem it
// raises for an empty entry as well as a deleted one, because there is no element whose ID, name
// or parent could be used.
CMElement* CMElementList::ServedEntry(LONG index, int position) {
  CheckIndex(index, GetSize(), position);
  CMElement* element = GetLiveEntry(index, nullptr);
  if (!element) QfxThrowDispatchError(QXDISP_NULL_OBJECT, position);
  return element;
}

LONG CMElementList::OleGetSize() {
  // The members of the served list begin with this call, so the entries are held before anything
  // is read, added or removed, whichever member a client happens to call first.
  HoldEntries();
  return GetSize();
}

void CMElementList::OleSetSize(LONG size) {
  HoldEntries();
  // Both ends are allowed: 0 gives an empty list and 16,777,216 the largest one.
  if (size < 0 || size > kMaxServedListSize) QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, 1);
  SetSize(size);
}

void CMElementList::OleAdd(IDispatch* element) {
  HoldEntries();
  CMElement* added = ElementArgument(element, 1);
  CheckGrowth(*this, 1, 1);
  Add(added);
}

void CMElementList::OleInsert(LONG index, IDispatch* element) {
  HoldEntries();
  // One more than the size is passed as the count, so that the position behind the last entry is
  // valid. A list of 3 accepts 0 to 3, and 3 inserts at the end.
  CheckIndex(index, static_cast<long long>(GetSize()) + 1, 1);
  CMElement* inserted = ElementArgument(element, 2);
  CheckGrowth(*this, 1, 2);
  Insert(index, inserted);
}

void CMElementList::OleAppend(IDispatch* list) {
  HoldEntries();
  auto* other = ServedObjectOf<CMElementList>(list, 1, QXDISP_NULL_OBJECT, QXDISP_BAD_ARGUMENT);
  // The whole other list counts as growth. Appending 10,000,000 entries to 10,000,000 would give
  // 20,000,000 and raises before anything is added.
  CheckGrowth(*this, other->GetSize(), 1);
  Append(*other);
}

void CMElementList::OleRemove(LONG index, const VARIANT& bDelete) {
  HoldEntries();
  CheckIndex(index, GetSize(), 1);
  // Deleting is off by default here, the reverse of CMElement's Remove, since a list usually just
  // refers to elements that live elsewhere.
  const bool destroy = OptionalBool(bDelete, false, 2);
  if (destroy) {
    // Only an element that no tree holds may be deleted through a list.
    CMElement* element = GetLiveEntry(index, nullptr);
    if (element && element->GetOwner()) QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, 2);
  }
  Remove(index, destroy);
}

void CMElementList::OleRemoveAll(const VARIANT& bDelete) {
  HoldEntries();
  // With destroy set, the entries are all looked at before Clear runs. One element that still
  // stands in a tree refuses the call and leaves the list complete.
  const bool destroy = OptionalBool(bDelete, false, 1);
  if (destroy)
    for (int i = 0; i < GetSize(); ++i)
      if (CMElement* element = GetLiveEntry(i, nullptr); element && element->GetOwner())
        QfxThrowDispatchError(QXDISP_BAD_ARGUMENT, 1);
  Clear(destroy);
}

void CMElementList::OleSwap(LONG i, LONG j) {
  HoldEntries();
  CheckIndex(i, GetSize(), 1);
  CheckIndex(j, GetSize(), 2);
  Swap(i, j);
}

IDispatch* CMElementList::OleGetItem(LONG index) {
  HoldEntries();
  CheckIndex(index, GetSize(), 1);
  BOOL deleted = FALSE;
  CMElement* element = GetLiveEntry(index, &deleted);
  // A deleted entry and an empty one are told apart: the first raises a null object, the second
  // goes to the client as a plain null.
  if (deleted) QfxThrowDispatchError(QXDISP_NULL_OBJECT, 1);
  return DispatchOf(element);
}

// Replaces an entry by inserting the new one and dropping the old one behind it. For index 2 in a
// list of 5, the size goes to 6 and the old entry moves to 3, where Remove takes it out. Inserting
// first also means that storing the same element again takes the new reference before the old one
// goes.
void CMElementList::OleSetItem(LONG index, IDispatch* element) {
  HoldEntries();
  CheckIndex(index, GetSize(), 1);
  CMElement* stored = ElementArgument(element, 2);
  // Through Insert and Remove, so that the entry's reference follows it.
  Insert(index, stored);
  // FALSE, because the replaced element only leaves the list and is not deleted by it.
  Remove(index + 1, FALSE);
}

LONG CMElementList::OleGetItemID(LONG index) {
  HoldEntries();
  return ServedEntry(index, 1)->GetID();
}

void CMElementList::OleSetItemID(LONG index, LONG id) {
  HoldEntries();
  ServedEntry(index, 1)->SetID(id);
}

IDispatch* CMElementList::OleGetItemParent(LONG index) {
  HoldEntries();
  // The parent may be null, which the client receives as a null object; only a missing entry
  // raises.
  return DispatchOf(ServedEntry(index, 1)->GetLiveParent());
}

BSTR CMElementList::OleGetItemName(LONG index) {
  HoldEntries();
  return TextOf(ServedEntry(index, 1)->GetName());
}

void CMElementList::OleSetItemName(LONG index, const char* name) {
  HoldEntries();
  ServedEntry(index, 1)->SetName(name);
}

// ---- CQxStringList ------------------------------------------------------------------------

IMPLEMENT_OLECREATE(CQxStringList, "QxCore.StringList", 0xb995230b, 0xcca6, 0x4632, 0xa3, 0xc4, 0xa4, 0x35, 0x02,
                    0x40, 0x3d, 0xb9)

BEGIN_DISPATCH_MAP(CQxStringList, CCmdTarget)
  DISP_PROPERTY_EX(CQxStringList, "Pos", OleGetPos, OleSetPos, VT_I4)
  DISP_PROPERTY_EX(CQxStringList, "Count", OleGetCount, SetNotSupported, VT_I4)
  DISP_FUNCTION(CQxStringList, "Add", OleAdd, VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION(CQxStringList, "Delete", OleDelete, VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION(CQxStringList, "DeleteAt", OleDeleteAt, VT_EMPTY, VTS_I4)
  DISP_FUNCTION(CQxStringList, "DeleteAll", OleDeleteAll, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CQxStringList, "SeekToBegin", OleSeekToBegin, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CQxStringList, "SeekTo", OleSeekTo, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION(CQxStringList, "GetString", OleGetString, VT_BOOL, VTS_PBSTR)
  DISP_PROPERTY_PARAM(CQxStringList, "At", OleGetAt, OleSetAt, VT_BSTR, VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxStringList, CCmdTarget)
  INTERFACE_PART(CQxStringList, IID_DQxStringList, Dispatch)
END_INTERFACE_MAP()

LONG CQxStringList::OleGetPos() { return static_cast<LONG>(m_cursor); }

void CQxStringList::OleSetPos(LONG pos) {
  // The count itself is a valid position and means the end, where GetString returns FALSE. With 4
  // strings, 0 to 4 are accepted.
  CheckIndex(pos, static_cast<long long>(GetCount()) + 1, 1);
  m_cursor = static_cast<unsigned>(pos);
}

LONG CQxStringList::OleGetCount() { return static_cast<LONG>(GetCount()); }
void CQxStringList::OleAdd(const char* text) { Add(CString(text)); }
void CQxStringList::OleDelete(const char* text) { Delete(CString(text)); }

void CQxStringList::OleDeleteAt(LONG index) {
  CheckIndex(index, GetCount(), 1);
  // The cast selects the Delete overload that takes an index, not the one that takes a text.
  Delete(static_cast<unsigned>(index));
}

void CQxStringList::OleDeleteAll() { Clear(); }
void CQxStringList::OleSeekToBegin() { SeekToBegin(); }
// Seek answers with a negative number when the text is not found, and 0 is a valid hit, so the
// test must include 0.
BOOL CQxStringList::OleSeekTo(const char* text) { return Seek(CString(text)) >= 0 ? TRUE : FALSE; }

// Reads the string at the cursor and moves on, so a client can loop until FALSE. Start with
// SeekToBegin to read them all: with 3 strings the first three calls return TRUE and the fourth
// FALSE, leaving the client's string untouched.
BOOL CQxStringList::OleGetString(BSTR* out) {
  if (m_cursor >= GetCount()) {
    // The cursor may stand beyond the end; it is brought back to the count, the highest position
    // that OleSetPos accepts.
    m_cursor = GetCount();
    return FALSE;
  }
  BSTR text = TextOf(m_entries[static_cast<int>(m_cursor)]);
  // The argument is passed by reference, so the string it arrives with is replaced and has to be
  // freed here. It must be null or a valid BSTR. The new text is made before the old one goes.
  SysFreeString(*out);
  *out = text;
  ++m_cursor;
  return TRUE;
}

BSTR CQxStringList::OleGetAt(LONG index) {
  CheckIndex(index, GetCount(), 1);
  return TextOf(m_entries[index]);
}

void CQxStringList::OleSetAt(LONG index, const char* text) {
  CheckIndex(index, GetCount(), 1);
  // Overwrites the entry in place; the count and the cursor stay as they are.
  m_entries[index] = text;
}

// ---- CQxSubsystemTable --------------------------------------------------------------------

IMPLEMENT_OLECREATE(CQxSubsystemTable, "QxCore.SubsystemTable", 0xb0f677b5, 0x3717, 0x42bb, 0x86, 0xb1, 0xda, 0xa4,
                    0x7f, 0xd9, 0x46, 0x2c)

BEGIN_DISPATCH_MAP(CQxSubsystemTable, CCmdTarget)
  DISP_PROPERTY_EX(CQxSubsystemTable, "Count", OleGetCount, SetNotSupported, VT_I4)
  DISP_PROPERTY_PARAM(CQxSubsystemTable, "Item", OleGetItem, OleSetItem, VT_BSTR, VTS_I4)
  DISP_FUNCTION(CQxSubsystemTable, "Add", OleAdd, VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION(CQxSubsystemTable, "Delete", OleDelete, VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION(CQxSubsystemTable, "DeleteAt", OleDeleteAt, VT_EMPTY, VTS_I4)
  DISP_FUNCTION(CQxSubsystemTable, "DeleteAll", OleDeleteAll, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CQxSubsystemTable, "Index", OleIndex, VT_I4, VTS_BSTR)
  DISP_FUNCTION(CQxSubsystemTable, "Swap", OleSwap, VT_EMPTY, VTS_I4 VTS_I4)
  DISP_FUNCTION(CQxSubsystemTable, "Sort", OleSort, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CQxSubsystemTable, CCmdTarget)
  INTERFACE_PART(CQxSubsystemTable, IID_DQxSubsystemTable, Dispatch)
END_INTERFACE_MAP()

LONG CQxSubsystemTable::OleGetCount() { return GetCount(); }

BSTR CQxSubsystemTable::OleGetItem(LONG index) {
  CheckIndex(index, GetCount(), 1);
  return TextOf(m_entries[index]);
}

void CQxSubsystemTable::OleSetItem(LONG index, const char* name) {
  CheckIndex(index, GetCount(), 1);
  // Changes the name in the table itself, so functions that share this table see the new name
  // under the same index.
  m_entries[index] = name;
}

void CQxSubsystemTable::OleAdd(const char* name) { Add(name); }
void CQxSubsystemTable::OleDelete(const char* name) { Delete(name); }

void CQxSubsystemTable::OleDeleteAt(LONG index) {
  CheckIndex(index, GetCount(), 1);
  // The cast selects removal by index over removal by name.
  Delete(static_cast<int>(index));
}

void CQxSubsystemTable::OleDeleteAll() { Clear(); }
LONG CQxSubsystemTable::OleIndex(const char* name) { return GetIndex(name); }

void CQxSubsystemTable::OleSwap(LONG i, LONG j) {
  // Both positions are checked before the swap, and the error tells the client which of the two
  // was bad.
  CheckIndex(i, GetCount(), 1);
  CheckIndex(j, GetCount(), 2);
  Swap(i, j);
}

void CQxSubsystemTable::OleSort() { Sort(); }
