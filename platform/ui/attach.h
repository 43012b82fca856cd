#pragma once
// Puts a grid or chart window in the place of a template's control: a window
// made from a template (a .ui file) holds a plain placeholder widget under the
// control's id; the dialog attaches the layer's window to it at set-up, as a
// grid or chart is attached to a dialog control. The new window takes the
// placeholder's object name, geometry, size policy and place in its layout;
// the placeholder is deleted.
#include <QLayout>
#include <QWidget>

template <class Window>
Window* AttachToControl(QWidget* control) {
  if (!control || !control->parentWidget()) return nullptr;
  QWidget* parent = control->parentWidget();
  auto* window = new Window(parent);
  window->setObjectName(control->objectName());
  window->setGeometry(control->geometry());
  window->setSizePolicy(control->sizePolicy());
  window->setMinimumSize(control->minimumSize());
  window->setToolTip(control->toolTip());
  if (QLayout* layout = parent->layout(); layout && layout->indexOf(control) >= 0) {
    delete layout->replaceWidget(control, window);
  } else {
    // A placeholder in a nested layout of the parent.
    for (QLayout* nested : parent->findChildren<QLayout*>())
      if (nested->indexOf(control) >= 0) {
        delete nested->replaceWidget(control, window);
        break;
      }
  }
  QWidget::setTabOrder(control, window);
  window->setVisible(control->isVisibleTo(parent));
  delete control;
  return window;
}
