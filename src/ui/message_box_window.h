// The generic message box: a title, a text that may grow the box, buttons, an optional
// "no more prompt" option and an optional clickable area over a link in the text. Built from
// "common/xml_messagebox_noicon.xml" or, with the clickable area, "common/xml_messageboxex.xml".
// The forms of message_box.h make, show and register them. UI thread only.
#ifndef UI_MESSAGE_BOX_WINDOW_H_
#define UI_MESSAGE_BOX_WINDOW_H_

#include <functional>
#include <string>

#include "ui/selection_ui.h"
#include "ui/toolkit/window_impl_base.h"

namespace msg {

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // A picture for "msgiconimage" (kept hidden by the skins); empty hides it and gives the text
  // the whole width.
  virtual void setIcon(const std::string& picture) = 0;
  virtual void setTitle(const std::string& text) = 0;
  // Centred, wrapped, with markup; a text wider than one line grows the box downwards.
  virtual void setText(const std::string& text) = 0;
  // The same text settings; `lines` above 1 sizes the box for that many lines.
  virtual void setText(const std::string& text, int lines) = 0;
  // Runs when the title bar's close button is used.
  virtual void setCloseAction(std::function<void()> action) = 0;
  virtual void addButton(const Selection& button) = 0;
  virtual void addButton(Selection&& button) = 0;
  // Shows the "no more prompt" option; `onClose` gets its state when a button or the close
  // button ends the box.
  virtual void setNoMorePrompt(std::function<void(bool)> onClose) = 0;
  // Places the clickable area (logical pixels, relative to the text area below the title bar)
  // and the action it runs; the box stays open.
  virtual void setLink(int x, int y, int width, int height, std::function<void()> action) = 0;
};

// A look at a dialog's owner window that notices when the owner's window goes first. UI thread.
class OwnerRef {
 public:
  OwnerRef() = default;
  ~OwnerRef();
  OwnerRef(const OwnerRef&) = delete;
  OwnerRef& operator=(const OwnerRef&) = delete;

  void reset(toolkit::CWindowWnd* owner);
  // Shows the owner and brings it to the top.
  void raise();

 private:
  GtkWidget* widget_ = nullptr;  // not owned; nulled by GLib when the window is destroyed
};

class MessageBoxWindow : public toolkit::WindowImplBase, public IMessageBox {
 public:
  static constexpr char kSkin[] = "common/xml_messagebox_noicon.xml";
  static constexpr char kSkinWithLink[] = "common/xml_messageboxex.xml";

  // `skinFile` is kSkin or kSkinWithLink.
  explicit MessageBoxWindow(std::string skinFile);

  std::string GetWindowClassName() const override { return "MessageBoxWindow"; }
  std::string GetSkinFile() override { return skinFile_; }
  void InitWindow() override;

  // The window the box was opened over; may be null.
  void setOwner(toolkit::CWindowWnd* owner) { owner_.reset(owner); }
  // Runs once when the box is done with: a button ended it, or its window is gone.
  void setForget(std::function<void()> forget) { forget_ = std::move(forget); }
  // Closes the box without running any of its actions (the question it asked no longer applies).
  void withdraw();

  void setIcon(const std::string& picture) override;
  void setTitle(const std::string& text) override;
  void setText(const std::string& text) override;
  void setText(const std::string& text, int lines) override;
  void setCloseAction(std::function<void()> action) override;
  void addButton(const Selection& button) override;
  void addButton(Selection&& button) override;
  void setNoMorePrompt(std::function<void(bool)> onClose) override;
  void setLink(int x, int y, int width, int height, std::function<void()> action) override;

 protected:
  void OnFinalMessage() override;

 private:
  void onCloseButton();
  void onLink();
  void onSelection(toolkit::Notification& msg);
  void applyTextAttributes(const std::string& text);
  // Gives the window `height` device pixels (left, top and width kept) and the card
  // "rootLayout" `rootHeight` logical pixels.
  void setHeights(int height, int rootHeight);
  void handNoMorePrompt();
  void runForget();

  std::string skinFile_;
  OwnerRef owner_;
  std::function<void()> closeAction_;
  std::function<void()> linkAction_;
  std::function<void(bool)> noMorePrompt_;
  std::function<void()> forget_;
};

}  // namespace msg

#endif  // UI_MESSAGE_BOX_WINDOW_H_
