// Raising a top-level window above the others, as a second launch of the installer does.
#ifndef SYSTEM_GDK_WINDOW_FRONT_H_
#define SYSTEM_GDK_WINDOW_FRONT_H_

typedef struct _GtkWindow GtkWindow;

namespace utility::usystem {

// UI thread only. Restores a minimised window; a window kept above the others is only shown;
// any other window is presented and then kept above and released again, which lifts it over
// every normal window without leaving it pinned there.
void bringWindowToFront(GtkWindow* window);

}  // namespace utility::usystem

#endif  // SYSTEM_GDK_WINDOW_FRONT_H_
