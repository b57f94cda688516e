// The toolkit's scaling state: whether skins are drawn scaled, the factor and the font offset.
// UI thread only.
#ifndef UI_TOOLKIT_SCALE_STATE_H_
#define UI_TOOLKIT_SCALE_STATE_H_

#include "ui/toolkit/geometry.h"

namespace toolkit {

class ScaleState {
 public:
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // 1.0, 1.5 or 2.0.
  void setScale(double factor) { factor_ = factor; }
  // 3 at 1.5, 6 at 2.0: added to font numbers of controls that scale.
  void setFontOffset(int offset) { fontOffset_ = offset; }

  bool enabled() const { return enabled_; }
  double factor() const { return enabled_ ? factor_ : 1.0; }
  int fontOffset() const { return enabled_ ? fontOffset_ : 0; }

  // A logical length in device pixels: times the factor, truncated toward zero, when scaling
  // is on; unchanged otherwise.
  int scale(int length) const;
  Rect scale(const Rect& rect) const;
  Size scale(const Size& size) const;

 private:
  bool enabled_ = false;
  double factor_ = 1.0;
  int fontOffset_ = 0;
};

// The process-wide state start-up sets; windows use it unless a test hands its own.
ScaleState& processScale();

}  // namespace toolkit

#endif  // UI_TOOLKIT_SCALE_STATE_H_
