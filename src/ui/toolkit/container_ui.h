// A control with children. How the children are placed is the layout's business; the
// container only says which kind of layout it wants and keeps the children.
#ifndef UI_TOOLKIT_CONTAINER_UI_H_
#define UI_TOOLKIT_CONTAINER_UI_H_

#include <memory>
#include <vector>

#include "ui/toolkit/control_ui.h"

namespace toolkit {

enum class LayoutKind { Fill, Vertical, Horizontal, Tab };

class CContainerUI : public CControlUI {
 public:
  std::string_view GetClass() const override { return "Container"; }
  CContainerUI* AsContainer() override { return this; }
  virtual LayoutKind GetLayoutKind() const { return LayoutKind::Fill; }

  bool SetAttribute(std::string_view name, std::string_view value) override;
  void SetManager(PaintManager* manager, CControlUI* parent) override;

  // Takes ownership; returns the control for callers that only look.
  CControlUI* Add(std::unique_ptr<CControlUI> child);
  int GetCount() const { return static_cast<int>(children_.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(const CControlUI* child) const;

  const Rect& GetInset() const { return inset_; }
  void SetInset(const Rect& inset);
  int GetChildPadding() const { return childPadding_; }

 private:
  std::vector<std::unique_ptr<CControlUI>> children_;
  Rect inset_;
  int childPadding_ = 0;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "VerticalLayout"; }
  LayoutKind GetLayoutKind() const override { return LayoutKind::Vertical; }
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "HorizontalLayout"; }
  LayoutKind GetLayoutKind() const override { return LayoutKind::Horizontal; }
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_CONTAINER_UI_H_
