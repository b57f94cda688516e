/*
 * Shows message boxes with a title, a text and one or two buttons (or a caller's list), keeping
 * one process-wide map from each box's text to its open window so that a text is open in at most
 * one box. Every public form funnels into showWithButtons. That calls openBox to refuse a
 * duplicate text and to create, register, size and show the window, and then attaches the close
 * action and the buttons. A box leaves the map through its forget hook or through closeMessageBox.
 * Callers find or close a box by its text alone.
 */
#include "ui/message_box.h"

#include <map>
#include <utility>

#include "log/log.h"
#include "ui/skin_resources.h"

namespace msg {
namespace {

// The icon every form shows (kinds 0 to 2 of the icon table share it).
constexpr char kIcon[] = "common/msg_noice48.png";

// Text -> the open box showing it.
std::map<std::string, MessageBoxWindow*>& openBoxes() {
  // Keyed by text alone, so the same text under a different title still counts as already open.
  static std::map<std::string, MessageBoxWindow*> boxes;
  return boxes;
}

// The button added when a caller passes none: the confirm text, no action, primary.
Selection defaultButton() {
  return {ui::getText("confirm"), nullptr, true};
}

// Makes, places, shows and registers a box; null when the text is showing already.
MessageBoxWindow* openBox(toolkit::CWindowWnd* owner,
                          const std::string& skin,
                          const std::string& title,
                          const std::string& text) {
  if (isMessageBoxOpen(text)) {
    KV_LOG("message box already open: %s", text.c_str());
    return nullptr;
  }
  auto* box = toolkit::CWindowWnd::Make<MessageBoxWindow>(skin);
  if (!box->Create(owner, title, toolkit::kToolWindow)) {
    KV_LOG("message box not created: %s", text.c_str());
    return nullptr;
  }
  box->setOwner(owner);
  openBoxes()[text] = box;
  // The hook erases the entry only while it still points at this box. After closeMessageBox a new
  // box may hold the same text, and the old box's hook must not remove it.
  box->setForget([text, box] {
    auto found = openBoxes().find(text);
    if (found != openBoxes().end() && found->second == box)
      openBoxes().erase(found);
  });
  // Its final size first: a box that grows once shown moves to stay centred, under the pointer
  // of a user about to click it.
  box->setIcon(kIcon);
  box->setTitle(title);
  box->setText(text);
  box->CenterWindow();
  box->ShowWindow(true, true);
  return box;
}

IMessageBox* showWithButtons(toolkit::CWindowWnd* owner,
                             const std::string& title,
                             const std::string& text,
                             std::function<void()> closeAction,
                             std::vector<Selection> buttons,
                             const std::string& skin = MessageBoxWindow::kSkin) {
  MessageBoxWindow* box = openBox(owner, skin, title, text);
  if (!box)
    return nullptr;
  if (closeAction)
    box->setCloseAction(std::move(closeAction));
  // An empty list gets the confirm button, so no box is shown without a button.
  if (buttons.empty())
    buttons.push_back(defaultButton());
  for (Selection& button : buttons)
    box->addButton(std::move(button));
  return box;
}

}  // namespace

IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            std::optional<Selection> button) {
  std::vector<Selection> buttons;
  if (button)
    buttons.push_back(std::move(*button));
  return showWithButtons(owner, title, text, nullptr, std::move(buttons));
}

IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            std::function<void()> closeAction,
                            Selection button) {
  std::vector<Selection> buttons;
  buttons.push_back(std::move(button));
  return showWithButtons(owner, title, text, std::move(closeAction), std::move(buttons));
}

IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            Selection first,
                            Selection second) {
  std::vector<Selection> buttons;
  buttons.push_back(std::move(first));
  buttons.push_back(std::move(second));
  return showWithButtons(owner, title, text, nullptr, std::move(buttons));
}

IMessageBox* showMessageBox(toolkit::CWindowWnd* owner,
                            const std::string& title,
                            const std::string& text,
                            std::function<void()> closeAction,
                            Selection first,
                            Selection second) {
  std::vector<Selection> buttons;
  buttons.push_back(std::move(first));
  buttons.push_back(std::move(second));
  return showWithButtons(owner, title, text, std::move(closeAction), std::move(buttons));
}

// Uses the skin with a link and no close action; the caller attaches the close action and the link
// itself, as the no-space question does.
IMessageBox* showMessageBoxEx(toolkit::CWindowWnd* owner,
                              const std::string& title,
                              const std::string& text,
                              std::vector<Selection> buttons) {
  return showWithButtons(owner, title, text, nullptr, std::move(buttons),
                         MessageBoxWindow::kSkinWithLink);
}

bool isMessageBoxOpen(const std::string& text) {
  return openBoxes().count(text) != 0;
}

// Erased before withdraw, so the box's forget hook later finds no entry pointing at this box.
void closeMessageBox(const std::string& text) {
  const auto found = openBoxes().find(text);
  if (found == openBoxes().end())
    return;
  MessageBoxWindow* box = found->second;
  openBoxes().erase(found);
  box->withdraw();
}

// The boxes are only hidden, not unregistered: their texts still block new boxes with the same
// text.
void hideAllMessageBoxes() {
  for (auto& [text, box] : openBoxes())
    box->ShowWindow(false);
}

}  // namespace msg
