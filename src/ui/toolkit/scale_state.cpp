#include "ui/toolkit/scale_state.h"

namespace toolkit {

int ScaleState::scale(int length) const {
  if (!enabled_)
    return length;
  return static_cast<int>(length * factor_);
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
