/*
 * Runs a plain function on a std::thread held by a CWinThread. A new thread first waits in Run on
 * a condition variable; ResumeThread opens that gate, and the destructor cancels a thread that was
 * never resumed. m_mutex guards the gate flags and the exit code. DrainMessageQueue stands apart
 * and pumps the calling thread's Qt events.
 */
#include "platform/classlib/thread.h"

#include <QAbstractEventDispatcher>
#include <system_error>

CWinThread::~CWinThread() {
  {
    std::lock_guard lock(m_mutex);
    // A thread already resumed is not cancelled, even if its function has yet to start; the join
    // below waits for it.
    if (!m_resumed) m_cancelled = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

DWORD CWinThread::ResumeThread() {
  {
    std::lock_guard lock(m_mutex);
    if (m_resumed) return 0;
    m_resumed = true;
  }
  m_wake.notify_all();
  return 1;
}

BOOL CWinThread::GetExitCodeThread(DWORD* exitCode) const {
  std::lock_guard lock(m_mutex);
  if (exitCode) *exitCode = m_exitCode;
  return TRUE;
}

void CWinThread::Run() {
  {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_resumed || m_cancelled; });
    if (m_cancelled) return;
  }
  const DWORD exitCode = m_proc(m_param);
  bool autoDelete;
  {
    std::lock_guard lock(m_mutex);
    m_exitCode = exitCode;
    autoDelete = m_bAutoDelete;
  }
  if (autoDelete) {
    // Detached first: destroying a std::thread that is still joinable would end the program.
    m_thread.detach();
    delete this;
  }
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int, UINT, DWORD createFlags) {
  if (!proc) return nullptr;
  auto* thread = new CWinThread(proc, param);
  try {
    // The thread waits at its gate until the object holds its handle.
    thread->m_thread = std::thread(&CWinThread::Run, thread);
  } catch (const std::system_error&) {
    delete thread;
    return nullptr;
  }
  if (!(createFlags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}

BOOL DrainMessageQueue() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) return FALSE;
  BOOL any = FALSE;
  // Bounded, so that a timer that fires again at once cannot hold the caller.
  for (int round = 0; round < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) any = TRUE;
  return any;
}
