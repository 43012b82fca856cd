#pragma once
// The busy window: one line of text (template 2011, control 1001) while an
// outside program starts or opens a file. A modeless singleton: the window
// owns its object and clears the process-wide pointer whenever it goes,
// also when the window system asks it to close. Escape does not close it.
// Window thread only.
#include "platform/ui/resourcedialog.h"

class CBusyDlg : public CResourceDialog {
 public:
  // The existing window, or a new one shown centred over parent (the
  // thread's main window when NULL).
  static CBusyDlg* Show(QWidget* parent = nullptr);
  static CBusyDlg* Get();
  // Destroys the window if there is one.
  static void Close();
  // Only when the window exists: the text, copied into control 1001 at once.
  static void SetText(const char* text);
  QString GetText() const;

 protected:
  void OnCancel() override {}
  void closeEvent(QCloseEvent* event) override;

 private:
  explicit CBusyDlg(QWidget* parent);
  ~CBusyDlg() override;
};
