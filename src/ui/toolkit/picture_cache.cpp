/*
 * Decodes skin pictures with gdk-pixbuf, resizes them for the display scale and turns them into
 * premultiplied cairo surfaces. PictureCache::get keeps one result per file and scaling mode. It
 * first asks PicturePrefetch for a picture decoded in advance, and otherwise calls loadPicture,
 * which prefers the 2x variant under enlarge200/ when scaling. A failed load is cached as an entry
 * without a surface, so a missing file is read and logged only once.
 */
#include "ui/toolkit/picture_cache.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>

#include "log/log.h"
#include "ui/toolkit/picture_prefetch.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/warn_once.h"

namespace toolkit {
namespace {

GObjectPtr<GdkPixbuf> decode(const std::string& file, const std::string& bytes) {
  // Empty bytes, as from an unreadable resource, give null without creating a loader.
  if (bytes.empty())
    return nullptr;
  // Naming the format spares the sniffing of the content, which loads the shared MIME database
  // before the first frame; other files are still recognised by their content.
  const bool png = file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
  GObjectPtr<GdkPixbufLoader> loader(png ? gdk_pixbuf_loader_new_with_type("png", nullptr)
                                         : nullptr);
  // If the png loader cannot be made, the content-sniffing loader is used.
  if (!loader)
    loader.reset(gdk_pixbuf_loader_new());
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                    bytes.size(), nullptr);
  // The loader is closed even after a failed write, and both steps must succeed.
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf)
    return nullptr;
  // The pixbuf belongs to the loader; the extra reference keeps it alive once the loader is freed.
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// Premultiplied ARGB32 copy of a pixbuf.
CairoSurfacePtr toSurface(GdkPixbuf* pixbuf) {
  int w = gdk_pixbuf_get_width(pixbuf);
  int h = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int inStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  // Flushing before writing and marking dirty afterwards are cairo's rules for direct access to
  // surface data.
  cairo_surface_flush(surface.get());
  unsigned char* out = cairo_image_surface_get_data(surface.get());
  int outStride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h; ++y) {
    const guchar* src = in + y * inStride;
    auto* dst = reinterpret_cast<uint32_t*>(out + y * outStride);
    for (int x = 0; x < w; ++x, src += channels) {
      // A pixbuf without alpha is treated as opaque.
      uint32_t a = channels == 4 ? src[3] : 255;
      // Premultiplied as cairo expects: r = 200 at a = 128 becomes 200*128/255 = 100.
      uint32_t r = src[0] * a / 255, g = src[1] * a / 255, b = src[2] * a / 255;
      // Written as one 32-bit word, which keeps cairo's native-endian ARGB32 layout on any byte
      // order.
      dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace

std::optional<Picture> loadPicture(const std::string& file, bool scaled, double factor) {
  double resize = 1.0;
  GObjectPtr<GdkPixbuf> pixbuf;
  if (scaled) {
    // Example at factor 1.5: a 40 px 2x picture is resized by 0.75 to 30 px. Without it, a 20 px
    // 1x picture becomes lround(20*1.5) = 30 px. At factor 1.0 or below, a 1x picture keeps its
    // size.
    pixbuf = decode(file, readSkinResource("enlarge200/" + file));
    if (pixbuf)
      resize = factor / 2.0;
  }
  if (!pixbuf) {
    pixbuf = decode(file, readSkinResource(file));
    if (scaled && factor > 1.0)
      resize = factor;
  }
  if (!pixbuf)
    return std::nullopt;
  Picture picture;
  // Both kinds end up at the scale factor per logical pixel.
  picture.density = scaled ? std::max(1.0, factor) : 1.0;
  if (resize != 1.0) {
    // Sizes are rounded and kept at least 1 pixel, so a tiny picture never gets a zero dimension.
    int w = std::max(1, static_cast<int>(std::lround(gdk_pixbuf_get_width(pixbuf.get()) * resize)));
    int h =
        std::max(1, static_cast<int>(std::lround(gdk_pixbuf_get_height(pixbuf.get()) * resize)));
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), w, h, GDK_INTERP_BILINEAR));
    if (!pixbuf)
      return std::nullopt;
  }
  picture.surface = toSurface(pixbuf.get());
  picture.width = gdk_pixbuf_get_width(pixbuf.get());
  picture.height = gdk_pixbuf_get_height(pixbuf.get());
  return picture;
}

const Picture* PictureCache::get(const std::string& file, bool noscale) {
  bool scaled = scale_.enabled() && !noscale;
  // Scaled and unscaled loads of the same file differ in size, so they get separate keys.
  std::string key = (scaled ? "1|" : "0|") + file;
  auto found = pictures_.find(key);
  if (found != pictures_.end())
    return found->second.surface ? &found->second : nullptr;

  // Yields a picture only when it was prefetched with the same scaling and factor.
  std::optional<Picture> loaded = PicturePrefetch::take(file, scaled, scale_.factor());
  if (!loaded)
    loaded = loadPicture(file, scaled, scale_.factor());
  // std::map keeps element addresses stable, so the returned pointer survives later insertions but
  // not clear().
  Picture& picture = pictures_[key];
  if (!loaded) {
    if (firstTimeSeen("picture:" + file))
      KV_LOG("picture not found: %s", file.c_str());
    return nullptr;
  }
  picture = std::move(*loaded);
  return &picture;
}

}  // namespace toolkit
