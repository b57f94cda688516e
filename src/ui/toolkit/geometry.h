// Plain geometry of the toolkit. Rectangles are half-open: [left, right) x [top, bottom).
#ifndef UI_TOOLKIT_GEOMETRY_H_
#define UI_TOOLKIT_GEOMETRY_H_

#include <algorithm>
#include <climits>

namespace toolkit {

// Lengths come from skin files, which may hold any number: sums and differences of lengths stop
// at the ends of int instead of overflowing.
inline int clampToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}
inline int addLengths(int a, int b) {
  return clampToInt(static_cast<long long>(a) + b);
}
inline int subtractLengths(int a, int b) {
  return clampToInt(static_cast<long long>(a) - b);
}

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return subtractLengths(right, left); }
  int height() const { return subtractLengths(bottom, top); }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool intersects(const Rect& o) const {
    return std::max(left, o.left) < std::min(right, o.right) &&
           std::max(top, o.top) < std::min(bottom, o.bottom);
  }
  bool operator==(const Rect&) const = default;
};

// ARGB, 8 bits each, alpha in the top byte.
using Color = unsigned int;

}  // namespace toolkit

#endif  // UI_TOOLKIT_GEOMETRY_H_
