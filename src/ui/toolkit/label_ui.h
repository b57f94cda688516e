// A control with a text: font number, colours, alignment, text padding, wrapping and markup.
// Texts beginning with "@" are looked up when drawn.
#ifndef UI_TOOLKIT_LABEL_UI_H_
#define UI_TOOLKIT_LABEL_UI_H_

#include "ui/toolkit/control_ui.h"

namespace toolkit {

class CLabelUI : public CControlUI {
 public:
  std::string_view GetClass() const override { return "Label"; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void SetText(const std::string& text) override;

  int GetFont() const { return font_; }
  void SetFont(int font);
  void SetTextColor(Color color);
  bool IsShowHtml() const { return showHtml_; }
  void SetShowHtml(bool on);
  bool IsMultiLine() const { return multiline_; }

  // The number this label draws with: its font plus the font offset when it scales.
  int GetDrawFont(const ScaleState& scale) const;
  // The text as drawn ("@" keys resolved; bullets for passwords in edits).
  virtual std::string GetDrawText() const;
  // The style the text is drawn with, in the control's current state.
  TextStyle GetTextStyle(const ScaleState& scale) const;
  // The rectangle the text is drawn in: the control's minus its text padding.
  Rect GetTextRect(const ScaleState& scale) const;

  int EstimateWidth(PaintContext& ctx) override;
  void PaintText(PaintContext& ctx) override;

 protected:
  // The colour for the current state; derived classes add hot, pushed and selected colours.
  virtual Color GetStateTextColor() const;
  Color textColor_ = 0xFF000000;
  Color disabledTextColor_ = 0;

 private:
  int font_ = -1;
  HAlign align_ = HAlign::Left;
  VAlign valign_ = VAlign::Center;
  Rect textPadding_;
  bool multiline_ = false, showHtml_ = false, endEllipsis_ = false, autoWidth_ = false;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_LABEL_UI_H_
