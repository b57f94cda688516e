#include "system/gdk/screen_info_gdk.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <gdk/gdk.h>

namespace utility::usystem {
namespace {

constexpr double kBaseDpi = 96.0;

// Closes a display this module opened itself; the toolkit's own default display is only
// borrowed and never closed here.
struct DisplayCloser {
  void operator()(GdkDisplay* display) const { gdk_display_close(display); }
};
using OwnedDisplay = std::unique_ptr<GdkDisplay, DisplayCloser>;

bool envNamesDisplay(const char* name) {
  const char* value = ::getenv(name);
  return value && *value;
}

}  // namespace

bool queryMonitorFacts(MonitorFacts& facts) {
  facts = MonitorFacts();
  OwnedDisplay opened;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    if (!envNamesDisplay("DISPLAY") && !envNamesDisplay("WAYLAND_DISPLAY"))
      return false;
    opened.reset(gdk_display_open(nullptr));
    display = opened.get();
    if (!display)
      return false;
  }
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor)
    return false;

  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  // The font resolution carries a fractional desktop scale (e.g. 144 for 150 %); it is -1
  // until the toolkit has read the desktop settings.
  const double resolution = gdk_screen_get_resolution(gdk_display_get_default_screen(display));
  const double perLogicalPixel = resolution > 0 ? resolution : kBaseDpi;
  facts.heightPixels = geometry.height * scale;
  facts.dpiX = static_cast<int>(std::lround(perLogicalPixel * scale));
  facts.dpiY = facts.dpiX;
  facts.windowScale = scale;
  return true;
}

}  // namespace utility::usystem
