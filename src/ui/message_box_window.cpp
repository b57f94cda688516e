/*
 * Implements the message-box window and the owner reference it keeps. InitWindow sets up fonts and
 * routes clicks to three handlers: the title bar's close button, the clickable area, and any other
 * control, which counts only when it is a selection button. Ending the box by a button or the
 * close button first hands the "no more prompt" state to its callback, then runs the action, then
 * closes. withdraw clears every action before closing. The forget callback runs after a button
 * click or from OnFinalMessage, whichever comes first, and at most once per setForget.
 */
#include "ui/message_box_window.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "log/log.h"
#include "ui/cjk_font_face.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/label_ui.h"
#include "ui/toolkit/option_ui.h"

namespace msg {
namespace {

// The text area's width in logical pixels: one line of text up to this wide fits.
constexpr int kLineWidth = 340;
// Logical pixels added to the box for each line of text beyond the first.
constexpr int kLineHeight = 20;
// The card inside the shadow margin, and the whole window, for one line of text.
constexpr int kCardHeight = 184;
constexpr int kWindowHeight = 220;

}  // namespace

// Dropping the weak pointer here keeps GLib from writing into this object's memory after it is
// gone, should the owner window be destroyed later.
OwnerRef::~OwnerRef() {
  reset(nullptr);
}

// The old weak pointer is removed before the new one is taken. An owner without a native window
// leaves the reference empty.
void OwnerRef::reset(toolkit::CWindowWnd* owner) {
  if (widget_)
    g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  widget_ = owner && owner->GetHWND() ? GTK_WIDGET(owner->GetHWND()) : nullptr;
  if (widget_)
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
}

// Does nothing once GLib has nulled widget_ because the owner's window was destroyed.
void OwnerRef::raise() {
  if (widget_)
    gtk_window_present(GTK_WINDOW(widget_));
}

MessageBoxWindow::MessageBoxWindow(std::string skinFile) : skinFile_(std::move(skinFile)) {}

void MessageBoxWindow::InitWindow() {
  toolkit::FontTable& fonts = GetPaintManager().GetFonts();
  const std::string face = cjkFontFace();
  fonts.setLanguage(kCjkTextLanguage);
  fonts.setDefault({face, 12}, 0);
  const int sizes[] = {12, 14, 16, 18};
  for (int id = 0; id < 4; ++id)
    fonts.add(id, {face, sizes[id]});

  toolkit::CNotifyPump& pump = GetNotifyPump();
  pump.Add("click", "closebtn", [this](toolkit::Notification&) { onCloseButton(); });
  pump.Add("click", "linkBtn", [this](toolkit::Notification&) { onLink(); });
  // The empty name catches clicks on any control; onSelection ignores senders that are not
  // selection buttons.
  pump.Add("click", "", [this](toolkit::Notification& msg) { onSelection(msg); });
}

// Does not call runForget; the forget callback then runs from OnFinalMessage.
void MessageBoxWindow::onCloseButton() {
  handNoMorePrompt();
  if (closeAction_)
    closeAction_();
  Close(1);
}

// forget_ is kept, so OnFinalMessage still runs it and the box leaves the registry.
void MessageBoxWindow::withdraw() {
  closeAction_ = nullptr;
  linkAction_ = nullptr;
  noMorePrompt_ = nullptr;
  Close(1);
}

void MessageBoxWindow::onLink() {
  if (linkAction_)
    linkAction_();
}

void MessageBoxWindow::onSelection(toolkit::Notification& msg) {
  auto* button = dynamic_cast<CSelectionUI*>(msg.sender);
  if (!button)
    return;
  // The box leaves the screen before the action runs.
  ShowWindow(false);
  handNoMorePrompt();
  // A copy: the action may add buttons or otherwise change the tree the sender lives in.
  std::function<void()> action = button->GetSelection().action;
  if (action)
    action();
  Close(1);
  // Runs forget now rather than at the final message; OnFinalMessage then finds it cleared.
  runForget();
}

// A missing option control is reported as not ticked.
void MessageBoxWindow::handNoMorePrompt() {
  if (!noMorePrompt_)
    return;
  auto* option = dynamic_cast<toolkit::COptionUI*>(FindControl("noMorePromptOpt"));
  noMorePrompt_(option && option->IsSelected());
}

void MessageBoxWindow::runForget() {
  // Clearing before the call makes any later runForget do nothing.
  if (std::function<void()> forget = std::exchange(forget_, nullptr))
    forget();
}

void MessageBoxWindow::OnFinalMessage() {
  runForget();
}

void MessageBoxWindow::setIcon(const std::string& picture) {
  toolkit::CControlUI* icon = FindControl("msgiconimage");
  // A picture is set but the icon's visibility is left as the skin has it.
  if (!picture.empty()) {
    if (icon)
      icon->SetBkImage(picture);
    return;
  }
  if (icon)
    icon->SetVisible(false);
  // With no icon, the text label takes the whole text width.
  if (toolkit::CControlUI* label = FindControl("descriptlabel"))
    label->SetFixedWidth(kLineWidth);
}

void MessageBoxWindow::setTitle(const std::string& text) {
  if (toolkit::CControlUI* title = FindControl("titlelabel"))
    title->SetText(text);
}

void MessageBoxWindow::applyTextAttributes(const std::string& text) {
  auto* label = dynamic_cast<toolkit::CLabelUI*>(FindControl("descriptlabel"));
  // Without the label the text is not shown, but setText still resizes the box.
  if (!label) {
    KV_LOG("no descriptlabel in %s", skinFile_.c_str());
    return;
  }
  label->SetAttribute("align", "center");
  label->SetAttribute("valign", "vcenter");
  label->SetAttribute("multiline", "true");
  label->SetShowHtml(true);
  label->SetText(text);
}

void MessageBoxWindow::setHeights(int height, int rootHeight) {
  toolkit::Rect r = GetWindowRect();
  MoveWindow(r.left, r.top, r.width(), height);
  if (toolkit::CControlUI* root = FindControl("rootLayout"))
    root->SetFixedHeight(rootHeight);
}

void MessageBoxWindow::setText(const std::string& text) {
  applyTextAttributes(text);
  toolkit::PaintManager& manager = GetPaintManager();
  const toolkit::ScaleState& scale = manager.GetScale();
  // The width the text would take on one line, in lines of the text area, remainder dropped.
  const int extra = manager.MeasureTextWidth(text, 1) / scale.scale(kLineWidth);
  KV_LOG("text needs %d more line(s)", extra);
  if (extra < 1)
    return;
  setHeights(GetWindowRect().height() + scale.scale(extra * kLineHeight),
             kCardHeight + extra * kLineHeight);
}

void MessageBoxWindow::setText(const std::string& text, int lines) {
  applyTextAttributes(text);
  if (lines <= 1)
    return;
  // Sized from kWindowHeight, not the current height. Example: lines = 3 gives extra 40, window
  // scale(260), card 224.
  const int extra = (lines - 1) * kLineHeight;
  setHeights(GetPaintManager().GetScale().scale(kWindowHeight + extra), kCardHeight + extra);
}

void MessageBoxWindow::setCloseAction(std::function<void()> action) {
  closeAction_ = std::move(action);
}

void MessageBoxWindow::addButton(const Selection& button) {
  // Copies, then adds through the moving overload.
  addButton(Selection(button));
}

void MessageBoxWindow::addButton(Selection&& button) {
  toolkit::CControlUI* bar = FindControl("bottombar");
  toolkit::CContainerUI* container = bar ? bar->AsContainer() : nullptr;
  if (!container) {
    KV_LOG("no bottombar in %s", skinFile_.c_str());
    return;
  }
  // The bottom bar's container owns the new button. Without a bar the button is dropped after the
  // log.
  container->Add(std::make_unique<CSelectionUI>(std::move(button)));
}

void MessageBoxWindow::setNoMorePrompt(std::function<void(bool)> onClose) {
  if (toolkit::CControlUI* option = FindControl("noMorePromptOpt")) {
    option->SetText("@no_more_prompt_option");
    option->SetVisible(true);
  }
  // Kept even without the option control; handNoMorePrompt then reports false.
  noMorePrompt_ = std::move(onClose);
}

void MessageBoxWindow::setLink(int x, int y, int width, int height, std::function<void()> action) {
  if (toolkit::CControlUI* link = FindControl("linkBtn")) {
    link->SetFixedXY(x, y);
    link->SetFixedWidth(width);
    link->SetFixedHeight(height);
  } else {
    KV_LOG("no linkBtn in %s", skinFile_.c_str());
  }
  // Kept even without linkBtn, though then no click reaches onLink.
  linkAction_ = std::move(action);
}

}  // namespace msg
