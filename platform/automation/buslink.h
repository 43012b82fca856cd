#pragma once
// Direct connections: two processes that talk to each other on a unix socket
// of their own, in the bus's wire format (buswire.h), one hop instead of two
// through the bus daemon, with the bus's own authentication (EXTERNAL: the
// socket's credentials) so that any bus library can connect too. Each
// connection is read and written by one thread only, the thread that owns
// it: the program's main thread, which reads it from its event loop and
// while it waits for an answer, or a worker thread that made it for its own
// calls.
//
// A connection serves nothing by itself: every method call that arrives is
// handed to the connection's server function (the node of bus.cpp), whose
// answer goes back on the connection.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/automation/busvalue.h"

#include "platform/automation/buswire.h"

class QSocketNotifier;

namespace qx_bus {

class Link : public std::enable_shared_from_this<Link> {
 public:
  using Server = std::function<Reply(Link&, const Call&)>;

  // The connection on fd (connected, non-blocking), as the accepting end
  // (asServer: it waits for the other end to authenticate) or the
  // connecting one (it authenticates at once). The link owns fd from here.
  static std::shared_ptr<Link> Open(int fd, bool asServer, Server server);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  int Fd() const { return m_fd; }
  // The process at the other end and its user (from the socket itself).
  pid_t PeerPid() const { return m_peerPid; }
  uid_t PeerUid() const { return m_peerUid; }
  bool IsAccepting() const { return m_accepting; }
  bool IsOpen() const { return m_open.load(); }

  // Who the other end is: its unique bus name once the connection has been
  // attached to it, empty before.
  const std::string& Peer() const { return m_peer; }
  void Attach(const std::string& peer, bool peerServes) {
    m_peer = peer;
    m_peerServes = peerServes;
  }
  // The other end serves calls sent on the connection.
  bool PeerServes() const { return m_peerServes; }
  std::thread::id Owner() const { return m_owner; }

  // Sends a method call; its cookie, 0 when it could not be sent. The
  // answer to a call that wants one is kept for TakeReply.
  std::uint64_t Send(const std::string& path, const char* interface, const char* member, Values args,
                     bool wantReply);
  // Reads what has arrived, without waiting, and handles it: serves the
  // calls (through the server function), keeps the answers awaited and
  // drops the others. FALSE once the connection has ended.
  bool Pump();
  // The answer to cookie, once it has arrived (it is then forgotten).
  bool TakeReply(std::uint64_t cookie, Reply* reply);
  // The answer to cookie is no longer awaited.
  void Forget(std::uint64_t cookie);
  // Waits until the connection has something to read or to write, at most
  // timeoutMs (-1: no limit); FALSE when the time ran out.
  bool Wait(int timeoutMs) { return WaitForAny({shared_from_this()}, timeoutMs); }
  // The same for any of links (of the calling thread).
  static bool WaitForAny(const std::vector<std::shared_ptr<Link>>& links, int timeoutMs);

  // Called once, on the owner's thread, when the connection ends by itself
  // (the other end closed it, or it broke); not when Close ends it.
  void OnEnded(std::function<void()> ended) { m_ended = std::move(ended); }
  // The owner's event loop reads the connection from now on. Main thread only.
  void WatchOnEventLoop();
  // Called on the owner's thread when its event loop has had the
  // connection serve a call.
  void OnServedFromEventLoop(std::function<void()> served) { m_afterServed = std::move(served); }
  // Reads and handles what has arrived, as the event loop does.
  void PumpFromEventLoop();
  // The calls served on the connection so far.
  std::uint64_t Served() const { return m_served; }
  // Ends the connection. From the owner's thread only.
  void Close();
  // Makes the connection end; its owner notices at its next read. Any thread.
  void Shutdown();

 private:
  enum class Stage { greeting, authenticating, running };

  Link(int fd, bool accepting, Server server);
  // Reads what the socket holds; FALSE when nothing came (or the connection ended).
  bool Fill();
  // Writes what waits to be written, as far as the socket takes it.
  void Flush();
  // Handles one complete line of the authentication or one message; FALSE when none is complete.
  bool TakeOne();
  bool HasOne() const;
  void Authenticate(const std::string& line);
  void Handle(Message&& message);
  void SendReply(std::uint32_t serial, const Reply& reply);
  std::uint32_t NextSerial();
  void Ended();
  void UpdateWriteWatch();

  const int m_fd;
  const bool m_accepting;
  Server m_server;
  std::atomic<bool> m_open{true};
  Stage m_stage;
  bool m_authenticated = false;
  int m_lines = 0;
  pid_t m_peerPid = 0;
  uid_t m_peerUid = static_cast<uid_t>(-1);
  std::string m_peer;
  bool m_peerServes = false;
  const std::thread::id m_owner = std::this_thread::get_id();
  std::string m_in;
  std::size_t m_inAt = 0;
  std::string m_out;
  std::size_t m_outAt = 0;
  std::uint32_t m_serial = 0;
  std::uint64_t m_served = 0;
  std::vector<std::uint64_t> m_awaited;                    // few at a time
  std::vector<std::pair<std::uint64_t, Reply>> m_replies;
  std::unique_ptr<QSocketNotifier> m_readWatch;
  std::unique_ptr<QSocketNotifier> m_writeWatch;
  std::function<void()> m_ended;
  std::function<void()> m_afterServed;
};

// A listening socket in the abstract namespace (it leaves no file behind a
// process that is killed) under a name no other process can guess; -1 when
// none can be made. *address is its bus address ("unix:abstract=...").
int ListenForLinks(std::string* address);
// Accepts one waiting connection (non-blocking); -1 when none waits.
int AcceptLink(int listener);
// Connects to a listener's bus address ("unix:abstract=..." only); -1 on failure.
int ConnectLink(const std::string& address);

}  // namespace qx_bus
