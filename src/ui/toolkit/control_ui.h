// The base of every control: attributes from the skin, state, the rectangle the layout gave it,
// events and painting hooks. Lengths kept here are logical; the layout scales them.
// UI thread only. A control is owned by its parent container (the root by the paint manager).
#ifndef UI_TOOLKIT_CONTROL_UI_H_
#define UI_TOOLKIT_CONTROL_UI_H_

#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/control_event.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/paint_context.h"

namespace toolkit {

class CContainerUI;
class PaintManager;

class CControlUI {
 public:
  CControlUI() = default;
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The skin element name of the class ("Control", "Button", ...).
  virtual std::string_view GetClass() const { return "Control"; }
  virtual CContainerUI* AsContainer() { return nullptr; }

  // Tree. The manager is set when the control joins a window's tree.
  CControlUI* GetParent() const { return parent_; }
  PaintManager* GetManager() const { return manager_; }
  virtual void SetManager(PaintManager* manager, CControlUI* parent);

  // Sets one skin attribute; false when the name is unknown to the class. A malformed value
  // is logged once and leaves the attribute as it was (the result is still true).
  virtual bool SetAttribute(std::string_view name, std::string_view value);

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetText() const { return text_; }
  virtual void SetText(const std::string& text);
  const std::string& GetToolTip() const { return tooltip_; }
  void SetToolTip(const std::string& text) { tooltip_ = text; }
  const std::string& GetUserData() const { return userdata_; }
  // The skin's "accname": what a screen reader calls a control whose picture or glyph says
  // what it does ("@" keys resolved when read, see accessible_facts.h).
  const std::string& GetAccessibleName() const { return accname_; }
  // The skin's "labelledby": the name of the label whose text names this control for a screen
  // reader (a progress bar under the line that says what progresses).
  const std::string& GetLabelledBy() const { return labelledby_; }

  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsFloat() const { return float_; }
  void SetFloat(bool floating);
  bool IsMouseEnabled() const { return mouse_; }
  bool IsNoScale() const { return noscale_; }

  // Logical lengths (0 width/height: stretch).
  int GetFixedWidth() const { return fixedWidth_; }
  int GetFixedHeight() const { return fixedHeight_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  // Places a floating control at (x, y) relative to its parent, keeping its size.
  void SetFixedXY(int x, int y);
  const Rect& GetFloatPos() const { return floatPos_; }
  int GetMinWidth() const { return minWidth_; }
  int GetMaxWidth() const { return maxWidth_; }
  int GetMinHeight() const { return minHeight_; }
  int GetMaxHeight() const { return maxHeight_; }
  const Rect& GetPadding() const { return padding_; }
  void SetPadding(const Rect& padding);

  void SetBkColor(Color color);
  const std::string& GetBkImage() const { return bkimage_; }
  void SetBkImage(const std::string& image);

  // The device rectangle in window coordinates the last layout gave.
  const Rect& GetPos() const { return rect_; }
  // Logical pixels, before scaling.
  const Size& GetBorderRound() const { return borderround_; }
  void SetPos(const Rect& rect) { rect_ = rect; }
  // Width this control wants when its width follows its content (autocalcwidth), in device
  // pixels; 0 when it does not.
  virtual int EstimateWidth(PaintContext& ctx);

  // Events. The base handles focus and timer events (notifying "setfocus", "killfocus",
  // "timer"); everything else is ignored.
  virtual void DoEvent(const ControlEvent& event);
  // Visible and enabled: the control can be clicked. Derived classes notify on success.
  virtual bool Activate();
  // A control that takes the pointer: presses on it never drag the window by its caption.
  virtual bool TakesPointer() const { return false; }
  virtual bool WantsFocus() const { return false; }
  bool IsFocused() const;

  // Painting: background colour, background picture, state pictures, text, border.
  virtual void DoPaint(PaintContext& ctx);
  virtual void PaintBkColor(PaintContext& ctx);
  virtual void PaintBkImage(PaintContext& ctx);
  virtual void PaintStatusImage(PaintContext&) {}
  virtual void PaintText(PaintContext&) {}
  virtual void PaintBorder(PaintContext& ctx);
  // The corner ellipse (device pixels, as borderround) of the shape the control shows, which
  // its focus ring follows.
  virtual Size GetOutlineRound(PaintContext& ctx);

  // Asks the window to repaint this control / to lay the tree out again.
  void Invalidate();
  void NeedUpdate();

 protected:
  // Draws a picture value over this control; logs and returns false when it is missing.
  bool DrawImage(PaintContext& ctx, const std::string& value);
  int ScaleLength(const ScaleState& scale, int length) const {
    return noscale_ ? length : scale.scale(length);
  }
  // Sends a notification through the window, if the control is in one.
  void Notify(const std::string& type, long wParam = 0, long lParam = 0);
  // Logs a malformed attribute value once.
  void WarnValue(std::string_view name, std::string_view value) const;
  // Takes a parsed attribute value, or warns (once) about a value that did not parse.
  template <typename T>
  void SetParsed(T& field,
                 std::optional<T> parsed,
                 std::string_view name,
                 std::string_view value) const {
    if (parsed)
      field = *parsed;
    else
      WarnValue(name, value);
  }

 private:
  CControlUI* parent_ = nullptr;
  PaintManager* manager_ = nullptr;
  std::string name_, text_, tooltip_, userdata_, accname_, labelledby_;
  bool visible_ = true, enabled_ = true, float_ = false, mouse_ = true, noscale_ = false;
  Rect floatPos_;
  int fixedWidth_ = 0, fixedHeight_ = 0;
  int minWidth_ = 0, maxWidth_ = 0, minHeight_ = 0, maxHeight_ = 0;
  Rect padding_;
  Color bkcolor_ = 0, bordercolor_ = 0;
  int bordersize_ = 0;
  Size borderround_;
  std::string bkimage_;
  Rect rect_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_CONTROL_UI_H_
