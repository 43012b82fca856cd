#pragma once
// Owner-drawn push buttons: the step button of the form view (a flat fill
// colour, a three-dimensional frame and a caption laid out by the button
// styles its template gives it: one line or several, top, centre or bottom,
// left, centre or right; platform/ui/resources.h) and
// the icon button of the program's dialogs (an icon at a requested size with
// the caption centred beside it).
#include <QColor>
#include <QIcon>
#include <QPushButton>

class QPainter;

#include "platform/classlib/types.h"

using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) | (static_cast<COLORREF>(b & 0xFF) << 16);
}
QColor ColorFromColorRef(COLORREF colour);

class CColorButton : public QPushButton {
 public:
  explicit CColorButton(QWidget* parent = nullptr);

  // Stores both colours and repaints.
  void SetColor(COLORREF text, COLORREF fill);
  COLORREF GetTextColor() const { return m_text; }
  COLORREF GetFillColor() const { return m_fill; }
  // The colour the button shows now: the disabled fill when disabled.
  COLORREF GetShownFillColor() const { return isEnabled() ? m_fill : m_disabledFill; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawCaption(QPainter& painter, const QRect& r, const QColor& colour) const;

  COLORREF m_text;
  COLORREF m_fill;
  COLORREF m_disabledFill;
  COLORREF m_light;
  COLORREF m_highlight;
  COLORREF m_shadow;
  COLORREF m_darkShadow;
};

class CIconButton : public QPushButton {
 public:
  explicit CIconButton(QWidget* parent = nullptr);

  // Icon iconId of the language library at width x height; FALSE (and no
  // icon) when the library has none.
  BOOL SetIcon(UINT iconId, int width, int height);
  // The icon-to-text gap (negative moves the caption towards the icon);
  // returns the previous gap.
  int SetTextOffset(int gap);
  int GetTextOffset() const { return m_gap; }
  BOOL HasIcon() const { return !m_icon.isNull(); }
  // Where the icon and the caption are drawn (item coordinates, unpressed).
  QRect IconRect() const;
  QPoint CaptionOrigin() const;
  // Room for the icon, the gap and the caption.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  BOOL m_autoLayout = TRUE;
  int m_margin = 4;
  int m_gap = 8;
  QIcon m_icon;
  int m_iconWidth = 0;
  int m_iconHeight = 0;
};
