/*
 * Plain pixel geometry: coordinate pairs and half-open rectangles, compared member by member.
 */
#pragma once
// Points and rectangles in pixels.
struct CPoint {
  int x = 0;
  int y = 0;
  CPoint() = default;
  CPoint(int px, int py) : x(px), y(py) {}
  bool operator==(const CPoint&) const = default;
};

struct CRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  CRect() = default;
  CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // Reversed edges give a negative size and count as empty too.
  bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
  // Right and bottom lie outside: CRect(0, 0, 10, 10) holds (9, 9) but not (10, 9).
  bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const CRect&) const = default;
};
