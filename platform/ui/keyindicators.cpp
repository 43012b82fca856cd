/*
 * A timer polls the lock keys rather than waiting for events: on each tick the panes built by
 * AddKeyIndicators go through UpdatePane, which maps the pane's id to a key and reads the light
 * through IsLockKeyOn. No key state is kept between ticks, so a change shows after about a quarter
 * of a second.
 */
#include "platform/ui/keyindicators.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <vector>

#include "platform/system/messages.h"
#include "platform/ui/resources.h"

// After Qt's headers: Xlib's macros (None, Bool, Status) would clash with them.
#include <X11/XKBlib.h>

namespace {

// How often the panes look at the lock keys.
constexpr int kIndicatorIntervalMs = 250;

// Null without an application or when Qt runs on a platform other than X11. The connection is Qt's
// own, so callers must not close it.
Display* X11Display() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

// The key of a pane; FALSE for a pane without one.
bool KeyOfPane(UINT id, LockKey* key) {
  switch (id) {
    case ID_INDICATOR_CAPS: *key = LockKey::Caps; return true;
    case ID_INDICATOR_NUM: *key = LockKey::Num; return true;
    case ID_INDICATOR_SCRL: *key = LockKey::Scroll; return true;
    default: return false;
  }
}

void UpdatePane(QLabel* pane, UINT id) {
  const QString text = QString::fromUtf8(LoadText(id).GetString());
  // Room for the text is reserved even while the key is off, so that neighbouring panes do not
  // shift when it lights.
  pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 8);
  LockKey key;
  // key is unset when KeyOfPane returns false; the && keeps it from being read then.
  const bool on = KeyOfPane(id, &key) && IsLockKeyOn(key);
  pane->setText(on ? text : QString());
}

}  // namespace

BOOL IsLockKeyOn(LockKey key) {
  Display* display = X11Display();
  if (!display) return FALSE;
  static const char* const kNames[] = {"Caps Lock", "Num Lock", "Scroll Lock"};
  // True asks for an existing atom only, so an unknown name gives None. kNames is indexed by
  // LockKey and must keep its order.
  const Atom name = XInternAtom(display, kNames[static_cast<int>(key)], True);
  Bool on = False;
  if (name == None || !XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr)) return FALSE;
  return on ? TRUE : FALSE;
}

void AddKeyIndicators(QStatusBar* bar, std::initializer_list<UINT> ids) {
  if (!bar) return;
  std::vector<std::pair<QLabel*, UINT>> panes;
  for (UINT id : ids) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(ControlName(static_cast<int>(id)));
    pane->setAlignment(Qt::AlignCenter);
    bar->addPermanentWidget(pane);
    panes.emplace_back(pane, id);
  }
  // The list is captured by copy because the timer calls this long after the function has
  // returned.
  const auto update = [panes] {
    for (const auto& [pane, id] : panes) UpdatePane(pane, id);
  };
  update();
  auto* timer = new QTimer(bar);
  QObject::connect(timer, &QTimer::timeout, bar, update);
  timer->start(kIndicatorIntervalMs);
}
