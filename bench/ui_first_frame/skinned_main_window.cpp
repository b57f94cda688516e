// The main skin shown the way the program starts it: skin archive linked in, resources and
// "@" texts behind the toolkit, the image control registered, "mainframe.xml" built into an
// undecorated window; closed after its first frame.
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "first_frame_clock.h"
#include "ui/skin_resources.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/window_impl_base.h"

namespace {

class MainSkinWindow : public toolkit::WindowImplBase {
 public:
  std::string GetWindowClassName() const override { return "updateMainframe"; }
  std::string GetSkinFile() override { return "mainframe.xml"; }
  void InitWindow() override { bench::quitAfterFirstFrame(GTK_WIDGET(GetHWND())); }
};

}  // namespace

int main(int argc, char** argv) {
  ui::initSkin();
  toolkit::setResourceReader(&ui::readResource);
  toolkit::setTextLookup([](const std::string& key) -> std::optional<std::string> {
    return ui::SkinResources::instance().findText(key);
  });
  toolkit::controlFactory().Register(&createQXImageControl);
  if (!toolkit::InitGtk(&argc, &argv))
    return 1;
  MainSkinWindow window;
  if (!window.Create(nullptr, "Korvane模拟器"))
    return 1;
  window.CenterWindow();
  window.ShowWindow();
  gtk_main();
  return 0;
}
