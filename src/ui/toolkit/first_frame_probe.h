// For start-up benchmarks of the whole program: with KV_TEST_FIRST_FRAME naming a window class,
// the first complete frame of the first window of that class prints
// "first_frame_ns <CLOCK_REALTIME nanoseconds>" on stdout, so the launching script can subtract
// its own start time. With KV_TEST_FIRST_FRAME_EXIT=1 the process then ends at once (exit status
// 0, nothing shut down), so its peak memory is that of the start-up alone. UI thread only.
#ifndef UI_TOOLKIT_FIRST_FRAME_PROBE_H_
#define UI_TOOLKIT_FIRST_FRAME_PROBE_H_

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace toolkit {

// Called for every skinned window once its GTK window exists; does nothing unless asked to.
void watchFirstFrame(GtkWidget* window, const std::string& windowClass);

}  // namespace toolkit

#endif  // UI_TOOLKIT_FIRST_FRAME_PROBE_H_
