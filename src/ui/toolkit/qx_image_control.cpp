/*
 * Passes on only button presses and double clicks, and only when Activate() agrees; it then sends
 * "click" through the paint manager if one is attached. The factory function maps the class name
 * to this control.
 */
#include "ui/toolkit/qx_image_control.h"

#include "ui/toolkit/paint_manager.h"

QXImageControl::~QXImageControl() = default;

void QXImageControl::DoEvent(const toolkit::ControlEvent& event) {
  if (event.type != toolkit::EventType::ButtonDown && event.type != toolkit::EventType::DoubleClick)
    return;
  if (!Activate())
    return;
  if (GetManager())
    GetManager()->SendNotify(this, "click");
}

std::unique_ptr<toolkit::CControlUI> createQXImageControl(std::string_view className) {
  if (className == "QXImageControl")
    return std::make_unique<QXImageControl>();
  return nullptr;
}
