#pragma once
// The wait cursor over the whole application while an object of this class
// lives, as the class library's CWaitCursor. Only the application's window
// thread shows it: on another thread, or in a program without windows,
// nothing is shown. Nested ones stack.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  bool m_shown = false;
};
