// A progress bar: the part from min to value is drawn with the fore picture (or colour).
#ifndef UI_TOOLKIT_PROGRESS_UI_H_
#define UI_TOOLKIT_PROGRESS_UI_H_

#include "ui/toolkit/label_ui.h"

namespace toolkit {

class CProgressUI : public CLabelUI {
 public:
  std::string_view GetClass() const override { return "Progress"; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void PaintStatusImage(PaintContext& ctx) override;

  int GetValue() const { return value_; }
  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  // Clamped to [min, max].
  void SetValue(int value);
  void SetMinValue(int value);
  void SetMaxValue(int value);
  // The filled rectangle for the current value.
  Rect GetFilledRect() const;

 private:
  int min_ = 0, max_ = 100, value_ = 0;
  bool horizontal_ = true;
  std::string foreImage_;
  Color foreColor_ = 0;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_PROGRESS_UI_H_
