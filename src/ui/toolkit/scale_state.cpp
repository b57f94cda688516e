/*
 * Multiplies logical lengths by the factor only when scaling is on, saturating at int's limits.
 * Rects and sizes scale each member on its own, and one function-local static holds the
 * process-wide state.
 */
#include "ui/toolkit/scale_state.h"

#include <algorithm>
#include <climits>

namespace toolkit {

int ScaleState::scale(int length) const {
  if (!enabled_)
    return length;
  // Converting a double outside int's range is undefined: saturate first.
  const double scaled = length * factor_;
  // The cast truncates toward zero: 7 at 1.5 is 10.5 and gives 10, and -7 gives -10.
  return static_cast<int>(
      std::clamp(scaled, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

Rect ScaleState::scale(const Rect& rect) const {
  return {scale(rect.left), scale(rect.top), scale(rect.right), scale(rect.bottom)};
}

Size ScaleState::scale(const Size& size) const {
  return {scale(size.cx), scale(size.cy)};
}

ScaleState& processScale() {
  static ScaleState state;
  return state;
}

}  // namespace toolkit
