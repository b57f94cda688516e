/*
 * Builds a message-box button by passing fixed skin attributes through the toolkit button's
 * parser: one shared set for size, padding, font and alignment, then either the primary or the
 * secondary set of text colour and corner-stretched images, chosen by the descriptor's flag.
 */
#include "ui/selection_ui.h"

#include <span>
#include <string_view>
#include <utility>

namespace msg {
namespace {

struct Attribute {
  std::string_view name;
  std::string_view value;
};

// No attribute named here is set again by either style set below, so the order of the two loops
// overrides nothing.
constexpr Attribute kCommon[] = {
    {"height", "32"},         {"minwidth", "108"},          {"autocalcwidth", "true"},
    {"padding", "10,0,10,0"}, {"textpadding", "20,0,20,0"}, {"font", "1"},
    {"align", "center"},      {"valign", "vcenter"},
};

constexpr Attribute kPrimary[] = {
    {"textcolor", "#FFFFFFFF"},
    {"normalimage", "file='common9/btn_sure_normal.png' corner='6,6,6,6'"},
    {"hotimage", "file='common9/btn_sure_hover.png' corner='6,6,6,6'"},
    {"pushedimage", "file='common9/btn_sure_pushed.png' corner='6,6,6,6'"},
};

constexpr Attribute kSecondary[] = {
    {"textcolor", "#FF1F2329"},
    {"normalimage", "file='common9/btn_cancel_normal.png' corner='6,6,6,6'"},
    {"hotimage", "file='common9/btn_cancel_hover.png' corner='6,6,6,6'"},
    {"pushedimage", "file='common9/btn_cancel_pushed.png' corner='6,6,6,6'"},
};

}  // namespace

CSelectionUI::CSelectionUI(Selection selection) : selection_(std::move(selection)) {
  // Through the skin's own attribute parser, so the button reads exactly like a skin button.
  for (const Attribute& a : kCommon)
    SetAttribute(a.name, a.value);
  // The ternary yields one array as a span, so a single loop serves both styles; both sets name
  // the same four attributes and differ only in values.
  for (const Attribute& a : selection_.primary ? std::span(kPrimary) : std::span(kSecondary))
    SetAttribute(a.name, a.value);
  // The box focuses its primary button when it opens.
  if (selection_.primary)
    SetAttribute("default", "true");
  SetText(selection_.text);
}

}  // namespace msg
