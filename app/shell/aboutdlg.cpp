/*
 * Fills the about box as it opens: the program's icon, then two labels with text from the version
 * block of the program's own file. A control that the template does not have is skipped, so the
 * others are still filled.
 */
#include "app/shell/aboutdlg.h"

#include <QLabel>

#include "app/shell/fileversion.h"
#include "app/shell/resource.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CResourceDialog(IDD_ABOUTBOX, parent) {}

BOOL CAboutDlg::OnInitDialog() {
  if (auto* icon = findChild<QLabel*>("icon")) icon->setPixmap(LoadResourceIcon(IDR_MAINFRAME).pixmap(64, 64));
  CFileVersionInfo version;
  version.LoadOwnModule();
  const CString text = CString::Formatted(kAboutTextFormat, version.GetFileDescription().GetString(),
                                          version.GetFileVersion().GetString());
  if (auto* label = Item<QLabel>(1001)) label->setText(QString::fromUtf8(text.GetString()));
  if (auto* label = Item<QLabel>(1002)) label->setText(QString::fromUtf8(version.GetLegalCopyright().GetString()));
  return TRUE;
}
