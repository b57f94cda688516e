// Pictures of one window, read through the injected resource reader, sized for the current
// scale and kept as cairo surfaces. UI thread only.
#ifndef UI_TOOLKIT_PICTURE_CACHE_H_
#define UI_TOOLKIT_PICTURE_CACHE_H_

#include <map>
#include <optional>
#include <string>

#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/scale_state.h"

namespace toolkit {

struct Picture {
  CairoSurfacePtr surface;
  int width = 0;  // device pixels, as drawn at natural size
  int height = 0;
  double density = 1.0;  // device pixels per logical (1x) pixel of the picture
};

// The picture `file` decoded and sized as PictureCache::get does for a control that scales
// (`scaled`) at `factor`; nothing when it cannot be read or decoded. Any thread once the resource
// reader is set (it only reads).
std::optional<Picture> loadPicture(const std::string& file, bool scaled, double factor);

class PictureCache {
 public:
  // `scale` must outlive the cache.
  explicit PictureCache(const ScaleState& scale) : scale_(scale) {}

  // The picture `file` ('/' separators) for a control that scales (or not). With scaling on and
  // `noscale` false, "enlarge200/" + file is tried first; such a 2x picture is resized by
  // factor / 2 (0.75 at 1.5, unchanged at 2.0), a plain one by the factor when it is above 1.
  // Null when neither can be read or decoded (logged once per name). A picture PicturePrefetch
  // decoded already is taken from there.
  const Picture* get(const std::string& file, bool noscale);

  // Forgets every picture (after the scale changed or a control changed its pictures' files).
  void clear() { pictures_.clear(); }

 private:
  const ScaleState& scale_;
  std::map<std::string, Picture> pictures_;  // key: "1|" or "0|" + file; empty surface = missing
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_PICTURE_CACHE_H_
