/*
 * Builds VARIANT arguments, sends them through IDispatch by member name and reads the answers back
 * as plain C++ values. The builders hand over whatever they allocate or reference, and Call clears
 * it after use, so an argument serves for one call. Each answer travels in an Outcome that owns
 * its result, and the As... readers copy out of it or take a reference. The fixture starts the
 * application inside the test process and obtains the served object through the registered
 * factory, so its tests use the same call path as a client.
 */
#include "tests/shell_served/served_support.h"

#include <filesystem>

#include "app/drivers/comapplication.h"
#include "app/drivers/zovcom.h"
#include "app/shell/mainframe.h"
#include "outside/orvel/standin.h"
#include "platform/automation/factory.h"
#include "platform/automation/safearray.h"
#include "platform/system/settings.h"

namespace servedtest {

VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT Double(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

VARIANT Bool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the C++ bool is mapped rather than assigned.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The string is a fresh allocation owned by the variant; Call frees it through VariantClear.
  v.bstrVal = SysAllocString(text);
  return v;
}

VARIANT Object(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  if (object) object->AddRef();
  return v;
}

VARIANT Doubles(const std::vector<double>& values, LONG lowerBound) {
  VARIANT v;
  VariantInit(&v);
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, lowerBound, static_cast<ULONG>(values.size()));
  for (size_t m = 0; m < values.size(); ++m) {
    // Indexes start at the lower bound: three values with lowerBound 1 go to 1, 2 and 3.
    const LONG index = lowerBound + static_cast<LONG>(m);
    SafeArrayPutElement(array, &index, &values[m]);
  }
  v.vt = VT_ARRAY | VT_R8;
  v.parray = array;
  return v;
}

Outcome::Outcome(const Outcome& other) : hr(other.hr), code(other.code), text(other.text), argErr(other.argErr) {
  // VariantCopy clears its destination first, so that must already be a valid variant. The copy
  // holds its own string, array or reference, which lets both destructors clear independently.
  VariantInit(&result);
  VariantCopy(&result, &other.result);
}

LONG Outcome::AsLong() const {
  VARIANT v;
  VariantInit(&v);
  // Converts, so other numeric types pass too; AsBool, AsText, AsObject and AsDoubles insist on
  // the exact type.
  EXPECT_EQ(VariantChangeType(&v, &result, 0, VT_I4), S_OK);
  return v.lVal;
}

double Outcome::AsDouble() const {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(VariantChangeType(&v, &result, 0, VT_R8), S_OK);
  return v.dblVal;
}

bool Outcome::AsBool() const {
  EXPECT_EQ(result.vt, VT_BOOL);
  // EXPECT_EQ does not stop the test, so the type is checked again before the union member is
  // read.
  return result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
}

std::string Outcome::AsText() const {
  EXPECT_EQ(result.vt, VT_BSTR);
  return result.vt == VT_BSTR && result.bstrVal ? std::string(result.bstrVal) : std::string();
}

IDispatch* Outcome::AsObject() const {
  EXPECT_EQ(result.vt, VT_DISPATCH);
  if (result.vt != VT_DISPATCH || !result.pdispVal) return nullptr;
  // The Outcome is often a temporary that drops its reference at the end of the statement; this
  // extra one keeps the object alive until the caller releases it.
  result.pdispVal->AddRef();
  return result.pdispVal;
}

std::vector<double> Outcome::AsDoubles(LONG* lowerBound) const {
  std::vector<double> values;
  EXPECT_EQ(result.vt, VT_ARRAY | VT_R8);
  if (result.vt != (VT_ARRAY | VT_R8)) return values;
  // These starting bounds make the loop run zero times if the array's bounds cannot be read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(result.parray, 1, &lower);
  SafeArrayGetUBound(result.parray, 1, &upper);
  if (lowerBound) *lowerBound = lower;
  for (LONG i = lower; i <= upper; ++i) {
    double value = 0;
    SafeArrayGetElement(result.parray, &i, &value);
    values.push_back(value);
  }
  return values;
}

// The object must not be null. Any lookup failure comes back as DISPID_UNKNOWN, which Call turns
// into DISP_E_UNKNOWNNAME without invoking.
DISPID IdOf(IDispatch* object, const char* member) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  if (FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) return DISPID_UNKNOWN;
  return id;
}

Outcome Call(IDispatch* object, const char* member, WORD flags, std::vector<VARIANT> args) {
  Outcome outcome;
  const DISPID id = IdOf(object, member);
  if (id == DISPID_UNKNOWN) {
    outcome.hr = DISP_E_UNKNOWNNAME;
    for (VARIANT& v : args) VariantClear(&v);
    return outcome;
  }
  // DISPPARAMS takes arguments last first: {Long(1), array} is sent as array, 1. The copy is
  // shallow, so from here only reversed is cleared; clearing args as well would free everything
  // twice.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    // The one named argument labels element 0 of the reversed list, which is why a put's value
    // must come last in args.
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  outcome.hr = object->Invoke(id, IID_NULL, 0, flags, &params, (flags & DISPATCH_PROPERTYPUT) ? nullptr : &outcome.result,
                              &info, &outcome.argErr);
  if (outcome.hr == DISP_E_EXCEPTION) {
    outcome.code = info.wCode;
    if (info.bstrDescription) outcome.text = info.bstrDescription;
  }
  // The caller of Invoke owns these strings. The description has been copied into outcome.text by
  // now, and freeing a null one does nothing.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  for (VARIANT& v : reversed) VariantClear(&v);
  return outcome;
}

Outcome Get(IDispatch* object, const char* member, std::vector<VARIANT> args) {
  return Call(object, member, DISPATCH_PROPERTYGET, std::move(args));
}
// A put passes no result pointer, so the outcome's result stays empty and only hr, code, text and
// argErr tell anything.
Outcome Put(IDispatch* object, const char* member, std::vector<VARIANT> args) {
  return Call(object, member, DISPATCH_PROPERTYPUT, std::move(args));
}
Outcome Method(IDispatch* object, const char* member, std::vector<VARIANT> args) {
  return Call(object, member, DISPATCH_METHOD, std::move(args));
}

// ---- fixture ---------------------------------------------------------------------------

void ServedTest::SetUp() {
  shelltest::ShellTest::SetUp();
  CSettingsStore::Instance().WriteString(COrvelApplication::kSettingsKey, COrvelApplication::kAccessCodeValue, "20250117");
  CSettingsStore::Instance().WriteString(orvel::kSettingsKey, orvel::kAccessCodeName, "20250117");
  CAppProxy::ResetFirstShow();
  CVELQCommandLine line;
  line.automation = TRUE;
  // A failed ASSERT leaves SetUp early, and TearDown still runs; it therefore has to cope with a
  // null m_appObject.
  ASSERT_TRUE(m_app->InitInstance(line));
  m_model = m_dir.file("VELQ_BASE.zov");
  m_sample = m_dir.file("sample.orvel");
  // Tests work on copies in the temporary directory, leaving the shared data files unchanged.
  std::filesystem::copy_file(VELQ_DATA_DIR "/VELQ_BASE.zov", m_model);
  std::filesystem::copy_file(VELQ_DATA_DIR "/samples/sample.orvel", m_sample);
  Project().SetBaseModelPath(m_model.c_str());
  // A path of its own, so that no step asks for one.
  m_app->GetDocument()->SetPathName(m_dir.file("project.vlq").c_str());
  // The base model's bands, as the project reads them.
  for (double hz : {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000})
    Project().GetFrequencyLabels().AddTail(CZovCOM_Data::FormatFrequencyLabel(hz));
  // The client creates the object through the program's factory.
  ASSERT_TRUE(CAppProxy::factory.Register());
  void* object = nullptr;
  // Needs the factory registered just before. The reference gained here is held until TearDown.
  ASSERT_EQ(AfxCreateLocalObject(CAppProxy::guid, IID_IDispatch, &object), S_OK);
  m_appObject = static_cast<IDispatch*>(object);
}

// Undoes SetUp in reverse: the client's reference goes first, then the factory, then the base
// fixture.
void ServedTest::TearDown() {
  if (m_appObject) m_appObject->Release();
  m_appObject = nullptr;
  CAppProxy::factory.Revoke();
  shelltest::ShellTest::TearDown();
}

IDispatch* ServedTest::ProjectObject() { return Get(m_appObject, "Project").AsObject(); }

IDispatch* ServedTest::GroupObject() {
  IDispatch* project = ProjectObject();
  IDispatch* group = Get(project, "InputDataGroup").AsObject();
  // The group carries its own reference, so the project used to reach it can be released here.
  project->Release();
  return group;
}

IDispatch* ServedTest::AddCase() {
  IDispatch* group = GroupObject();
  IDispatch* data = Method(group, "AddInputData").AsObject();
  group->Release();
  return data;
}

}  // namespace servedtest
