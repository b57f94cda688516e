// kv_skin_render: draws a skin file into a PNG without a display.
//   kv_skin_render SKIN_FOLDER SKIN_FILE OUT.png [SCALE]
// Files are read from SKIN_FOLDER; SCALE 1.5 or 2.0 turns scaling on (font offset 3 / 6).
// Used to regenerate the reference pictures of the toolkit's tests.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/locked_file.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_render.h"

namespace {

constexpr std::size_t kMaxSkinFileBytes = 64u << 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SKIN_FOLDER SKIN_FILE OUT.png [SCALE]\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  toolkit::setResourceReader([folder](const std::string& name) {
    return utility::readFileBounded(folder + "/" + name, kMaxSkinFileBytes).content;
  });
  toolkit::controlFactory().Register(&createQXImageControl);
  toolkit::ScaleState scale;
  double factor = argc > 4 ? std::atof(argv[4]) : 1.0;
  if (factor > 1.0) {
    scale.setEnabled(true);
    scale.setScale(factor);
    scale.setFontOffset(factor >= 2.0 ? 6 : 3);
  }
  return toolkit::RenderSkinToPng(argv[2], scale, argv[3]) ? 0 : 1;
}
