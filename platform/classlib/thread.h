#pragma once
// CWinThread: a worker thread of the class library, started by
// AfxBeginThread. The thread object lives until the thread's function has
// returned (m_bAutoDelete, the default) or until its owner deletes it.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/classlib/cmdtarget.h"

// The exit code of a thread that has not ended yet.
constexpr DWORD STILL_ACTIVE = 259;
// AfxBeginThread flag: the thread waits for ResumeThread before it runs.
constexpr DWORD CREATE_SUSPENDED = 0x4;

// Thread priorities. Raising a priority needs privileges that a user's
// program does not have here, so threads run at the normal priority.
enum : int { THREAD_PRIORITY_NORMAL = 0, THREAD_PRIORITY_HIGHEST = 2 };

using AFX_THREADPROC = UINT (*)(void* param);

class CWinThread : public CCmdTarget {
 public:
  // Waits for a running thread to end; a thread still suspended never runs.
  ~CWinThread() override;
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Lets a suspended thread run; returns the previous suspend count (0 or 1).
  DWORD ResumeThread();
  // The function's result once the thread has ended, STILL_ACTIVE before.
  BOOL GetExitCodeThread(DWORD* exitCode) const;

  // Whether the object deletes itself when the thread ends. An owner that
  // keeps the object clears it before the thread runs (start it suspended).
  BOOL m_bAutoDelete = TRUE;

 private:
  friend CWinThread* AfxBeginThread(AFX_THREADPROC, void*, int, UINT, DWORD);
  CWinThread(AFX_THREADPROC proc, void* param) : m_proc(proc), m_param(param) {}
  void Run();

  AFX_THREADPROC m_proc;
  void* m_param;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_resumed = false;
  bool m_cancelled = false;
  DWORD m_exitCode = STILL_ACTIVE;
};

// Starts proc(param) on a new thread; nullptr when no thread can be made.
// The priority and stack size are accepted as given and not applied.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, void* param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0);

// Dispatches every waiting event of the calling thread; FALSE when there
// was none.
BOOL DrainMessageQueue();
