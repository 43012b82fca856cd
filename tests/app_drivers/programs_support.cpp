#include "tests/app_drivers/programs_support.h"

#include <filesystem>

#include "app/drivers/comapplication.h"
#include "outside/orvel/standin.h"
#include "outside/zov/zovproject.h"
#include "platform/automation/safearray.h"
#include "platform/system/settings.h"
#include "tests/app_drivers/fake_programs.h"

namespace enginetest {

namespace {

// The order matters when flags are combined: a call sent as both method and property get is
// described as "get".
std::string Kind(WORD flags) {
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return "put";
  if (flags & DISPATCH_PROPERTYGET) return "get";
  return "method";
}

std::string DescribeArray(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  // If the bounds cannot be read, these values make the range empty and the loop does not run. An
  // array from 0 holding 3 and 7 gives "ARRAY I4 lb 0 {3,7}"; other element types show their
  // number and empty braces.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  std::string text = std::string("ARRAY ") + (vt == VT_I4 ? "I4" : "vt" + std::to_string(vt)) + " lb " +
                     std::to_string(lower) + (SafeArrayGetDim(array) == 1 ? "" : " dims " +
                     std::to_string(SafeArrayGetDim(array))) + " {";
  for (LONG i = lower; vt == VT_I4 && i <= upper; ++i) {
    LONG value = 0;
    SafeArrayGetElement(array, &i, &value);
    text += (i > lower ? "," : "") + std::to_string(value);
  }
  return text + "}";
}

std::string DescribeArgument(const CRecordedArgument& arg) {
  const VARIANT& v = arg.Value();
  // Whether an argument went by reference is seen from the type as sent; the text itself follows
  // the type of the value.
  std::string prefix = (arg.SentType() & VT_BYREF) ? "BYREF " : "";
  // Tested before the switch because an array's type also carries its element type and would match
  // none of the cases.
  if (v.vt & VT_ARRAY) return prefix + DescribeArray(v.parray);
  switch (v.vt) {
    case VT_I2: return prefix + "I2 " + std::to_string(v.iVal);
    case VT_I4: return prefix + "I4 " + std::to_string(v.lVal);
    case VT_INT: return prefix + "INT " + std::to_string(v.intVal);
    case VT_BOOL: return prefix + "BOOL " + std::to_string(v.boolVal);
    case VT_R8: return prefix + "R8 " + CString::Formatted("%g", v.dblVal).str();
    // The length comes from the BSTR itself, so a null one reads as empty text.
    case VT_BSTR: return prefix + "BSTR \"" + CString(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal))).str() + "\"";
    case VT_DISPATCH: return prefix + "DISPATCH";
    default: return prefix + "vt" + std::to_string(v.vt);
  }
}

// Member names that the pre/post program's stand-in and the fakes were
// asked for and do not serve. (The modelling program's stand-in writes them
// to stderr; the recorded calls show them missing.)
std::vector<std::string> TakeUnknownNames() {
  // Both stand-ins must be loaded: their factories register when they are.
  EXPECT_STREQ(CZsApplication::factory.GetProgID(), "ZOV.Application");
  std::vector<std::string> names = orvel::TakeUnknownMembers();
  for (std::string& name : TakeFakeUnknownMembers()) names.push_back(std::move(name));
  return names;
}

void SetCode(const char* key, const char* name, const char* code) {
  // A null code removes the setting, which is how a test gets the "not set" case.
  if (code)
    CSettingsStore::Instance().WriteString(key, name, code);
  else
    CSettingsStore::Instance().DeleteValue(key, name);
}

}  // namespace

std::string Describe(const CRecordedCall& call) {
  std::string text = Kind(call.flags) + " " + call.member.str() + "(";
  for (size_t i = 0; i < call.args.size(); ++i) text += (i ? ", " : "") + DescribeArgument(call.args[i]);
  return text + ")";
}

void SetSystemAccessCode(const char* code) {
  SetCode(COrvelApplication::kSettingsKey, COrvelApplication::kAccessCodeValue, code);
}

void SetStandInAccessCode(const char* code) { SetCode(orvel::kSettingsKey, orvel::kAccessCodeName, code); }

void OutsideProgramTest::SetUp() {
  TakeUnknownNames();
  testing_support::TakeMessages();
  SetSystemAccessCode(kAccessCode);
  SetStandInAccessCode(kAccessCode);
}

void OutsideProgramTest::TearDown() {
  EXPECT_EQ(TakeUnknownNames(), std::vector<std::string>{}) << "members that no program serves were asked for";
}

std::vector<std::string> OutsideProgramTest::TakeCalls(DWORD instanceId) {
  std::vector<std::string> texts;
  for (const CRecordedCall& call : m_recorder.Take()) {
    // Calls of other instances are dropped for good, as the recorder is already emptied. 0 takes
    // the calls of all instances.
    if (instanceId != 0 && call.instanceId != instanceId) continue;
    texts.push_back(Describe(call));
    m_lastInstance = call.instanceId;
  }
  return texts;
}

std::string OutsideProgramTest::CopyOfData(const char* name) {
  const std::filesystem::path source = std::filesystem::path(VELQ_DATA_DIR) / name;
  // Only the file name is kept, so "samples/sample.orvel" lands directly in the test's directory.
  // A second copy replaces the first along with its edits.
  const std::string target = m_dir.file(source.filename().string());
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

}  // namespace enginetest
