// What a screen reader says for the program's own skins: every control a user can reach has a
// name, and no two buttons a window shows at once share one (a reader's user tells them apart
// by name alone).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "real_skin_fixture.h"
#include "ui/toolkit/accessible_facts.h"

namespace {

using toolkit::AccessibleRole;

TEST(SkinAccessibleNamesTest, EveryReachableControlIsNamedAndAWindowsButtonsDistinctly) {
  ui_testing::RealSkin skin;
  const toolkit::ScaleState scale = ui_testing::RealSkin::scaleFor(1.0);
  struct Window {
    const char* file;
    // What the program shows of it at some point besides what the skin shows at first.
    std::vector<const char*> alsoShown;
  };
  const Window windows[] = {
      {"mainframe.xml", {"protocoleLayout", "userdefinitionsui", "installnowbtn"}},
      {"mainframe_xp.xml", {}},
      {"downloaderbox.xml", {}},
      {"downloaderErrorBox.xml", {}},
      {"common/xml_messagebox_noicon.xml", {"noMorePromptOpt"}},
      {"common/xml_messageboxex.xml", {}},
      {"xml_to32player.xml", {}},
  };
  for (const Window& window : windows) {
    SCOPED_TRACE(window.file);
    std::unique_ptr<toolkit::PaintManager> manager = ui_testing::RealSkin::load(window.file, scale);
    ASSERT_NE(manager, nullptr);
    for (const char* name : window.alsoShown) {
      toolkit::CControlUI* control = manager->FindControl(name);
      ASSERT_NE(control, nullptr) << name;
      control->SetVisible(true);
    }
    std::map<std::string, std::string> buttons;  // accessible name -> control
    for (toolkit::CControlUI* control : toolkit::AccessibleControls(manager->GetRoot())) {
      const std::string name = toolkit::AccessibleNameOf(*control);
      EXPECT_FALSE(name.empty()) << control->GetName();
      if (toolkit::AccessibleRoleOf(*control) != AccessibleRole::PushButton)
        continue;
      const auto [first, fresh] = buttons.emplace(name, control->GetName());
      EXPECT_TRUE(fresh) << first->second << " and " << control->GetName() << " are both \"" << name
                         << "\"";
    }
  }
}

}  // namespace
