// Decodes the pictures a window is about to draw on a thread of its own while the UI thread
// builds the window, so that its first paint finds them ready: a window's PictureCache takes a
// picture from here instead of decoding it (once; later requests decode as before).
//
// Threads: start and take from the UI thread; the decoding runs on the prefetch's own thread,
// which ends when the plan is done (or is joined at exit).
#ifndef UI_TOOLKIT_PICTURE_PREFETCH_H_
#define UI_TOOLKIT_PICTURE_PREFETCH_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/picture_cache.h"

namespace toolkit {

class PicturePrefetch {
 public:
  // Starts decoding `files` in their order for controls that scale (`scaled`) at `factor`. One
  // plan per process: later calls do nothing. Where no thread can be made nothing is prefetched.
  static void start(std::vector<std::string> files, bool scaled, double factor);

  // The planned picture `file` when it was decoded for the same `scaled` and `factor`, waiting
  // until the thread has decoded it. Nothing when it was not planned, was planned for another
  // scale, failed or was taken already: the caller then decodes it itself.
  static std::optional<Picture> take(const std::string& file, bool scaled, double factor);

  // The picture files a skin file's text names ("*.png" in its attributes), in order, each once.
  static std::vector<std::string> picturesOf(std::string_view skinXml);
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_PICTURE_PREFETCH_H_
