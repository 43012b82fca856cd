#pragma once
// Shared pieces of the served-automation tests: the error texts, a fixture
// that serves the data core's classes from this instance, wrappers around
// served objects, and calls with arbitrary VARIANT arguments by member name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datacore/dispatch.h"
#include "datacore/oleutil.h"
#include "datacore/qxcom.h"
#include "platform/automation/bstr.h"
#include "platform/automation/factory.h"
#include "platform/automation/oleexception.h"
#include "platform/system/messages.h"

namespace served_test {

// The text a dispatch error carries: the test's formats of the message ids.
inline std::string ErrorText(int code, int position) {
  switch (code) {
    case 1: return "Result object not created";
    case 2: return "Invalid argument value (argument " + std::to_string(position) + ")";
    case 3: return "Index out of range (argument " + std::to_string(position) + ")";
    case 4: return "Null object (argument " + std::to_string(position) + ")";
    case 5: return "Wrong type (argument " + std::to_string(position) + ")";
    case 10: return "No subsystem table";
    default: return "";
  }
}

class ServedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    COleObjectFactory::RegisterAll();
    CTextTable::Set(IDS_QXDISP_CREATE_FAILED, "Result object not created");
    CTextTable::Set(IDS_QXDISP_BAD_ARGUMENT, "Invalid argument value (argument %d)");
    CTextTable::Set(IDS_QXDISP_OUT_OF_RANGE, "Index out of range (argument %d)");
    CTextTable::Set(IDS_QXDISP_NULL_OBJECT, "Null object (argument %d)");
    CTextTable::Set(IDS_QXDISP_WRONG_TYPE, "Wrong type (argument %d)");
    CTextTable::Set(IDS_QXDISP_NO_SUBSYSTEM_TABLE, "No subsystem table");
  }
  void TearDown() override { CTextTable::Clear(); }
};

// What a call raised: the dispatch error's code and text, or the HRESULT of
// a failed call; code -1 when nothing was raised.
struct Raised {
  int code = -1;
  std::string text;
  HRESULT hr = S_OK;
};

template <typename Call>
Raised RaisedBy(Call call) {
  Raised raised;
  try {
    call();
  } catch (const COleDispatchException& e) {
    raised.code = e.m_wCode;
    raised.text = e.m_strDescription.str();
    raised.hr = e.m_scError;
  } catch (const COleException& e) {
    raised.code = 0;
    raised.hr = e.m_sc;
  }
  return raised;
}

#define EXPECT_RAISES(call, expectedCode, position)                           \
  do {                                                                        \
    const served_test::Raised raised_ = served_test::RaisedBy([&] { call; }); \
    EXPECT_EQ(raised_.code, expectedCode) << #call;                           \
    EXPECT_EQ(raised_.text, served_test::ErrorText(expectedCode, position)) << #call; \
  } while (0)

// A wrapper holding the object's dispatch interface (one reference).
template <class Wrapper>
Wrapper Wrap(CCmdTarget* object) {
  Wrapper wrapper;
  wrapper.SetDispatch(CDispatch(object->GetIDispatch(TRUE), TRUE));
  return wrapper;
}

// A new object of a ProgID, through activation.
template <class Wrapper>
Wrapper Create(const char* progId) {
  CDispatch object;
  COleException error(S_OK);
  EXPECT_TRUE(object.CreateDispatch(progId, &error)) << progId << " " << std::hex << error.m_sc;
  Wrapper wrapper;
  wrapper.SetDispatch(object);
  return wrapper;
}

// The serving process's object behind a wrapper.
template <class T>
T* Served(const CQxCOMObject& wrapper) {
  CDispatch temp;
  return dynamic_cast<T*>(CCmdTarget::FromIDispatch(wrapper.GetDispatch(temp).GetDispatchPtr()));
}

// VARIANT arguments.
inline VARIANT Int(LONG value, VARTYPE vt = VT_I4) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.lVal = value;
  return v;
}
inline VARIANT Real(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
inline VARIANT Bool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
inline VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}
inline VARIANT Object(const CQxCOMObject& wrapper) {
  CDispatch temp;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = wrapper.GetDispatch(temp).GetDispatchPtr();
  v.pdispVal->AddRef();
  return v;
}
inline VARIANT NoObject() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  return v;
}

// The argument list of one call; the VARIANTs are copied in and this list's
// own copies freed.
class Args {
 public:
  Args(std::initializer_list<VARIANT> values) : m_params(static_cast<int>(values.size())) {
    int i = 0;
    for (VARIANT v : values) {
      m_params.SetVariant(i++, &v);
      VariantClear(&v);
    }
  }
  CDispParams& params() { return m_params; }

 private:
  CDispParams m_params;
};

// Calls by member name on the wrapper's object.
inline VARIANT CallMethod(const CQxCOMObject& wrapper, const char* member, Args args) {
  CDispatch temp;
  return wrapper.GetDispatch(temp).CallVariantMethod(member, &args.params());
}
inline VARIANT GetProperty(const CQxCOMObject& wrapper, const char* member, Args args) {
  CDispatch temp;
  VARIANT result;
  VariantInit(&result);
  wrapper.GetDispatch(temp).GetProperty(member, &args.params(), VT_VARIANT, &result);
  return result;
}
inline void SetProperty(const CQxCOMObject& wrapper, const char* member, Args args) {
  CDispatch temp;
  wrapper.GetDispatch(temp).SetProperty(member, &args.params());
}

// The object a call result holds, taken over by a wrapper.
template <class Wrapper>
Wrapper ObjectResult(VARIANT result) {
  Wrapper wrapper;
  if (result.vt == VT_DISPATCH && result.pdispVal) wrapper.SetDispatch(CDispatch(result.pdispVal, TRUE));
  else VariantClear(&result);
  return wrapper;
}

// The names a list wrapper holds, in order.
inline std::vector<std::string> NamesOf(CQxCOM_MElementList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.GetSize(); ++i) names.push_back(list.GetItemName(i).str());
  return names;
}

// The reference count of a served object.
inline DWORD RefCount(CCmdTarget* object) { return object->GetRefCount(); }

}  // namespace served_test
