#include "platform/automation/bus.h"

#include <sys/random.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/automation/bstr.h"
#include "platform/automation/buslink.h"
#include "platform/automation/busnode.h"
#include "platform/automation/busvalue.h"
#include "platform/automation/factory.h"
#include "platform/automation/safearray.h"
#include "platform/classlib/cmdtarget.h"
#include "platform/system/windowlist.h"

// ---- Wire forms ----------------------------------------------------------------------------
//
// A VARIANT travels as one bus variant: VT_I4, VT_R8, VT_BSTR, VT_BOOL, VT_I2,
// VT_UI1, VT_UI2 and VT_UI4 as the bus's own i, d, s, b, n, y, q, u; every
// other type as the structure (qv): the VARTYPE and its value (VT_DATE,
// VT_R4 as d, VT_CY as x, VT_ERROR, VT_INT as i, VT_UINT as u, VT_I1 as n,
// VT_EMPTY and VT_NULL with any value, objects as (so): bus name and object
// path, NULL as ("", "/"), arrays as (a(ui)av): count and lower bound per
// dimension, then the elements with the first index changing fastest, a
// by-reference argument as its value with VT_BYREF set in the tag).
//
// The structures below are how Qt's bus module writes these forms on the
// bus daemon's connection; everything is worked out on qx_bus::Value.

struct QxTagged {
  quint16 vt = 0;
  QDBusVariant value;
};
Q_DECLARE_METATYPE(QxTagged)

struct QxObjectRef {
  QString bus;
  QDBusObjectPath path;
};
Q_DECLARE_METATYPE(QxObjectRef)

struct QxBound {
  quint32 count = 0;
  qint32 lower = 0;
};
Q_DECLARE_METATYPE(QxBound)

struct QxArray {
  QList<QxBound> bounds;
  QList<QDBusVariant> elements;
};
Q_DECLARE_METATYPE(QxArray)

// Each wire structure streams its fields in order.
template <typename... Fields>
QDBusArgument& PutStructure(QDBusArgument& a, const Fields&... fields) {
  a.beginStructure();
  (a << ... << fields);
  a.endStructure();
  return a;
}
template <typename... Fields>
const QDBusArgument& GetStructure(const QDBusArgument& a, Fields&... fields) {
  a.beginStructure();
  (a >> ... >> fields);
  a.endStructure();
  return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const QxTagged& t) { return PutStructure(a, t.vt, t.value); }
const QDBusArgument& operator>>(const QDBusArgument& a, QxTagged& t) { return GetStructure(a, t.vt, t.value); }
QDBusArgument& operator<<(QDBusArgument& a, const QxObjectRef& r) { return PutStructure(a, r.bus, r.path); }
const QDBusArgument& operator>>(const QDBusArgument& a, QxObjectRef& r) { return GetStructure(a, r.bus, r.path); }
QDBusArgument& operator<<(QDBusArgument& a, const QxBound& b) { return PutStructure(a, b.count, b.lower); }
const QDBusArgument& operator>>(const QDBusArgument& a, QxBound& b) { return GetStructure(a, b.count, b.lower); }
QDBusArgument& operator<<(QDBusArgument& a, const QxArray& r) { return PutStructure(a, r.bounds, r.elements); }
const QDBusArgument& operator>>(const QDBusArgument& a, QxArray& r) { return GetStructure(a, r.bounds, r.elements); }

namespace {

using namespace qx_bus;

constexpr int kNoTimeout = INT_MAX;  // the bus library's "wait for ever"
constexpr const char* kDisconnectedError = "com.wendmoor.Automation.Error.Disconnected";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* kServiceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";
// How long a direct connection may stay unattached before it is dropped,
// how many may wait at once, and how many offers a client may leave untaken.
constexpr int kAttachTimeoutMs = 3000;
constexpr std::size_t kMaxUnattached = 64;
constexpr std::size_t kMaxOffersPerClient = 16;
// The node's thread lets its event loop run at least this often while it
// works with direct connections (timers, paints, calls through the bus
// daemon): a call first lets it run when it has not run for that long, and
// the serving of a client's calls in quick succession without it (below)
// stops after that long.
constexpr auto kEventLoopEvery = std::chrono::milliseconds(2);
// How long a call on a direct connection waits on that connection alone
// before the event loop serves everything else meanwhile (a wait longer
// than the scheduler's tick costs the least), and how long the node's thread,
// once its event loop had a direct connection serve a call, waits on its
// direct connections alone for the next call.
constexpr int kDirectWaitMs = 10;
// argErr when a failure concerns no argument.
constexpr UINT kNoArgument = 0xFFFFFFFF;

class Node;
Node* g_node = nullptr;

// What a program sets before or after it connects.
struct Hooks {
  std::mutex mutex;
  std::function<void()> quit;
  void (*idle)() = nullptr;
  std::string starter;
};

Hooks& TheHooks() {
  static auto* hooks = new Hooks;
  return *hooks;
}

QDBusMessage Blocking(const QDBusConnection& connection, const QDBusMessage& call);

// ---- Values and Qt's types -----------------------------------------------------------------

QString QtText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Whatever Qt's bus module read from a message, as a Value; budget counts
// down the values read.
Value FromArgument(const QDBusArgument& a, std::size_t* budget);

Value FromQt(const QVariant& q, std::size_t* budget) {
  if (*budget == 0) return Value::Unreadable();
  --*budget;
  switch (q.metaType().id()) {
    case QMetaType::UChar: return Value::Byte(q.value<uchar>());
    case QMetaType::Bool: return Value::Bool(q.toBool());
    case QMetaType::Short: return Value::Int16(q.value<qint16>());
    case QMetaType::UShort: return Value::UInt16(q.value<quint16>());
    case QMetaType::Int: return Value::Int32(q.toInt());
    case QMetaType::UInt: return Value::UInt32(q.toUInt());
    case QMetaType::LongLong: return Value::Int64(q.toLongLong());
    case QMetaType::ULongLong: return Value::UInt64(q.toULongLong());
    case QMetaType::Double: return Value::Double(q.toDouble());
    case QMetaType::QString: return Value::String(q.toString().toStdString());
    case QMetaType::QByteArray: return Value::Bytes(q.toByteArray().toStdString());
    case QMetaType::QStringList: {
      std::vector<Value> texts;
      for (const QString& text : q.toStringList()) texts.push_back(Value::String(text.toStdString()));
      return Value::Array("s", std::move(texts));
    }
    default: break;
  }
  if (q.metaType() == QMetaType::fromType<QDBusVariant>()) return Value::Variant(FromQt(q.value<QDBusVariant>().variant(), budget));
  if (q.metaType() == QMetaType::fromType<QDBusObjectPath>()) return Value::Path(q.value<QDBusObjectPath>().path().toStdString());
  if (q.metaType() == QMetaType::fromType<QDBusSignature>()) {
    Value v = Value::String(q.value<QDBusSignature>().signature().toStdString());
    v.type = "g";
    return v;
  }
  if (q.metaType() == QMetaType::fromType<QDBusArgument>()) return FromArgument(q.value<QDBusArgument>(), budget);
  return Value::Unreadable();
}

template <typename T>
T Take(const QDBusArgument& a) {
  T value{};
  a >> value;
  return value;
}

Value FromArgument(const QDBusArgument& a, std::size_t* budget) {
  const std::string type = a.currentSignature().toStdString();
  switch (a.currentType()) {
    case QDBusArgument::BasicType:
      switch (type.empty() ? '\0' : type[0]) {
        case 'y': return Value::Byte(Take<uchar>(a));
        case 'b': return Value::Bool(Take<bool>(a));
        case 'n': return Value::Int16(Take<short>(a));
        case 'q': return Value::UInt16(Take<ushort>(a));
        case 'i': return Value::Int32(Take<int>(a));
        case 'u': return Value::UInt32(Take<uint>(a));
        case 'x': return Value::Int64(Take<qlonglong>(a));
        case 't': return Value::UInt64(Take<qulonglong>(a));
        case 'd': return Value::Double(Take<double>(a));
        case 's': return Value::String(Take<QString>(a).toStdString());
        case 'o': return Value::Path(Take<QDBusObjectPath>(a).path().toStdString());
        case 'g': return FromQt(QVariant::fromValue(Take<QDBusSignature>(a)), budget);
        default: a.asVariant(); return Value::Unreadable();
      }
    case QDBusArgument::VariantType: return Value::Variant(FromQt(Take<QDBusVariant>(a).variant(), budget));
    case QDBusArgument::ArrayType: {
      if (type == "ay") return Value::Bytes(Take<QByteArray>(a).toStdString());
      Value v;
      v.type = type;
      a.beginArray();
      while (!a.atEnd() && *budget > 0) {
        --*budget;
        v.items.push_back(FromArgument(a, budget));
      }
      a.endArray();
      return *budget > 0 ? v : Value::Unreadable();
    }
    case QDBusArgument::StructureType: {
      Value v;
      v.type = type;
      a.beginStructure();
      while (!a.atEnd()) v.items.push_back(FromArgument(a, budget));
      a.endStructure();
      return v;
    }
    case QDBusArgument::MapType: {
      Value v;
      v.type = type;
      const std::string entry = type.substr(1);
      a.beginMap();
      while (!a.atEnd() && *budget > 0) {
        --*budget;
        Value pair;
        pair.type = entry;
        a.beginMapEntry();
        pair.items.push_back(FromArgument(a, budget));
        pair.items.push_back(FromArgument(a, budget));
        a.endMapEntry();
        v.items.push_back(std::move(pair));
      }
      a.endMap();
      return *budget > 0 ? v : Value::Unreadable();
    }
    default:
      return Value::Unreadable();
  }
}

// The arguments of a message that came through Qt's bus module; FALSE when
// they could not all be read.
bool ValuesOf(const QList<QVariant>& arguments, Values* out) {
  std::size_t budget = kMaxValuesPerMessage;
  for (const QVariant& a : arguments) out->push_back(FromQt(a, &budget));
  return budget > 0;
}

QDBusVariant QtVariant(const Value& content);

// A Value in the form Qt's bus module writes. Only the forms this runtime
// sends are needed.
QVariant ToQt(const Value& v) {
  switch (v.Code()) {
    case 'y': return QVariant::fromValue<uchar>(static_cast<uchar>(v.bits));
    case 'b': return QVariant(v.bits != 0);
    case 'n': return QVariant::fromValue<qint16>(static_cast<qint16>(v.bits));
    case 'q': return QVariant::fromValue<quint16>(static_cast<quint16>(v.bits));
    case 'i': return QVariant::fromValue<qint32>(static_cast<qint32>(v.bits));
    case 'u': return QVariant::fromValue<quint32>(static_cast<quint32>(v.bits));
    case 'x': return QVariant::fromValue<qlonglong>(static_cast<qlonglong>(v.bits));
    case 't': return QVariant::fromValue<qulonglong>(v.bits);
    case 'd': return QVariant::fromValue<double>(v.real);
    case 's': return QtText(v.text);
    case 'o': return QVariant::fromValue(QDBusObjectPath(QtText(v.text)));
    case 'v': return QVariant::fromValue(QtVariant(v.items.at(0)));
    default: break;
  }
  if (v.Is("ay")) return QByteArray(v.text.data(), static_cast<qsizetype>(v.text.size()));
  if (v.Is("av")) {
    QList<QDBusVariant> list;
    for (const Value& item : v.items) list.append(QtVariant(item.items.at(0)));
    return QVariant::fromValue(list);
  }
  if (v.Is("(qv)")) {
    QxTagged t;
    t.vt = static_cast<quint16>(v.items.at(0).bits);
    t.value = QtVariant(v.items.at(1).items.at(0));
    return QVariant::fromValue(t);
  }
  if (v.Is("(so)")) {
    QxObjectRef ref;
    ref.bus = QtText(v.items.at(0).text);
    ref.path = QDBusObjectPath(QtText(v.items.at(1).text));
    return QVariant::fromValue(ref);
  }
  if (v.Is("(a(ui)av)")) {
    QxArray array;
    for (const Value& bound : v.items.at(0).items)
      array.bounds.append({static_cast<quint32>(bound.items.at(0).bits), static_cast<qint32>(bound.items.at(1).bits)});
    array.elements = ToQt(v.items.at(1)).value<QList<QDBusVariant>>();
    return QVariant::fromValue(array);
  }
  return QVariant();
}

QDBusVariant QtVariant(const Value& content) { return QDBusVariant(ToQt(content)); }

QList<QVariant> ToQtList(const Values& values) {
  QList<QVariant> list;
  for (const Value& v : values) list.append(ToQt(v));
  return list;
}

Reply ReplyOf(const QDBusMessage& message) {
  Reply reply;
  if (message.type() != QDBusMessage::ReplyMessage) {
    reply.error = message.errorName().isEmpty() ? std::string("org.freedesktop.DBus.Error.Failed")
                                                : message.errorName().toStdString();
    reply.text = message.errorMessage().toStdString();
  }
  if (!ValuesOf(message.arguments(), &reply.args))
    return Reply::Error(kInvalidArgs, "The answer could not be read.");
  // An error's text stands first among its values.
  if (reply.Failed() && !reply.args.empty() && reply.args[0].Code() == 's') {
    reply.text = std::move(reply.args[0].text);
    reply.args.erase(reply.args.begin());
  }
  return reply;
}

QDBusMessage QtReply(const QDBusMessage& call, const Reply& reply) {
  if (!reply.Failed()) return call.createReply(ToQtList(reply.args));
  QDBusMessage error = call.createErrorReply(QtText(reply.error), QtText(reply.text));
  error.setArguments(ToQtList(reply.args));
  return error;
}

// ---- Small readers of Values ---------------------------------------------------------------

std::int64_t IntegerOf(const Value& v, std::int64_t otherwise = 0) {
  std::int64_t n = otherwise;
  return v.Integer(&n) ? n : otherwise;
}

// A text in a form the bus carries: invalid UTF-8 (a member's exception
// text, say) has its bad bytes replaced, as Qt does.
std::string BusText(const char* text, std::size_t size) {
  if (IsBusText(text, size)) return std::string(text, size);
  std::string cleaned = QString::fromUtf8(text, static_cast<qsizetype>(size)).toStdString();
  cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\0'), cleaned.end());
  return cleaned;
}

std::string TextOf(BSTR text) { return text ? BusText(text, SysStringLen(text)) : std::string(); }

BSTR BstrOf(const std::string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Names compared as the dispatch maps compare them.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}


// ---- The proxy -----------------------------------------------------------------------------

class BusProxy final : public IDispatch, public IDispatchEach {
 public:
  BusProxy(std::string bus, std::string path) : m_bus(std::move(bus)), m_path(std::move(path)) {}

  const std::string& Bus() const { return m_bus; }
  const std::string& Path() const { return m_path; }
  // One more reference the server counted for this process.
  void AddRemote() { ++m_remoteRefs; }
  // One more reference unless the proxy is already being destroyed.
  bool TryAddRef() {
    ULONG count = m_refs.load();
    while (count != 0)
      if (m_refs.compare_exchange_weak(count, count + 1)) return true;
    return false;
  }
  bool IsDead() const { return m_dead; }
  void MarkDead() {
    m_dead = true;
    std::lock_guard lock(m_idsMutex);
    m_ids.clear();
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IDispatchEach)) {
      AddRef();
      *object = static_cast<IDispatchEach*>(this);
      return S_OK;
    }
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;
  HRESULT InvokeEach(DISPID id, WORD flags, DISPPARAMS* const* params, UINT count, VARIANT* results,
                     EXCEPINFO* excepInfo, UINT* argErr, UINT* failed) override;

 private:
  ~BusProxy() = default;
  // What Invoke sends for id with params, and what it makes of the answer.
  Values InvokeArgs(DISPID id, WORD flags, const DISPPARAMS& params) const;
  HRESULT TakeAnswer(const Reply& reply, DISPPARAMS* params, VARIANT* result) const;
  // The outcome of a call to the object (the proxy and every other proxy of
  // a server that has gone fail from then on).
  HRESULT Outcome(const Reply& reply, EXCEPINFO* excepInfo, UINT* argErr);
  // One call to the object: its answer, and its outcome.
  HRESULT CallObject(const char* member, Values args, Reply* reply, EXCEPINFO* excepInfo, UINT* argErr);

  const std::string m_bus;
  const std::string m_path;
  std::atomic<ULONG> m_refs{1};
  std::atomic<ULONG> m_remoteRefs{0};
  std::atomic<bool> m_dead{false};
  std::mutex m_idsMutex;
  std::map<std::string, DISPID> m_ids;  // by lower-case name
};

// ---- The node: this process on the bus and on its direct connections ----------------------

struct Export {
  IDispatch* object = nullptr;          // one reference held for the clients
  std::map<std::string, long> refs;     // per client bus name
};

// A direct connection offered on the bus to a client, not yet attached.
struct Offer {
  std::string client;  // its unique bus name
  pid_t pid = 0;       // its process, as the bus daemon knows it
};

class Node final : public QDBusVirtualObject {
 public:
  // On the bus daemon's connection.
  explicit Node(const QDBusConnection& connection)
      : m_connection(connection), m_onBus(true), m_uniqueName(connection.baseService().toStdString()) {
    m_watcher.setConnection(*m_connection);
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered,
                     [this](const QString& name) { OnNameGone(name.toStdString()); });
  }
  // Without a bus: only the direct connections it is handed.
  explicit Node(std::string uniqueName)
      : m_onBus(false), m_uniqueName(std::move(uniqueName)) {}

  // The bus daemon's connection (OnBus only).
  QDBusConnection& Connection() { return *m_connection; }
  bool OnBus() const { return m_onBus; }
  const std::string& UniqueName() const { return m_uniqueName; }
  // The node's thread (the main thread) serves every incoming call.
  bool IsNodeThread() const { return std::this_thread::get_id() == m_thread; }

  // Exports ------------------------------------------------------------------------------
  // The object path under which client may call object; counts one reference for client.
  std::string ExportFor(IDispatch* object, const std::string& client);
  IDispatch* FindExport(const std::string& path);  // one more reference; NULL when none
  void ReleaseExport(const std::string& path, const std::string& client, long count);
  long ExportedReferences() const {
    std::lock_guard lock(m_mutex);
    long sum = 0;
    for (const auto& [id, e] : m_exports)
      for (const auto& [client, n] : e.refs) sum += n;
    return sum;
  }
  // TRUE when client holds objects of this process and no other client does.
  bool IsOnlyHolder(const std::string& client) const;
  // Drops every reference client holds (it has gone).
  void DropClient(const std::string& client);

  // Proxies ------------------------------------------------------------------------------
  // The proxy for (bus, path), one more reference (and one more remote one).
  IDispatch* ProxyFor(const std::string& bus, const std::string& path);
  void ForgetProxy(BusProxy* proxy) {
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find({proxy->Bus(), proxy->Path()});
    if (it != m_proxies.end() && it->second == proxy) m_proxies.erase(it);
  }
  // Marks every proxy of a server that has gone.
  void MarkServerGone(const std::string& bus) {
    std::lock_guard lock(m_mutex);
    for (auto& [key, proxy] : m_proxies)
      if (key.first == bus) proxy->MarkDead();
  }
  bool HoldsProxiesOf(const std::string& bus) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, proxy] : m_proxies)
      if (key.first == bus) return true;
    return false;
  }
  // The processes whose objects this one holds (and that have not gone).
  std::vector<std::string> ServersHeld() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> servers;
    for (const auto& [key, proxy] : m_proxies)
      if (!proxy->IsDead() && (servers.empty() || servers.back() != key.first)) servers.push_back(key.first);
    return servers;
  }

  // Calls --------------------------------------------------------------------------------
  // One call to the process that owns bus (a unique name), on the calling
  // thread's direct connection to it or through the bus daemon; waits for
  // the answer (the node's thread serves incoming calls meanwhile).
  Reply CallPeer(const std::string& bus, const std::string& path, const char* interface, const char* member,
                 Values args);
  // Several calls to one member: on a direct connection sent together and
  // answered in order; through the daemon one by one. The answers up to and
  // including the first failure; the later calls' answers are not waited for.
  std::vector<Reply> CallPeerEach(const std::string& bus, const std::string& path, const char* interface,
                                  const char* member, std::vector<Values> calls);
  // A call without an answer (a release).
  void SendPeer(const std::string& bus, const std::string& path, const char* interface, const char* member,
                Values args);
  // The same through the bus daemon, whatever direct connection there is.
  Reply CallOnBus(const std::string& bus, const std::string& path, const char* interface, const char* member,
                  const Values& args);
  // The direct connection on which the calling thread's calls to peer travel; NULL: the bus.
  std::shared_ptr<Link> RouteTo(const std::string& peer) const;
  // Waits for the answer to cookie on link.
  Reply WaitOnLink(const std::shared_ptr<Link>& link, std::uint64_t cookie);
  // The answer to a call that link could not send.
  static Reply Unsent(Link& link);
  // Serves the next calls on the direct connections without the event loop
  // while they come in quick succession (see kEventLoopEvery).
  void Linger();
  // Lets the event loop run when it has not run for kEventLoopEvery.
  void LetEventLoopRun();

  // Direct connections -------------------------------------------------------------------
  // Opens the calling thread's direct connection to the server process that owns bus.
  bool ConnectPeer(const std::string& bus);
  // Closes every direct connection with bus and withdraws its offers.
  void DropPeer(const std::string& bus);
  // Closes the direct connections the calling thread made (it ends).
  void CloseLinksOfThread();
  // Serves fd as a direct connection attached to client until the other end closes it.
  void ServeDetached(int fd, const std::string& client);
  void ResetExportIdsWhenEmpty() {
    std::lock_guard lock(m_mutex);
    if (m_exports.empty()) m_nextExport = 1;
  }

  // The unique name that owns name now (name itself when it is unique).
  std::string Resolve(const std::string& name) {
    if (!name.empty() && name[0] == ':') return name;
    if (!m_onBus) return std::string();
    const QDBusReply<QString> owner = m_connection->interface()->serviceOwner(QtText(name));
    return owner.isValid() ? owner.value().toStdString() : std::string();
  }
  // The process id of the owner of name, as the bus daemon knows it; 0 when none.
  pid_t BusPid(const std::string& name) {
    if (!m_onBus) return 0;
    const QDBusReply<uint> pid = m_connection->interface()->servicePid(QtText(name));
    return pid.isValid() ? static_cast<pid_t>(pid.value()) : 0;
  }

  // QDBusVirtualObject
  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // Wire forms for the peer (the other side of the message).
  Value Encode(const VARIANT& value, const std::string& peer);
  HRESULT Decode(const Value& wire, VARIANT* out);

 private:
  // Serving
  Reply Serve(const Call& call);
  Reply ServeLink(Link& link, const Call& call);
  Reply ServeDispatch(const Call& call, IDispatch* object);
  Reply ServeMembers(const Call& call, IDispatch* object);
  Reply ServeServer(const Call& call);
  // One served call of the member id with the arguments on the wire. The
  // answer: the tagged result and the by-reference values (plain NULL,
  // the dispatch interface), or the plain bus value of the result (the
  // members interface; none for a put or a member without a result).
  Reply Invoke(const Call& call, IDispatch* object, DISPID id, WORD flags, const Values& args,
               const AFX_DISPMAP_ENTRY* plain);
  // The plain bus value of a result of type vt; FALSE when it has none.
  bool PlainValue(VARIANT& value, VARTYPE vt, const std::string& peer, Value* out);
  Reply Introspect(const std::string& path) const;
  void ServeBusMessage(const QDBusMessage& message);
  bool MayEnd(const std::string& caller) const;

  // Decoding helpers
  HRESULT DecodeTagged(VARTYPE vt, const Value& payload, VARIANT* out);
  HRESULT DecodeArray(VARTYPE vt, const Value& payload, VARIANT* out);
  HRESULT DecodeObject(VARTYPE vt, const Value& payload, VARIANT* out);

  // Direct connections
  Reply OfferPeer(const std::string& client);
  Reply AttachPeer(Link& link, const Call& call);
  bool Listen();
  void AcceptLinks();
  std::shared_ptr<Link> OpenLink(int fd, bool accepting);
  void AddLink(const std::shared_ptr<Link>& link);
  void OnLinkEnded(const std::weak_ptr<Link>& ended);
  std::vector<std::shared_ptr<Link>> TakeLinks(const std::function<bool(const Link&)>& which);

  void OnNameGone(const std::string& name);
  IDispatch* DropExport(std::map<quint64, Export>::iterator it);
  void CheckIdle();
  // Watches name for its end (from any thread).
  void Watch(const std::string& name);

  // Guards the tables below: calls may be made from any thread.
  mutable std::recursive_mutex m_mutex;
  std::optional<QDBusConnection> m_connection;  // none without the bus
  const bool m_onBus;
  const std::string m_uniqueName;
  const std::thread::id m_thread = std::this_thread::get_id();
  QDBusServiceWatcher m_watcher;
  std::map<quint64, Export> m_exports;
  std::map<IDispatch*, quint64> m_exportIds;
  quint64 m_nextExport = 1;
  bool m_hadExports = false;
  std::map<std::pair<std::string, std::string>, BusProxy*> m_proxies;
  std::vector<std::shared_ptr<Link>> m_links;   // every open direct connection, attached or not
  int m_listener = -1;                          // made at the first offer
  std::string m_listenAddress;
  std::unique_ptr<QSocketNotifier> m_listenWatch;
  std::map<std::string, Offer> m_offers;        // by token
  bool m_lingering = false;
  std::chrono::steady_clock::time_point m_eventLoopRan;  // by this node's code, on its thread
};

std::string ExportPath(quint64 id) { return "/objects/" + std::to_string(id); }

bool ExportId(const std::string& path, quint64* id) {
  static const std::string prefix = "/objects/";
  if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size() || path.size() > prefix.size() + 19)
    return false;
  quint64 n = 0;
  for (std::size_t i = prefix.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
    n = n * 10 + static_cast<quint64>(path[i] - '0');
  }
  *id = n;
  return true;
}

void Node::Watch(const std::string& name) {
  if (!m_onBus || name.empty()) return;
  if (!IsNodeThread()) {
    QMetaObject::invokeMethod(this, [this, name] { Watch(name); }, Qt::QueuedConnection);
    return;
  }
  const QString watched = QtText(name);
  if (m_watcher.watchedServices().contains(watched)) return;
  m_watcher.addWatchedService(watched);
  // The watch tells only of an end after it began: a name that had gone
  // already (a client that ended right after its call) is found here.
  auto* check = new QDBusPendingCallWatcher(m_connection->interface()->asyncCall(QStringLiteral("NameHasOwner"), watched), this);
  QObject::connect(check, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<bool> owned = *call;
    if (owned.isValid() && !owned.value()) OnNameGone(name);
    call->deleteLater();
  });
}

std::string Node::ExportFor(IDispatch* object, const std::string& client) {
  std::lock_guard lock(m_mutex);
  auto found = m_exportIds.find(object);
  quint64 id;
  if (found == m_exportIds.end()) {
    id = m_nextExport++;
    object->AddRef();
    m_exports[id].object = object;
    m_exportIds[object] = id;
  } else {
    id = found->second;
  }
  Export& e = m_exports[id];
  if (e.refs.find(client) == e.refs.end()) Watch(client);
  ++e.refs[client];
  m_hadExports = true;
  return ExportPath(id);
}

IDispatch* Node::FindExport(const std::string& path) {
  quint64 id = 0;
  if (!ExportId(path, &id)) return nullptr;
  std::lock_guard lock(m_mutex);
  auto it = m_exports.find(id);
  if (it == m_exports.end()) return nullptr;
  it->second.object->AddRef();
  return it->second.object;
}

// Takes the entry out (under the lock); the caller releases the object.
IDispatch* Node::DropExport(std::map<quint64, Export>::iterator it) {
  IDispatch* object = it->second.object;
  m_exportIds.erase(object);
  m_exports.erase(it);
  return object;
}

void Node::ReleaseExport(const std::string& path, const std::string& client, long count) {
  quint64 id = 0;
  if (!ExportId(path, &id)) return;
  IDispatch* dropped = nullptr;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_exports.find(id);
    if (it == m_exports.end()) return;
    auto ref = it->second.refs.find(client);
    if (ref == it->second.refs.end()) return;
    ref->second -= count;
    if (ref->second <= 0) it->second.refs.erase(ref);
    if (it->second.refs.empty()) dropped = DropExport(it);
  }
  if (dropped) dropped->Release();
  CheckIdle();
}

bool Node::IsOnlyHolder(const std::string& client) const {
  std::lock_guard lock(m_mutex);
  bool holds = false;
  for (const auto& [id, e] : m_exports)
    for (const auto& [holder, n] : e.refs) {
      if (holder != client) return false;
      holds = holds || n > 0;
    }
  return holds;
}

void Node::DropClient(const std::string& client) {
  std::vector<IDispatch*> dropped;
  {
    std::lock_guard lock(m_mutex);
    std::vector<quint64> emptied;
    for (auto& [id, e] : m_exports)
      if (e.refs.erase(client) && e.refs.empty()) emptied.push_back(id);
    for (quint64 id : emptied) {
      auto it = m_exports.find(id);
      if (it != m_exports.end()) dropped.push_back(DropExport(it));
    }
  }
  for (IDispatch* object : dropped) object->Release();
  CheckIdle();
}

void Node::OnNameGone(const std::string& name) {
  if (m_onBus) m_watcher.removeWatchedService(QtText(name));
  MarkServerGone(name);
  DropPeer(name);
  AfxForgetWindowsOf(name);
  DropClient(name);
}

void Node::CheckIdle() {
  bool idle;
  {
    std::lock_guard lock(m_mutex);
    idle = m_hadExports && m_exports.empty();
  }
  void (*handler)() = nullptr;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard lock(hooks.mutex);
    handler = hooks.idle;
  }
  if (idle && handler) handler();
}

IDispatch* Node::ProxyFor(const std::string& bus, const std::string& path) {
  std::lock_guard lock(m_mutex);
  auto it = m_proxies.find({bus, path});
  if (it != m_proxies.end() && it->second->TryAddRef()) {
    it->second->AddRemote();
    return it->second;
  }
  auto* proxy = new BusProxy(bus, path);
  proxy->AddRemote();
  m_proxies[{bus, path}] = proxy;
  Watch(bus);  // its end makes the proxies fail at once
  return proxy;
}


// ---- Direct connections --------------------------------------------------------------------
//
// A client that started a server process asks it on the bus for a direct
// connection (OfferPeer): the server answers with the address of its
// listener and a one-time token, and remembers the client's unique name and
// process id (both from the bus daemon). The client connects, checks that the
// process at the other end is the server (its credentials, from the socket)
// and sends AttachPeer with the token. The server takes the connection for
// that client only when the connecting process is the one the token was
// given to; before that the connection serves nothing, and it is dropped
// when it does not attach in time. From then on each side knows the other by
// the connection itself: a message's sender field, which the sender writes,
// is never taken as its identity.

// Closes the direct connections a worker thread made when the thread ends.
struct ThreadLinks {
  ~ThreadLinks() {
    if (g_node) g_node->CloseLinksOfThread();
  }
};

std::shared_ptr<Link> Node::OpenLink(int fd, bool accepting) {
  std::shared_ptr<Link> link =
      Link::Open(fd, accepting, [this](Link& on, const Call& call) { return ServeLink(on, call); });
  if (!link) return nullptr;
  const std::weak_ptr<Link> weak = link;
  link->OnEnded([this, weak] { OnLinkEnded(weak); });
  if (IsNodeThread()) {
    link->WatchOnEventLoop();
    link->OnServedFromEventLoop([this] { Linger(); });
  }
  return link;
}

void Node::AddLink(const std::shared_ptr<Link>& link) {
  std::lock_guard lock(m_mutex);
  m_links.push_back(link);
}

std::vector<std::shared_ptr<Link>> Node::TakeLinks(const std::function<bool(const Link&)>& which) {
  std::vector<std::shared_ptr<Link>> taken;
  std::lock_guard lock(m_mutex);
  for (auto it = m_links.begin(); it != m_links.end();) {
    if (which(**it)) {
      taken.push_back(*it);
      it = m_links.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void Node::OnLinkEnded(const std::weak_ptr<Link>& ended) {
  const std::shared_ptr<Link> link = ended.lock();
  if (!link) return;
  const std::vector<std::shared_ptr<Link>> taken = TakeLinks([&](const Link& l) { return &l == link.get(); });
  // The server end of a connection this process made went away: the server
  // has gone (a client's own connection ending says nothing about it).
  if (!taken.empty() && !link->IsAccepting() && !link->Peer().empty()) {
    MarkServerGone(link->Peer());
    AfxForgetWindowsOf(link->Peer());
  }
}

std::shared_ptr<Link> Node::RouteTo(const std::string& peer) const {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(m_mutex);
  for (const std::shared_ptr<Link>& link : m_links)
    if (link->IsOpen() && link->Peer() == peer && link->Owner() == self && link->PeerServes()) return link;
  return nullptr;
}

bool Node::Listen() {
  if (m_listener >= 0) return true;
  m_listener = ListenForLinks(&m_listenAddress);
  if (m_listener < 0) return false;
  m_listenWatch = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
  QObject::connect(m_listenWatch.get(), &QSocketNotifier::activated, [this] { AcceptLinks(); });
  return true;
}

void Node::AcceptLinks() {
  for (int fd; (fd = AcceptLink(m_listener)) >= 0;) {
    const std::shared_ptr<Link> link = OpenLink(fd, true);
    // Only this user's processes (the abstract socket itself admits anyone).
    if (!link || link->PeerUid() != geteuid()) continue;
    {
      std::lock_guard lock(m_mutex);
      const auto waiting = std::count_if(m_links.begin(), m_links.end(), [](const auto& l) { return l->Peer().empty(); });
      if (static_cast<std::size_t>(waiting) >= kMaxUnattached) continue;  // closed: too many wait already
    }
    AddLink(link);
    const std::weak_ptr<Link> weak = link;
    QTimer::singleShot(kAttachTimeoutMs, this, [this, weak] {
      const std::shared_ptr<Link> late = weak.lock();
      if (!late || !late->Peer().empty()) return;
      TakeLinks([&](const Link& l) { return &l == late.get(); });
      late->Close();
    });
  }
}

Reply Node::OfferPeer(const std::string& client) {
  const pid_t pid = BusPid(client);
  std::uint64_t nonce[2] = {};
  if (pid <= 0 || !Listen() || getrandom(nonce, sizeof nonce, 0) != sizeof nonce)
    return Reply::Error("org.freedesktop.DBus.Error.NotSupported", "No direct connections.");
  char token[40];
  std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(nonce[0]),
                static_cast<unsigned long long>(nonce[1]));
  {
    std::lock_guard lock(m_mutex);
    const auto untaken = std::count_if(m_offers.begin(), m_offers.end(), [&](const auto& o) { return o.second.client == client; });
    if (static_cast<std::size_t>(untaken) >= kMaxOffersPerClient)
      return Reply::Error("org.freedesktop.DBus.Error.LimitsExceeded", "Too many offers not taken.");
    m_offers[token] = {client, pid};
  }
  Watch(client);  // its end withdraws the offer
  Reply reply;
  reply.args = {Value::String(m_listenAddress), Value::String(token)};
  return reply;
}

Reply Node::AttachPeer(Link& link, const Call& call) {
  const std::size_t n = call.args.size();
  if ((n != 1 && n != 2) || call.args[0].Code() != 's' || (n == 2 && call.args[1].Code() != 'b'))
    return Reply::Error(kInvalidArgs, "AttachPeer takes a token (s) and whether the client serves calls (b).");
  if (!link.Peer().empty()) return Reply::Error(kAccessDenied, "The connection is attached already.");
  Offer offer;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_offers.find(call.args[0].text);
    if (it == m_offers.end()) return Reply::Error(kAccessDenied, "Unknown token.");
    offer = it->second;
    m_offers.erase(it);  // one connection only, whoever tried it
  }
  if (link.PeerPid() != offer.pid)
    return Reply::Error(kAccessDenied, "The connection does not come from the process the token was given to.");
  link.Attach(offer.client, n == 1 || call.args[1].bits != 0);
  return Reply{};
}

bool Node::ConnectPeer(const std::string& bus) {
  if (!m_onBus || bus.empty()) return false;
  if (RouteTo(bus)) return true;
  const Reply offered = CallOnBus(bus, kServerPath, kServerInterface, "OfferPeer", {});
  if (offered.Failed() || offered.args.size() != 2 || offered.args[0].Code() != 's' || offered.args[1].Code() != 's')
    return false;
  const int fd = ConnectLink(offered.args[0].text);
  if (fd < 0) return false;
  const std::shared_ptr<Link> link = OpenLink(fd, false);
  // The process at the other end must be the server itself.
  if (!link || link->PeerUid() != geteuid() || link->PeerPid() != BusPid(bus)) return false;
  if (!IsNodeThread()) {
    static thread_local ThreadLinks closer;
    (void)closer;
  }
  const std::uint64_t cookie = link->Send(kServerPath, kServerInterface, "AttachPeer",
                                          {Value::String(offered.args[1].text), Value::Bool(IsNodeThread())}, true);
  if (!cookie || WaitOnLink(link, cookie).Failed()) {
    link->Close();
    return false;
  }
  link->Attach(bus, true);
  AddLink(link);
  return true;
}

void Node::DropPeer(const std::string& bus) {
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_offers.begin(); it != m_offers.end();)
      it = it->second.client == bus ? m_offers.erase(it) : std::next(it);
  }
  for (const std::shared_ptr<Link>& link : TakeLinks([&](const Link& l) { return l.Peer() == bus; }))
    link->Shutdown();
}

void Node::CloseLinksOfThread() {
  const std::thread::id self = std::this_thread::get_id();
  for (const std::shared_ptr<Link>& link : TakeLinks([&](const Link& l) { return l.Owner() == self; }))
    link->Close();
}

void Node::ServeDetached(int fd, const std::string& client) {
  const std::shared_ptr<Link> link = Link::Open(fd, true, [this](Link& on, const Call& call) { return ServeLink(on, call); });
  if (!link) return;
  link->Attach(client, true);
  AddLink(link);
  while (link->Pump()) link->Wait(-1);
  TakeLinks([&](const Link& l) { return &l == link.get(); });
}

// Waits on the connection alone for a moment (a quick answer comes at
// once), then lets the event loop serve everything else meanwhile: calls on
// other connections and from the bus, timers. A worker thread waits on the
// connection only; the node's thread serves its call-backs.
Reply Node::WaitOnLink(const std::shared_ptr<Link>& link, std::uint64_t cookie) {
  const bool nodeThread = IsNodeThread();
  if (nodeThread) LetEventLoopRun();
  const auto alone = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDirectWaitMs);
  Reply reply;
  for (;;) {
    if (link->TakeReply(cookie, &reply)) return reply;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(alone - std::chrono::steady_clock::now());
    if (!nodeThread) {
      link->Wait(-1);
    } else if (left.count() > 0) {
      link->Wait(static_cast<int>(left.count()));
    } else {
      m_eventLoopRan = std::chrono::steady_clock::now();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    if (link->TakeReply(cookie, &reply)) return reply;
    if (!link->Pump()) break;
  }
  link->Forget(cookie);
  return Reply::Error(kDisconnectedError, "The direct connection to the other process has ended.");
}

void Node::Linger() {
  if (m_lingering) return;  // a call served meanwhile lingers in this loop
  m_lingering = true;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Link>> links;  // a connection made meanwhile waits for the event loop
  {
    std::lock_guard lock(m_mutex);
    for (const std::shared_ptr<Link>& link : m_links)
      if (link->IsOpen() && link->Owner() == m_thread) links.push_back(link);
  }
  while (std::chrono::steady_clock::now() - start < kEventLoopEvery) {
    if (links.empty() || !Link::WaitForAny(links, kDirectWaitMs)) break;
    std::uint64_t served = 0;
    for (const std::shared_ptr<Link>& link : links) {
      const std::uint64_t before = link->Served();
      link->Pump();
      served += link->Served() - before;
    }
    if (served == 0) break;  // an answer, or the end of a connection: the event loop takes over
  }
  m_lingering = false;
  m_eventLoopRan = std::chrono::steady_clock::now();  // it runs next
}

void Node::LetEventLoopRun() {
  const auto now = std::chrono::steady_clock::now();
  if (now - m_eventLoopRan < kEventLoopEvery) return;
  m_eventLoopRan = now;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- Calls ---------------------------------------------------------------------------------

Reply Node::CallPeer(const std::string& bus, const std::string& path, const char* interface, const char* member,
                     Values args) {
  const std::shared_ptr<Link> link = RouteTo(bus);
  if (!link) return CallOnBus(bus, path, interface, member, args);
  const std::uint64_t cookie = link->Send(path, interface, member, std::move(args), true);
  return cookie ? WaitOnLink(link, cookie) : Unsent(*link);
}

Reply Node::Unsent(Link& link) {
  if (link.Pump()) return Reply::Error("org.freedesktop.DBus.Error.LimitsExceeded", "The call could not be sent.");
  return Reply::Error(kDisconnectedError, "The direct connection to the other process has ended.");
}

std::vector<Reply> Node::CallPeerEach(const std::string& bus, const std::string& path, const char* interface,
                                      const char* member, std::vector<Values> calls) {
  std::vector<Reply> replies;
  const std::shared_ptr<Link> link = RouteTo(bus);
  if (!link) {
    for (Values& args : calls) {
      replies.push_back(CallOnBus(bus, path, interface, member, args));
      if (replies.back().Failed()) break;
    }
    return replies;
  }
  std::vector<std::uint64_t> cookies;
  for (Values& args : calls) {
    cookies.push_back(link->Send(path, interface, member, std::move(args), true));
    if (!cookies.back()) break;
  }
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    replies.push_back(cookies[i] ? WaitOnLink(link, cookies[i]) : Unsent(*link));
    if (replies.back().Failed()) {
      for (std::size_t later = i + 1; later < cookies.size(); ++later) link->Forget(cookies[later]);
      break;
    }
  }
  return replies;
}

void Node::SendPeer(const std::string& bus, const std::string& path, const char* interface, const char* member,
                    Values args) {
  if (const std::shared_ptr<Link> link = RouteTo(bus)) {
    link->Send(path, interface, member, std::move(args), false);
    return;
  }
  if (!m_onBus) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QtText(bus), QtText(path), QString::fromUtf8(interface),
                                                     QString::fromUtf8(member));
  call.setArguments(ToQtList(args));
  call.setAutoStartService(false);
  m_connection->call(call, QDBus::NoBlock);
}

Reply Node::CallOnBus(const std::string& bus, const std::string& path, const char* interface, const char* member,
                      const Values& args) {
  if (!m_onBus) return Reply::Error(kServiceUnknown, "This process is not on the bus.");
  QDBusMessage call = QDBusMessage::createMethodCall(QtText(bus), QtText(path), QString::fromUtf8(interface),
                                                     QString::fromUtf8(member));
  call.setArguments(ToQtList(args));
  call.setAutoStartService(false);
  return ReplyOf(Blocking(*m_connection, call));
}


// ---- Encoding ------------------------------------------------------------------------------

Value Tag(VARTYPE vt, Value payload) { return Value::Struct({Value::UInt16(vt), Value::Variant(std::move(payload))}); }

Value Node::Encode(const VARIANT& value, const std::string& peer) {
  if (value.vt & VT_BYREF) {
    VARIANT plain;
    VariantInit(&plain);
    if (FAILED(VariantCopyInd(&plain, &value))) return Tag(VT_EMPTY, Value::Int32(0));
    Value inner = Encode(plain, peer);
    VariantClear(&plain);
    return Tag(value.vt, std::move(inner));
  }
  if (value.vt & VT_ARRAY) {
    std::vector<Value> bounds;
    std::vector<Value> elements;
    if (SAFEARRAY* sa = value.parray) {
      VARTYPE elementType = VT_EMPTY;
      SafeArrayGetVartype(sa, &elementType);
      size_t count = 1;
      for (UINT d = 0; d < sa->cDims; ++d) {
        bounds.push_back(Value::Struct({Value::UInt32(sa->rgsabound[d].cElements), Value::Int32(sa->rgsabound[d].lLbound)}));
        count *= sa->rgsabound[d].cElements;
      }
      const char* data = static_cast<const char*>(sa->pvData);
      for (size_t i = 0; i < count; ++i, data += sa->cbElements) {
        if (elementType == VT_VARIANT) {
          elements.push_back(Value::Variant(Encode(*reinterpret_cast<const VARIANT*>(data), peer)));
          continue;
        }
        VARIANT element;
        VariantInit(&element);
        element.vt = elementType;
        std::memcpy(&element.bVal, data, sa->cbElements);
        elements.push_back(Value::Variant(Encode(element, peer)));  // element is a view: not cleared
      }
    }
    return Tag(value.vt, Value::Struct({Value::Array("(ui)", std::move(bounds)), Value::Array("v", std::move(elements))}));
  }
  switch (value.vt) {
    case VT_I4: return Value::Int32(value.lVal);
    case VT_R8: return Value::Double(value.dblVal);
    case VT_BSTR: {
      // The bus's texts are UTF-8 without NUL; any other text goes as its bytes.
      const std::string bytes(value.bstrVal ? value.bstrVal : "", SysStringLen(value.bstrVal));
      if (IsBusText(bytes.data(), bytes.size())) return Value::String(bytes);
      return Tag(VT_BSTR, Value::Bytes(bytes));
    }
    case VT_BOOL: return Value::Bool(value.boolVal != 0);
    case VT_I2: return Value::Int16(value.iVal);
    case VT_UI1: return Value::Byte(value.bVal);
    case VT_UI2: return Value::UInt16(value.uiVal);
    case VT_UI4: return Value::UInt32(value.ulVal);
    case VT_R4: return Tag(value.vt, Value::Double(value.fltVal));
    case VT_DATE: return Tag(value.vt, Value::Double(value.date));
    case VT_CY: return Tag(value.vt, Value::Int64(value.cyVal.int64));
    case VT_ERROR: case VT_INT: return Tag(value.vt, Value::Int32(value.lVal));
    case VT_UINT: return Tag(value.vt, Value::UInt32(value.uintVal));
    case VT_I1: return Tag(value.vt, Value::Int16(value.cVal));
    case VT_DISPATCH: case VT_UNKNOWN: {
      std::string bus;
      std::string path = "/";
      void* dispatch = nullptr;
      if (value.punkVal && SUCCEEDED(value.punkVal->QueryInterface(IID_IDispatch, &dispatch))) {
        auto* object = static_cast<IDispatch*>(dispatch);
        auto* proxy = dynamic_cast<BusProxy*>(object);
        if (proxy && proxy->Bus() == peer) {
          // The peer's own object goes back to it as it is.
          bus = proxy->Bus();
          path = proxy->Path();
        } else {
          bus = UniqueName();
          path = ExportFor(object, peer);
        }
        object->Release();
      }
      return Tag(value.vt, Value::Struct({Value::String(bus), Value::Path(path)}));
    }
    default: return Tag(value.vt, Value::Int32(0));
  }
}

// ---- Decoding ------------------------------------------------------------------------------

// A whole number of payload within [least, most].
HRESULT WholeNumber(const Value& payload, std::int64_t least, std::int64_t most, std::int64_t* out) {
  if (payload.Code() == 'b' || !payload.Integer(out)) return DISP_E_TYPEMISMATCH;
  return *out < least || *out > most ? DISP_E_OVERFLOW : S_OK;
}

// The plain value of a tagged VARIANT's payload into out (of type vt).
HRESULT StorePlain(const Value& payload, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  std::int64_t n = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: break;
    case VT_I1: hr = WholeNumber(payload, INT8_MIN, INT8_MAX, &n); out->cVal = static_cast<CHAR>(n); break;
    case VT_UI1: hr = WholeNumber(payload, 0, UINT8_MAX, &n); out->bVal = static_cast<BYTE>(n); break;
    case VT_I2: hr = WholeNumber(payload, INT16_MIN, INT16_MAX, &n); out->iVal = static_cast<SHORT>(n); break;
    case VT_UI2: hr = WholeNumber(payload, 0, UINT16_MAX, &n); out->uiVal = static_cast<USHORT>(n); break;
    case VT_I4: case VT_INT: case VT_ERROR:
      hr = WholeNumber(payload, INT32_MIN, INT32_MAX, &n);
      out->lVal = static_cast<LONG>(n);
      break;
    case VT_UI4: case VT_UINT: hr = WholeNumber(payload, 0, UINT32_MAX, &n); out->ulVal = static_cast<ULONG>(n); break;
    case VT_CY: hr = WholeNumber(payload, INT64_MIN, INT64_MAX, &n); out->cyVal.int64 = n; break;
    case VT_R4: case VT_R8: case VT_DATE: {
      double d = payload.real;
      if (payload.Code() != 'd') {
        hr = WholeNumber(payload, INT64_MIN, INT64_MAX, &n);
        d = static_cast<double>(n);
      }
      if (vt == VT_R4)
        out->fltVal = static_cast<float>(d);
      else
        out->dblVal = d;
      break;
    }
    case VT_BOOL:
      if (!payload.Integer(&n)) hr = DISP_E_TYPEMISMATCH;
      out->boolVal = n ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR:
      if (payload.Code() != 's' && !payload.Is("ay")) return DISP_E_TYPEMISMATCH;
      out->bstrVal = BstrOf(payload.text);
      break;
    default: return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) {
    VariantInit(out);
    return hr;
  }
  out->vt = vt;
  return S_OK;
}

HRESULT Node::Decode(const Value& wire, VARIANT* out) {
  VariantInit(out);
  const Value& v = wire.Code() == 'v' ? wire.items.at(0) : wire;
  switch (v.Code()) {
    case 'i': return StorePlain(v, VT_I4, out);
    case 'd': return StorePlain(v, VT_R8, out);
    case 's': return StorePlain(v, VT_BSTR, out);
    case 'b': return StorePlain(v, VT_BOOL, out);
    case 'n': return StorePlain(v, VT_I2, out);
    case 'y': return StorePlain(v, VT_UI1, out);
    case 'q': return StorePlain(v, VT_UI2, out);
    case 'u': return StorePlain(v, VT_UI4, out);
    case 'x':  // a script's integer: VT_I4 when it fits
      return StorePlain(v, VT_I4, out);
    default: break;
  }
  if (v.Is("(so)")) return DecodeObject(VT_DISPATCH, v, out);  // an object given without its tag
  if (!v.Is("(qv)")) return DISP_E_TYPEMISMATCH;
  return DecodeTagged(static_cast<VARTYPE>(v.items[0].bits), v.items[1].items.at(0), out);
}

HRESULT Node::DecodeTagged(VARTYPE vt, const Value& payload, VARIANT* out) {
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;  // taken apart by the reader of the argument list
  if (vt & VT_ARRAY) return DecodeArray(vt, payload, out);
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return DecodeObject(vt, payload, out);
  return StorePlain(payload.Code() == 'v' ? payload.items.at(0) : payload, vt, out);
}

HRESULT Node::DecodeArray(VARTYPE vt, const Value& payload, VARIANT* out) {
  if (!payload.Is("(a(ui)av)") || payload.items[0].items.empty()) return DISP_E_TYPEMISMATCH;
  const std::vector<Value>& elements = payload.items[1].items;
  std::vector<SAFEARRAYBOUND> bounds;
  std::size_t count = 1;
  for (const Value& b : payload.items[0].items) {
    const auto n = static_cast<ULONG>(b.items[0].bits);
    bounds.push_back({n, static_cast<LONG>(b.items[1].bits)});
    // More elements than the list holds (however many dimensions multiply up) is a mismatch.
    if (n != 0 && count > elements.size() / n) return DISP_E_TYPEMISMATCH;
    count *= n;
  }
  if (count != elements.size()) return DISP_E_TYPEMISMATCH;
  const VARTYPE elementType = vt & VT_TYPEMASK;
  SAFEARRAY* sa = SafeArrayCreate(elementType, static_cast<UINT>(bounds.size()), bounds.data());
  if (!sa) return DISP_E_BADVARTYPE;
  char* data = static_cast<char*>(sa->pvData);
  for (std::size_t i = 0; i < count; ++i, data += sa->cbElements) {
    VARIANT element;
    HRESULT hr = Decode(elements[i], &element);
    if (SUCCEEDED(hr) && elementType != VT_VARIANT && element.vt != elementType)
      hr = VariantChangeType(&element, &element, 0, elementType);
    if (FAILED(hr)) {
      VariantClear(&element);
      SafeArrayDestroy(sa);
      return hr;
    }
    // The element's contents pass to the array as they are.
    if (elementType == VT_VARIANT)
      *reinterpret_cast<VARIANT*>(data) = element;
    else
      std::memcpy(data, &element.bVal, sa->cbElements);
  }
  if (!IsKnownVarType(vt)) {
    // Another modifier besides the array's: a VARIANT that nothing could
    // clear. Refused, and the objects in it are let go.
    SafeArrayDestroy(sa);
    return DISP_E_BADVARTYPE;
  }
  out->vt = vt;
  out->parray = sa;
  return S_OK;
}

HRESULT Node::DecodeObject(VARTYPE vt, const Value& payload, VARIANT* out) {
  if (!payload.Is("(so)")) return DISP_E_TYPEMISMATCH;
  const std::string& bus = payload.items[0].text;
  const std::string& path = payload.items[1].text;
  out->vt = vt;
  out->pdispVal = nullptr;
  if (bus.empty()) return S_OK;
  if (bus == UniqueName()) {
    out->pdispVal = FindExport(path);
    if (out->pdispVal) return S_OK;
    out->vt = VT_EMPTY;
    return RPC_E_DISCONNECTED;
  }
  out->pdispVal = ProxyFor(bus, path);
  return S_OK;
}

// ---- Serving -------------------------------------------------------------------------------

// The arguments of one served call, in the dispatch order (last first), with
// the storage of by-reference arguments.
class ServedArgs {
 public:
  ServedArgs() = default;
  ServedArgs(const ServedArgs&) = delete;
  ServedArgs& operator=(const ServedArgs&) = delete;
  ~ServedArgs() {
    for (VARIANT& v : m_args)
      if (!(v.vt & VT_BYREF)) VariantClear(&v);
    for (VARIANT& v : m_values) VariantClear(&v);
  }

  // args in the natural order; *bad the natural index of a refused one.
  HRESULT Load(Node& node, const Values& args, int* bad) {
    const int n = static_cast<int>(args.size());
    m_args.resize(n);
    m_values.resize(n);
    for (int i = 0; i < n; ++i) {
      VariantInit(&m_args[i]);
      VariantInit(&m_values[i]);
    }
    for (int i = 0; i < n; ++i) {
      VARIANT& slot = m_args[n - 1 - i];
      VARIANT& value = m_values[n - 1 - i];
      *bad = i;
      const Value& wire = args[i];
      const Value& inner = wire.Code() == 'v' ? wire.items.at(0) : wire;
      if (inner.Is("(qv)") && (inner.items[0].bits & VT_BYREF)) {
        const auto vt = static_cast<VARTYPE>(inner.items[0].bits);
        HRESULT hr = node.Decode(inner.items[1], &value);
        const VARTYPE base = vt & ~VT_BYREF;
        if (SUCCEEDED(hr) && base != VT_VARIANT && value.vt != base) hr = VariantChangeType(&value, &value, 0, base);
        if (FAILED(hr)) return hr;
        slot.vt = vt;
        if (base == VT_VARIANT)
          slot.pvarVal = &value;
        else
          slot.byref = &value.bVal;
        continue;
      }
      const HRESULT hr = node.Decode(wire, &slot);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  DISPPARAMS Params(WORD flags) {
    static DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS p{m_args.data(), nullptr, static_cast<UINT>(m_args.size()), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      p.rgdispidNamedArgs = &put;
      p.cNamedArgs = 1;
    }
    return p;
  }

  // The values the by-reference arguments hold after the call, in the
  // natural order (empty tags elsewhere): the values themselves, which the
  // caller stores where its references point.
  Value Outs(Node& node, const std::string& peer) {
    std::vector<Value> outs;
    bool any = false;
    const int n = static_cast<int>(m_args.size());
    for (int i = 0; i < n; ++i) {
      if (m_args[n - 1 - i].vt & VT_BYREF) {
        outs.push_back(Value::Variant(node.Encode(m_values[n - 1 - i], peer)));
        any = true;
      } else {
        outs.push_back(Value::Variant(Tag(VT_EMPTY, Value::Int32(0))));
      }
    }
    if (!any) outs.clear();
    return Value::Array("v", std::move(outs));
  }

 private:
  std::vector<VARIANT> m_args;
  std::vector<VARIANT> m_values;
};

Reply FailureReply(HRESULT hr, const EXCEPINFO* info, UINT argErr) {
  if (hr == DISP_E_EXCEPTION && info) {
    return Reply::Error(kErrorException, TextOf(info->bstrDescription),
                        {Value::Int32(hr), Value::UInt32(argErr), Value::UInt16(info->wCode),
                         Value::String(TextOf(info->bstrSource)), Value::String(TextOf(info->bstrHelpFile)),
                         Value::UInt32(info->dwHelpContext), Value::Int32(info->scode)});
  }
  char text[64];
  std::snprintf(text, sizeof text, "The call failed with 0x%08x.", static_cast<unsigned>(hr));
  return Reply::Error(kErrorFailed, text, {Value::Int32(hr), Value::UInt32(argErr)});
}


bool IsIntegerType(const Value& v) {
  std::int64_t n;
  return v.Integer(&n);
}

Reply Node::Serve(const Call& call) {
  if (!call.argsRead) return Reply::Error(kInvalidArgs, "The arguments could not be read.");
  if (call.interface == "org.freedesktop.DBus.Introspectable" && call.member == "Introspect")
    return Introspect(call.path);
  if (call.interface == "org.freedesktop.DBus.Peer" && call.member == "Ping") return Reply{};
  if (call.path == kServerPath && (call.interface.empty() || call.interface == kServerInterface)) return ServeServer(call);
  IDispatch* object = FindExport(call.path);
  if (!object) return Reply::Error("org.freedesktop.DBus.Error.UnknownObject", "No object at " + call.path + ".");
  Reply reply = call.interface == kMembersInterface ? ServeMembers(call, object) : ServeDispatch(call, object);
  object->Release();
  return reply;
}

// A call on a direct connection: known by the connection, never by the
// sender the message names.
Reply Node::ServeLink(Link& link, const Call& call) {
  if (!call.claimedSender.empty() && call.claimedSender != link.Peer())
    return Reply::Error(kAccessDenied, "The message names a sender other than the connection's own client.");
  if (link.Peer().empty()) {
    if (call.path == kServerPath && call.member == "AttachPeer" &&
        (call.interface.empty() || call.interface == kServerInterface) && call.argsRead)
      return AttachPeer(link, call);
    return Reply::Error(kAccessDenied, "The connection is not attached.");
  }
  // A worker thread's own connection carries its calls only.
  if (!IsNodeThread()) return Reply::Error("org.freedesktop.DBus.Error.NotSupported", "This connection serves no calls.");
  return Serve(call);
}

Reply Node::Invoke(const Call& call, IDispatch* object, DISPID id, WORD flags, const Values& args,
                   const AFX_DISPMAP_ENTRY* plain) {
  ServedArgs served;
  int bad = 0;
  HRESULT hr = served.Load(*this, args, &bad);
  if (FAILED(hr)) return FailureReply(hr, nullptr, static_cast<UINT>(args.size() - 1 - bad));
  DISPPARAMS params = served.Params(flags);
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  UINT argErr = kNoArgument;
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &info, &argErr);
  Reply reply;
  if (FAILED(hr)) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    reply = FailureReply(hr, &info, argErr);
  } else if (!plain) {
    reply.args = {Value::Variant(Encode(result, call.caller)), served.Outs(*this, call.caller)};
  } else if (flags != DISPATCH_PROPERTYPUT && plain->vt != VT_EMPTY) {
    Value value;
    if (PlainValue(result, plain->vt, call.caller, &value)) reply.args = {std::move(value)};
  }
  ClearExcepInfo(&info);
  VariantClear(&result);
  return reply;
}

// The DISPID of the member a name names.
HRESULT LookUp(IDispatch* object, const Value& name, DISPID* id) {
  *id = DISPID_UNKNOWN;
  if (!IsBusText(name.text.data(), name.text.size())) return DISP_E_UNKNOWNNAME;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name.text.c_str())};
  return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

Reply Node::ServeDispatch(const Call& call, IDispatch* object) {
  const Values& in = call.args;
  const std::string& member = call.member;
  if (member == "Release" && in.size() == 1 && IsIntegerType(in[0])) {
    ReleaseExport(call.path, call.caller, static_cast<long>(IntegerOf(in[0]) & 0xFFFFFFFF));
    return Reply{};
  }
  DISPID id = DISPID_UNKNOWN;
  if (member == "GetIDsOfNames" && in.size() == 1 && in[0].Code() == 's') {
    const HRESULT hr = LookUp(object, in[0], &id);
    if (FAILED(hr)) return FailureReply(hr, nullptr, kNoArgument);
    Reply reply;
    reply.args = {Value::Int32(id)};
    return reply;
  }
  const bool byName = member == "InvokeByName";
  if ((member != "Invoke" && !byName) || in.size() != 3) return Reply::Error(kUnknownMethod, "No method " + member + ".");
  if ((byName ? in[0].Code() != 's' : !IsIntegerType(in[0])) || !IsIntegerType(in[1]) || !in[2].Is("av"))
    return Reply::Error(kInvalidArgs, std::string("The arguments are not of types ") + (byName ? "s" : "i") + ", q and av.");
  if (byName) {
    const HRESULT hr = LookUp(object, in[0], &id);
    if (FAILED(hr)) return FailureReply(hr, nullptr, kNoArgument);
  } else {
    id = static_cast<DISPID>(IntegerOf(in[0]));
  }
  return Invoke(call, object, id, static_cast<WORD>(IntegerOf(in[1])), in[2].items, nullptr);
}

bool Node::MayEnd(const std::string& caller) const {
  std::string starter;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard lock(hooks.mutex);
    starter = hooks.starter;
  }
  return !caller.empty() && (caller == starter || IsOnlyHolder(caller));
}

void RunQuit() {
  std::function<void()> quit;
  {
    Hooks& hooks = TheHooks();
    std::lock_guard lock(hooks.mutex);
    quit = hooks.quit;
  }
  if (quit)
    quit();
  else if (QCoreApplication::instance())
    QCoreApplication::instance()->quit();
}

Reply Node::ServeServer(const Call& call) {
  const std::string& member = call.member;
  const Values& in = call.args;
  Reply reply;
  if (member == "ProcessId") {
    reply.args = {Value::UInt32(static_cast<std::uint32_t>(getpid()))};
    return reply;
  }
  if (member == "OfferPeer" && !call.direct) return OfferPeer(call.caller);
  if (member == "AttachPeer" && call.direct) return Reply::Error(kAccessDenied, "The connection is attached already.");
  if (member == "FindWindow" && in.size() == 1 && in[0].Code() == 's') {
    // Only this process's own windows: a lookup never travels further.
    HWND window = AfxFindOwnWindow(in[0].text.c_str());
    const DWORD owner = window ? GetWindowThreadProcessId(window, nullptr) : 0;
    reply.args = {Value::UInt64(reinterpret_cast<std::uintptr_t>(window)), Value::UInt32(owner)};
    return reply;
  }
  if (member == "Quit") {
    if (!MayEnd(call.caller))
      return Reply::Error(kAccessDenied,
                          "Only the client that started this program, or the one client holding its objects, may end it.");
    reply.then = RunQuit;
    return reply;
  }
  if ((member == "CreateObject" || member == "GetActiveObject") && in.size() == 1 && in[0].Code() == 's') {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(in[0].text.c_str(), &clsid);
    IUnknown* object = nullptr;
    if (SUCCEEDED(hr)) {
      if (member == "GetActiveObject") {
        hr = GetActiveObject(clsid, nullptr, &object);
      } else {
        void* created = nullptr;
        hr = AfxCreateLocalObject(clsid, IID_IDispatch, &created);
        object = static_cast<IUnknown*>(created);
      }
    }
    if (FAILED(hr)) return FailureReply(hr, nullptr, kNoArgument);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.punkVal = object;
    reply.args = {Value::Variant(Encode(value, call.caller))};
    VariantClear(&value);
    return reply;
  }
  return Reply::Error(kUnknownMethod, "No method " + member + ".");
}


// ---- Introspection and plain members ------------------------------------------------------

// The bus type of a VARTYPE for plain calls; "v" for the tagged form.
QString PlainSignature(VARTYPE vt) {
  switch (vt) {
    case VT_I2: case VT_I1: return QStringLiteral("n");
    case VT_I4: case VT_INT: case VT_ERROR: return QStringLiteral("i");
    case VT_UI4: case VT_UINT: return QStringLiteral("u");
    case VT_UI1: return QStringLiteral("y");
    case VT_UI2: return QStringLiteral("q");
    case VT_R4: case VT_R8: case VT_DATE: return QStringLiteral("d");
    case VT_CY: return QStringLiteral("x");
    case VT_BOOL: return QStringLiteral("b");
    case VT_BSTR: return QStringLiteral("s");
    case VT_DISPATCH: case VT_UNKNOWN: return QStringLiteral("(so)");
    default: return QStringLiteral("v");
  }
}

struct MemberView {
  const AFX_DISPMAP_ENTRY* entry = nullptr;
  DISPID id = DISPID_UNKNOWN;
};

// The members of a map chain, own map first; a name hidden by a nearer map is left out.
std::vector<MemberView> MembersOf(const AFX_DISPMAP* map) {
  std::vector<MemberView> members;
  std::vector<std::string> seen;
  for (unsigned level = 0; map; map = map->pBaseMap, ++level) {
    unsigned position = 1;
    for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e && e->lpszName; ++e, ++position) {
      const std::string name = LowerAscii(e->lpszName);
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      seen.push_back(name);
      members.push_back({e, e->lDispID > 0 ? e->lDispID : MakeDispId(position, level)});
    }
  }
  return members;
}

QString Escape(const char* text) { return QString::fromUtf8(text).toHtmlEscaped(); }

void AppendArgs(QString& xml, const AFX_DISPMAP_ENTRY& e) {
  const char* params = e.lpszParams ? e.lpszParams : "";
  for (int i = 0; params[i]; ++i) {
    const VARTYPE vt = static_cast<BYTE>(params[i]);
    const QString type = vt & 0x40 ? QStringLiteral("v") : PlainSignature(vt);
    xml += QStringLiteral("      <arg name=\"arg%1\" type=\"%2\" direction=\"in\"/>\n").arg(i + 1).arg(type);
  }
}

Reply Node::Introspect(const std::string& path) const {
  const QString xml = QStringLiteral(
      "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
      "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
      "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
      "  </interface>\n"
      "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
      "    <method name=\"Ping\"/>\n"
      "  </interface>\n") + introspect(QtText(path)) + QStringLiteral("</node>\n");
  Reply reply;
  reply.args = {Value::String(xml.toStdString())};
  return reply;
}

QString Node::introspect(const QString& path) const {
  if (path == QLatin1String(kServerPath)) {
    return QStringLiteral(
        "  <interface name=\"%1\">\n"
        "    <method name=\"CreateObject\"><arg name=\"progId\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"object\" type=\"v\" direction=\"out\"/></method>\n"
        "    <method name=\"GetActiveObject\"><arg name=\"progId\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"object\" type=\"v\" direction=\"out\"/></method>\n"
        "    <method name=\"ProcessId\"><arg name=\"pid\" type=\"u\" direction=\"out\"/></method>\n"
        "    <method name=\"FindWindow\"><arg name=\"title\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"window\" type=\"t\" direction=\"out\"/><arg name=\"pid\" type=\"u\" direction=\"out\"/></method>\n"
        "    <method name=\"OfferPeer\"><arg name=\"address\" type=\"s\" direction=\"out\"/>"
        "<arg name=\"token\" type=\"s\" direction=\"out\"/></method>\n"
        "    <method name=\"AttachPeer\"><arg name=\"token\" type=\"s\" direction=\"in\"/></method>\n"
        "    <method name=\"Quit\"/>\n"
        "  </interface>\n"
        "  <node name=\"objects\"/>\n")
        .arg(QLatin1String(kServerInterface));
  }
  std::lock_guard lock(m_mutex);
  if (path == QLatin1String(kObjectsPath)) {
    QString xml;
    for (const auto& [id, e] : m_exports) xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(id);
    return xml;
  }
  quint64 id = 0;
  if (!ExportId(path.toStdString(), &id)) return QString();
  auto it = m_exports.find(id);
  if (it == m_exports.end()) return QString();
  QString xml = QStringLiteral(
                    "  <interface name=\"%1\">\n"
                    "    <method name=\"GetIDsOfNames\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
                    "<arg name=\"dispid\" type=\"i\" direction=\"out\"/></method>\n"
                    "    <method name=\"Invoke\"><arg name=\"dispid\" type=\"i\" direction=\"in\"/>"
                    "<arg name=\"flags\" type=\"q\" direction=\"in\"/><arg name=\"args\" type=\"av\" direction=\"in\"/>"
                    "<arg name=\"result\" type=\"v\" direction=\"out\"/><arg name=\"byref\" type=\"av\" direction=\"out\"/></method>\n"
                    "    <method name=\"InvokeByName\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
                    "<arg name=\"flags\" type=\"q\" direction=\"in\"/><arg name=\"args\" type=\"av\" direction=\"in\"/>"
                    "<arg name=\"result\" type=\"v\" direction=\"out\"/><arg name=\"byref\" type=\"av\" direction=\"out\"/></method>\n"
                    "    <method name=\"Release\"><arg name=\"count\" type=\"u\" direction=\"in\"/></method>\n"
                    "  </interface>\n")
                    .arg(QLatin1String(kDispatchInterface));
  const AFX_DISPMAP* map = CCmdTarget::DispatchMapOf(it->second.object);
  if (!map) return xml;
  xml += QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(kMembersInterface));
  for (const MemberView& m : MembersOf(map)) {
    const AFX_DISPMAP_ENTRY& e = *m.entry;
    const QString name = Escape(e.lpszName);
    if (e.kind == AfxDispKind::method) {
      xml += QStringLiteral("    <method name=\"%1\">\n").arg(name);
      AppendArgs(xml, e);
      if (e.vt != VT_EMPTY)
        xml += QStringLiteral("      <arg name=\"result\" type=\"%1\" direction=\"out\"/>\n").arg(PlainSignature(e.vt));
      xml += QStringLiteral("    </method>\n");
    } else {
      xml += QStringLiteral("    <method name=\"get_%1\">\n").arg(name);
      AppendArgs(xml, e);
      xml += QStringLiteral("      <arg name=\"value\" type=\"%1\" direction=\"out\"/>\n    </method>\n")
                 .arg(PlainSignature(e.vt));
      xml += QStringLiteral("    <method name=\"put_%1\">\n").arg(name);
      AppendArgs(xml, e);
      xml += QStringLiteral("      <arg name=\"value\" type=\"%1\" direction=\"in\"/>\n    </method>\n")
                 .arg(PlainSignature(e.vt));
    }
  }
  xml += QStringLiteral("  </interface>\n");
  return xml;
}

bool Node::PlainValue(VARIANT& value, VARTYPE vt, const std::string& peer, Value* out) {
  if (PlainSignature(vt) == QLatin1String("v")) {
    *out = Value::Variant(Encode(value, peer));
    return true;
  }
  if (value.vt != vt && FAILED(VariantChangeType(&value, &value, 0, vt))) return false;
  switch (vt) {
    case VT_I2: *out = Value::Int16(value.iVal); return true;
    case VT_I1: *out = Value::Int16(value.cVal); return true;
    case VT_I4: case VT_INT: case VT_ERROR: *out = Value::Int32(value.lVal); return true;
    case VT_UI4: case VT_UINT: *out = Value::UInt32(value.ulVal); return true;
    case VT_UI1: *out = Value::Byte(value.bVal); return true;
    case VT_UI2: *out = Value::UInt16(value.uiVal); return true;
    case VT_R4: *out = Value::Double(value.fltVal); return true;
    case VT_R8: case VT_DATE: *out = Value::Double(value.dblVal); return true;
    case VT_CY: *out = Value::Int64(value.cyVal.int64); return true;
    case VT_BOOL: *out = Value::Bool(value.boolVal != 0); return true;
    case VT_BSTR: *out = Value::String(TextOf(value.bstrVal)); return true;
    case VT_DISPATCH: case VT_UNKNOWN:
      // The (so) structure inside the tagged form.
      *out = Encode(value, peer).items[1].items[0];
      return true;
    default: return false;
  }
}

Reply Node::ServeMembers(const Call& call, IDispatch* object) {
  const std::string& name = call.member;
  WORD flags = DISPATCH_METHOD;
  const AFX_DISPMAP* map = CCmdTarget::DispatchMapOf(object);
  const AFX_DISPMAP_ENTRY* entry = nullptr;
  DISPID id = DISPID_UNKNOWN;
  if (map) {
    for (const MemberView& m : MembersOf(map)) {
      const std::string own = m.entry->lpszName;
      if (m.entry->kind == AfxDispKind::method ? own == name : (name == "get_" + own || name == "put_" + own)) {
        entry = m.entry;
        id = m.id;
        if (entry->kind == AfxDispKind::property)
          flags = name.compare(0, 4, "get_") == 0 ? WORD(DISPATCH_PROPERTYGET) : WORD(DISPATCH_PROPERTYPUT);
        break;
      }
    }
  }
  if (!entry) return Reply::Error(kUnknownMethod, "No member " + name + ".");
  return Invoke(call, object, id, flags, call.args, entry);
}

// ---- The bus daemon's connection -----------------------------------------------------------

bool Node::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (!IsNodeThread()) {
    QMetaObject::invokeMethod(this, [this, message] { ServeBusMessage(message); }, Qt::QueuedConnection);
    return true;
  }
  ServeBusMessage(message);
  return true;
}

void Node::ServeBusMessage(const QDBusMessage& message) {
  Call call;
  call.path = message.path().toStdString();
  call.interface = message.interface().toStdString();
  call.member = message.member().toStdString();
  call.caller = message.service().toStdString();  // the bus daemon says who sent it
  call.claimedSender = call.caller;
  call.argsRead = ValuesOf(message.arguments(), &call.args);
  const Reply reply = Serve(call);
  if (message.isReplyRequired()) m_connection->send(QtReply(message, reply));
  if (!reply.then) return;
  // What follows may end the process: the answer must have left first. The
  // bus module writes in order, so a call to the bus daemon answered means
  // the answer was written before it.
  m_connection->interface()->isServiceRegistered(QtText(m_uniqueName));
  reply.then();
}


// ---- Client calls --------------------------------------------------------------------------

bool IsGoneError(const std::string& name) {
  return name == kServiceUnknown || name == "org.freedesktop.DBus.Error.NoReply" ||
         name == "org.freedesktop.DBus.Error.Disconnected" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
         name == kDisconnectedError;
}

// The answer of one call; hr fails for a failed call (exception filled in).
// argErr is written only when the failure names an argument.
HRESULT CallResult(const Reply& reply, EXCEPINFO* info, UINT* argErr, bool* gone) {
  *gone = false;
  if (!reply.Failed()) return S_OK;
  const Values& args = reply.args;
  auto setArgErr = [&](const Value& position) {
    const auto n = static_cast<UINT>(IntegerOf(position, kNoArgument));
    if (argErr && n != kNoArgument) *argErr = n;
  };
  if (reply.error == kErrorException && args.size() >= 7) {
    setArgErr(args[1]);
    if (info) {
      std::memset(info, 0, sizeof *info);
      info->wCode = static_cast<WORD>(IntegerOf(args[2]));
      info->bstrDescription = BstrOf(reply.text);
      info->bstrSource = BstrOf(args[3].text);
      info->bstrHelpFile = args[4].text.empty() ? nullptr : BstrOf(args[4].text);
      info->dwHelpContext = static_cast<DWORD>(IntegerOf(args[5]));
      info->scode = static_cast<SCODE>(IntegerOf(args[6]));
    }
    return DISP_E_EXCEPTION;
  }
  if (reply.error == kErrorFailed && args.size() >= 2) {
    setArgErr(args[1]);
    return static_cast<HRESULT>(IntegerOf(args[0], E_FAIL));
  }
  if (reply.error == "org.freedesktop.DBus.Error.UnknownObject") return RPC_E_DISCONNECTED;
  if (IsGoneError(reply.error)) {
    *gone = true;
    return RPC_S_SERVER_UNAVAILABLE_HR;
  }
  return E_FAIL;
}

// The connection's own thread serves incoming calls while it waits; another
// thread just waits (the connection's thread serves the call-backs).
//
// The wait is made here rather than by the connection's own blocking modes:
// the watcher is made before anything is looked at, so that an answer that
// comes at once still wakes the loop (it posts its finish when the call has
// finished already).
QDBusMessage Blocking(const QDBusConnection& connection, const QDBusMessage& call) {
  QDBusPendingCall pending = connection.asyncCall(call, kNoTimeout);
  if (!g_node || !g_node->IsNodeThread()) {
    pending.waitForFinished();
    return pending.reply();
  }
  QDBusPendingCallWatcher watcher(pending);
  bool done = false;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&done] { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  return pending.reply();
}

ULONG BusProxy::Release() {
  const ULONG count = --m_refs;
  if (count != 0) return count;
  if (g_node) {
    g_node->ForgetProxy(this);
    if (!m_dead && m_remoteRefs)
      g_node->SendPeer(m_bus, m_path, kDispatchInterface, "Release", {Value::UInt32(m_remoteRefs)});
  }
  delete this;
  return 0;
}

HRESULT BusProxy::CallObject(const char* member, Values args, Reply* reply, EXCEPINFO* excepInfo, UINT* argErr) {
  if (m_dead || !g_node) return RPC_S_SERVER_UNAVAILABLE_HR;
  *reply = g_node->CallPeer(m_bus, m_path, kDispatchInterface, member, std::move(args));
  return Outcome(*reply, excepInfo, argErr);
}

HRESULT BusProxy::Outcome(const Reply& reply, EXCEPINFO* excepInfo, UINT* argErr) {
  bool gone = false;
  const HRESULT hr = CallResult(reply, excepInfo, argErr, &gone);
  if (gone) {
    m_dead = true;
    g_node->MarkServerGone(m_bus);
  }
  return hr;
}

HRESULT BusProxy::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids || count == 0 || !names[0]) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (m_dead) return RPC_S_SERVER_UNAVAILABLE_HR;
  const std::string name = names[0];
  // No member has a name the bus cannot carry.
  if (!IsBusText(name.data(), name.size())) return DISP_E_UNKNOWNNAME;
  const std::string key = LowerAscii(name);
  {
    std::lock_guard lock(m_idsMutex);
    auto found = m_ids.find(key);
    if (found != m_ids.end()) {
      ids[0] = found->second;
      return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
  }
  Reply reply;
  const HRESULT hr = CallObject("GetIDsOfNames", {Value::String(name)}, &reply, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (reply.args.empty() || reply.args[0].Code() != 'i') return E_FAIL;
  ids[0] = static_cast<DISPID>(IntegerOf(reply.args[0]));
  std::lock_guard lock(m_idsMutex);
  m_ids[key] = ids[0];
  return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

// By-reference arguments take the values the server left in them.
void StoreByReference(const Value& outs, DISPPARAMS* params) {
  if (!outs.Is("av")) return;
  for (UINT k = 0; k < static_cast<UINT>(outs.items.size()) && k < params->cArgs; ++k) {
    VARIANT& arg = params->rgvarg[params->cArgs - 1 - k];
    if (!(arg.vt & VT_BYREF)) continue;
    VARIANT fresh;
    if (FAILED(g_node->Decode(outs.items[k], &fresh))) continue;
    const VARTYPE base = arg.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
      VariantClear(arg.pvarVal);
      *arg.pvarVal = fresh;
      continue;
    }
    if (fresh.vt != base && FAILED(VariantChangeType(&fresh, &fresh, 0, base))) {
      VariantClear(&fresh);
      continue;
    }
    // The old value the storage held is freed and the new one takes its place.
    VARIANT old;
    if (ReadReferenced(arg, &old)) VariantClear(&old);
    WriteReferenced(arg, fresh);
  }
}

HRESULT CheckInvokeParams(const DISPPARAMS* params) {
  if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
  if (params->cNamedArgs > 1 ||
      (params->cNamedArgs == 1 && (!params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
    return DISP_E_NONAMEDARGS;
  return S_OK;
}

Values BusProxy::InvokeArgs(DISPID id, WORD flags, const DISPPARAMS& params) const {
  Values call(3);
  call[0] = Value::Int32(id);
  call[1] = Value::UInt16(flags);
  call[2].type = "av";
  call[2].items.reserve(params.cArgs);
  for (UINT i = params.cArgs; i-- > 0;) call[2].items.push_back(Value::Variant(g_node->Encode(params.rgvarg[i], m_bus)));
  return call;
}

HRESULT BusProxy::TakeAnswer(const Reply& reply, DISPPARAMS* params, VARIANT* result) const {
  if (reply.args.size() > 1) StoreByReference(reply.args[1], params);
  if (reply.args.empty()) return S_OK;
  if (result) return g_node->Decode(reply.args[0], result);
  // A result the caller does not take is still taken and let go: an object
  // in it is counted for this process until its proxy is released.
  VARIANT unused;
  g_node->Decode(reply.args[0], &unused);
  VariantClear(&unused);
  return S_OK;
}

HRESULT BusProxy::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (result) VariantInit(result);
  if (const HRESULT hr = CheckInvokeParams(params); FAILED(hr)) return hr;
  if (m_dead || !g_node) return RPC_S_SERVER_UNAVAILABLE_HR;
  Reply reply;
  const HRESULT hr = CallObject("Invoke", InvokeArgs(id, flags, *params), &reply, excepInfo, argErr);
  if (FAILED(hr)) return hr;
  return TakeAnswer(reply, params, result);
}

HRESULT BusProxy::InvokeEach(DISPID id, WORD flags, DISPPARAMS* const* params, UINT count, VARIANT* results,
                             EXCEPINFO* excepInfo, UINT* argErr, UINT* failed) {
  if (failed) *failed = 0;
  if (count && (!params || !results)) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) VariantInit(&results[i]);
  for (UINT i = 0; i < count; ++i) {
    if (const HRESULT hr = CheckInvokeParams(params[i]); FAILED(hr)) {
      if (failed) *failed = i;
      return hr;
    }
  }
  if (m_dead || !g_node) return RPC_S_SERVER_UNAVAILABLE_HR;
  std::vector<Values> calls;
  calls.reserve(count);
  for (UINT i = 0; i < count; ++i) calls.push_back(InvokeArgs(id, flags, *params[i]));
  const std::vector<Reply> replies = g_node->CallPeerEach(m_bus, m_path, kDispatchInterface, "Invoke", std::move(calls));
  for (UINT i = 0; i < replies.size(); ++i) {
    HRESULT hr = Outcome(replies[i], excepInfo, argErr);
    if (SUCCEEDED(hr)) hr = TakeAnswer(replies[i], params[i], &results[i]);
    if (FAILED(hr)) {
      if (failed) *failed = i;
      return hr;
    }
  }
  return S_OK;
}

// How long a window lookup waits for the other processes' answers: unlike
// a call, a lookup must not hang on a server that does not answer.
constexpr int kWindowLookupTimeoutMs = 3000;

// One lookup in flight: on a direct connection or through the bus daemon.
struct Lookup {
  std::string server;
  std::shared_ptr<Link> link;
  std::uint64_t cookie = 0;
  QDBusPendingCall pending = QDBusPendingCall::fromCompletedCall(QDBusMessage());
  bool done = false;
  Reply reply;
};

// Waits until every lookup has its answer or the time is up; the node's
// thread serves incoming calls meanwhile, as a call's wait does.
void WaitForAll(std::vector<Lookup>& lookups) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowLookupTimeoutMs);
  const bool nodeThread = g_node->IsNodeThread();
  std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
  QTimer wake;  // wakes the event loop when the time is up
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  if (nodeThread)
    for (Lookup& l : lookups)
      if (!l.link) watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(l.pending));
  for (;;) {
    bool all = true;
    for (Lookup& l : lookups) {
      if (l.done) continue;
      if (l.link) {
        l.done = !l.link->Pump() || l.link->TakeReply(l.cookie, &l.reply);
      } else if (l.pending.isFinished()) {
        l.reply = ReplyOf(l.pending.reply());
        l.done = true;
      }
      all = all && l.done;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (all || left.count() <= 0) break;
    if (nodeThread) {
      wake.start(static_cast<int>(left.count()));
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
      continue;
    }
    // A worker thread watches its own connections in short turns.
    const int turn = static_cast<int>(std::min<long long>(left.count(), 5));
    const auto open = std::find_if(lookups.begin(), lookups.end(), [](const Lookup& l) { return !l.done && l.link; });
    if (open != lookups.end())
      open->link->Wait(turn);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(turn));
  }
  for (Lookup& l : lookups)
    if (!l.done && l.link) l.link->Forget(l.cookie);
}

// The window finder: asks the processes whose objects this one holds (the
// servers it works with; never other bus clients), all at once, and takes
// the first of them, in the order of their names, that has the window.
bool FindForeignWindow(LPCSTR title, ForeignWindow* found) {
  if (!g_node || !title || !IsBusText(title, std::strlen(title))) return false;
  std::vector<Lookup> lookups;
  for (const std::string& server : g_node->ServersHeld()) {
    Lookup l;
    l.server = server;
    const Values args = {Value::String(title)};
    if ((l.link = g_node->RouteTo(server))) {
      l.cookie = l.link->Send(kServerPath, kServerInterface, "FindWindow", args, true);
      l.done = l.cookie == 0;
    } else if (g_node->OnBus()) {
      QDBusMessage call = QDBusMessage::createMethodCall(QtText(server), QLatin1String(kServerPath),
                                                         QLatin1String(kServerInterface), QStringLiteral("FindWindow"));
      call.setArguments(ToQtList(args));
      call.setAutoStartService(false);
      l.pending = g_node->Connection().asyncCall(call, kWindowLookupTimeoutMs);
    } else {
      l.done = true;
    }
    lookups.push_back(std::move(l));
  }
  WaitForAll(lookups);
  for (const Lookup& l : lookups) {
    const Values& out = l.reply.args;
    if (!l.done || l.reply.Failed() || out.size() != 2 || IntegerOf(out[0]) == 0) continue;
    found->source = l.server;
    found->handle = out[0].bits;
    found->processId = static_cast<DWORD>(IntegerOf(out[1]));
    return true;
  }
  return false;
}

template <typename T>
void RegisterType() {
  qDBusRegisterMetaType<T>();
  // The bus module works a type's signature out at its first use and keeps
  // it in a table that it reads without a lock: worked out here, before any
  // thread marshals, so that no two threads first use a type at once.
  QDBusMetaType::typeToSignature(QMetaType::fromType<T>());
}

void RegisterTypes() {
  RegisterType<QxTagged>();
  RegisterType<QxObjectRef>();
  RegisterType<QxBound>();
  RegisterType<QList<QxBound>>();
  RegisterType<QList<QDBusVariant>>();
  RegisterType<QxArray>();
}

}  // namespace

// ---- Public functions ---------------------------------------------------------------------

BOOL AfxBusConnect() {
  if (g_node) return g_node->OnBus() ? TRUE : FALSE;
  // The connection serves from the application's thread.
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) return FALSE;
  QDBusConnection connection = QDBusConnection::sessionBus();
  if (!connection.isConnected()) return FALSE;
  RegisterTypes();
  auto* node = new Node(connection);
  if (!connection.registerVirtualObject(QLatin1String(kServerPath), node, QDBusConnection::SubPath)) {
    delete node;
    return FALSE;
  }
  g_node = node;
  AfxSetWindowFinder(FindForeignWindow);
  return TRUE;
}

BOOL AfxBusIsConnected() { return g_node && g_node->OnBus() && g_node->Connection().isConnected() ? TRUE : FALSE; }

CString AfxBusUniqueName() { return g_node ? CString(g_node->UniqueName().c_str()) : CString(); }

HRESULT AfxBusAttach(const char* busName, const char* path, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!busName || !path) return E_INVALIDARG;
  if (!g_node) return CO_E_SERVER_EXEC_FAILURE;
  const std::string owner = g_node->Resolve(busName);
  if (owner.empty()) return RPC_S_SERVER_UNAVAILABLE_HR;
  *out = g_node->ProxyFor(owner, path);
  return S_OK;
}

namespace {

HRESULT ObjectFromServer(const char* busName, const char* member, const char* progId, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!g_node) return CO_E_SERVER_EXEC_FAILURE;
  if (!busName || !progId || !IsBusText(progId, std::strlen(progId))) return E_INVALIDARG;
  const std::string owner = g_node->Resolve(busName);
  if (owner.empty()) return RPC_S_SERVER_UNAVAILABLE_HR;
  const Reply reply = g_node->CallPeer(owner, kServerPath, kServerInterface, member, {Value::String(progId)});
  bool gone = false;
  const HRESULT hr = CallResult(reply, nullptr, nullptr, &gone);
  if (FAILED(hr)) return hr;
  if (reply.args.empty()) return E_NOINTERFACE;
  VARIANT value;
  const HRESULT decoded = g_node->Decode(reply.args[0], &value);
  if (FAILED(decoded)) return decoded;
  if (value.vt != VT_DISPATCH || !value.pdispVal) {
    VariantClear(&value);
    return E_NOINTERFACE;
  }
  *out = value.pdispVal;
  return S_OK;
}

}  // namespace

BOOL AfxBusConnectPeer(const char* busName) {
  if (!g_node || !busName) return FALSE;
  const std::string owner = g_node->Resolve(busName);
  return !owner.empty() && g_node->ConnectPeer(owner) ? TRUE : FALSE;
}

HRESULT AfxBusCreateObject(const char* busName, const char* progId, IDispatch** out) {
  return ObjectFromServer(busName, "CreateObject", progId, out);
}

HRESULT AfxBusGetActiveObject(const char* busName, const char* progId, IDispatch** out) {
  return ObjectFromServer(busName, "GetActiveObject", progId, out);
}

DWORD AfxBusProcessId(const char* busName) {
  if (!g_node || !busName) return 0;
  return static_cast<DWORD>(g_node->BusPid(busName));
}

CString AfxBusNameOwner(const char* busName) {
  if (!g_node || !busName) return CString();
  return CString(g_node->Resolve(busName).c_str());
}

BOOL AfxBusNameHasOwner(const char* busName) {
  if (!g_node || !g_node->OnBus() || !busName) return FALSE;
  const QDBusReply<bool> has = g_node->Connection().interface()->isServiceRegistered(QString::fromUtf8(busName));
  return has.isValid() && has.value() ? TRUE : FALSE;
}

void AfxBusAskToQuit(const char* busName) {
  if (!g_node || !g_node->OnBus() || !busName) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromUtf8(busName), QLatin1String(kServerPath),
                                                     QLatin1String(kServerInterface), QStringLiteral("Quit"));
  call.setAutoStartService(false);
  g_node->Connection().call(call, QDBus::NoBlock);
}

BOOL AfxBusRequestName(const char* name) {
  if (!g_node || !g_node->OnBus() || !name) return FALSE;
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = g_node->Connection().interface()->registerService(
      QString::fromUtf8(name), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered ? TRUE : FALSE;
}

void AfxBusReleaseName(const char* name) {
  if (g_node && g_node->OnBus() && name) g_node->Connection().interface()->unregisterService(QString::fromUtf8(name));
}

BOOL AfxBusProxyAddress(IDispatch* object, CString* busName, CString* path) {
  auto* proxy = dynamic_cast<BusProxy*>(object);
  if (!proxy) return FALSE;
  if (busName) *busName = CString(proxy->Bus().c_str());
  if (path) *path = CString(proxy->Path().c_str());
  return TRUE;
}

void AfxBusForgetServer(const char* busName) {
  if (!g_node || !busName) return;
  g_node->MarkServerGone(busName);
  g_node->DropPeer(busName);
  AfxForgetWindowsOf(busName);
}

BOOL AfxBusHoldsObjectsOf(const char* busName) {
  return g_node && busName && g_node->HoldsProxiesOf(busName) ? TRUE : FALSE;
}

long AfxBusExportedReferences() { return g_node ? g_node->ExportedReferences() : 0; }

void AfxBusSetIdleHandler(void (*handler)()) {
  Hooks& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  hooks.idle = handler;
}

void AfxBusSetQuitHandler(std::function<void()> handler) {
  Hooks& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  hooks.quit = std::move(handler);
}

void AfxBusSetStarter(const char* uniqueName) {
  Hooks& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  hooks.starter = uniqueName ? uniqueName : "";
}

// ---- A node without the bus daemon ---------------------------------------------------------

namespace qx_bus {

bool StartDetachedNode(const char* uniqueName) {
  if (g_node || !uniqueName) return false;
  RegisterTypes();
  g_node = new Node(std::string(uniqueName));
  return true;
}

void ServeDetached(int fd, const char* client) {
  if (g_node && client) g_node->ServeDetached(fd, client);
}

std::string ExportDetached(IDispatch* object, const char* holder) {
  return g_node && object && holder ? g_node->ExportFor(object, holder) : std::string();
}

Value EncodeDetached(const VARIANT& value, const char* peer) {
  return g_node && peer ? g_node->Encode(value, peer) : Value::Unreadable();
}

void ForgetDetachedClient(const char* client) {
  if (!g_node || !client) return;
  g_node->MarkServerGone(client);
  g_node->DropClient(client);
  g_node->ResetExportIdsWhenEmpty();
}

}  // namespace qx_bus
