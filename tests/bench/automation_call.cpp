// One late-bound call by member name through CDispatch: a double property
// get with one band index, member lookup included. The served class sits
// three map levels deep like a band function; the calls go to an object of
// this instance, to a member of the deepest base map, and to an object of
// another instance through its proxy.
#include <benchmark/benchmark.h>

#include "datacore/dispatch.h"
#include "platform/automation/factory.h"
#include "platform/classlib/cmdtarget.h"

// Map levels as in the data core: an element of 28 members, a table of 7,
// a spectrum of 1.
class CBenchElement : public CCmdTarget {
  DECLARE_DYNAMIC(CBenchElement)
  DECLARE_DISPATCH_MAP()
 public:
  CBenchElement() { EnableAutomation(); }

 protected:
  void Nothing() {}
  double GetDeep() { return 1.0; }
};

class CBenchTable : public CBenchElement {
  DECLARE_DYNAMIC(CBenchTable)
  DECLARE_DISPATCH_MAP()
};

class CBenchSpectrum : public CBenchTable {
  DECLARE_DYNCREATE(CBenchSpectrum)
  DECLARE_DISPATCH_MAP()
 public:
  static COleObjectFactory factory;
  double m_values[21] = {};

 protected:
  double GetValue(LONG band) {
    if (band < 0 || band >= 21) AfxThrowOleDispatchException(3, "Band out of range", 0);
    return m_values[band];
  }
  void SetValue(LONG band, double value) {
    if (band < 0 || band >= 21) AfxThrowOleDispatchException(3, "Band out of range", 0);
    m_values[band] = value;
  }
};

IMPLEMENT_DYNAMIC(CBenchElement, CCmdTarget)
IMPLEMENT_DYNAMIC(CBenchTable, CBenchElement)

BEGIN_DISPATCH_MAP(CBenchElement, CCmdTarget)
  DISP_FUNCTION(CBenchElement, "Member01", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member02", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member03", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member04", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member05", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member06", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member07", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member08", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member09", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member10", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member11", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member12", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member13", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member14", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member15", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member16", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member17", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member18", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member19", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member20", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member21", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member22", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member23", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member24", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member25", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member26", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchElement, "Member27", Nothing, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY_EX(CBenchElement, "Deep", GetDeep, SetNotSupported, VT_R8)
END_DISPATCH_MAP()

BEGIN_DISPATCH_MAP(CBenchTable, CBenchElement)
  DISP_FUNCTION(CBenchTable, "Table01", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchTable, "Table02", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchTable, "Table03", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchTable, "Table04", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchTable, "Table05", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchTable, "Table06", Nothing, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION(CBenchTable, "Table07", Nothing, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

IMPLEMENT_DYNCREATE(CBenchSpectrum, CBenchTable)
COleObjectFactory CBenchSpectrum::factory({0xbe1c0001, 0x3333, 0x4444, {0x85, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x01}},
                                          RUNTIME_CLASS(CBenchSpectrum), TRUE, "Bench.Spectrum");

BEGIN_DISPATCH_MAP(CBenchSpectrum, CBenchTable)
  DISP_PROPERTY_PARAM(CBenchSpectrum, "Value", GetValue, SetValue, VT_R8, VTS_I4)
END_DISPATCH_MAP()

namespace {

void ReadBands(benchmark::State& state, CDispatch& object, const char* member, bool indexed) {
  double sum = 0.0;
  LONG band = 0;
  for (auto _ : state) {
    if (indexed) {
      CDispParams params(1);
      params.SetLong(0, band);
      sum += object.GetDoubleProperty(member, &params);
      band = (band + 1) % 21;
    } else {
      sum += object.GetDoubleProperty(member);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_GetDoublePropertyByName(benchmark::State& state) {
  auto* spectrum = new CBenchSpectrum;
  CDispatch object(spectrum->GetIDispatch(FALSE), TRUE);
  ReadBands(state, object, "Value", true);
}
BENCHMARK(BM_GetDoublePropertyByName);

void BM_GetDoublePropertyOfTheDeepestMap(benchmark::State& state) {
  auto* spectrum = new CBenchSpectrum;
  CDispatch object(spectrum->GetIDispatch(FALSE), TRUE);
  ReadBands(state, object, "deep", false);
}
BENCHMARK(BM_GetDoublePropertyOfTheDeepestMap);

void BM_GetDoublePropertyInAnotherInstance(benchmark::State& state) {
  CDispatch object;
  if (!object.CreateDispatch("Bench.Spectrum")) {
    state.SkipWithError("activation failed");
    return;
  }
  ReadBands(state, object, "Value", true);
}
BENCHMARK(BM_GetDoublePropertyInAnotherInstance);

}  // namespace

BENCHMARK_MAIN();
