// kv_skin_render: draws a skin file into a PNG without a display.
//   kv_skin_render SKIN_FOLDER SKIN_FILE OUT.png [SCALE]
// Files are read from SKIN_FOLDER; SCALE 1.5 or 2.0 turns scaling on (font offset 3 / 6).
// Used to regenerate the reference pictures of the toolkit's tests.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_render.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SKIN_FOLDER SKIN_FILE OUT.png [SCALE]\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  toolkit::setResourceReader([folder](const std::string& name) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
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
