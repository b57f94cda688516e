// The program's own skins as the program reads them: the linked skin archive behind the
// toolkit's resource reader and "@" text lookup, the image control in the factory. One per
// test suite; the toolkit hooks are removed again when it goes.
#ifndef TESTS_UI_REAL_SKIN_FIXTURE_H_
#define TESTS_UI_REAL_SKIN_FIXTURE_H_

#include <memory>
#include <optional>
#include <string>

#include "ui/resource_blob.h"
#include "ui/skin_resources.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/scale_state.h"
#include "ui/toolkit/skin_loader.h"

namespace ui_testing {

class RealSkin {
 public:
  RealSkin() {
    resources_.initSkin({"", ui::findResource(ui::kSkinArchiveResourceId)});
    toolkit::setResourceReader(
        [this](const std::string& name) { return resources_.readResource(name); });
    toolkit::setTextLookup([this](const std::string& key) { return resources_.findText(key); });
    toolkit::controlFactory().Register(&createQXImageControl);
  }
  ~RealSkin() {
    toolkit::setResourceReader(nullptr);
    toolkit::setTextLookup(nullptr);
  }
  RealSkin(const RealSkin&) = delete;
  RealSkin& operator=(const RealSkin&) = delete;

  // The scaling state the program sets for `factor` (1.0 leaves scaling off).
  static toolkit::ScaleState scaleFor(double factor) {
    toolkit::ScaleState scale;
    if (factor > 1.0) {
      scale.setEnabled(true);
      scale.setScale(factor);
      scale.setFontOffset(factor >= 2.0 ? 6 : 3);
    }
    return scale;
  }

  // `file` loaded into a manager drawing under `scale` (which must outlive it) and laid out at
  // the skin's size; null when the skin does not load.
  static std::unique_ptr<toolkit::PaintManager> load(const std::string& file,
                                                     const toolkit::ScaleState& scale) {
    toolkit::SkinLoader loader;
    std::optional<toolkit::WindowSkin> skin = loader.Load(file);
    if (!skin)
      return nullptr;
    auto manager = std::make_unique<toolkit::PaintManager>(scale);
    manager->AttachSkin(std::move(*skin));
    manager->LayoutIfNeeded();
    return manager;
  }

 private:
  ui::SkinResources resources_;
};

}  // namespace ui_testing

#endif  // TESTS_UI_REAL_SKIN_FIXTURE_H_
