// One late-bound call by member name through CDispatch: a double property
// get with one band index, member lookup included. The served class sits
// three map levels deep like a band function; the calls go to an object of
// this instance, to a member of the deepest base map, and to an object of
// another instance through its proxy.
#include <benchmark/benchmark.h>

#include "datacore/dispatch.h"
#include "datacore/stringlist.h"
#include "datacore/vecfunc.h"
#include "platform/automation/instance.h"
#include "platform/automation/factory.h"
#include "platform/classlib/cmdtarget.h"

// Map levels as in the data core: an element of 28 members, a table of 7,
// a spectrum of 1.
class CBenchElement : public CCmdTarget {
  DECLARE_DYNAMIC(CBenchElement)
  DECLARE_DISPATCH_MAP()
 public:
  // Automation is enabled in this base constructor, so the two derived classes can hand out an
  // IDispatch without constructors of their own.
  CBenchElement() { EnableAutomation(); }

 protected:
  // An empty body shared by the void members of the two lower maps, whose entries are there to
  // give the name lookup something to search through.
  void Nothing() {}
  // The getter of the last entry of the base map. Searched from the derived map down, 1 + 7 + 27 =
  // 35 entries come before it, which makes it the longest successful lookup these maps offer.
  double GetDeep() { return 1.0; }
};

class CBenchTable : public CBenchElement {
  DECLARE_DYNAMIC(CBenchTable)
  DECLARE_DISPATCH_MAP()
};

// DYNCREATE rather than DYNAMIC, because the factory below has to construct the object from its
// runtime class.
class CBenchSpectrum : public CBenchTable {
  DECLARE_DYNCREATE(CBenchSpectrum)
  DECLARE_DISPATCH_MAP()
 public:
  // Registers the class under "Bench.Spectrum", the name CreateDispatch uses later. The TRUE in
  // its definition asks for a separate instance for each object created, so such a call crosses an
  // instance boundary.
  static COleObjectFactory factory;
  // Zero-filled, one value per band. The length 21 is repeated in both accessors and in the wrap
  // of ReadBands, so the four must change together.
  double m_values[21] = {};

 protected:
  // Valid bands are 0 to 20. LONG is signed, so both ends are tested before the array is touched,
  // and a bad index reaches the caller as a dispatch exception.
  double GetValue(LONG band) {
    if (band < 0 || band >= 21) AfxThrowOleDispatchException(3, "Band out of range", 0);
    return m_values[band];
  }
  // The benchmarks only read; this is the put half of the indexed property, taking the index first
  // and the new value last.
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

// The types must agree with the accessors: VTS_I4 is the LONG band and VT_R8 the double value,
// since the arguments are unpacked by these codes and not by the C++ signature.
BEGIN_DISPATCH_MAP(CBenchSpectrum, CBenchTable)
  DISP_PROPERTY_PARAM(CBenchSpectrum, "Value", GetValue, SetValue, VT_R8, VTS_I4)
END_DISPATCH_MAP()

namespace {

// Passes the member by name on each iteration, so the lookup is timed along with the call. An
// indexed read also pays for building its argument.
void ReadBands(benchmark::State& state, CDispatch& object, const char* member, bool indexed) {
  double sum = 0.0;
  LONG band = 0;
  for (auto _ : state) {
    if (indexed) {
      CDispParams params(1);
      params.SetLong(0, band);
      sum += object.GetDoubleProperty(member, &params);
      // Steps 0, 1, ... 20 and back to 0, so the getter never takes its exception path.
      band = (band + 1) % 21;
    } else {
      sum += object.GetDoubleProperty(member);
    }
  }
  // Without a use of the sum the compiler could discard the reads.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_GetDoublePropertyByName(benchmark::State& state) {
  auto* spectrum = new CBenchSpectrum;
  // GetIDispatch(FALSE) adds no reference, and the TRUE makes the CDispatch release on
  // destruction. It thus takes over the object's initial reference, and the spectrum is deleted
  // with it; an added reference would leak it.
  CDispatch object(spectrum->GetIDispatch(FALSE), TRUE);
  ReadBands(state, object, "Value", true);
}
BENCHMARK(BM_GetDoublePropertyByName);

void BM_GetDoublePropertyOfTheDeepestMap(benchmark::State& state) {
  auto* spectrum = new CBenchSpectrum;
  CDispatch object(spectrum->GetIDispatch(FALSE), TRUE);
  // Lower case on purpose of the lookup: the map says "Deep", and names match without regard to
  // case.
  ReadBands(state, object, "deep", false);
}
BENCHMARK(BM_GetDoublePropertyOfTheDeepestMap);

void BM_GetDoublePropertyInAnotherInstance(benchmark::State& state) {
  CDispatch object;
  // Activation happens before the loop, so its cost stays out of the timing.
  if (!object.CreateDispatch("Bench.Spectrum")) {
    state.SkipWithError("activation failed");
    return;
  }
  ReadBands(state, object, "Value", true);
}
BENCHMARK(BM_GetDoublePropertyInAnotherInstance);

// CopyDataFromIDispatch of a vector function of 21 bands and 10 subsystems:
// two counts, 21 centres, 210 values and 10 names, each one late-bound call,
// after one lookup per member. The counter "per_call" is the time of one call.
constexpr int kBands = 21;
constexpr int kSubsystems = 10;
// 2 + 21 + 21 * 10 + 10 = 243 calls.
constexpr int kCallsPerCopy = 2 + kBands + kBands * kSubsystems + kSubsystems;

// The caller receives the initial reference and must release it. The values b + s / 100 all
// differ, for example 20.09 for band 20 and subsystem 9.
CQxVecFunc* MakeServedVector() {
  auto* table = new CQxSubsystemTable;
  for (int s = 0; s < kSubsystems; ++s) table->Add(CString::Formatted("Subsystem %d", s));
  auto* function = new CQxUnfixVecFunc("Levels", table, kBands, nullptr, 1);
  for (unsigned b = 0; b < kBands; ++b) {
    function->DataIndex(b) = 100.0 * (b + 1);
    for (unsigned s = 0; s < kSubsystems; ++s) function->DataValue(b, s) = b + s / 100.0;
  }
  return function;
}

void CopyRepeatedly(benchmark::State& state, IDispatch* object) {
  CQxVecFunc target;
  for (auto _ : state) {
    object->AddRef();  // the copy releases the reference it is given
    if (!target.CopyDataFromIDispatch(object)) {
      state.SkipWithError("copy failed");
      return;
    }
  }
  benchmark::DoNotOptimize(target.DataValue(kBands - 1, kSubsystems - 1));
  // The rate flag multiplies the 243 calls by the iterations and divides by the time; the
  // inversion turns that into seconds per call. A copy taking 243 microseconds shows as 1
  // microsecond.
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(kCallsPerCopy),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_CopyVecFuncFromIDispatch(benchmark::State& state) {
  CQxVecFunc* source = MakeServedVector();
  IDispatch* object = source->GetIDispatch(FALSE);
  CopyRepeatedly(state, object);
  // Gives up the initial reference; the AddRef in the loop was balanced by the copy itself.
  object->Release();
}
BENCHMARK(BM_CopyVecFuncFromIDispatch);

void BM_CopyVecFuncFromAnotherInstance(benchmark::State& state) {
  using namespace qx_automation;
  std::shared_ptr<Instance> server = StartInstance();
  CQxVecFunc* source = nullptr;
  {
    // The vector has to be made while the server is the current instance, so that it belongs there
    // and the later calls cross over.
    InstanceScope scope(*server);
    source = MakeServedVector();
  }
  IDispatch* own = source->GetIDispatch(FALSE);
  IDispatch* proxy = nullptr;
  // Turns the server's pointer into one the current instance can call.
  MarshalInterface(own, *server, CurrentInstance(), &proxy);
  {
    InstanceScope scope(*server);
    // Released inside the server's scope, where the object lives. The proxy keeps the object in
    // use for the copies that follow.
    own->Release();
  }
  CopyRepeatedly(state, proxy);
  proxy->Release();
}
BENCHMARK(BM_CopyVecFuncFromAnotherInstance);

}  // namespace

BENCHMARK_MAIN();
