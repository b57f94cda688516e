// The installer's picture control: draws its background picture like a plain control and
// turns a press (or double click) of the left button into a "click" notification; every
// other event is dropped.
#ifndef UI_TOOLKIT_QX_IMAGE_CONTROL_H_
#define UI_TOOLKIT_QX_IMAGE_CONTROL_H_

#include <memory>
#include <string_view>

#include "ui/toolkit/control_ui.h"

class QXImageControl : public toolkit::CControlUI {
 public:
  ~QXImageControl() override;
  void DoEvent(const toolkit::ControlEvent& event) override;
  // Presses reach it: the window is not dragged from it.
  bool TakesPointer() const override { return true; }
};

// The control-creation callback registered at start-up: a QXImageControl for exactly
// "QXImageControl", null for every other name.
std::unique_ptr<toolkit::CControlUI> createQXImageControl(std::string_view className);

#endif  // UI_TOOLKIT_QX_IMAGE_CONTROL_H_
