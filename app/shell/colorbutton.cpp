/*
 * Paints two kinds of push button from their current state: one as a flat fill with a hand-drawn
 * frame and caption, the other as the style's bevel with an icon and a caption on top. Both work
 * out positions anew at each paint from the widget's size and font, so the setters store values
 * and ask for a repaint. The first takes its frame colours from the palette once, when it is
 * built. The second uses the same margin, gap and icon size for its size hint as for drawing, so
 * the two calculations must change together.
 */
#include "app/shell/colorbutton.h"

#include <QPainter>
#include <algorithm>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/ui/resources.h"

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is
// ignored.
QColor ColorFromColorRef(COLORREF colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

namespace {

COLORREF ToColorRef(const QColor& colour) { return RGB(colour.red(), colour.green(), colour.blue()); }

// One-pixel ring: top and left in one colour, bottom and right (on the last
// row and column inside r) in the other.
void Ring(QPainter& painter, const QRect& r, COLORREF topLeft, COLORREF bottomRight) {
  // The second colour is drawn last and so owns the top right and bottom left corner pixels, which
  // lines of both colours share.
  painter.setPen(ColorFromColorRef(topLeft));
  painter.drawLine(r.left(), r.top(), r.right(), r.top());
  painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
  painter.setPen(ColorFromColorRef(bottomRight));
  painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

}  // namespace

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) {
  const QPalette p = palette();
  m_text = ToColorRef(p.color(QPalette::ButtonText));
  // The disabled fill keeps this palette colour; SetColor changes only the fill of the enabled
  // button.
  m_fill = m_disabledFill = ToColorRef(p.color(QPalette::Button));
  m_light = ToColorRef(p.color(QPalette::Midlight));
  m_highlight = ToColorRef(p.color(QPalette::Light));
  m_shadow = ToColorRef(p.color(QPalette::Mid));
  m_darkShadow = ToColorRef(p.color(QPalette::Shadow));
}

void CColorButton::SetColor(COLORREF text, COLORREF fill) {
  m_text = text;
  m_fill = fill;
  update();
}

void CColorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect item = rect();
  // The caption normally sits one pixel up and left, so drawing it in item when pressed moves it
  // one pixel down and right.
  const QRect textRect = item.translated(-1, -1);
  const bool enabled = isEnabled();
  const bool pressed = isDown();
  painter.fillRect(item, ColorFromColorRef(enabled ? m_fill : m_disabledFill));
  if (pressed) {
    Ring(painter, item, m_darkShadow, m_darkShadow);
    Ring(painter, item.adjusted(1, 1, -1, -1), m_shadow, m_shadow);
  } else {
    QRect frame = item;
    // The black outline takes the outermost pixel, so the two frame rings move in by one. The
    // pressed look has no such outline.
    if (hasFocus() || isDefault()) {
      Ring(painter, frame, 0, 0);
      frame.adjust(1, 1, -1, -1);
    }
    Ring(painter, frame, m_highlight, m_darkShadow);
    Ring(painter, frame.adjusted(1, 1, -1, -1), m_light, m_shadow);
  }
  // The white copy must go down first: the grey one then covers it one pixel up and left, and the
  // white edge left over makes the text look engraved.
  if (!enabled) {
    DrawCaption(painter, item, QColor(255, 255, 255));
    DrawCaption(painter, textRect, QColor(0x80, 0x80, 0x80));
  } else if (pressed) {
    DrawCaption(painter, item, ColorFromColorRef(m_text));
  } else {
    DrawCaption(painter, textRect, ColorFromColorRef(m_text));
  }
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = item.adjusted(4, 4, -4, -4);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

// The caption in r by the button's styles: split at line feeds with the
// multi-line style, else one line; the block at the top, the bottom or
// centred one pixel above the middle; each line left, right or centred,
// 3 pixels in from the sides.
void CColorButton::DrawCaption(QPainter& painter, const QRect& r, const QColor& colour) const {
  const DWORD style = GetButtonStyle(this);
  const QStringList lines = (style & BS_MULTILINE) != 0 ? text().split('\n') : QStringList{text()};
  const int lineHeight = fontMetrics().height();
  const int blockHeight = lineHeight * static_cast<int>(lines.size());
  // Two lines of 15 pixels in a height of 40 make a block of 30, which starts (40 - 30) / 2 - 1 =
  // 4 pixels below the top. A block taller than r starts above it.
  int top = r.top() + (r.height() - blockHeight) / 2 - 1;
  // BS_VCENTER and BS_CENTER each combine the bits of their two opposite edges, so they also serve
  // as masks. With neither bit set, the centred default stands.
  if ((style & BS_VCENTER) == BS_TOP) top = r.top() + 2;
  if ((style & BS_VCENTER) == BS_BOTTOM) top = r.top() + r.height() - blockHeight - 2;
  int alignment = Qt::AlignHCenter | Qt::AlignVCenter;
  if ((style & BS_CENTER) == BS_LEFT) alignment = Qt::AlignLeft | Qt::AlignTop;
  if ((style & BS_CENTER) == BS_RIGHT) alignment = Qt::AlignRight | Qt::AlignTop;
  if ((style & BS_CENTER) == BS_CENTER) alignment = Qt::AlignHCenter | Qt::AlignTop;
  // The painter belongs to the caller, so its pen is kept here and put back after the last line.
  const QPen previous = painter.pen();
  painter.setPen(colour);
  for (int i = 0; i < lines.size(); ++i)
    painter.drawText(QRect(r.left() + 3, top + i * lineHeight, r.width() - 6, lineHeight), alignment | Qt::TextSingleLine,
                     lines[i]);
  painter.setPen(previous);
}

CIconButton::CIconButton(QWidget* parent) : QPushButton(parent) {}

BOOL CIconButton::SetIcon(UINT iconId, int width, int height) {
  const QIcon icon = LoadResourceIcon(iconId);
  if (icon.isNull()) {
    // A failed load also drops the icon shown before. The stored size stays, but nothing uses it
    // while m_icon is null.
    m_icon = QIcon();
    update();
    return FALSE;
  }
  m_icon = icon;
  m_iconWidth = width;
  m_iconHeight = height;
  // The minimum width follows the new hint, and updateGeometry makes a surrounding layout ask for
  // it again.
  setMinimumWidth(sizeHint().width());
  updateGeometry();
  update();
  return TRUE;
}

int CIconButton::SetTextOffset(int gap) {
  const int previous = m_gap;
  m_gap = gap;
  m_autoLayout = TRUE;
  setMinimumWidth(sizeHint().width());
  updateGeometry();
  update();
  return previous;
}

QRect CIconButton::IconRect() const {
  if (m_icon.isNull()) return {};
  const int y = (height() - m_iconHeight) / 2;
  // Without text the icon is centred; with text it stands at the left margin and CaptionOrigin
  // places the caption in the rest.
  const int x = text().isEmpty() ? (width() - m_iconWidth) / 2 : m_margin;
  return QRect(x, y, m_iconWidth, m_iconHeight);
}

QPoint CIconButton::CaptionOrigin() const {
  const QSize extent = fontMetrics().size(Qt::TextSingleLine, text());
  const int iconWidth = m_icon.isNull() ? 0 : m_iconWidth;
  int x;
  if (m_icon.isNull()) {
    x = (width() - extent.width()) / 2;
  } else {
    // With width 100, icon 16, margin 4, gap 8 and a text 40 wide, 32 pixels are free and the
    // caption starts at 4 + 16 + 8 + 16 = 44. On a button too narrow for all this, free is held at
    // 0, so the caption runs off to the right instead of sliding back over the icon.
    const int free = std::max(0, width() - m_gap - iconWidth - m_margin - extent.width());
    x = m_margin + iconWidth + m_gap + free / 2;
  }
  const int y = (height() - extent.height()) / 2 - 1;
  return QPoint(x, y);
}

QSize CIconButton::sizeHint() const {
  QSize hint = QPushButton::sizeHint();
  if (m_icon.isNull()) return hint;
  const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + m_gap;
  // For an icon 16 wide and a text of 40 with gap 8 this asks for 8 + 16 + 48 + 8 = 80 pixels,
  // unless the style's own hint is wider.
  hint.setWidth(std::max(hint.width(), 2 * m_margin + m_iconWidth + textWidth + 8));
  hint.setHeight(std::max(hint.height(), m_iconHeight + 8));
  return hint;
}

void CIconButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Emptied so that the style draws the bevel alone; icon and caption follow at this class's own
  // positions.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  const int offset = isDown() ? 1 : 0;
  const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
  if (!m_icon.isNull())
    painter.drawPixmap(IconRect().translated(offset, offset), m_icon.pixmap(QSize(m_iconWidth, m_iconHeight), mode));
  if (!text().isEmpty()) {
    const QPoint origin = CaptionOrigin() + QPoint(offset, offset);
    const QSize extent = fontMetrics().size(Qt::TextSingleLine, text());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(QRect(origin, extent), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
  }
  if (hasFocus() && isEnabled()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    const int smaller = std::min(width(), height());
    // A smaller side of 8 pixels gives an inset of 2, so the focus rectangle keeps some room
    // inside a tiny button.
    const int inset = smaller < 16 ? smaller / 4 : 3;
    focus.rect = rect().adjusted(inset, inset, -inset, -inset);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}
