/*
 * Lets the user begin with a new project, a chosen file or a recent one, and stays open until one
 * of these succeeds. The three handlers pass the work to CVELQApp and end the dialog with IDOK on
 * success; a refusal or failure leaves it open for another choice. The list rows follow the order
 * of the application's recent files, because OnOpenRecent turns a row number straight into a
 * command id.
 */
#include "app/shell/startupdlg.h"

#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "app/model/paths.h"
#include "app/shell/colorbutton.h"
#include "app/shell/resource.h"
#include "app/shell/velqapp.h"
#include "lang/textids.h"
#include "platform/system/messages.h"

using namespace velq_text;

CStartupDlg::CStartupDlg(QWidget* parent) : CResourceDialog(IDD_STARTUP, parent) {
  setWindowIcon(LoadResourceIcon(IDR_MAINFRAME));
  m_new = SubclassControl<CIconButton>(GetForm(), ID_FILE_NEW);
  m_open = SubclassControl<CIconButton>(GetForm(), ID_FILE_OPEN);
  m_openRecent = SubclassControl<CIconButton>(GetForm(), ID_FILE_MRU_FILE1);
  if (m_new) connect(m_new, &QPushButton::clicked, this, [this] { OnNew(); });
  if (m_open) connect(m_open, &QPushButton::clicked, this, [this] { OnOpen(); });
  if (m_openRecent) connect(m_openRecent, &QPushButton::clicked, this, [this] { OnOpenRecent(); });
  if (auto* about = Item<QPushButton>(0x3F3))
    connect(about, &QPushButton::clicked, this, [this] {
      if (CVELQApp* app = CVELQApp::Get()) app->OnAppAbout(this);
    });
  if (auto* check = Item<QPushButton>(0x3F4))
    connect(check, &QPushButton::clicked, this, [] {
      if (CVELQApp* app = CVELQApp::Get()) app->OnCheckLastVersion();
    });
  if (QTreeWidget* list = GetRecentList()) {
    // The filter lets eventFilter see the list gain the focus.
    list->installEventFilter(this);
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOpenRecent(); });
    // The item is null when the list loses its current row, as clear() in FillRecentList can
    // cause.
    connect(list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
      if (item && m_openRecent) m_openRecent->setEnabled(true);
    });
  }
}

QTreeWidget* CStartupDlg::GetRecentList() const { return Item<QTreeWidget>(1031); }

CIconButton* CStartupDlg::GetButton(int id) const { return Item<CIconButton>(id); }

BOOL CStartupDlg::OnInitDialog() {
  if (m_new) m_new->SetIcon(IDI_NEW, 24, 24);
  if (m_open) m_open->SetIcon(IDI_OPEN, 24, 24);
  if (m_openRecent) {
    m_openRecent->SetIcon(IDI_OPEN, 16, 16);
    m_openRecent->SetTextOffset(-5);
    // Nothing is chosen yet; choosing a row or moving the focus into a filled list enables the
    // button.
    m_openRecent->setEnabled(false);
    // Enter on the recent list opens the chosen project (a focused button
    // still takes Enter itself).
    m_openRecent->setDefault(true);
  }
  if (QTreeWidget* list = GetRecentList()) {
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels({QString::fromUtf8(LoadText(IDS_RECENT_COLUMN_NAME).GetString()),
                           QString::fromUtf8(LoadText(IDS_RECENT_COLUMN_FOLDER).GetString())});
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 250);
  }
  FillRecentList();
  // The icons changed the buttons' sizes.
  if (QLayout* form = GetForm() ? GetForm()->layout() : nullptr) form->invalidate();
  // The cached layout sizes have to be dropped before adjustSize, and the size must be final
  // before the dialog is centred.
  layout()->invalidate();
  layout()->activate();
  adjustSize();
  // Subtracting the dialog's own centre gives its top left corner: on a 1920 by 1080 area starting
  // at 0,0 the centre is 959,539, and a 500 by 400 dialog with centre 249,199 moves to 710,340.
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  // Once the dialog is on the screen.
  QTimer::singleShot(0, this, [] {
    if (CVELQApp* app = CVELQApp::Get()) app->CheckServerVersions();
  });
  return TRUE;
}

void CStartupDlg::FillRecentList() {
  QTreeWidget* list = GetRecentList();
  if (!list) return;
  list->clear();
  CStringList files;
  if (CVELQApp* app = CVELQApp::Get()) app->GetRecentFileList(files);
  for (const CString& path : files) {
    // The constructor appends the item to the list, which owns it and deletes it in clear().
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromUtf8(GetFileName(path, FALSE).GetString()));
    item->setText(1, QString::fromUtf8(GetFolderOfPath(path).GetString()));
    item->setToolTip(1, QString::fromUtf8(path.GetString()));
  }
  // After a failed open the last entry may be gone, which leaves the button nothing to open.
  if (m_openRecent && list->topLevelItemCount() == 0) m_openRecent->setEnabled(false);
}

bool CStartupDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GetRecentList() && event->type() == QEvent::FocusIn && m_openRecent &&
      GetRecentList()->topLevelItemCount() > 0)
    m_openRecent->setEnabled(true);
  // The event is passed on, so the list still handles its focus itself.
  return CResourceDialog::eventFilter(watched, event);
}

void CStartupDlg::OnNew() {
  CVELQApp* app = CVELQApp::Get();
  // Success alone is not enough: the dialog may close with IDOK only when a document exists, since
  // the start goes on to show its window.
  if (app && app->OnFileNew() && app->GetDocument()) EndDialog(IDOK);
}

void CStartupDlg::OnOpen() {
  CVELQApp* app = CVELQApp::Get();
  if (app && app->OnFileOpen(this)) EndDialog(IDOK);
}

void CStartupDlg::OnOpenRecent() {
  QTreeWidget* list = GetRecentList();
  CVELQApp* app = CVELQApp::Get();
  if (!list || !app) return;
  QTreeWidgetItem* item = list->currentItem();
  // The current row can be unselected, for instance when the list has the focus but no row was
  // chosen; then nothing opens.
  if (!item || !item->isSelected()) return;
  // Row 2 becomes ID_FILE_MRU_FILE1 + 2, which OpenRecentFile turns back into index 2.
  const int row = list->indexOfTopLevelItem(item);
  if (app->OpenRecentFile(ID_FILE_MRU_FILE1 + static_cast<UINT>(row)) && app->GetDocument()) {
    EndDialog(IDOK);
    return;
  }
  // A failed open may have removed the entry, so the rows are built again to match the indexes.
  FillRecentList();
}
