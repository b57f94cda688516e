#include "ui/embedded_font.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "log/log.h"

namespace ui {

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The family of the application font fontconfig read from `path`; empty when it holds none.
std::string applicationFamily(const std::string& path) {
  const FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;    // owned by the pattern
    FcChar8* family = nullptr;  // owned by the pattern
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
        path == reinterpret_cast<const char*>(file) &&
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
      return reinterpret_cast<const char*>(family);
  }
  return {};
}

}  // namespace

std::unique_ptr<EmbeddedFont> EmbeddedFont::add(std::string_view bytes) {
  if (bytes.empty())
    return nullptr;
  const int fd = memfd_create("kv-embedded-font", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    KV_LOG("embedded font: no memory file: %s", std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<EmbeddedFont> font(new EmbeddedFont(fd, "/proc/self/fd/" + std::to_string(fd)));
  // Sealed once written: the face fontconfig described is the face pango later maps.
  if (fchmod(fd, 0600) != 0 || !writeAll(fd, bytes) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    KV_LOG("embedded font: cannot write the memory file: %s", std::strerror(errno));
    return nullptr;
  }
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(font->path_.c_str()))) {
    KV_LOG("embedded font: fontconfig refused %s", font->path_.c_str());
    return nullptr;
  }
  font->family_ = applicationFamily(font->path_);
  if (font->family_.empty()) {
    KV_LOG("embedded font: no face in %zu bytes", bytes.size());
    return nullptr;
  }
  // Pango lists fontconfig's fonts once per font map: one made before this call would not see
  // the new face.
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();  // owned by pango
  if (PANGO_IS_FC_FONT_MAP(fontMap))
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap));
  KV_LOG("embedded font: added \"%s\", %zu bytes", font->family_.c_str(), bytes.size());
  return font;
}

EmbeddedFont::EmbeddedFont(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

EmbeddedFont::~EmbeddedFont() {
  ::close(fd_);
}

}  // namespace ui
