#pragma once
// The check of a window's texts (tests/support/window_texts.h) for the
// program's windows and dialogs, whose icon buttons draw their captions
// beside their icons.
#include <QAbstractButton>
#include <optional>

#include "app/shell/colorbutton.h"
#include "tests/support/window_texts.h"

namespace shelltest {

inline void CheckTexts(QWidget* window) {
  testing_support::CheckTexts(window, [](const QAbstractButton* button) -> std::optional<testing_support::CaptionPlace> {
    const auto* icon = dynamic_cast<const CIconButton*>(button);
    if (!icon) return std::nullopt;
    return testing_support::CaptionPlace{icon->IconRect().right(), icon->CaptionOrigin().x(), button->width() - 3};
  });
}

}  // namespace shelltest
