/*
 * Carries method calls and their answers over one unix stream socket. Bytes read gather in m_in,
 * from which TakeOne takes one unit at a time as m_stage tells it: the leading NUL, then
 * authentication lines, then whole messages, which Handle files as awaited answers or passes to
 * the server function. Bytes to write gather in m_out, and Flush sends what the socket takes. Pump
 * drives both directions, from the event loop's watches or from a caller that waits with
 * WaitForAny and then asks TakeReply. A failing read or write only clears m_open; Pump notices and
 * runs Ended.
 */
#include "platform/automation/buslink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qx_bus {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// An authentication line, and the lines of one authentication, at most.
constexpr std::size_t kMaxLine = 1024;
constexpr int kMaxLines = 32;

// Bytes are taken as unsigned, so that c >> 4 stays within 0 to 15 from 0x80 up as well. The text
// "1000" becomes "31303030".
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The identity an EXTERNAL authentication names: the user id in decimal,
// hex-encoded; FALSE when it is not that form.
bool IdentityOf(const std::string& hex, std::string* identity) {
  // Empty hex passes with an empty identity, which Authenticate takes to mean the socket's own
  // user.
  identity->clear();
  if (hex.size() % 2) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    // A bad digit (-1) makes c meaningless, but the next line refuses it before c is used. "31"
    // gives 3 * 16 + 1 = 49, the character '1'.
    const char c = static_cast<char>(high * 16 + low);
    if (high < 0 || low < 0 || c < '0' || c > '9') return false;
    identity->push_back(c);
  }
  return true;
}

std::string Guid() {
  std::uint64_t nonce[2] = {};
  if (getrandom(nonce, sizeof nonce, 0) != sizeof nonce) nonce[0] = static_cast<std::uint64_t>(getpid());
  // Both halves are zero-padded to 16 digits, so the text is 32 characters and its NUL.
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(nonce[0]),
                static_cast<unsigned long long>(nonce[1]));
  return text;
}

Reply ReplyFrom(Message&& message) {
  Reply reply;
  if (message.type == MessageType::error) reply.error = message.errorName;
  if (!message.bodyRead) return Reply::Error("org.freedesktop.DBus.Error.InvalidArgs", "The answer could not be read.");
  reply.args = std::move(message.body);
  // An error's leading string is its text, which SendReply put in front of the values. In a method
  // return a leading string is an ordinary value and stays in args.
  if (reply.Failed() && !reply.args.empty() && reply.args[0].Code() == 's') {
    reply.text = std::move(reply.args[0].text);
    reply.args.erase(reply.args.begin());
  }
  return reply;
}

}  // namespace

// ---- The connection ------------------------------------------------------------------------

Link::Link(int fd, bool accepting, Server server)
    : m_fd(fd), m_accepting(accepting), m_server(std::move(server)),
      m_stage(accepting ? Stage::greeting : Stage::authenticating) {
  // The kernel supplies these, so nothing the peer writes can change them. If the query fails, the
  // pid stays 0 and the uid stays -1.
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
    m_peerPid = credentials.pid;
    m_peerUid = credentials.uid;
  }
  if (!accepting) {
    // The connecting end authenticates at once and begins without waiting
    // for the answer (the accepting end reads the lines in turn).
    m_out.push_back('\0');
    // For user id 1000 this is AUTH EXTERNAL 31303030. With BEGIN already queued, Send may append
    // messages behind it while m_stage still waits for the OK line.
    m_out += "AUTH EXTERNAL " + Hex(std::to_string(geteuid())) + "\r\nBEGIN\r\n";
  }
}

std::shared_ptr<Link> Link::Open(int fd, bool asServer, Server server) {
  std::shared_ptr<Link> link(new Link(fd, asServer, std::move(server)));
  link->Flush();
  return link;
}

Link::~Link() {
  // A watch belongs to the thread that made it.
  for (auto* watch : {&m_readWatch, &m_writeWatch}) {
    if (!*watch) continue;
    if ((*watch)->thread() == QThread::currentThread())
      watch->reset();
    else
      watch->release()->deleteLater();
  }
  close(m_fd);
}

std::uint32_t Link::NextSerial() {
  // Serial 0 is not valid on the bus, and Send returns it for failure: after 4294967295 the
  // counter wraps to 0 and is moved on to 1.
  if (++m_serial == 0) ++m_serial;
  return m_serial;
}

std::uint64_t Link::Send(const std::string& path, const char* interface, const char* member, Values args,
                         bool wantReply) {
  if (!m_open) return 0;
  Message call;
  call.type = MessageType::call;
  call.noReply = !wantReply;
  call.serial = NextSerial();
  call.path = path;
  call.interface = interface;
  call.member = member;
  call.body = std::move(args);
  if (!WriteMessage(call, &m_out)) return 0;
  // Handle drops an answer whose serial is not listed here, so it must be noted before the next
  // Pump.
  if (wantReply) m_awaited.push_back(call.serial);
  Flush();
  UpdateWriteWatch();
  // The cookie is returned even if Flush found the connection broken; the next Pump then reports
  // the end.
  return call.serial;
}

void Link::SendReply(std::uint32_t serial, const Reply& reply) {
  Message answer;
  answer.type = reply.Failed() ? MessageType::error : MessageType::reply;
  answer.serial = NextSerial();
  answer.replySerial = serial;
  answer.errorName = reply.error;
  if (reply.Failed()) answer.body.push_back(Value::String(reply.text));
  answer.body.insert(answer.body.end(), reply.args.begin(), reply.args.end());
  if (!WriteMessage(answer, &m_out)) {
    // The answer could not be written (too large, say): the caller is told so.
    answer.type = MessageType::error;
    answer.errorName = "org.freedesktop.DBus.Error.LimitsExceeded";
    answer.body = {Value::String("The answer could not be sent.")};
    WriteMessage(answer, &m_out);
  }
  // The write watch is not updated here: Pump does that once it has handled everything.
  Flush();
}

bool Link::Fill() {
  // The consumed front is cut off only here, once per read, so that taking many small messages
  // does not shift the buffer each time.
  if (m_inAt > 0) {
    m_in.erase(0, m_inAt);
    m_inAt = 0;
  }
  char chunk[kReadChunk];
  ssize_t n;
  do {
    n = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) m_in.append(chunk, static_cast<std::size_t>(n));
  // Zero bytes mean that the peer closed its end. EAGAIN only means that nothing is there now, and
  // the connection stays open.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) m_open = false;
  return n > 0;
}

void Link::Flush() {
  while (m_open && m_outAt < m_out.size()) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which ends the
    // process by default. If 60 of 100 bytes are taken, m_outAt is 60 and the next send starts
    // there.
    const ssize_t n = send(m_fd, m_out.data() + m_outAt, m_out.size() - m_outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      m_outAt += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_open = false;
      break;
    }
  }
  if (m_outAt == m_out.size()) {
    m_out.clear();
    m_outAt = 0;
  }
}

// Looks at m_in by the same stages as TakeOne but takes nothing. A negative size counts as
// something to handle, so that a waiter wakes up and Pump can end the connection.
bool Link::HasOne() const {
  const char* data = m_in.data() + m_inAt;
  const std::size_t size = m_in.size() - m_inAt;
  if (m_stage == Stage::greeting) return size > 0;
  if (m_stage == Stage::authenticating) return std::string_view(data, size).find("\r\n") != std::string_view::npos;
  const long total = MessageSize(data, size);
  return total < 0 || (total > 0 && size >= static_cast<std::size_t>(total));
}

// TRUE means that one unit was taken and Pump should try again at once; FALSE means that more
// bytes are needed or the connection is over.
bool Link::TakeOne() {
  const char* data = m_in.data() + m_inAt;
  const std::size_t size = m_in.size() - m_inAt;
  if (m_stage == Stage::greeting) {
    if (size == 0) return false;
    // A client begins with one NUL byte.
    if (data[0] != '\0') m_open = false;
    ++m_inAt;
    m_stage = Stage::authenticating;
    return m_open;
  }
  if (m_stage == Stage::authenticating) {
    const std::size_t end = std::string_view(data, size).find("\r\n");
    if (end == std::string_view::npos) {
      // Limits an unfinished line too, or a peer that never ends its line would make m_in grow
      // without bound.
      if (size > kMaxLine) m_open = false;
      return false;
    }
    const std::string line(data, end);
    m_inAt += end + 2;
    // The 32nd line is still answered; the 33rd ends the connection.
    if (++m_lines > kMaxLines || end > kMaxLine) {
      m_open = false;
      return false;
    }
    Authenticate(line);
    return m_open;
  }
  Message message;
  const long n = ReadMessage(data, size, &message);
  if (n <= 0) {
    if (n < 0) m_open = false;  // not a message: the peer is cut off
    return false;
  }
  // Moved past the message before Handle runs: a server function that pumps this link again would
  // otherwise take the same message twice.
  m_inAt += static_cast<std::size_t>(n);
  Handle(std::move(message));
  return true;
}

// The bus's authentication, EXTERNAL only: the identity is the socket's.
void Link::Authenticate(const std::string& line) {
  auto answer = [this](const std::string& text) {
    m_out += text + "\r\n";
    Flush();
  };
  if (!m_accepting) {
    if (line.rfind("OK ", 0) == 0)
      m_stage = Stage::running;
    else
      m_open = false;  // refused
    return;
  }
  std::string identity;
  auto accept = [&](const std::string& hex) {
    // A named identity counts only if it equals the socket's user id: "31303030" is accepted from
    // user 1000 and rejected from any other.
    if (IdentityOf(hex, &identity) && (identity.empty() || identity == std::to_string(m_peerUid))) {
      m_authenticated = true;
      answer("OK " + Guid());
    } else {
      answer("REJECTED EXTERNAL");
    }
  };
  if (line.rfind("AUTH EXTERNAL ", 0) == 0) {
    accept(line.substr(14));
  } else if (line == "AUTH EXTERNAL") {
    answer("DATA");
  } else if (line.rfind("DATA", 0) == 0 && !m_authenticated) {
    // "DATA 31303030" hands on what follows the fifth character; a bare "DATA" hands on empty hex.
    accept(line.size() > 5 ? line.substr(5) : std::string());
  } else if (line == "BEGIN") {
    // BEGIN gets no answer, and the bytes right behind it are already read as messages.
    if (m_authenticated)
      m_stage = Stage::running;
    else
      m_open = false;
  } else if (line.rfind("AUTH", 0) == 0 || line == "CANCEL" || line.rfind("ERROR", 0) == 0) {
    m_authenticated = false;
    answer("REJECTED EXTERNAL");
  } else {
    answer("ERROR");  // NEGOTIATE_UNIX_FD among others: no file descriptors are passed here
  }
}

bool Link::Pump() {
  // A server function or the ended callback may drop the last outside reference; this one keeps
  // the link alive until Pump returns.
  const std::shared_ptr<Link> keep = shared_from_this();
  Flush();
  // A read that does not fill the whole chunk has taken all there was.
  bool drained = false;
  while (m_open) {
    if (TakeOne()) continue;
    if (drained) break;
    const std::size_t before = m_in.size() - m_inAt;
    if (!Fill()) break;
    // With 10 bytes left over and 300 read, 310 - 10 is less than a chunk, so no further recv is
    // tried. A full chunk may have left more behind, so the loop reads again.
    drained = m_in.size() - m_inAt - before < kReadChunk;
  }
  Flush();
  if (!m_open) {
    Ended();
    return false;
  }
  UpdateWriteWatch();
  return true;
}

void Link::Handle(Message&& message) {
  if (message.type == MessageType::reply || message.type == MessageType::error) {
    const auto awaited = std::find(m_awaited.begin(), m_awaited.end(), message.replySerial);
    if (awaited == m_awaited.end()) return;  // given up on, or never asked
    m_awaited.erase(awaited);
    // ReplyFrom moves only the body out, so replySerial beside it stays intact whichever argument
    // is evaluated first.
    m_replies.emplace_back(message.replySerial, ReplyFrom(std::move(message)));
    return;
  }
  if (message.type != MessageType::call) return;  // signals: none are sent here
  Call call;
  call.direct = true;
  // The caller's name comes from Attach, not from the message, whose sender field is whatever the
  // peer wrote.
  call.caller = m_peer;
  call.claimedSender = std::move(message.sender);
  call.path = std::move(message.path);
  call.interface = std::move(message.interface);
  call.member = std::move(message.member);
  call.args = std::move(message.body);
  call.argsRead = message.bodyRead;
  Reply reply = m_server(*this, call);
  ++m_served;
  // The server function may have ended the connection, so m_open is checked again.
  if (m_open && !message.noReply) SendReply(message.serial, reply);
  // Runs after the answer has been handed to Flush, and also when the call wanted no answer.
  if (reply.then) reply.then();
}

bool Link::TakeReply(std::uint64_t cookie, Reply* reply) {
  const auto it = std::find_if(m_replies.begin(), m_replies.end(), [&](const auto& r) { return r.first == cookie; });
  if (it == m_replies.end()) return false;
  *reply = std::move(it->second);
  m_replies.erase(it);
  return true;
}

// Clears both lists, since the answer may have arrived already or be still to come; Handle drops a
// late one.
void Link::Forget(std::uint64_t cookie) {
  std::erase(m_awaited, cookie);
  std::erase_if(m_replies, [&](const auto& r) { return r.first == cookie; });
}

bool Link::WaitForAny(const std::vector<std::shared_ptr<Link>>& links, int timeoutMs) {
  std::vector<pollfd> watched;
  watched.reserve(links.size());
  for (const std::shared_ptr<Link>& link : links) {
    // poll sees only the socket, and would sleep although a whole message already lies in m_in.
    if (!link->m_open || link->HasOne()) return true;
    // POLLOUT is asked for only with bytes pending, as a writable socket would otherwise end the
    // wait at once.
    watched.push_back({link->m_fd, static_cast<short>(POLLIN | (link->m_outAt < link->m_out.size() ? POLLOUT : 0)), 0});
  }
  int r;
  do {
    r = poll(watched.data(), watched.size(), timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r != 0;
}

namespace {

// A socket watch that pumps the connection as its event arrives (without
// going through a signal).
class LinkWatch final : public QSocketNotifier {
 public:
  // The link owns its watches, so a shared pointer here would form a cycle and keep both alive.
  LinkWatch(int fd, Type type, std::weak_ptr<Link> link) : QSocketNotifier(fd, type), m_link(std::move(link)) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::SockAct) return QSocketNotifier::event(e);
    if (const std::shared_ptr<Link> link = m_link.lock()) link->PumpFromEventLoop();
    return true;
  }

 private:
  const std::weak_ptr<Link> m_link;
};

}  // namespace

void Link::PumpFromEventLoop() {
  const std::uint64_t served = m_served;
  // Pump's own reference is gone when m_afterServed is read, so the caller must hold one, as
  // LinkWatch::event does.
  if (Pump() && m_served != served && m_afterServed) m_afterServed();
}

void Link::WatchOnEventLoop() {
  m_readWatch = std::make_unique<LinkWatch>(m_fd, QSocketNotifier::Read, weak_from_this());
  m_writeWatch = std::make_unique<LinkWatch>(m_fd, QSocketNotifier::Write, weak_from_this());
  // A connected socket is writable nearly all the time, so this watch would fire without pause if
  // left on with nothing to send.
  m_writeWatch->setEnabled(false);
  UpdateWriteWatch();
}

void Link::UpdateWriteWatch() {
  const bool pending = m_outAt < m_out.size();
  if (m_writeWatch && m_writeWatch->isEnabled() != pending) m_writeWatch->setEnabled(pending);
}

void Link::Ended() {
  m_open = false;
  if (m_readWatch) m_readWatch->setEnabled(false);
  if (m_writeWatch) m_writeWatch->setEnabled(false);
  m_awaited.clear();
  m_replies.clear();
  // m_ended is emptied before the call, so the callback runs once even if Ended is reached again.
  if (std::function<void()> ended = std::exchange(m_ended, {})) ended();
}

void Link::Close() {
  // Cleared first so that Ended has no callback to run. The descriptor itself stays open until the
  // destructor, so its number is not reused while the link exists.
  m_ended = {};
  Ended();
  ::shutdown(m_fd, SHUT_RDWR);
}

void Link::Shutdown() {
  // Touches only the atomic flag and the socket, leaving buffers, lists and watches to the owner's
  // thread, whose poll the shutdown wakes.
  m_open = false;
  ::shutdown(m_fd, SHUT_RDWR);
}

// ---- Listening and connecting --------------------------------------------------------------

namespace {

constexpr const char* kAbstractPrefix = "unix:abstract=";

socklen_t AbstractAddress(const std::string& name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (name.empty() || name.size() + 1 > sizeof address->sun_path) return 0;
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  // The first byte of sun_path stays NUL, which marks an abstract name. The length must be exact
  // because trailing NULs would count as part of the name: 10 characters give the offset of
  // sun_path + 11.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

int ListenForLinks(std::string* address) {
  std::uint64_t nonce[2] = {};
  if (getrandom(nonce, sizeof nonce, 0) != sizeof nonce) return -1;
  char name[80];
  std::snprintf(name, sizeof name, "velq-%d-%016llx%016llx", static_cast<int>(getpid()),
                static_cast<unsigned long long>(nonce[0]), static_cast<unsigned long long>(nonce[1]));
  sockaddr_un where;
  const socklen_t size = AbstractAddress(name, &where);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&where), size) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  *address = std::string(kAbstractPrefix) + name;
  return fd;
}

int AcceptLink(int listener) {
  int fd;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int ConnectLink(const std::string& address) {
  if (address.rfind(kAbstractPrefix, 0) != 0) return -1;
  const std::string name = address.substr(std::strlen(kAbstractPrefix));
  if (name.find_first_of(",;=") != std::string::npos) return -1;  // one plain name, no further keys
  sockaddr_un where;
  const socklen_t size = AbstractAddress(name, &where);
  if (size == 0) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&where), size);
  } while (r != 0 && errno == EINTR);
  // The socket turns non-blocking only once connected, so that connect waits for room in the
  // listener's queue instead of failing. A failed connect gives -1 here and shares the close
  // below.
  const int flags = r == 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qx_bus
