#include "ui/toolkit/layout_engine.h"

#include <algorithm>
#include <vector>

namespace toolkit {

void LayoutEngine::Layout(CControlUI& control, const Rect& rect) {
  control.SetPos(rect);
  if (CContainerUI* container = control.AsContainer())
    LayoutChildren(*container);
}

int LayoutEngine::Clamp(const CControlUI& c, int value, bool vertical) const {
  int lo = S(c, vertical ? c.GetMinHeight() : c.GetMinWidth());
  int hi = S(c, vertical ? c.GetMaxHeight() : c.GetMaxWidth());
  if (hi > 0)
    value = std::min(value, hi);
  return std::max(value, lo);
}

int LayoutEngine::FixedExtent(CControlUI& child, bool vertical) {
  int fixed = vertical ? child.GetFixedHeight() : child.GetFixedWidth();
  if (fixed > 0)
    return S(child, fixed);
  if (!vertical && measure_) {
    int estimated = child.EstimateWidth(*measure_);
    if (estimated > 0)
      return estimated;
  }
  return -1;
}

void LayoutEngine::LayoutChildren(CContainerUI& container) {
  const Rect& r = container.GetPos();
  const Rect& inset = container.GetInset();
  Rect inner{r.left + S(container, inset.left), r.top + S(container, inset.top),
             r.right - S(container, inset.right), r.bottom - S(container, inset.bottom)};
  switch (container.GetLayoutKind()) {
    case LayoutKind::Vertical:
      LayoutLine(container, inner, true);
      break;
    case LayoutKind::Horizontal:
      LayoutLine(container, inner, false);
      break;
    case LayoutKind::Fill:
    case LayoutKind::Tab:
      for (int i = 0; i < container.GetCount(); ++i) {
        CControlUI& child = *container.GetItemAt(i);
        if (child.IsFloat() || !child.IsVisible())
          continue;
        const Rect& p = child.GetPadding();
        Rect cr{inner.left + S(child, p.left), inner.top + S(child, p.top),
                inner.right - S(child, p.right), inner.bottom - S(child, p.bottom)};
        if (child.GetFixedWidth() > 0)
          cr.right = cr.left + S(child, child.GetFixedWidth());
        if (child.GetFixedHeight() > 0)
          cr.bottom = cr.top + S(child, child.GetFixedHeight());
        Layout(child, cr);
      }
      break;
  }
  // Floating children: placed relative to the container's own top-left corner.
  for (int i = 0; i < container.GetCount(); ++i) {
    CControlUI& child = *container.GetItemAt(i);
    if (!child.IsFloat() || !child.IsVisible())
      continue;
    const Rect& pos = child.GetFloatPos();
    int x = r.left + S(child, pos.left);
    int y = r.top + S(child, pos.top);
    int w = child.GetFixedWidth() > 0 ? S(child, child.GetFixedWidth())
                                      : std::max(0, S(child, pos.right) - S(child, pos.left));
    int h = child.GetFixedHeight() > 0 ? S(child, child.GetFixedHeight())
                                       : std::max(0, S(child, pos.bottom) - S(child, pos.top));
    Layout(child, {x, y, x + w, y + h});
  }
}

void LayoutEngine::LayoutLine(CContainerUI& container, const Rect& inner, bool vertical) {
  std::vector<CControlUI*> flow;
  for (int i = 0; i < container.GetCount(); ++i) {
    CControlUI* child = container.GetItemAt(i);
    if (child->IsVisible() && !child->IsFloat())
      flow.push_back(child);
  }
  if (flow.empty())
    return;
  int gap = S(container, container.GetChildPadding());
  int total = vertical ? inner.height() : inner.width();
  // Main-axis sizes: fixed ones first, the rest share what is left (within their bounds;
  // a child that hits a bound keeps it and the share is computed again).
  std::vector<int> extent(flow.size(), -1);
  int used = gap * static_cast<int>(flow.size() - 1);
  for (size_t i = 0; i < flow.size(); ++i) {
    const Rect& p = flow[i]->GetPadding();
    used += vertical ? S(*flow[i], p.top) + S(*flow[i], p.bottom)
                     : S(*flow[i], p.left) + S(*flow[i], p.right);
    extent[i] = FixedExtent(*flow[i], vertical);
    if (extent[i] >= 0)
      used += extent[i];
  }
  for (size_t round = 0; round <= flow.size(); ++round) {
    int stretching = static_cast<int>(std::count(extent.begin(), extent.end(), -1));
    if (stretching == 0)
      break;
    int share = std::max(0, total - used) / stretching;
    bool clamped = false;
    for (size_t i = 0; i < flow.size(); ++i) {
      if (extent[i] < 0 && Clamp(*flow[i], share, vertical) != share) {
        extent[i] = Clamp(*flow[i], share, vertical);
        used += extent[i];
        clamped = true;
      }
    }
    if (clamped)
      continue;
    // The last stretching child takes the pixels the division left over.
    int rest = std::max(0, total - used) - share * stretching;
    size_t last = flow.size();
    for (size_t i = 0; i < flow.size(); ++i) {
      if (extent[i] < 0) {
        extent[i] = share;
        last = i;
      }
    }
    extent[last] += rest;
    break;
  }
  int cursor = vertical ? inner.top : inner.left;
  for (size_t i = 0; i < flow.size(); ++i) {
    CControlUI& child = *flow[i];
    const Rect& p = child.GetPadding();
    Rect cr;
    if (vertical) {
      cursor += S(child, p.top);
      int w = child.GetFixedWidth() > 0
                  ? S(child, child.GetFixedWidth())
                  : Clamp(child, inner.width() - S(child, p.left) - S(child, p.right), false);
      cr = {inner.left + S(child, p.left), cursor, inner.left + S(child, p.left) + w,
            cursor + extent[i]};
      cursor += extent[i] + S(child, p.bottom) + gap;
    } else {
      cursor += S(child, p.left);
      int h = child.GetFixedHeight() > 0
                  ? S(child, child.GetFixedHeight())
                  : Clamp(child, inner.height() - S(child, p.top) - S(child, p.bottom), true);
      cr = {cursor, inner.top + S(child, p.top), cursor + extent[i],
            inner.top + S(child, p.top) + h};
      cursor += extent[i] + S(child, p.right) + gap;
    }
    Layout(child, cr);
  }
}

}  // namespace toolkit
