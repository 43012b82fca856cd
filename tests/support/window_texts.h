#pragma once
// What a window shows as text, read from its drawing: every text it draws
// when it paints (labels, buttons, item views and their headers, charts),
// and a check that these texts have their glyphs and are not cut.
#include <QFont>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace testing_support {

// One text as the window draws it, with its font.
struct DrawnText {
  QString text;
  QFont font;
};

// Every text the widget and its visible children draw, in drawing order.
std::vector<DrawnText> DrawnTexts(QWidget* widget);

// A text the window cut: it ends in an ellipsis or is one ("…", "...", "⋮").
bool IsCutText(const QString& text);

// Where a button of a class of its own draws its caption: the caption
// starts after iconRight and must end before right.
struct CaptionPlace {
  int iconRight, left, right;
};
using CaptionPlaceOf = std::function<std::optional<CaptionPlace>(const QAbstractButton*)>;

// The window's texts render with real glyphs (no missing glyph in any font
// of the fallback chain), labels and button captions fit their controls,
// and nothing it draws is cut unless the text itself is so written.
void CheckTexts(QWidget* window, const CaptionPlaceOf& captionPlace = {});

}  // namespace testing_support
