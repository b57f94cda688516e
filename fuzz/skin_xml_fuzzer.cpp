// A skin file: read into controls with their attributes (lengths, colours, pictures, fonts,
// includes), then laid out at a scale and at a client size of the input's choosing. A skin in
// the folder beside the program overrides the linked one, so every byte of it is outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_loader.h"

// Fonts and pango keep process-wide caches that the leak checker would report.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libharfbuzz.so\n";
}

namespace {

// The skin's includes read the same text again (bounded by the loader's depth); anything
// else is a missing file.
std::string g_skin;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  toolkit::setResourceReader([](const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 ? g_skin
                                                                            : std::string();
  });
  toolkit::setTextLookup([](const std::string& key) -> std::optional<std::string> {
    return key.size() % 2 ? std::optional<std::string>(key + key) : std::nullopt;
  });
  return 0;
}

// The last byte chooses the scale (1, 1.5, 2) and a second, small client size; the rest is the
// skin.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const uint8_t choice = data[size - 1];
  g_skin.assign(reinterpret_cast<const char*>(data), size - 1);

  toolkit::SkinLoader loader;
  std::optional<toolkit::WindowSkin> skin = loader.LoadFromText(g_skin, "fuzz.xml");
  if (!skin)
    return 0;
  toolkit::ScaleState scale;
  if (choice % 3 != 0) {
    scale.setEnabled(true);
    scale.setScale(choice % 3 == 1 ? 1.5 : 2.0);
    scale.setFontOffset(choice % 3 == 1 ? 3 : 6);
  }
  toolkit::PaintManager manager(scale);
  manager.AttachSkin(std::move(*skin));
  manager.LayoutIfNeeded();
  (void)manager.FindControl(5, 5);
  manager.SetClientSize({(choice >> 2) * 7, (choice >> 4) * 11});
  manager.LayoutIfNeeded();
  (void)manager.FindControl(3, 3);
  return 0;
}
