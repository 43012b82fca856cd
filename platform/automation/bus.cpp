#include "platform/automation/bus.h"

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
#include <QDBusServer>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QRandomGenerator>
#include <QThread>
#include <climits>
#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/automation/bstr.h"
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
const char* const kDisconnectedError = "com.wendmoor.Automation.Error.Disconnected";

class Node;
Node* g_node = nullptr;

QDBusMessage Blocking(const QDBusConnection& connection, const QDBusMessage& call);

// ---- The proxy -----------------------------------------------------------------------------

class BusProxy final : public IDispatch {
 public:
  BusProxy(QString bus, QString path) : m_bus(std::move(bus)), m_path(std::move(path)) {}

  const QString& Bus() const { return m_bus; }
  const QString& Path() const { return m_path; }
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

 private:
  ~BusProxy() = default;

  const QString m_bus;
  const QString m_path;
  std::atomic<ULONG> m_refs{1};
  std::atomic<ULONG> m_remoteRefs{0};
  std::atomic<bool> m_dead{false};
  std::mutex m_idsMutex;
  std::map<QString, DISPID> m_ids;  // by lower-case name
};

// ---- The node: this process on the bus ----------------------------------------------------

struct Export {
  IDispatch* object = nullptr;          // one reference held for the clients
  std::map<QString, long> refs;         // per client bus name
};

class Node final : public QDBusVirtualObject {
 public:
  explicit Node(const QDBusConnection& connection) : m_connection(connection) {
    m_watcher.setConnection(m_connection);
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered,
                     [this](const QString& name) { OnNameGone(name); });
  }

  QDBusConnection& Connection() { return m_connection; }
  QString UniqueName() const { return m_connection.baseService(); }

  // The object path under which client may call object; counts one reference for client.
  QString ExportFor(IDispatch* object, const QString& client);
  IDispatch* FindExport(const QString& path);  // one more reference; NULL when none
  void ReleaseExport(const QString& path, const QString& client, long count);
  long ExportedReferences() const {
    std::lock_guard lock(m_mutex);
    long sum = 0;
    for (const auto& [id, e] : m_exports)
      for (const auto& [client, n] : e.refs) sum += n;
    return sum;
  }

  // The proxy for (bus, path), one more reference (and one more remote one).
  IDispatch* ProxyFor(const QString& bus, const QString& path);
  void ForgetProxy(BusProxy* proxy) {
    std::lock_guard lock(m_mutex);
    auto it = m_proxies.find({proxy->Bus(), proxy->Path()});
    if (it != m_proxies.end() && it->second == proxy) m_proxies.erase(it);
  }
  // Marks every proxy of a server that has gone.
  void MarkServerGone(const QString& bus) {
    std::lock_guard lock(m_mutex);
    for (auto& [key, proxy] : m_proxies)
      if (key.first == bus) proxy->MarkDead();
  }
  bool HoldsProxiesOf(const QString& bus) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, proxy] : m_proxies)
      if (key.first == bus) return true;
    return false;
  }
  // The processes whose objects this one holds (and that have not gone).
  std::vector<QString> ServersHeld() const {
    std::lock_guard lock(m_mutex);
    std::vector<QString> servers;
    for (const auto& [key, proxy] : m_proxies)
      if (!proxy->IsDead() && (servers.empty() || servers.back() != key.first)) servers.push_back(key.first);
    return servers;
  }

  // Direct connections: a client that started a server process talks to it
  // on a connection of their own rather than through the bus daemon (one
  // hop instead of two). Either side then sends its calls to the other one
  // there; the bus still says when either process has gone.
  //
  // The connection on which calls to bus (a unique name) travel.
  QDBusConnection ConnectionTo(const QString& bus) {
    std::lock_guard lock(m_mutex);
    auto it = m_peerByName.find(bus);
    return it == m_peerByName.end() ? m_connection : QDBusConnection(it->second);
  }
  // The unique bus name of the process that sent message (on a direct
  // connection, the one that connection was attached to; empty when none).
  QString PeerOf(const QDBusConnection& connection, const QDBusMessage& message) const {
    if (!message.service().isEmpty()) return message.service();
    std::lock_guard lock(m_mutex);
    auto it = m_nameOfPeer.find(connection.name());
    return it == m_nameOfPeer.end() ? QString() : it->second;
  }
  // Opens a direct connection to the server process that owns the unique name bus.
  bool ConnectPeer(const QString& bus);
  void DropPeer(const QString& bus);

  // The unique name that owns name now (name itself when it is unique).
  QString Resolve(const QString& name) {
    if (name.startsWith(':')) return name;
    const QDBusReply<QString> owner = m_connection.interface()->serviceOwner(name);
    return owner.isValid() ? owner.value() : QString();
  }

  void (*idleHandler)() = nullptr;
  void (*quitHandler)() = nullptr;

  // QDBusVirtualObject
  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // Wire forms for the peer (the other side of the message).
  QDBusVariant Encode(const VARIANT& value, const QString& peer);
  HRESULT Decode(const QVariant& wire, VARIANT* out);

 private:
  void Dispatch(const QDBusConnection& connection, const QDBusMessage& message);
  void ServeDispatch(const QDBusConnection& connection, const QDBusMessage& message, IDispatch* object);
  void ServeMembers(const QDBusConnection& connection, const QDBusMessage& message, IDispatch* object);
  void ServeServer(const QDBusConnection& connection, const QDBusMessage& message);
  void ReplyFailure(const QDBusConnection& connection, const QDBusMessage& message, HRESULT hr, const EXCEPINFO* info, UINT argErr);
  void OnNameGone(const QString& name);
  // The address of this process's listener for direct connections and a
  // one-time token that attaches one of them to client.
  bool OfferPeer(const QString& client, QString* address, QString* token);
  bool AttachPeer(const QDBusConnection& connection, const QString& token);
  void AddPeer(const QString& connectionName, const QString& bus);
  IDispatch* DropExport(std::map<quint64, Export>::iterator it);
  void CheckIdle();

  // Watches name for its end (from any thread).
  void Watch(const QString& name);

  // Guards the tables below: calls may be made from any thread.
  mutable std::recursive_mutex m_mutex;
  QDBusConnection m_connection;
  QDBusServiceWatcher m_watcher;
  std::map<quint64, Export> m_exports;
  std::map<IDispatch*, quint64> m_exportIds;
  quint64 m_nextExport = 1;
  bool m_hadExports = false;
  std::map<std::pair<QString, QString>, BusProxy*> m_proxies;
  QDBusServer* m_listener = nullptr;                  // made at the first offer
  std::map<QString, QString> m_offers;                // token -> client's unique name
  std::map<QString, QString> m_peerByName;            // unique name -> connection name
  std::map<QString, QString> m_nameOfPeer;            // connection name -> unique name
};

QString ExportPath(quint64 id) { return QStringLiteral("/objects/%1").arg(id); }

bool ExportId(const QString& path, quint64* id) {
  static const QString prefix = QStringLiteral("/objects/");
  if (!path.startsWith(prefix)) return false;
  bool ok = false;
  *id = path.mid(prefix.size()).toULongLong(&ok);
  return ok;
}

void Node::Watch(const QString& name) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, name] { Watch(name); }, Qt::QueuedConnection);
    return;
  }
  if (m_watcher.watchedServices().contains(name)) return;
  m_watcher.addWatchedService(name);
  // The watch tells only of an end after it began: a name that had gone
  // already (a client that ended right after its call) is found here.
  auto* check = new QDBusPendingCallWatcher(m_connection.interface()->asyncCall(QStringLiteral("NameHasOwner"), name), this);
  QObject::connect(check, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<bool> owned = *call;
    if (owned.isValid() && !owned.value()) OnNameGone(name);
    call->deleteLater();
  });
}

QString Node::ExportFor(IDispatch* object, const QString& client) {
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

IDispatch* Node::FindExport(const QString& path) {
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

void Node::ReleaseExport(const QString& path, const QString& client, long count) {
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

void Node::OnNameGone(const QString& name) {
  m_watcher.removeWatchedService(name);
  MarkServerGone(name);
  DropPeer(name);
  AfxForgetWindowsOf(name.toStdString());
  std::vector<IDispatch*> dropped;
  {
    std::lock_guard lock(m_mutex);
    std::vector<quint64> emptied;
    for (auto& [id, e] : m_exports)
      if (e.refs.erase(name) && e.refs.empty()) emptied.push_back(id);
    for (quint64 id : emptied) {
      auto it = m_exports.find(id);
      if (it != m_exports.end()) dropped.push_back(DropExport(it));
    }
  }
  for (IDispatch* object : dropped) object->Release();
  CheckIdle();
}

void Node::CheckIdle() {
  bool idle;
  {
    std::lock_guard lock(m_mutex);
    idle = m_hadExports && m_exports.empty();
  }
  if (idle && idleHandler) idleHandler();
}

bool Node::OfferPeer(const QString& client, QString* address, QString* token) {
  if (!m_listener) {
    // An abstract socket leaves no file behind a process that is killed; the
    // bus library lets only this user's processes connect.
    const QString listen = QStringLiteral("unix:abstract=velq-%1-%2")
                               .arg(getpid())
                               .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    auto* listener = new QDBusServer(listen, this);
    if (!listener->isConnected()) {
      delete listener;
      return false;
    }
    QObject::connect(listener, &QDBusServer::newConnection, this, [this](const QDBusConnection& connection) {
      QDBusConnection(connection).registerVirtualObject(QLatin1String(kServerPath), this, QDBusConnection::SubPath);
    });
    m_listener = listener;
  }
  QRandomGenerator* random = QRandomGenerator::system();
  *token = QStringLiteral("%1%2").arg(random->generate64(), 16, 16, QLatin1Char('0')).arg(random->generate64(), 16, 16, QLatin1Char('0'));
  *address = m_listener->address();
  std::lock_guard lock(m_mutex);
  m_offers[*token] = client;
  Watch(client);  // its end withdraws the offer
  return true;
}

bool Node::AttachPeer(const QDBusConnection& connection, const QString& token) {
  QString client;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_offers.find(token);
    if (it == m_offers.end()) return false;
    client = it->second;
    m_offers.erase(it);
  }
  AddPeer(connection.name(), client);
  return true;
}

void Node::AddPeer(const QString& connectionName, const QString& bus) {
  std::lock_guard lock(m_mutex);
  m_peerByName[bus] = connectionName;
  m_nameOfPeer[connectionName] = bus;
}

void Node::DropPeer(const QString& bus) {
  QString connectionName;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_offers.begin(); it != m_offers.end();)
      it = it->second == bus ? m_offers.erase(it) : std::next(it);
    auto it = m_peerByName.find(bus);
    if (it == m_peerByName.end()) return;
    connectionName = it->second;
    m_peerByName.erase(it);
    m_nameOfPeer.erase(connectionName);
  }
  QDBusConnection::disconnectFromPeer(connectionName);
}

bool Node::ConnectPeer(const QString& bus) {
  {
    std::lock_guard lock(m_mutex);
    if (m_peerByName.count(bus)) return true;
  }
  QDBusMessage offer =
      QDBusMessage::createMethodCall(bus, QLatin1String(kServerPath), QLatin1String(kServerInterface), QStringLiteral("OfferPeer"));
  offer.setAutoStartService(false);
  const QDBusMessage offered = Blocking(m_connection, offer);
  const QList<QVariant> args = offered.arguments();
  if (offered.type() != QDBusMessage::ReplyMessage || args.size() != 2) return false;
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("velq-peer-%1-%2").arg(bus).arg(++serial);
  QDBusConnection peer = QDBusConnection::connectToPeer(args[0].toString(), name);
  QDBusMessage attach =
      QDBusMessage::createMethodCall(QString(), QLatin1String(kServerPath), QLatin1String(kServerInterface), QStringLiteral("AttachPeer"));
  attach << args[1].toString();
  if (!peer.isConnected() ||
      !peer.registerVirtualObject(QLatin1String(kServerPath), this, QDBusConnection::SubPath) ||
      Blocking(peer, attach).type() != QDBusMessage::ReplyMessage) {
    QDBusConnection::disconnectFromPeer(name);
    return false;
  }
  AddPeer(name, bus);
  return true;
}

IDispatch* Node::ProxyFor(const QString& bus, const QString& path) {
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

// ---- Encoding ------------------------------------------------------------------------------

QString TextOf(BSTR text) { return text ? QString::fromUtf8(text, static_cast<qsizetype>(SysStringLen(text))) : QString(); }

BSTR BstrOf(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return SysAllocStringLen(utf8.constData(), static_cast<UINT>(utf8.size()));
}

QDBusVariant Tag(VARTYPE vt, const QVariant& value) {
  QxTagged t;
  t.vt = vt;
  t.value = QDBusVariant(value);
  return QDBusVariant(QVariant::fromValue(t));
}

QDBusVariant Node::Encode(const VARIANT& value, const QString& peer) {
  if (value.vt & VT_BYREF) {
    VARIANT plain;
    VariantInit(&plain);
    if (FAILED(VariantCopyInd(&plain, &value))) return Tag(VT_EMPTY, QVariant(0));
    QDBusVariant inner = Encode(plain, peer);
    VariantClear(&plain);
    QxTagged t;
    t.vt = value.vt;
    t.value = inner;
    return QDBusVariant(QVariant::fromValue(t));
  }
  if (value.vt & VT_ARRAY) {
    QxArray array;
    SAFEARRAY* sa = value.parray;
    if (sa) {
      VARTYPE elementType = VT_EMPTY;
      SafeArrayGetVartype(sa, &elementType);
      size_t count = 1;
      for (UINT d = 0; d < sa->cDims; ++d) {
        array.bounds.append({sa->rgsabound[d].cElements, sa->rgsabound[d].lLbound});
        count *= sa->rgsabound[d].cElements;
      }
      const char* data = static_cast<const char*>(sa->pvData);
      for (size_t i = 0; i < count; ++i, data += sa->cbElements) {
        VARIANT element;
        VariantInit(&element);
        if (elementType == VT_VARIANT) {
          array.elements.append(Encode(*reinterpret_cast<const VARIANT*>(data), peer));
          continue;
        }
        element.vt = elementType;
        std::memcpy(&element.bVal, data, sa->cbElements);
        array.elements.append(Encode(element, peer));  // element is a view: not cleared
      }
    }
    return Tag(value.vt, QVariant::fromValue(array));
  }
  switch (value.vt) {
    case VT_I4: return QDBusVariant(QVariant::fromValue<qint32>(value.lVal));
    case VT_R8: return QDBusVariant(QVariant::fromValue<double>(value.dblVal));
    case VT_BSTR: {
      // The bus's texts are UTF-8 without NUL; any other text goes as its bytes.
      const QByteArray bytes(value.bstrVal ? value.bstrVal : "", static_cast<qsizetype>(SysStringLen(value.bstrVal)));
      const QString text = QString::fromUtf8(bytes);
      if (!bytes.contains('\0') && text.toUtf8() == bytes) return QDBusVariant(QVariant(text));
      return Tag(VT_BSTR, QVariant(bytes));
    }
    case VT_BOOL: return QDBusVariant(QVariant(value.boolVal != 0));
    case VT_I2: return QDBusVariant(QVariant::fromValue<qint16>(value.iVal));
    case VT_UI1: return QDBusVariant(QVariant::fromValue<uchar>(value.bVal));
    case VT_UI2: return QDBusVariant(QVariant::fromValue<quint16>(value.uiVal));
    case VT_UI4: return QDBusVariant(QVariant::fromValue<quint32>(value.ulVal));
    case VT_R4: return Tag(value.vt, QVariant::fromValue<double>(value.fltVal));
    case VT_DATE: return Tag(value.vt, QVariant::fromValue<double>(value.date));
    case VT_CY: return Tag(value.vt, QVariant::fromValue<qlonglong>(value.cyVal.int64));
    case VT_ERROR: case VT_INT: return Tag(value.vt, QVariant::fromValue<qint32>(value.lVal));
    case VT_UINT: return Tag(value.vt, QVariant::fromValue<quint32>(value.uintVal));
    case VT_I1: return Tag(value.vt, QVariant::fromValue<qint16>(value.cVal));
    case VT_DISPATCH: case VT_UNKNOWN: {
      QxObjectRef ref;
      ref.path = QDBusObjectPath(QStringLiteral("/"));
      if (value.punkVal) {
        void* dispatch = nullptr;
        if (SUCCEEDED(value.punkVal->QueryInterface(IID_IDispatch, &dispatch))) {
          auto* object = static_cast<IDispatch*>(dispatch);
          auto* proxy = dynamic_cast<BusProxy*>(object);
          if (proxy && proxy->Bus() == peer) {
            // The peer's own object goes back to it as it is.
            ref.bus = proxy->Bus();
            ref.path = QDBusObjectPath(proxy->Path());
          } else {
            ref.bus = UniqueName();
            ref.path = QDBusObjectPath(ExportFor(object, peer));
          }
          object->Release();
        }
      }
      return Tag(value.vt, QVariant::fromValue(ref));
    }
    default: return Tag(value.vt, QVariant::fromValue<qint32>(0));
  }
}

// ---- Decoding ------------------------------------------------------------------------------

// The plain value of a bus variant's content into out (of type vt).
HRESULT StorePlain(const QVariant& v, VARTYPE vt, VARIANT* out) {
  bool ok = true;
  VariantInit(out);
  switch (vt) {
    case VT_EMPTY: case VT_NULL: break;
    case VT_I2: out->iVal = static_cast<SHORT>(v.toInt(&ok)); break;
    case VT_I4: case VT_INT: case VT_ERROR: out->lVal = v.toInt(&ok); break;
    case VT_UI4: case VT_UINT: out->ulVal = v.toUInt(&ok); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(v.toUInt(&ok)); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(v.toUInt(&ok)); break;
    case VT_I1: out->cVal = static_cast<CHAR>(v.toInt(&ok)); break;
    case VT_R4: out->fltVal = static_cast<float>(v.toDouble(&ok)); break;
    case VT_R8: case VT_DATE: out->dblVal = v.toDouble(&ok); break;
    case VT_CY: out->cyVal.int64 = v.toLongLong(&ok); break;
    case VT_BOOL: out->boolVal = v.toBool() ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR:
      if (v.metaType() == QMetaType::fromType<QByteArray>()) {
        const QByteArray bytes = v.toByteArray();
        out->bstrVal = SysAllocStringLen(bytes.constData(), static_cast<UINT>(bytes.size()));
      } else {
        out->bstrVal = BstrOf(v.toString());
      }
      break;
    default: return DISP_E_BADVARTYPE;
  }
  if (!ok) return DISP_E_TYPEMISMATCH;
  out->vt = vt;
  return S_OK;
}

HRESULT Node::Decode(const QVariant& wire, VARIANT* out) {
  VariantInit(out);
  const QVariant v = wire.metaType() == QMetaType::fromType<QDBusVariant>() ? wire.value<QDBusVariant>().variant()
                                                                             : wire;
  switch (v.metaType().id()) {
    case QMetaType::Int: return StorePlain(v, VT_I4, out);
    case QMetaType::Double: return StorePlain(v, VT_R8, out);
    case QMetaType::QString: return StorePlain(v, VT_BSTR, out);
    case QMetaType::Bool: return StorePlain(v, VT_BOOL, out);
    case QMetaType::Short: return StorePlain(v, VT_I2, out);
    case QMetaType::UChar: return StorePlain(v, VT_UI1, out);
    case QMetaType::UShort: return StorePlain(v, VT_UI2, out);
    case QMetaType::UInt: return StorePlain(v, VT_UI4, out);
    case QMetaType::LongLong:  // a script's integer: VT_I4 when it fits
      if (v.toLongLong() < INT32_MIN || v.toLongLong() > INT32_MAX) return DISP_E_OVERFLOW;
      out->vt = VT_I4;
      out->lVal = static_cast<LONG>(v.toLongLong());
      return S_OK;
    default: break;
  }
  if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return DISP_E_TYPEMISMATCH;
  const QDBusArgument argument = v.value<QDBusArgument>();
  const QString signature = argument.currentSignature();
  if (signature == QLatin1String("(so)")) {
    // An object given without its tag.
    QxTagged t;
    t.vt = VT_DISPATCH;
    t.value = QDBusVariant(v);
    return Decode(QVariant::fromValue(QDBusVariant(QVariant::fromValue(t))), out);
  }
  if (signature != QLatin1String("(qv)")) return DISP_E_TYPEMISMATCH;
  QxTagged t;
  argument >> t;
  const VARTYPE vt = t.vt;
  const QVariant payload = t.value.variant();
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;  // handled by the caller of the argument list
  if (vt & VT_ARRAY) {
    if (payload.metaType() != QMetaType::fromType<QDBusArgument>() ||
        payload.value<QDBusArgument>().currentSignature() != QLatin1String("(a(ui)av)"))
      return DISP_E_TYPEMISMATCH;
    QxArray array;
    payload.value<QDBusArgument>() >> array;
    const VARTYPE elementType = vt & VT_TYPEMASK;
    if (array.bounds.isEmpty()) return DISP_E_TYPEMISMATCH;
    std::vector<SAFEARRAYBOUND> bounds;
    qsizetype count = 1;
    for (const QxBound& b : array.bounds) {
      bounds.push_back({b.count, b.lower});
      count *= b.count;
    }
    if (count != array.elements.size()) return DISP_E_TYPEMISMATCH;
    SAFEARRAY* sa = SafeArrayCreate(elementType, static_cast<UINT>(bounds.size()), bounds.data());
    if (!sa) return DISP_E_BADVARTYPE;
    char* data = static_cast<char*>(sa->pvData);
    for (qsizetype i = 0; i < count; ++i, data += sa->cbElements) {
      VARIANT element;
      HRESULT hr = Decode(QVariant::fromValue(array.elements[i]), &element);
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
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if (payload.metaType() != QMetaType::fromType<QDBusArgument>() ||
        payload.value<QDBusArgument>().currentSignature() != QLatin1String("(so)"))
      return DISP_E_TYPEMISMATCH;
    QxObjectRef ref;
    payload.value<QDBusArgument>() >> ref;
    out->vt = vt;
    out->pdispVal = nullptr;
    if (ref.bus.isEmpty()) return S_OK;
    if (ref.bus == UniqueName()) {
      out->pdispVal = FindExport(ref.path.path());
      return out->pdispVal ? S_OK : RPC_E_DISCONNECTED;
    }
    out->pdispVal = ProxyFor(ref.bus, ref.path.path());
    return S_OK;
  }
  return StorePlain(payload.metaType() == QMetaType::fromType<QDBusVariant>() ? payload.value<QDBusVariant>().variant()
                                                                               : payload,
                    vt, out);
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
  HRESULT Load(Node& node, const QList<QVariant>& args, int* bad) {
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
      const QVariant wire = args[i];
      const QVariant inner =
          wire.metaType() == QMetaType::fromType<QDBusVariant>() ? wire.value<QDBusVariant>().variant() : wire;
      if (inner.metaType() == QMetaType::fromType<QDBusArgument>() &&
          inner.value<QDBusArgument>().currentSignature() == QLatin1String("(qv)")) {
        QxTagged t;
        inner.value<QDBusArgument>() >> t;
        if (t.vt & VT_BYREF) {
          HRESULT hr = node.Decode(QVariant::fromValue(t.value), &value);
          const VARTYPE base = t.vt & ~VT_BYREF;
          if (SUCCEEDED(hr) && base != VT_VARIANT && value.vt != base) hr = VariantChangeType(&value, &value, 0, base);
          if (FAILED(hr)) return hr;
          slot.vt = t.vt;
          if (base == VT_VARIANT)
            slot.pvarVal = &value;
          else
            slot.byref = &value.bVal;
          continue;
        }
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
  QList<QDBusVariant> Outs(Node& node, const QString& peer) {
    QList<QDBusVariant> outs;
    bool any = false;
    const int n = static_cast<int>(m_args.size());
    for (int i = 0; i < n; ++i) {
      if (m_args[n - 1 - i].vt & VT_BYREF) {
        outs.append(node.Encode(m_values[n - 1 - i], peer));
        any = true;
      } else {
        outs.append(Tag(VT_EMPTY, QVariant::fromValue<qint32>(0)));
      }
    }
    if (!any) outs.clear();
    return outs;
  }

 private:
  std::vector<VARIANT> m_args;
  std::vector<VARIANT> m_values;
};

// The argument list of a call (bus type av); FALSE for any other type.
bool ArgList(const QVariant& wire, QList<QVariant>* out) {
  QList<QVariant>& list = *out;
  list.clear();
  if (wire.metaType() == QMetaType::fromType<QDBusArgument>()) {
    const QDBusArgument a = wire.value<QDBusArgument>();
    if (a.currentSignature() != QLatin1String("av")) return false;
    a.beginArray();
    while (!a.atEnd()) {
      QDBusVariant v;
      a >> v;
      list.append(QVariant::fromValue(v));
    }
    a.endArray();
  } else if (wire.metaType() == QMetaType::fromType<QVariantList>()) {
    list = wire.toList();
  } else {
    return false;
  }
  return true;
}

void Node::ReplyFailure(const QDBusConnection& connection, const QDBusMessage& message, HRESULT hr, const EXCEPINFO* info, UINT argErr) {
  QDBusMessage reply;
  if (hr == DISP_E_EXCEPTION && info) {
    const QString text = TextOf(info->bstrDescription);
    // The text stands first in an error's body; the bus library puts it there.
    reply = message.createErrorReply(QLatin1String(kErrorException), text);
    reply.setArguments({QVariant::fromValue<qint32>(hr), QVariant::fromValue<quint32>(argErr),
                        QVariant::fromValue<quint16>(info->wCode), TextOf(info->bstrSource),
                        TextOf(info->bstrHelpFile), QVariant::fromValue<quint32>(info->dwHelpContext),
                        QVariant::fromValue<qint32>(info->scode)});
  } else {
    const QString text = QStringLiteral("The call failed with 0x%1.").arg(static_cast<quint32>(hr), 8, 16, QLatin1Char('0'));
    reply = message.createErrorReply(QLatin1String(kErrorFailed), text);
    reply.setArguments({QVariant::fromValue<qint32>(hr), QVariant::fromValue<quint32>(argErr)});
  }
  connection.send(reply);
}

bool Node::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, message, connection] { Dispatch(connection, message); }, Qt::QueuedConnection);
    return true;
  }
  Dispatch(connection, message);
  return true;
}

void Node::Dispatch(const QDBusConnection& connection, const QDBusMessage& message) {
  const QString path = message.path();
  const QString iface = message.interface();
  // A direct connection serves nothing before its token attached it.
  if (PeerOf(connection, message).isEmpty() &&
      !(path == QLatin1String(kServerPath) && message.member() == QLatin1String("AttachPeer"))) {
    connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("The connection is not attached.")));
    return;
  }
  if (iface == QLatin1String("org.freedesktop.DBus.Introspectable") && message.member() == QLatin1String("Introspect")) {
    const QString xml = QStringLiteral(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
        "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
        "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
        "  </interface>\n"
        "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
        "    <method name=\"Ping\"/>\n"
        "  </interface>\n") + introspect(path) + QStringLiteral("</node>\n");
    connection.send(message.createReply(xml));
    return;
  }
  if (iface == QLatin1String("org.freedesktop.DBus.Peer") && message.member() == QLatin1String("Ping")) {
    connection.send(message.createReply());
    return;
  }
  if (path == QLatin1String(kServerPath) && (iface.isEmpty() || iface == QLatin1String(kServerInterface))) {
    ServeServer(connection, message);
    return;
  }

  IDispatch* object = FindExport(path);
  if (!object) {
    connection.send(message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No object at %1.").arg(path)));
    return;
  }
  if (iface == QLatin1String(kMembersInterface))
    ServeMembers(connection, message, object);
  else
    ServeDispatch(connection, message, object);
  object->Release();
}

void Node::ServeDispatch(const QDBusConnection& connection, const QDBusMessage& message, IDispatch* object) {
  const QString member = message.member();
  const QList<QVariant> in = message.arguments();
  const QString peer = PeerOf(connection, message);
  if (member == QLatin1String("Release") && in.size() == 1) {
    ReleaseExport(message.path(), peer, static_cast<long>(in[0].toUInt()));
    if (!message.isReplyRequired()) return;
    connection.send(message.createReply());
    return;
  }
  if (member == QLatin1String("GetIDsOfNames") && in.size() == 1) {
    const QByteArray name = in[0].toString().toUtf8();
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.constData())};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
      ReplyFailure(connection, message, hr, nullptr, 0);
      return;
    }
    connection.send(message.createReply(QVariant::fromValue<qint32>(id)));
    return;
  }
  const bool byName = member == QLatin1String("InvokeByName");
  if ((member != QLatin1String("Invoke") && !byName) || in.size() != 3) {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1.").arg(member)));
    return;
  }
  DISPID id = DISPID_UNKNOWN;
  if (byName) {
    const QByteArray name = in[0].toString().toUtf8();
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.constData())};
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
      ReplyFailure(connection, message, hr, nullptr, 0);
      return;
    }
  } else {
    id = in[0].toInt();
  }
  const WORD flags = static_cast<WORD>(in[1].toUInt());
  QList<QVariant> args;
  if (!ArgList(in[2], &args)) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("The arguments are not of type av.")));
    return;
  }
  ServedArgs served;
  int bad = 0;
  HRESULT hr = served.Load(*this, args, &bad);
  if (FAILED(hr)) {
    ReplyFailure(connection, message, hr, nullptr, static_cast<UINT>(args.size() - 1 - bad));
    return;
  }
  DISPPARAMS params = served.Params(flags);
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  UINT argErr = 0;
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &info, &argErr);
  if (FAILED(hr)) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    ReplyFailure(connection, message, hr, &info, argErr);
    ClearExcepInfo(&info);
    VariantClear(&result);
    return;
  }
  ClearExcepInfo(&info);
  QDBusMessage reply = message.createReply();
  reply << QVariant::fromValue(Encode(result, peer)) << QVariant::fromValue(served.Outs(*this, peer));
  VariantClear(&result);
  connection.send(reply);
}

void Node::ServeServer(const QDBusConnection& connection, const QDBusMessage& message) {
  const QString member = message.member();
  const QList<QVariant> in = message.arguments();
  if (member == QLatin1String("ProcessId")) {
    connection.send(message.createReply(QVariant::fromValue<quint32>(static_cast<quint32>(getpid()))));
    return;
  }
  const bool direct = message.service().isEmpty();
  if (member == QLatin1String("OfferPeer") && !direct) {
    QString address, token;
    if (!OfferPeer(message.service(), &address, &token)) {
      connection.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("No direct connections.")));
      return;
    }
    connection.send(message.createReply({address, token}));
    return;
  }
  if (member == QLatin1String("AttachPeer") && direct && in.size() == 1) {
    if (!AttachPeer(connection, in[0].toString())) {
      connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Unknown token.")));
      return;
    }
    connection.send(message.createReply());
    return;
  }
  if (member == QLatin1String("FindWindow") && in.size() == 1 && in[0].metaType().id() == QMetaType::QString) {
    // Only this process's own windows: a lookup never travels further.
    const QByteArray title = in[0].toString().toUtf8();
    HWND window = AfxFindOwnWindow(title.constData());
    const DWORD owner = window ? GetWindowThreadProcessId(window, nullptr) : 0;
    connection.send(message.createReply({QVariant::fromValue<quint64>(reinterpret_cast<std::uintptr_t>(window)),
                                         QVariant::fromValue<quint32>(owner)}));
    return;
  }
  if (member == QLatin1String("Quit")) {
    connection.send(message.createReply());
    if (quitHandler)
      quitHandler();
    else if (QCoreApplication::instance())
      QCoreApplication::instance()->quit();
    return;
  }
  if ((member == QLatin1String("CreateObject") || member == QLatin1String("GetActiveObject")) && in.size() == 1) {
    const QByteArray progId = in[0].toString().toUtf8();
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.constData(), &clsid);
    IUnknown* object = nullptr;
    if (SUCCEEDED(hr)) {
      if (member == QLatin1String("GetActiveObject")) {
        hr = GetActiveObject(clsid, nullptr, &object);
      } else {
        void* created = nullptr;
        hr = AfxCreateLocalObject(clsid, IID_IDispatch, &created);
        object = static_cast<IUnknown*>(created);
      }
    }
    if (FAILED(hr)) {
      ReplyFailure(connection, message, hr, nullptr, 0);
      return;
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.punkVal = object;
    QDBusVariant wire = Encode(value, PeerOf(connection, message));
    VariantClear(&value);
    connection.send(message.createReply(QVariant::fromValue(wire)));
    return;
  }
  connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1.").arg(member)));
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
  std::vector<QString> seen;
  for (unsigned level = 0; map; map = map->pBaseMap, ++level) {
    unsigned position = 1;
    for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e && e->lpszName; ++e, ++position) {
      const QString name = QString::fromUtf8(e->lpszName).toLower();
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
  if (!ExportId(path, &id)) return QString();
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

// The plain bus value of a result of type vt.
QVariant PlainValue(Node& node, VARIANT& value, VARTYPE vt, const QString& peer) {
  if (PlainSignature(vt) == QLatin1String("v")) return QVariant::fromValue(node.Encode(value, peer));
  if (value.vt != vt && FAILED(VariantChangeType(&value, &value, 0, vt))) return QVariant();
  switch (vt) {
    case VT_I2: return QVariant::fromValue<qint16>(value.iVal);
    case VT_I1: return QVariant::fromValue<qint16>(value.cVal);
    case VT_I4: case VT_INT: case VT_ERROR: return QVariant::fromValue<qint32>(value.lVal);
    case VT_UI4: case VT_UINT: return QVariant::fromValue<quint32>(value.ulVal);
    case VT_UI1: return QVariant::fromValue<uchar>(value.bVal);
    case VT_UI2: return QVariant::fromValue<quint16>(value.uiVal);
    case VT_R4: return QVariant::fromValue<double>(value.fltVal);
    case VT_R8: case VT_DATE: return QVariant::fromValue<double>(value.dblVal);
    case VT_CY: return QVariant::fromValue<qlonglong>(value.cyVal.int64);
    case VT_BOOL: return QVariant(value.boolVal != 0);
    case VT_BSTR: return QVariant(TextOf(value.bstrVal));
    case VT_DISPATCH: case VT_UNKNOWN: {
      // The (so) structure inside the tagged form.
      const QDBusVariant tagged = node.Encode(value, peer);
      QxTagged t;
      t = tagged.variant().value<QxTagged>();
      return t.value.variant();
    }
    default: return QVariant();
  }
}

void Node::ServeMembers(const QDBusConnection& connection, const QDBusMessage& message, IDispatch* object) {
  QString name = message.member();
  WORD flags = DISPATCH_METHOD;
  const AFX_DISPMAP* map = CCmdTarget::DispatchMapOf(object);
  const AFX_DISPMAP_ENTRY* entry = nullptr;
  DISPID id = DISPID_UNKNOWN;
  if (map) {
    for (const MemberView& m : MembersOf(map)) {
      const QString own = QString::fromUtf8(m.entry->lpszName);
      if (m.entry->kind == AfxDispKind::method ? own == name
                                               : (name == QLatin1String("get_") + own ||
                                                  name == QLatin1String("put_") + own)) {
        entry = m.entry;
        id = m.id;
        if (entry->kind == AfxDispKind::property)
          flags = name.startsWith(QLatin1String("get_")) ? WORD(DISPATCH_PROPERTYGET) : WORD(DISPATCH_PROPERTYPUT);
        break;
      }
    }
  }
  if (!entry) {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No member %1.").arg(name)));
    return;
  }
  const QList<QVariant> args = message.arguments();
  ServedArgs served;
  int bad = 0;
  HRESULT hr = served.Load(*this, args, &bad);
  if (FAILED(hr)) {
    ReplyFailure(connection, message, hr, nullptr, static_cast<UINT>(args.size() - 1 - bad));
    return;
  }
  DISPPARAMS params = served.Params(flags);
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  UINT argErr = 0;
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &info, &argErr);
  if (FAILED(hr)) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    ReplyFailure(connection, message, hr, &info, argErr);
    ClearExcepInfo(&info);
    VariantClear(&result);
    return;
  }
  ClearExcepInfo(&info);
  QDBusMessage reply = message.createReply();
  if (flags != DISPATCH_PROPERTYPUT && entry->vt != VT_EMPTY) {
    const QVariant value = PlainValue(*this, result, entry->vt, PeerOf(connection, message));
    if (value.isValid()) reply << value;
  }
  VariantClear(&result);
  connection.send(reply);
}

// ---- Client calls --------------------------------------------------------------------------

bool IsGoneError(const QString& name) {
  return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         name == QLatin1String(kDisconnectedError);
}

// The answer of one call; hr fails for a failed call (exception filled in).
HRESULT CallResult(const QDBusMessage& reply, EXCEPINFO* info, UINT* argErr, bool* gone) {
  *gone = false;
  if (reply.type() == QDBusMessage::ReplyMessage) return S_OK;
  const QString name = reply.errorName();
  const QList<QVariant> args = reply.arguments();
  if (name == QLatin1String(kErrorException) && args.size() >= 8) {
    if (argErr) *argErr = args[2].toUInt();
    if (info) {
      std::memset(info, 0, sizeof *info);
      info->wCode = static_cast<WORD>(args[3].toUInt());
      info->bstrDescription = BstrOf(args[0].toString());
      info->bstrSource = BstrOf(args[4].toString());
      info->bstrHelpFile = args[5].toString().isEmpty() ? nullptr : BstrOf(args[5].toString());
      info->dwHelpContext = args[6].toUInt();
      info->scode = args[7].toInt();
    }
    return DISP_E_EXCEPTION;
  }
  if (name == QLatin1String(kErrorFailed) && args.size() >= 3) {
    if (argErr) *argErr = args[2].toUInt();
    return static_cast<HRESULT>(args[1].toInt());
  }
  if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")) return RPC_E_DISCONNECTED;
  if (IsGoneError(name)) {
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
  if (QThread::currentThread() != g_node->thread()) {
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
    if (!m_dead && m_remoteRefs) {
      QDBusMessage release =
          QDBusMessage::createMethodCall(m_bus, m_path, QLatin1String(kDispatchInterface), QStringLiteral("Release"));
      release << static_cast<quint32>(m_remoteRefs);
      release.setAutoStartService(false);
      g_node->ConnectionTo(m_bus).call(release, QDBus::NoBlock);
    }
  }
  delete this;
  return 0;
}

HRESULT BusProxy::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids || count == 0 || !names[0]) return E_INVALIDARG;
  for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const QString name = QString::fromUtf8(names[0]);
  const QString key = name.toLower();
  if (m_dead) return RPC_S_SERVER_UNAVAILABLE_HR;
  bool cached = false;
  {
    std::lock_guard lock(m_idsMutex);
    auto found = m_ids.find(key);
    if (found != m_ids.end()) {
      ids[0] = found->second;
      cached = true;
    }
  }
  if (!cached) {
    if (m_dead || !g_node) return RPC_S_SERVER_UNAVAILABLE_HR;
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_bus, m_path, QLatin1String(kDispatchInterface), QStringLiteral("GetIDsOfNames"));
    call << name;
    call.setAutoStartService(false);
    const QDBusMessage reply = Blocking(g_node->ConnectionTo(m_bus), call);
    bool gone = false;
    const HRESULT hr = CallResult(reply, nullptr, nullptr, &gone);
    if (gone) m_dead = true;
    if (hr == DISP_E_UNKNOWNNAME) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    if (FAILED(hr)) return hr;
    ids[0] = reply.arguments().value(0).toInt();
    std::lock_guard lock(m_idsMutex);
    m_ids[key] = ids[0];
  }
  return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT BusProxy::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
  if (result) VariantInit(result);
  if (params->cNamedArgs > 1 ||
      (params->cNamedArgs == 1 && (!params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
    return DISP_E_NONAMEDARGS;
  if (m_dead || !g_node) return RPC_S_SERVER_UNAVAILABLE_HR;
  QList<QDBusVariant> args;
  for (UINT i = params->cArgs; i-- > 0;) args.append(g_node->Encode(params->rgvarg[i], m_bus));
  QDBusMessage call =
      QDBusMessage::createMethodCall(m_bus, m_path, QLatin1String(kDispatchInterface), QStringLiteral("Invoke"));
  call << static_cast<qint32>(id) << static_cast<quint16>(flags) << QVariant::fromValue(args);
  call.setAutoStartService(false);
  const QDBusMessage reply = Blocking(g_node->ConnectionTo(m_bus), call);
  bool gone = false;
  const HRESULT hr = CallResult(reply, excepInfo, argErr, &gone);
  if (gone) {
    m_dead = true;
    g_node->MarkServerGone(m_bus);
  }
  if (FAILED(hr)) return hr;
  const QList<QVariant> out = reply.arguments();
  // By-reference arguments take the values the server left in them.
  QList<QVariant> refs;
  if (out.size() > 1) ArgList(out[1], &refs);
  for (UINT k = 0; k < static_cast<UINT>(refs.size()) && k < params->cArgs; ++k) {
    VARIANT& arg = params->rgvarg[params->cArgs - 1 - k];
    if (!(arg.vt & VT_BYREF)) continue;
    VARIANT fresh;
    if (FAILED(g_node->Decode(refs[k], &fresh))) continue;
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
  if (!out.isEmpty()) {
    if (result) return g_node->Decode(out[0], result);
    // A result the caller does not take is still taken and let go: an object
    // in it is counted for this process until its proxy is released.
    VARIANT unused;
    g_node->Decode(out[0], &unused);
    VariantClear(&unused);
  }
  return S_OK;
}

// Runs a server-interface call on busName; the reply or an error.
QDBusMessage ServerCall(const char* busName, const char* member, const QList<QVariant>& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromUtf8(busName), QLatin1String(kServerPath),
                                                     QLatin1String(kServerInterface), QString::fromUtf8(member));
  call.setArguments(args);
  call.setAutoStartService(false);
  return Blocking(g_node->ConnectionTo(call.service()), call);
}

// How long a window lookup waits for the other processes' answers: unlike
// a call, a lookup must not hang on a server that does not answer.
constexpr int kWindowLookupTimeoutMs = 3000;

// Waits until every call has its answer (or its time-out's error); the
// connection's thread serves incoming calls meanwhile, as Blocking does.
void WaitForAll(const std::vector<QDBusPendingCall>& calls) {
  if (QThread::currentThread() != g_node->thread()) {
    for (QDBusPendingCall call : calls) call.waitForFinished();
    return;
  }
  std::size_t left = calls.size();
  std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
  for (const QDBusPendingCall& call : calls) {
    watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(call));
    QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, [&left] { --left; });
  }
  while (left > 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

// The window finder: asks the processes whose objects this one holds (the
// servers it works with; never other bus clients), all at once, and takes
// the first of them, in the order of their names, that has the window.
bool FindForeignWindow(LPCSTR title, ForeignWindow* found) {
  if (!g_node) return false;
  const std::vector<QString> servers = g_node->ServersHeld();
  std::vector<QDBusPendingCall> calls;
  for (const QString& server : servers) {
    QDBusMessage call = QDBusMessage::createMethodCall(server, QLatin1String(kServerPath),
                                                       QLatin1String(kServerInterface), QStringLiteral("FindWindow"));
    call << QString::fromUtf8(title);
    call.setAutoStartService(false);
    calls.push_back(g_node->ConnectionTo(server).asyncCall(call, kWindowLookupTimeoutMs));
  }
  WaitForAll(calls);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const QDBusMessage reply = calls[i].reply();
    const QList<QVariant> out = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || out.size() != 2 || out[0].toULongLong() == 0) continue;
    found->source = servers[i].toStdString();
    found->handle = out[0].toULongLong();
    found->processId = out[1].toUInt();
    return true;
  }
  return false;
}

void RegisterTypes() {
  qDBusRegisterMetaType<QxTagged>();
  qDBusRegisterMetaType<QxObjectRef>();
  qDBusRegisterMetaType<QxBound>();
  qDBusRegisterMetaType<QList<QxBound>>();
  qDBusRegisterMetaType<QList<QDBusVariant>>();
  qDBusRegisterMetaType<QxArray>();
}

}  // namespace

// ---- Public functions ---------------------------------------------------------------------

BOOL AfxBusConnect() {
  if (g_node) return TRUE;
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

BOOL AfxBusIsConnected() { return g_node && g_node->Connection().isConnected() ? TRUE : FALSE; }

CString AfxBusUniqueName() { return g_node ? CString(g_node->UniqueName().toUtf8().constData()) : CString(); }

HRESULT AfxBusAttach(const char* busName, const char* path, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!busName || !path) return E_INVALIDARG;
  if (!g_node) return CO_E_SERVER_EXEC_FAILURE;
  const QString owner = g_node->Resolve(QString::fromUtf8(busName));
  if (owner.isEmpty()) return RPC_S_SERVER_UNAVAILABLE_HR;
  *out = g_node->ProxyFor(owner, QString::fromUtf8(path));
  return S_OK;
}

namespace {

HRESULT ObjectFromServer(const char* busName, const char* member, const char* progId, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!g_node) return CO_E_SERVER_EXEC_FAILURE;
  const QString owner = g_node->Resolve(QString::fromUtf8(busName));
  if (owner.isEmpty()) return RPC_S_SERVER_UNAVAILABLE_HR;
  const QDBusMessage reply = ServerCall(owner.toUtf8().constData(), member, {QString::fromUtf8(progId)});
  bool gone = false;
  const HRESULT hr = CallResult(reply, nullptr, nullptr, &gone);
  if (FAILED(hr)) return hr;
  VARIANT value;
  const HRESULT decoded = g_node->Decode(reply.arguments().value(0), &value);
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
  const QString owner = g_node->Resolve(QString::fromUtf8(busName));
  return !owner.isEmpty() && g_node->ConnectPeer(owner) ? TRUE : FALSE;
}

HRESULT AfxBusCreateObject(const char* busName, const char* progId, IDispatch** out) {
  return ObjectFromServer(busName, "CreateObject", progId, out);
}

HRESULT AfxBusGetActiveObject(const char* busName, const char* progId, IDispatch** out) {
  return ObjectFromServer(busName, "GetActiveObject", progId, out);
}

DWORD AfxBusProcessId(const char* busName) {
  if (!g_node || !busName) return 0;
  const QDBusReply<uint> pid = g_node->Connection().interface()->servicePid(QString::fromUtf8(busName));
  return pid.isValid() ? pid.value() : 0;
}

CString AfxBusNameOwner(const char* busName) {
  if (!g_node || !busName) return CString();
  return CString(g_node->Resolve(QString::fromUtf8(busName)).toUtf8().constData());
}

BOOL AfxBusNameHasOwner(const char* busName) {
  if (!g_node || !busName) return FALSE;
  const QDBusReply<bool> has = g_node->Connection().interface()->isServiceRegistered(QString::fromUtf8(busName));
  return has.isValid() && has.value() ? TRUE : FALSE;
}

void AfxBusAskToQuit(const char* busName) {
  if (!g_node || !busName) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromUtf8(busName), QLatin1String(kServerPath),
                                                     QLatin1String(kServerInterface), QStringLiteral("Quit"));
  call.setAutoStartService(false);
  g_node->Connection().call(call, QDBus::NoBlock);
}

BOOL AfxBusRequestName(const char* name) {
  if (!g_node || !name) return FALSE;
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = g_node->Connection().interface()->registerService(
      QString::fromUtf8(name), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered ? TRUE : FALSE;
}

void AfxBusReleaseName(const char* name) {
  if (g_node && name) g_node->Connection().interface()->unregisterService(QString::fromUtf8(name));
}

BOOL AfxBusProxyAddress(IDispatch* object, CString* busName, CString* path) {
  auto* proxy = dynamic_cast<BusProxy*>(object);
  if (!proxy) return FALSE;
  if (busName) *busName = CString(proxy->Bus().toUtf8().constData());
  if (path) *path = CString(proxy->Path().toUtf8().constData());
  return TRUE;
}

void AfxBusForgetServer(const char* busName) {
  if (!g_node || !busName) return;
  g_node->MarkServerGone(QString::fromUtf8(busName));
  g_node->DropPeer(QString::fromUtf8(busName));
  AfxForgetWindowsOf(busName);
}

BOOL AfxBusHoldsObjectsOf(const char* busName) {
  return g_node && busName && g_node->HoldsProxiesOf(QString::fromUtf8(busName)) ? TRUE : FALSE;
}

long AfxBusExportedReferences() { return g_node ? g_node->ExportedReferences() : 0; }

void AfxBusSetIdleHandler(void (*handler)()) {
  if (g_node) g_node->idleHandler = handler;
}

void AfxBusSetQuitHandler(void (*handler)()) {
  if (g_node) g_node->quitHandler = handler;
}
