/*
 * Turns the files of the current language library into live Qt objects. ResourcePath names the
 * file by kind and id, and the loaders read a form, an SVG image or a JSON description from it;
 * without a library the path is empty and each loader returns its empty result. Controls are found
 * by the object name that ControlName makes from their id, which ReplaceControl passes on to the
 * new widget. Rebuilding a menu bar or tool bar deletes its earlier actions, so pointers taken
 * from a previous CommandActions must not be kept across it.
 */
#include "platform/ui/resources.h"

#include <QAction>
#include <QFile>
#include <QPixmap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractButton>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUiLoader>
#include <QWidget>

#include "platform/system/language.h"

namespace {

// A missing file, malformed JSON and a root that is not an object all give an empty object, which
// callers notice by the absent key.
QJsonObject ReadJson(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The tests run in order, so an entry with both "separator" and "items" is a separator. Submenus
// recurse with the same map, which makes the commands of all depths reachable by id.
void AddItems(QMenu* menu, const QJsonArray& items, CommandActions* actions) {
  for (const QJsonValue& value : items) {
    const QJsonObject item = value.toObject();
    if (item.value("separator").toBool()) {
      menu->addSeparator();
    } else if (item.contains("recent")) {
      const UINT first = static_cast<UINT>(item.value("recent").toInt());
      // One "recent" entry takes a run of consecutive ids: a first id of 100 gives 100, 101 and so
      // on, kRecentFileMenuEntries in all. They stay hidden until other code gives them a text and
      // shows them.
      for (int i = 0; i < kRecentFileMenuEntries; ++i) {
        QAction* action = menu->addAction(QString());
        action->setData(first + i);
        action->setVisible(false);
        if (actions) actions->emplace(first + i, action);
      }
    } else if (item.contains("items")) {
      AddItems(menu->addMenu(item.value("text").toString()), item.value("items").toArray(), actions);
    } else {
      QAction* action = menu->addAction(item.value("text").toString());
      const UINT id = static_cast<UINT>(item.value("id").toInt());
      action->setData(id);
      action->setCheckable(item.value("checkable").toBool());
      if (item.contains("shortcut")) action->setShortcut(QKeySequence(item.value("shortcut").toString()));
      if (actions) actions->emplace(id, action);
    }
  }
}

}  // namespace

QString ControlName(int id) { return QStringLiteral("id%1").arg(id); }

QString ResourcePath(const char* kind, UINT id, const char* extension) {
  const CLanguageLibrary* library = AfxGetResourceLibrary();
  if (!library) return {};
  // The four values go in with one arg() call, so a % inside the root path is not taken for a
  // placeholder. Kind "menu", id 128 and extension "json" give root/menu/128.json.
  return QStringLiteral("%1/%2/%3.%4")
      .arg(QString::fromUtf8(library->GetResourceRoot().GetString()), kind, QString::number(id), extension);
}

QWidget* LoadTemplateWidget(UINT templateId, QWidget* parent) {
  QFile file(ResourcePath("ui", templateId, "ui"));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QUiLoader loader;
  // The form belongs to parent; without one the caller must delete it.
  return loader.load(&file, parent);
}

QIcon LoadResourceIcon(UINT iconId) {
  const QString path = ResourcePath("icons", iconId, "svg");
  if (path.isEmpty() || !QFile::exists(path)) return {};
  // Rendered now: the library's resources go when the language changes.
  const QIcon source(path);
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48, 64}) icon.addPixmap(source.pixmap(size, size));
  return icon;
}

QCursor LoadResourceCursor(UINT cursorId) {
  const QString path = ResourcePath("cursors", cursorId, "svg");
  if (path.isEmpty() || !QFile::exists(path)) return QCursor(Qt::ArrowCursor);
  const QPixmap image = QIcon(path).pixmap(32, 32);
  // The hot spot of cursor 11303 is the middle of the 32 by 32 image; the others point with their
  // top left corner.
  return cursorId == 11303 ? QCursor(image, 16, 16) : QCursor(image, 1, 1);
}

// Searches all descendants but not root itself, so passing the control as its own root does not
// find it.
QWidget* FindControl(const QWidget* root, int id) {
  if (!root) return nullptr;
  return root->findChild<QWidget*>(ControlName(id));
}

namespace {

constexpr struct {
  const char* name;
  DWORD style;
} kButtonStyles[] = {{"BS_LEFT", BS_LEFT},     {"BS_RIGHT", BS_RIGHT},     {"BS_CENTER", BS_CENTER},
                     {"BS_TOP", BS_TOP},       {"BS_BOTTOM", BS_BOTTOM},   {"BS_VCENTER", BS_VCENTER},
                     {"BS_MULTILINE", BS_MULTILINE}};

}  // namespace

DWORD GetButtonStyle(const QWidget* control) {
  if (!control) return 0;
  DWORD style = 0;
  // The property holds style names joined by '|': "BS_LEFT | BS_TOP" gives both flags. Spaces are
  // trimmed, unknown names are ignored, and an unset property gives 0.
  for (const QString& word : control->property(kButtonStyleProperty).toString().split('|', Qt::SkipEmptyParts))
    for (const auto& known : kButtonStyles)
      if (word.trimmed() == QLatin1String(known.name)) style |= known.style;
  return style;
}

// Takes ownership of replacement in every case: it is deleted when the control is not found. On
// success the old widget is destroyed, so pointers to it must be fetched again.
QWidget* ReplaceControl(QWidget* root, int id, QWidget* replacement) {
  QWidget* old = FindControl(root, id);
  if (!old || !replacement) {
    delete replacement;
    return nullptr;
  }
  QWidget* parent = old->parentWidget();
  replacement->setParent(parent);
  replacement->setObjectName(old->objectName());
  replacement->setToolTip(old->toolTip());
  replacement->setEnabled(old->isEnabled());
  replacement->setMinimumSize(old->minimumSize());
  replacement->setMaximumSize(old->maximumSize());
  replacement->setSizePolicy(old->sizePolicy());
  replacement->setFont(old->font());
  auto* oldButton = qobject_cast<QAbstractButton*>(old);
  auto* newButton = qobject_cast<QAbstractButton*>(replacement);
  if (oldButton && newButton) newButton->setText(oldButton->text());
  // Carries over the button style property among others, so GetButtonStyle answers the same for
  // the new widget.
  for (const QByteArray& name : old->dynamicPropertyNames()) replacement->setProperty(name, old->property(name));
  // replaceWidget hands back the old widget's layout item, which the caller has to delete. It
  // gives null when the layout does not hold the widget; then the position is copied by hand.
  QLayoutItem* item = parent && parent->layout() ? parent->layout()->replaceWidget(old, replacement) : nullptr;
  if (item) {
    delete item;
  } else {
    replacement->setGeometry(old->geometry());
  }
  // setParent hides a widget, so visibility is restored last. isHidden is asked because isVisible
  // is also false for a control whose dialog has not been shown yet.
  replacement->setVisible(!old->isHidden());
  delete old;
  return replacement;
}

BOOL BuildMenuBar(QMenuBar* bar, UINT menuId, CommandActions* actions) {
  const QJsonObject menu = ReadJson(ResourcePath("menu", menuId, "json"));
  // Checked before anything is cleared, so a failed load leaves the old menus and the map as they
  // were.
  if (!bar || !menu.contains("menus")) return FALSE;
  // The previous menus go with their items: clear() only detaches them.
  const QList<QAction*> previous = bar->actions();
  bar->clear();
  for (QAction* action : previous) {
    // Only what the bar itself owns is deleted; menus and actions that belong to another parent
    // are merely taken off.
    if (QMenu* owned = action->menu(); owned && owned->parent() == bar)
      delete owned;
    else if (action->parent() == bar)
      delete action;
  }
  // The map still points at the actions just deleted, so it is emptied before the refill.
  if (actions) actions->clear();
  for (const QJsonValue& value : menu.value("menus").toArray()) {
    const QJsonObject top = value.toObject();
    AddItems(bar->addMenu(top.value("text").toString()), top.value("items").toArray(), actions);
  }
  return TRUE;
}

BOOL BuildToolBar(QToolBar* bar, UINT barId, CommandActions* actions) {
  const QJsonObject tools = ReadJson(ResourcePath("toolbar", barId, "json"));
  if (!bar || !tools.contains("buttons")) return FALSE;
  // The previous buttons' actions go: clear() only detaches them.
  const QList<QAction*> previous = bar->actions();
  bar->clear();
  for (QAction* action : previous)
    if (action->parent() == bar) delete action;
  // Emptied here as well, so a menu bar and a tool bar cannot share one map: the second build
  // would drop the entries of the first.
  if (actions) actions->clear();
  for (const QJsonValue& value : tools.value("buttons").toArray()) {
    const QJsonObject button = value.toObject();
    if (button.value("separator").toBool()) {
      bar->addSeparator();
      continue;
    }
    const UINT id = static_cast<UINT>(button.value("id").toInt());
    // The icon has an id of its own, separate from the command id stored in the action's data.
    QAction* action = bar->addAction(LoadResourceIcon(static_cast<UINT>(button.value("icon").toInt())),
                                     button.value("tip").toString());
    action->setData(id);
    action->setToolTip(button.value("tip").toString());
    if (actions) actions->emplace(id, action);
  }
  return TRUE;
}
