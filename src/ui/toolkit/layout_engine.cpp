/*
 * Places a control tree in device rectangles. Layout sets a control's position and, for a
 * container, LayoutChildren shrinks it by the scaled inset and dispatches on the layout kind.
 * Vertical and horizontal containers stack their visible, non-floating children along one axis
 * through LayoutLine, while fill and tab containers give each such child the whole inner rectangle
 * less its padding. Floating children are then placed from the container's own corner. Logical
 * lengths pass through S, which skips scaling for noscale controls, and coordinates go through
 * sum, which saturates at int's limits.
 */
#include "ui/toolkit/layout_engine.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace toolkit {
namespace {

// A position or length made of several skin lengths, saturated at int's ends.
int sum(std::initializer_list<long long> terms) {
  long long total = 0;
  for (long long term : terms)
    total += term;  // a handful of ints: far from long long's ends
  return clampToInt(total);
}

// The negation is done in long long, so negating INT_MIN still yields a value that sum can hold.
long long neg(int length) {
  return -static_cast<long long>(length);
}

}  // namespace

void LayoutEngine::Layout(CControlUI& control, const Rect& rect) {
  control.SetPos(rect);
  if (CContainerUI* container = control.AsContainer())
    LayoutChildren(*container);
}

// A maximum of 0 or less means unbounded, and the minimum wins over the maximum. For example, min
// 50, max 30 and value 40 give 50.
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
  // Only widths are estimated, and only when a measure context exists. An estimate of 0 or less
  // counts as stretching.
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
  // Insets apply to the flowing and fill children only; floating children below start from r
  // itself.
  Rect inner{sum({r.left, S(container, inset.left)}), sum({r.top, S(container, inset.top)}),
             sum({r.right, neg(S(container, inset.right))}),
             sum({r.bottom, neg(S(container, inset.bottom))})};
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
        Rect cr{sum({inner.left, S(child, p.left)}), sum({inner.top, S(child, p.top)}),
                sum({inner.right, neg(S(child, p.right))}),
                sum({inner.bottom, neg(S(child, p.bottom))})};
        // A fixed width or height overrides the stretch on that axis, anchored at the padded
        // top-left.
        if (child.GetFixedWidth() > 0)
          cr.right = sum({cr.left, S(child, child.GetFixedWidth())});
        if (child.GetFixedHeight() > 0)
          cr.bottom = sum({cr.top, S(child, child.GetFixedHeight())});
        Layout(child, cr);
      }
      break;
  }
  // Floating children: placed relative to the container's own top-left corner.
  for (int i = 0; i < container.GetCount(); ++i) {
    CControlUI& child = *container.GetItemAt(i);
    if (!child.IsFloat() || !child.IsVisible())
      continue;
    // The float position is relative to the container's top-left corner, ignoring its inset. Width
    // is right minus left unless fixed, and is never negative. For example, pos 10,10,110,40 at
    // scale 1 in a container at (200,100) gives (210,110)-(310,140).
    const Rect& pos = child.GetFloatPos();
    int x = sum({r.left, S(child, pos.left)});
    int y = sum({r.top, S(child, pos.top)});
    int w = child.GetFixedWidth() > 0
                ? S(child, child.GetFixedWidth())
                : std::max(0, sum({S(child, pos.right), neg(S(child, pos.left))}));
    int h = child.GetFixedHeight() > 0
                ? S(child, child.GetFixedHeight())
                : std::max(0, sum({S(child, pos.bottom), neg(S(child, pos.top))}));
    Layout(child, {x, y, sum({x, w}), sum({y, h})});
  }
}

void LayoutEngine::LayoutLine(CContainerUI& container, const Rect& inner, bool vertical) {
  std::vector<CControlUI*> flow;
  for (int i = 0; i < container.GetCount(); ++i) {
    CControlUI* child = container.GetItemAt(i);
    if (child->IsVisible() && !child->IsFloat())
      flow.push_back(child);
  }
  // With no visible flowing child there is nothing to place, and this also keeps flow.size() - 1
  // below from wrapping.
  if (flow.empty())
    return;
  const int gap = S(container, container.GetChildPadding());
  const long long total = vertical ? inner.height() : inner.width();
  // Main-axis sizes: fixed ones first, the rest share what is left (within their bounds;
  // a child that hits a bound keeps it and the share is computed again). `used` adds up ints,
  // one per child and a few more: long long holds any such sum.
  std::vector<int> extent(flow.size(), -1);
  // There is one gap between each pair of neighbours, so n children have n - 1 gaps.
  long long used = static_cast<long long>(gap) * static_cast<long long>(flow.size() - 1);
  for (size_t i = 0; i < flow.size(); ++i) {
    const Rect& p = flow[i]->GetPadding();
    used += vertical ? static_cast<long long>(S(*flow[i], p.top)) + S(*flow[i], p.bottom)
                     : static_cast<long long>(S(*flow[i], p.left)) + S(*flow[i], p.right);
    extent[i] = FixedExtent(*flow[i], vertical);
    if (extent[i] >= 0)
      used += extent[i];
  }
  // Each round either pins at least one child at a bound or assigns every remaining child and
  // stops. n children therefore need at most n + 1 rounds.
  for (size_t round = 0; round <= flow.size(); ++round) {
    int stretching = static_cast<int>(std::count(extent.begin(), extent.end(), -1));
    if (stretching == 0)
      break;
    // When the fixed sizes already exceed the line, spare is 0, and stretching children get 0
    // unless their minimum lifts them.
    const long long spare = std::max(0LL, total - used);
    const int share = clampToInt(spare / stretching);
    bool clamped = false;
    for (size_t i = 0; i < flow.size(); ++i) {
      // For example, with 300 spare and two stretching children, one of them having max 100, the
      // share is 150. That child is pinned at 100, used grows by 100, and the next round gives the
      // other child 200.
      if (extent[i] < 0 && Clamp(*flow[i], share, vertical) != share) {
        extent[i] = Clamp(*flow[i], share, vertical);
        used += extent[i];
        clamped = true;
      }
    }
    if (clamped)
      continue;
    // The last stretching child takes the pixels the division left over.
    const int rest = clampToInt(spare - static_cast<long long>(share) * stretching);
    size_t last = flow.size();
    for (size_t i = 0; i < flow.size(); ++i) {
      if (extent[i] < 0) {
        extent[i] = share;
        last = i;
      }
    }
    extent[last] = sum({extent[last], rest});
    break;
  }
  int cursor = vertical ? inner.top : inner.left;
  for (size_t i = 0; i < flow.size(); ++i) {
    CControlUI& child = *flow[i];
    const Rect& p = child.GetPadding();
    Rect cr;
    if (vertical) {
      cursor = sum({cursor, S(child, p.top)});
      // On the cross axis a child takes its fixed size, or else the inner size minus its side
      // padding, clamped to its bounds.
      int w =
          child.GetFixedWidth() > 0
              ? S(child, child.GetFixedWidth())
              : Clamp(child, sum({inner.width(), neg(S(child, p.left)), neg(S(child, p.right))}),
                      false);
      const int left = sum({inner.left, S(child, p.left)});
      cr = {left, cursor, sum({left, w}), sum({cursor, extent[i]})};
      // The cursor then advances past the extent, the trailing padding and the gap.
      cursor = sum({cursor, extent[i], S(child, p.bottom), gap});
    } else {
      cursor = sum({cursor, S(child, p.left)});
      int h =
          child.GetFixedHeight() > 0
              ? S(child, child.GetFixedHeight())
              : Clamp(child, sum({inner.height(), neg(S(child, p.top)), neg(S(child, p.bottom))}),
                      true);
      const int top = sum({inner.top, S(child, p.top)});
      cr = {cursor, top, sum({cursor, extent[i]}), sum({top, h})};
      cursor = sum({cursor, extent[i], S(child, p.right), gap});
    }
    Layout(child, cr);
  }
}

}  // namespace toolkit
