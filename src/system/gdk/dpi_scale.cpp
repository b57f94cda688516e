/*
 * Turns the primary monitor's facts from queryMonitorFacts into a drawing scale. getDpiScale picks
 * 1.0, 1.5 or 2.0 from the device height and DPI, and getSkinScale divides out the integer scale
 * GDK already applies. The no-argument forms fall back to 1.0 when no monitor can be queried.
 */
#include "system/gdk/dpi_scale.h"

#include <algorithm>

#include "system/gdk/screen_info_gdk.h"

namespace utility::usystem {

MonitorDpi getMonitorDpi() {
  MonitorFacts facts;
  MonitorDpi dpi;
  if (queryMonitorFacts(facts)) {
    dpi.horizontal = facts.dpiX;
    dpi.vertical = facts.dpiY;
  }
  return dpi;
}

double getDpiScale(int screenHeight, int horizontalDpi) {
  if (screenHeight < 1080)
    return 1.0;
  // Example: height 1440 at 120 DPI gives 1.25, so 1.5; at 192 DPI it gives 2.0.
  const double scale = horizontalDpi / 96.0;
  if (scale > 1.5)
    return screenHeight < 1440 ? 1.5 : 2.0;
  if (scale > 1.0)
    return 1.5;
  return 1.0;
}

double getDpiScale() {
  MonitorFacts facts;
  if (!queryMonitorFacts(facts))
    return 1.0;
  return getDpiScale(facts.heightPixels, facts.dpiX);
}

double getSkinScale(double dpiScale, int windowScale) {
  const double left = dpiScale / std::max(1, windowScale);
  // The skins have pictures for these three factors only: round down to one of them.
  if (left >= 2.0)
    return 2.0;
  if (left >= 1.5)
    return 1.5;
  return 1.0;
}

double getSkinScale() {
  MonitorFacts facts;
  if (!queryMonitorFacts(facts))
    return 1.0;
  return getSkinScale(getDpiScale(facts.heightPixels, facts.dpiX), facts.windowScale);
}

}  // namespace utility::usystem
