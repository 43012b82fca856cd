#pragma once
// Small served classes that exercise every kind of dispatch-map member.
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/factory.h"
#include "platform/automation/idispatch.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/classlib/cstring.h"

inline constexpr CLSID CLSID_SampleDocument = {0x5a1e0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};
inline constexpr IID IID_ISample = {0x5a1e0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};

class CSample : public CCmdTarget {
  DECLARE_DYNCREATE(CSample)
  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
  DECLARE_OLECREATE(CSample)
 public:
  CSample();
  ~CSample() override;
  // Objects alive in the process.
  static int s_alive;

  CString m_name;
  double m_values[4] = {};
  LONG m_written = 0;
  std::vector<CString> m_words;

 protected:
  BSTR GetName();
  void SetName(const char* name);
  LONG GetCount();
  double GetValue(LONG index);
  void SetValue(LONG index, double value);
  void SetWriteOnly(LONG value);
  LONG Add(LONG a, LONG b);
  LONG Scale(LONG value, const VARIANT& factor);
  BOOL Negate(BOOL flag);
  void Fail(short code);
  BOOL NextWord(BSTR* word);
  IDispatch* Self();
  IDispatch* MakeChild();
  BOOL IsSample(IDispatch* other);
  VARIANT Echo(const VARIANT& value);
  LONG InstanceId();
  double Sum(double a, double b, const VARIANT& c, const VARIANT& d);
};

class CDerivedSample : public CSample {
  DECLARE_DYNCREATE(CDerivedSample)
  DECLARE_DISPATCH_MAP()
 protected:
  LONG Extra();
  BSTR GetKind();
};

// An outside program: each activation starts an instance of its own.
class CSampleApp : public CCmdTarget {
  DECLARE_DYNCREATE(CSampleApp)
  DECLARE_DISPATCH_MAP()
 public:
  CSampleApp();
  ~CSampleApp() override;
  static COleObjectFactory factory;
  static int s_alive;

 protected:
  LONG GetProcessID();
  IDispatch* GetDocument();
  LONG GetEdits();
  void SetEdits(LONG edits);
  BOOL Visit(IDispatch* object);
  LONG EndInstance(LONG id);
  void RegisterDocument();

 private:
  CSample* m_document;
  LONG m_edits = 0;
};

// Helpers that build the argument list of one raw Invoke.
struct Args {
  std::vector<VARIANT> values;  // in rgvarg order: last argument first
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{};

  Args() = default;
  Args(const Args&) = delete;
  ~Args();
  // Appends an argument after the ones already given.
  Args& Add(const VARIANT& value);
  Args& I4(LONG v);
  Args& R8(double v);
  Args& Str(const char* text);
  // A reference to object, counted once more and let go with the arguments.
  Args& Object(IDispatch* object);
  DISPPARAMS* Get(bool put = false);
};

VARIANT MakeI4(LONG v);
VARIANT MakeR8(double v);
VARIANT MakeBool(bool v);
VARIANT MakeStr(const char* text);
VARIANT MakeMissing();

DISPID IdOf(IDispatch* object, const char* name);

// One raw call; result, error record and argument index for the checks.
struct CallResult {
  HRESULT hr = S_OK;
  VARIANT value{};
  EXCEPINFO info{};
  UINT argErr = 0xFFFFFFFF;
  ~CallResult();
};
void Call(IDispatch* object, const char* name, WORD flags, Args& args, CallResult& out);
