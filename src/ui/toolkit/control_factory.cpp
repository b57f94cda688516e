/*
 * Turns a skin element name into a new control by asking three sources in turn: the window's own
 * callback, then each registered creator in registration order, then the toolkit's built-in
 * classes. The first non-null result wins, so a registered creator that answers "Button" shadows
 * the built-in button. One factory, made on first use, serves every window.
 */
#include "ui/toolkit/control_factory.h"

#include <utility>

#include "ui/toolkit/button_ui.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/edit_ui.h"
#include "ui/toolkit/label_ui.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/progress_ui.h"
#include "ui/toolkit/rich_edit_ui.h"
#include "ui/toolkit/tab_layout_ui.h"

namespace toolkit {

void ControlFactory::Register(Creator creator) {
  creators_.push_back(std::move(creator));
}

std::unique_ptr<CControlUI> ControlFactory::Create(std::string_view className,
                                                   IDialogBuilderCallback* extra) const {
  if (extra) {
    if (auto control = extra->CreateControl(className))
      return control;
  }
  for (const Creator& creator : creators_) {
    if (auto control = creator(className))
      return control;
  }
  // Reached only when neither the window's callback nor any registered creator claimed the name.
  // An unknown name yields null from here.
  return CreateBuiltin(className);
}

// Comparisons are exact and case-sensitive, so "button" matches nothing and yields null.
std::unique_ptr<CControlUI> ControlFactory::CreateBuiltin(std::string_view name) {
  if (name == "Control")
    return std::make_unique<CControlUI>();
  if (name == "Label")
    return std::make_unique<CLabelUI>();
  if (name == "Button")
    return std::make_unique<CButtonUI>();
  if (name == "Option")
    return std::make_unique<COptionUI>();
  if (name == "Edit")
    return std::make_unique<CEditUI>();
  if (name == "RichEdit")
    return std::make_unique<CRichEditUI>();
  if (name == "Progress")
    return std::make_unique<CProgressUI>();
  if (name == "Container")
    return std::make_unique<CContainerUI>();
  if (name == "VerticalLayout")
    return std::make_unique<CVerticalLayoutUI>();
  if (name == "HorizontalLayout")
    return std::make_unique<CHorizontalLayoutUI>();
  if (name == "TabLayout")
    return std::make_unique<CTabLayoutUI>();
  return nullptr;
}

ControlFactory& controlFactory() {
  static ControlFactory factory;
  return factory;
}

}  // namespace toolkit
