/*
 * Turns text with <n>, <b>, </b>, <c colour>, <c> and </c> tags into runs of one colour and
 * weight, then into Pango markup. Plain text gathers until a tag is recognised, is flushed as a
 * run under the style before the tag, and only then is the tag applied. Unrecognised tags stay in
 * the text as written.
 */
#include "ui/toolkit/text_markup.h"

#include <glib.h>

#include <cstdio>

#include "ui/toolkit/skin_values.h"

namespace toolkit {
namespace {

struct RunBuilder {
  std::vector<TextRun> runs;
  std::optional<Color> color;
  bool bold = false;

  void add(const std::string& text) {
    if (text.empty())
      return;
    // Adjacent text with the same style merges into one run, but a newline run never merges.
    // Example: "a<n>b" gives three runs: "a", "\n", "b".
    if (!runs.empty() && runs.back().color == color && runs.back().bold == bold &&
        runs.back().text != "\n" && text != "\n") {
      runs.back().text += text;
      return;
    }
    runs.push_back({text, color, bold});
  }
};

// Applies one tag (the text between '<' and '>'); false when it is not markup.
bool applyTag(const std::string& tag, RunBuilder& b) {
  if (tag == "n") {
    b.add("\n");
    return true;
  }
  // Colour has no stack: "</c>" and a bare "<c>" both return to no colour, not to the colour
  // before.
  if (tag == "/c" || tag == "c") {
    b.color.reset();
    return true;
  }
  if (tag == "b" || tag == "/b") {
    b.bold = tag == "b";
    return true;
  }
  if (tag.size() > 2 && tag[0] == 'c' && tag[1] == ' ') {
    std::optional<Color> c = values::parseColor(tag.substr(2));
    if (!c)
      return false;
    b.color = *c;
    return true;
  }
  return false;
}

}  // namespace

std::vector<TextRun> parseTextMarkup(const std::string& text) {
  RunBuilder b;
  std::string plain;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('<', i);
    if (open == std::string::npos) {
      plain += text.substr(i);
      break;
    }
    plain += text.substr(i, open - i);
    size_t close = text.find('>', open);
    // A '<' with no later '>' is kept as text together with the rest of the string.
    if (close == std::string::npos) {
      plain += text.substr(open);
      break;
    }
    // The tag is tried on a copy first, so a bad tag such as "<c zz>" changes no style and stays
    // in the text literally.
    RunBuilder probe = b;
    std::string tag = text.substr(open + 1, close - open - 1);
    if (applyTag(tag, probe)) {
      b.add(plain);
      plain.clear();
      applyTag(tag, b);
    } else {
      plain += text.substr(open, close - open + 1);
    }
    i = close + 1;
  }
  b.add(plain);
  return b.runs;
}

std::string toPangoMarkup(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& run : runs) {
    // Escaping keeps '<' and '&' in run text from being read as markup by Pango.
    char* escaped = g_markup_escape_text(run.text.c_str(), -1);
    std::string body = escaped;
    g_free(escaped);
    if (run.color) {
      char span[64];
      // Only the low 24 bits are written, so alpha is dropped: 0x80FF0000 becomes "#FF0000".
      std::snprintf(span, sizeof span, "<span foreground=\"#%06X\">", *run.color & 0xFFFFFFu);
      body = span + body + "</span>";
    }
    // Bold wraps outside the colour span, giving "<b><span ...>text</span></b>".
    if (run.bold)
      body = "<b>" + body + "</b>";
    out += body;
  }
  return out;
}

}  // namespace toolkit
