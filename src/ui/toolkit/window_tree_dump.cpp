/*
 * Keeps a list of live skinned windows and, when the test variable is set, writes a text picture
 * of them and their shown controls to a file. Add and Remove keep the list, while Changed
 * schedules at most one GLib timeout at a time. When that timeout fires, OnTimeout clears the
 * pending id and calls WriteNow, and WriteNow writes whatever Describe produces at that moment.
 * Describe walks each window, then its controls depth first through describeControl, offsetting
 * each control's rectangle by the window's screen origin. Get creates the single instance lazily,
 * the first time it is asked.
 */
#include "ui/toolkit/window_tree_dump.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/label_ui.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/progress_ui.h"
#include "ui/toolkit/tab_layout_ui.h"
#include "ui/toolkit/tree_painter.h"
#include "ui/toolkit/window_impl_base.h"

namespace toolkit {
namespace {

// Every Changed call within this interval joins the write already scheduled, so a burst of changes
// costs one file write.
constexpr guint kDebounceMs = 50;

// Drops carriage returns and turns each newline into the two characters backslash and n, so one
// control never spans two lines; for example "a\r\nb" becomes a\nb.
std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

// Only progress bars and tab layouts carry a value here; any other control reports 0.
int valueOf(CControlUI* control) {
  if (auto* progress = dynamic_cast<CProgressUI*>(control))
    return progress->GetValue();
  if (auto* tab = dynamic_cast<CTabLayoutUI*>(control))
    return tab->GetCurSel();
  return 0;
}

// Children get the same origin as their parent, not the parent's position, so GetPos is taken as
// relative to the window's client area.
void describeControl(CControlUI* control, int originX, int originY, std::string& out) {
  // As the painter sees it: a tab layout shows only its selected page.
  if (!control || !control->IsVisible() || !IsShownByParent(*control))
    return;
  const Rect& r = control->GetPos();
  auto* label = dynamic_cast<CLabelUI*>(control);
  auto* option = dynamic_cast<COptionUI*>(control);
  // The class name goes through this fixed buffer and is cut at 255 bytes; the name and the text
  // are appended directly, so their length is unlimited.
  char line[256];
  std::snprintf(line, sizeof line,
                "  control %.*s name=", static_cast<int>(control->GetClass().size()),
                control->GetClass().data());
  out += line;
  out += control->GetName();
  std::snprintf(line, sizeof line,
                " x=%d y=%d w=%d h=%d enabled=%d selected=%d value=%d text=", originX + r.left,
                originY + r.top, r.width(), r.height(), control->IsEnabled() ? 1 : 0,
                option && option->IsSelected() ? 1 : 0, valueOf(control));
  out += line;
  out += oneLine(label ? label->GetDrawText() : control->GetText());
  out += '\n';
  // A hidden control returns above before reaching this point, so its whole subtree is left out.
  if (CContainerUI* container = control->AsContainer()) {
    for (int i = 0; i < container->GetCount(); ++i)
      describeControl(container->GetItemAt(i), originX, originY, out);
  }
}

}  // namespace

WindowTreeDump* WindowTreeDump::Get() {
  // Never destroyed: windows leave it during static destruction too.
  static WindowTreeDump* dump = []() -> WindowTreeDump* {
    // Read once per process: setting or changing the variable later has no effect.
    const char* file = std::getenv("KV_TEST_WINDOW_TREE");
    if (!file || !*file)
      return nullptr;
    return new WindowTreeDump(file);
  }();
  return dump;
}

WindowTreeDump::WindowTreeDump(std::string file) : file_(std::move(file)) {}

// Removes a pending write so GLib never calls OnTimeout with a deleted object.
WindowTreeDump::~WindowTreeDump() {
  if (timeout_)
    g_source_remove(timeout_);
}

void WindowTreeDump::Add(WindowImplBase* window) {
  windows_.push_back(window);
}

// Rewrites the file so that a closed window also disappears from it.
void WindowTreeDump::Remove(WindowImplBase* window) {
  std::erase(windows_, window);
  Changed();
}

// A pending write needs no second timer: Describe runs when the timer fires and sees every change
// made up to then.
void WindowTreeDump::Changed() {
  if (timeout_)
    return;
  timeout_ = g_timeout_add(kDebounceMs, &WindowTreeDump::OnTimeout, this);
}

gboolean WindowTreeDump::OnTimeout(gpointer data) {
  auto* self = static_cast<WindowTreeDump*>(data);
  // Cleared before writing, so a Changed call made during the write schedules a fresh one-shot
  // timeout.
  self->timeout_ = 0;
  self->WriteNow();
  return G_SOURCE_REMOVE;
}

std::string WindowTreeDump::Describe() const {
  std::string out;
  for (WindowImplBase* window : windows_) {
    GtkWindow* gtk = window->GetHWND();
    if (!gtk)
      continue;
    // Only the size is kept from here; the origin is replaced below when the GDK window exists.
    Rect rect = window->GetWindowRect();
    int x = rect.left, y = rect.top;
    // Where the window really is: a window manager may have placed it elsewhere than asked.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk)))
      gdk_window_get_origin(gdk, &x, &y);
    char line[256];
    std::snprintf(line, sizeof line, " visible=%d x=%d y=%d w=%d h=%d\n",
                  window->IsWindowVisible() ? 1 : 0, x, y, rect.width(), rect.height());
    out += "window " + window->GetWindowClassName() + line;
    describeControl(window->GetPaintManager().GetRoot(), x, y, out);
  }
  return out;
}

bool WindowTreeDump::WriteNow() {
  const std::string text = Describe();
  const std::string temporary = file_ + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // On a failed write the temporary file is left and the old file stays as it was.
    if (!out)
      return false;
  }
  // A reader sees the old or the new file, never a half-written one.
  return std::rename(temporary.c_str(), file_.c_str()) == 0;
}

}  // namespace toolkit
