// Fuzz target: what a peer sends on a direct connection. The bytes are the
// stream a client writes after connecting (its authentication, then bus
// messages); this process serves them as a server program does, in-process
// and without a bus daemon: the connection reads the messages, the bus
// reads their tagged VARIANTs, arrays and object references, and the served
// dispatch calls the sample objects (the ones the bus tests call), calling
// back into the peer's objects where a member does. Every input must be
// answered or refused without a crash, a hang or a leak, and once the peer
// has gone nothing of it may be held: every object it was given is released.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <string>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/bus.h"
#include "platform/automation/busnode.h"
#include "platform/automation/buswire.h"
#include "platform/automation/dispmap.h"
#include "platform/automation/safearray.h"
#include "tests/automation/served_objects.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

using qx_bus::Message;
using qx_bus::MessageType;
using qx_bus::Value;
using qx_bus::Values;

constexpr const char* kSelf = ":1.1";
constexpr const char* kPeer = ":1.2";

// A served object that calls back into the object it is given, as the
// sample application of the bus tests does.
class CCaller : public CCmdTarget {
  DECLARE_DISPATCH_MAP()
 public:
  CCaller() { EnableAutomation(); }

 protected:
  BOOL Visit(IDispatch* object) {
    if (!object) return FALSE;
    Args args;
    args.Str("visited");
    CallResult result;
    Call(object, "Name", DISPATCH_PROPERTYPUT, args, result);
    return SUCCEEDED(result.hr);
  }
};

BEGIN_DISPATCH_MAP(CCaller, CCmdTarget)
  DISP_FUNCTION(CCaller, "Visit", Visit, VT_BOOL, VTS_DISPATCH)
END_DISPATCH_MAP()

// This process as a node without a bus daemon (once).
void StartNode() {
  static int argc = 1;
  static char name[] = "fuzz_bus";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static const bool started = qx_bus::StartDetachedNode(kSelf);
  fuzz::Require(started, "the node starts without a bus");
}

// The objects the peer finds at /objects/1 and /objects/2 for each input.
void ExportObjects() {
  auto* sample = new CSample;
  sample->m_name = "first";
  sample->m_words = {"one", "two"};
  qx_bus::ExportDetached(sample->GetIDispatch(FALSE), kPeer);
  sample->InternalRelease();
  auto* caller = new CCaller;
  qx_bus::ExportDetached(caller->GetIDispatch(FALSE), kPeer);
  caller->InternalRelease();
}

// What a client writes before its first message.
std::string Authentication() {
  static const std::string text = [] {
    std::string hex;
    for (char c : std::to_string(geteuid())) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
      hex += two;
    }
    return std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\nBEGIN\r\n";
  }();
  return text;
}

// ---- Seeds: the calls the bus tests make, as the peer sends them ------------------------

struct SeedWriter {
  std::uint32_t serial = 0;

  std::string Message(const char* path, const char* interface, const char* member, Values args,
                      const char* sender = nullptr) {
    qx_bus::Message m;
    m.type = MessageType::call;
    m.serial = ++serial;
    m.path = path;
    m.interface = interface ? interface : "";
    m.member = member;
    if (sender) m.sender = sender;
    m.body = std::move(args);
    std::string out;
    fuzz::Require(qx_bus::WriteMessage(m, &out), "a seed message is written");
    return out;
  }
  std::string Invoke(const char* path, const char* member, WORD flags, std::vector<VARIANT> args) {
    Values list;
    for (VARIANT& v : args) {
      list.push_back(Value::Variant(qx_bus::EncodeDetached(v, kPeer)));
      if (!(v.vt & VT_BYREF)) VariantClear(&v);
    }
    CSample probe;
    const DISPID id = IdOf(probe.GetIDispatch(FALSE), member);
    return Message(path, "com.wendmoor.Automation.Dispatch", "Invoke",
                   {Value::Int32(id == DISPID_UNKNOWN ? MakeDispId(1, 0) : id), Value::UInt16(flags),
                    Value::Array("v", std::move(list))});
  }
};

VARIANT Of(VARTYPE vt, std::uint64_t bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  std::memcpy(&v.cyVal, &bits, sizeof bits);
  return v;
}

// An object reference as the peer sends it.
Value ObjectOf(const char* bus, const char* path) {
  return Value::Struct({Value::UInt16(VT_DISPATCH), Value::Variant(Value::Struct({Value::String(bus), Value::Path(path)}))});
}

void WriteSeeds(const std::string& folder) {
  StartNode();
  SeedWriter w;
  auto seed = [&](const std::string& name, const std::string& stream) { fuzz::WriteSeed(folder, name, "\x02" + stream); };
  const char* sample = "/objects/1";

  // Every VARIANT type, echoed.
  std::string every;
  for (VARIANT v : {Of(VT_EMPTY, 0), Of(VT_NULL, 0), Of(VT_I2, 0xFFF9), Of(VT_I4, 70000), Of(VT_R4, 0x3FC00000),
                    Of(VT_R8, 0x3FB999999999999AULL), Of(VT_CY, 123456789012ULL), Of(VT_DATE, 0x40E5F90800000000ULL),
                    Of(VT_ERROR, static_cast<std::uint32_t>(DISP_E_PARAMNOTFOUND)), Of(VT_BOOL, 0xFFFF), Of(VT_I1, 0xFD),
                    Of(VT_UI1, 250), Of(VT_UI2, 65000), Of(VT_UI4, 4000000000u), Of(VT_INT, 12), Of(VT_UINT, 13)})
    every += w.Invoke(sample, "Echo", DISPATCH_METHOD, {v});
  VARIANT text = Of(VT_BSTR, 0);
  text.bstrVal = SysAllocStringLen("a\0b \xE6\x97\xA5", 6);
  every += w.Invoke(sample, "Echo", DISPATCH_METHOD, {text});
  seed("every_type", every);

  // Arrays: two dimensions with lower bounds; VARIANTs holding a text and an object.
  SAFEARRAYBOUND bounds[2] = {{3, -1}, {2, 5}};
  VARIANT grid = Of(VT_ARRAY | VT_I4, 0);
  grid.parray = SafeArrayCreate(VT_I4, 2, bounds);
  SAFEARRAY* mixed = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG at = 0;
  VARIANT word = Of(VT_BSTR, 0);
  word.bstrVal = SysAllocString("t");
  SafeArrayPutElement(mixed, &at, &word);
  VariantClear(&word);
  VARIANT list = Of(VT_ARRAY | VT_VARIANT, 0);
  list.parray = mixed;
  seed("arrays", w.Invoke(sample, "Echo", DISPATCH_METHOD, {grid}) + w.Invoke(sample, "Echo", DISPATCH_METHOD, {list}));
  const Value objects = Value::Struct(
      {Value::UInt16(VT_ARRAY | VT_VARIANT),
       Value::Variant(Value::Struct({Value::Array("(ui)", {Value::Struct({Value::UInt32(2), Value::Int32(0)})}),
                                     Value::Array("v", {Value::Variant(ObjectOf(kSelf, sample)),
                                                        Value::Variant(ObjectOf(kPeer, "/objects/7"))})}))});
  seed("array_of_objects", w.Message(sample, "com.wendmoor.Automation.Dispatch", "Invoke",
                                     {Value::Int32(IdOf(CSample().GetIDispatch(FALSE), "Echo")),
                                      Value::UInt16(DISPATCH_METHOD), Value::Array("v", {Value::Variant(objects)})}));

  // By-reference arguments, objects both ways, a call back into the peer.
  BSTR kept = SysAllocString("keep");
  VARIANT byRef = Of(VT_BYREF | VT_BSTR, 0);
  byRef.pbstrVal = &kept;
  seed("by_reference", w.Invoke(sample, "NextWord", DISPATCH_METHOD, {byRef}));
  SysFreeString(kept);
  seed("objects", w.Message(sample, "com.wendmoor.Automation.Dispatch", "Invoke",
                            {Value::Int32(IdOf(CSample().GetIDispatch(FALSE), "IsSample")),
                             Value::UInt16(DISPATCH_METHOD), Value::Array("v", {Value::Variant(ObjectOf(kSelf, sample))})}) +
                      w.Invoke(sample, "Self", DISPATCH_METHOD, {}) + w.Invoke(sample, "MakeChild", DISPATCH_METHOD, {}) +
                      w.Message(sample, "com.wendmoor.Automation.Dispatch", "Release", {Value::UInt32(1)}));
  seed("call_back", w.Message("/objects/2", "com.wendmoor.Automation.Members", "Visit",
                              {ObjectOf(kPeer, "/objects/3").items[1].items[0]}));

  // Failures: an exception, a type mismatch, a wrong count, an unknown member.
  seed("failures", w.Invoke(sample, "Fail", DISPATCH_METHOD, {Of(VT_I2, 7)}) +
                       w.Invoke(sample, "Value", DISPATCH_PROPERTYGET, {Of(VT_I4, 9)}) +
                       w.Message(sample, "com.wendmoor.Automation.Dispatch", "InvokeByName",
                                 {Value::String("Add"), Value::UInt16(DISPATCH_METHOD),
                                  Value::Array("v", {Value::Variant(Value::String("one")), Value::Variant(Value::Int32(2))})}) +
                       w.Invoke(sample, "Add", DISPATCH_METHOD, {Of(VT_I4, 1)}) +
                       w.Message(sample, "com.wendmoor.Automation.Dispatch", "GetIDsOfNames", {Value::String("Nothing")}));

  // The members interface, as gdbus and python3-dbus call it.
  seed("members", w.Message(sample, "com.wendmoor.Automation.Members", "Add", {Value::Int32(40), Value::Int32(2)}) +
                      w.Message(sample, "com.wendmoor.Automation.Members", "put_Name", {Value::String("fromgdbus")}) +
                      w.Message(sample, "com.wendmoor.Automation.Members", "get_Name", {}) +
                      w.Message(sample, "com.wendmoor.Automation.Members", "put_Value", {Value::Int32(2), Value::Double(2.5)}) +
                      w.Message(sample, "com.wendmoor.Automation.Members", "Sum",
                                {Value::Double(1), Value::Double(2), Value::Variant(Value::Int64(3)), Value::Variant(Value::Double(4))}));

  // The server interface at "/", introspection, a forged sender.
  seed("server", w.Message("/", "com.wendmoor.Automation.Server", "ProcessId", {}) +
                     w.Message("/", "com.wendmoor.Automation.Server", "CreateObject", {Value::String("Test.Sample")}) +
                     w.Message("/", "com.wendmoor.Automation.Server", "FindWindow", {Value::String("a window")}) +
                     w.Message("/", "com.wendmoor.Automation.Server", "AttachPeer", {Value::String("0123")}) +
                     w.Message("/", "com.wendmoor.Automation.Server", "Quit", {}));
  seed("introspection", w.Message("/", "org.freedesktop.DBus.Introspectable", "Introspect", {}) +
                            w.Message(sample, "org.freedesktop.DBus.Introspectable", "Introspect", {}) +
                            w.Message("/objects", "org.freedesktop.DBus.Peer", "Ping", {}));
  seed("forged_sender", w.Message(sample, "com.wendmoor.Automation.Dispatch", "Release", {Value::UInt32(5)}, ":1.9"));

  // The authentication as other bus libraries write it.
  fuzz::WriteSeed(folder, "authentication",
                  std::string("\x01") + '\0' + "AUTH\r\nAUTH EXTERNAL\r\nDATA\r\nNEGOTIATE_UNIX_FD\r\nBEGIN\r\n" +
                      w.Message("/", "com.wendmoor.Automation.Server", "ProcessId", {}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init(WriteSeeds);
  StartNode();
  return 0;
}

// The first byte: even, the authentication comes first and the rest are
// messages; odd, the rest is the whole stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string stream = data[0] % 2 == 0 ? Authentication() : std::string();
  stream.append(reinterpret_cast<const char*>(data + 1), size - 1);
  int ends[2];
  fuzz::Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0, "a socket pair");
  fuzz::Require(send(ends[0], stream.data(), stream.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(stream.size()),
                "the stream is written at once");
  shutdown(ends[0], SHUT_WR);
  ExportObjects();
  qx_bus::ServeDetached(ends[1], kPeer);
  close(ends[0]);
  qx_bus::ForgetDetachedClient(kPeer);
  fuzz::Require(AfxBusExportedReferences() == 0, "nothing is held for a peer that has gone");
  fuzz::Require(CSample::s_alive == 0, "every sample object is released");
  return 0;
}
