// Facts about the screen the installer's windows appear on, read through GDK.
#ifndef SYSTEM_GDK_SCREEN_INFO_GDK_H_
#define SYSTEM_GDK_SCREEN_INFO_GDK_H_

namespace utility::usystem {

struct MonitorFacts {
  int heightPixels = 0;  // device pixels (logical height times the monitor's scale factor)
  int dpiX = 0;          // effective dots per inch: 96, or the font resolution, times the scale
  int dpiY = 0;
  int windowScale = 1;  // device pixels per logical pixel GDK draws with (GDK_SCALE)
};

// The primary monitor (else the first) of the default GDK display. When no display is open
// yet, one is opened for the query and closed again, but only when DISPLAY or WAYLAND_DISPLAY
// names one, so a run without a desktop stays silent. Returns false (facts all 0) when there
// is no display or monitor. GDK is single-threaded: call on the UI thread (or, before the UI
// starts, on the thread that will run it).
bool queryMonitorFacts(MonitorFacts& facts);

}  // namespace utility::usystem

#endif  // SYSTEM_GDK_SCREEN_INFO_GDK_H_
