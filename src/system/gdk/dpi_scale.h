// The scale the skinned windows are drawn at (1.0, 1.5 or 2.0), from the screen's height and
// DPI.
#ifndef SYSTEM_GDK_DPI_SCALE_H_
#define SYSTEM_GDK_DPI_SCALE_H_

namespace utility::usystem {

struct MonitorDpi {
  int horizontal = 0;  // dots per inch; both 0 when no display could be asked
  int vertical = 0;
};

// The effective DPI of the primary monitor. Uses GDK: call on the UI thread (see
// screen_info_gdk.h).
MonitorDpi getMonitorDpi();

// The rule alone: screens lower than 1080 device pixels stay at 1.0; above that, a DPI over
// 144 gives 2.0 (1.5 when the screen is lower than 1440), a DPI over 96 gives 1.5, anything
// else (including 0, "not known") 1.0.
double getDpiScale(int screenHeight, int horizontalDpi);

// The rule applied to the primary monitor; 1.0 without a display. UI thread only.
double getDpiScale();

// The factor the skins are drawn at so that the whole window ends at `dpiScale`: GDK already
// draws every logical pixel as `windowScale` device pixels (GDK_SCALE, the desktop's integer
// scale), so the skin adds only what is left, one of 1.0, 1.5 or 2.0 and never below 1.0 (GDK
// cannot draw smaller than its own scale). Scaling by both would double the window.
double getSkinScale(double dpiScale, int windowScale);

// getSkinScale for the primary monitor; 1.0 without a display. UI thread only.
double getSkinScale();

}  // namespace utility::usystem

#endif  // SYSTEM_GDK_DPI_SCALE_H_
