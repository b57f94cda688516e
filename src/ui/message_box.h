// The message-box forms and the open-box registry. A box is known by its text: while a box with
// a text is open, another one with the same text is not shown, so repeated failures never stack
// identical boxes. UI thread only.
#ifndef UI_MESSAGE_BOX_H_
#define UI_MESSAGE_BOX_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/message_box_window.h"
#include "ui/selection_ui.h"
#include "ui/toolkit/window_wnd.h"

namespace msg {

// Each returns the box shown (owned by the toolkit: look only, and only while it is open), or
// null when a box with the same text is already open or the box could not be built; then
// nothing is shown and no action ever runs. `owner` may be null; the box stays above it and
// enables it again when it closes. A form without buttons gets the default button: the text of
// "confirm", no action, primary.
IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            std::optional<Selection> button = {});
IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            std::function<void()> closeAction,
                            Selection button);
IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            Selection first,
                            Selection second);
IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            std::function<void()> closeAction,
                            Selection first,
                            Selection second);
// The form with a clickable area; the caller then calls setLink and setText(text, 2).
IMessageBox* showMessageBoxEx(toolkit::CWindowWnd* owner,
                              const std::string& title,
                              const std::string& text,
                              std::vector<Selection> buttons);

bool isMessageBoxOpen(const std::string& text);
// Closes the open box showing `text` without running any of its actions; nothing when none is.
void closeMessageBox(const std::string& text);
// Shutdown: hides every open message box (they stay registered until they close).
void hideAllMessageBoxes();

}  // namespace msg

#endif  // UI_MESSAGE_BOX_H_
