// Reads a skin file (through the injected resource reader) and builds its control tree through
// the control factory. It only builds: no layout, no painting. Problems in the skin are logged
// once per name and skipped. UI thread only.
#ifndef UI_TOOLKIT_SKIN_LOADER_H_
#define UI_TOOLKIT_SKIN_LOADER_H_

#include <map>
#include <optional>
#include <string>

#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/window_skin.h"

namespace pugi {
class xml_node;
}

namespace toolkit {

class SkinLoader {
 public:
  // Both must outlive the loader; `callback` (may be null) is asked before the factory.
  explicit SkinLoader(const ControlFactory& factory = controlFactory(),
                      IDialogBuilderCallback* callback = nullptr)
      : factory_(factory), callback_(callback) {}

  // Nothing when the file is missing or not well-formed XML (logged).
  std::optional<WindowSkin> Load(const std::string& file);
  std::optional<WindowSkin> LoadFromText(const std::string& xml, const std::string& file);

 private:
  void ReadWindow(const pugi::xml_node& node, WindowSkin& skin, int depth);
  std::unique_ptr<CControlUI> Build(const pugi::xml_node& node, int depth);
  bool ReadInclude(const pugi::xml_node& node, WindowSkin& skin, int depth);
  void ApplyAttributes(CControlUI& control, const pugi::xml_node& node);

  const ControlFactory& factory_;
  IDialogBuilderCallback* callback_;
  std::string file_;
  std::map<std::string, std::string> defaults_;  // element -> attribute list
  WindowSkin* skin_ = nullptr;
  int includesRead_ = 0;
  int nesting_ = 0;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_SKIN_LOADER_H_
