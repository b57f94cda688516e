// For tests that drive the program as a whole process: when KV_TEST_WINDOW_TREE names a file,
// the live skinned windows and their shown controls are written there shortly after any of them
// changes, so a test or a script can find a control on the screen and read what it shows
// without reaching into the process. Without the variable nothing is kept and nothing runs.
//
// One line per window, then one per shown control (itself and every parent visible):
//   window <class> visible=<0|1> x= y= w= h=
//     control <Class> name=<name> x= y= w= h= enabled=<0|1> selected=<0|1> value=<n> text=<text>
// Screen coordinates in device pixels (window origin plus the control's rectangle). The text is
// the one drawn ("@" keys resolved), newlines written as \n. value is a progress bar's value and a
// tab layout's selected page, else 0. UI thread only.
#ifndef UI_TOOLKIT_WINDOW_TREE_DUMP_H_
#define UI_TOOLKIT_WINDOW_TREE_DUMP_H_

#include <glib.h>

#include <string>
#include <vector>

namespace toolkit {

class WindowImplBase;

class WindowTreeDump {
 public:
  // The dump of this process; null when KV_TEST_WINDOW_TREE is unset or empty.
  static WindowTreeDump* Get();

  explicit WindowTreeDump(std::string file);
  ~WindowTreeDump();
  WindowTreeDump(const WindowTreeDump&) = delete;
  WindowTreeDump& operator=(const WindowTreeDump&) = delete;

  // Windows join at construction and leave at destruction.
  void Add(WindowImplBase* window);
  void Remove(WindowImplBase* window);
  // Something was shown, hidden, moved, resized, laid out or painted: the file is rewritten
  // within about 50 ms, once for any number of changes.
  void Changed();

  // The text the file gets now.
  std::string Describe() const;
  // Writes the file at once (temporary name, then rename); false when that failed.
  bool WriteNow();

 private:
  static gboolean OnTimeout(gpointer self);

  std::string file_;
  std::vector<WindowImplBase*> windows_;  // not owned; each removes itself
  guint timeout_ = 0;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_WINDOW_TREE_DUMP_H_
