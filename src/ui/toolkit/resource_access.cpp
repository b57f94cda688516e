/*
 * Holds the injected reader and text lookup in function-local statics, which start empty. Reading
 * with no reader gives an empty string, and resolving strips the leading '@' before asking the
 * lookup.
 */
#include "ui/toolkit/resource_access.h"

#include <utility>

namespace toolkit {
namespace {

ResourceReader& reader() {
  static ResourceReader r;
  return r;
}

TextLookup& lookup() {
  static TextLookup l;
  return l;
}

}  // namespace

void setResourceReader(ResourceReader r) {
  reader() = std::move(r);
}

void setTextLookup(TextLookup l) {
  lookup() = std::move(l);
}

std::string readSkinResource(const std::string& name) {
  if (!reader())
    return {};
  return reader()(name);
}

std::string resolveText(const std::string& text) {
  // Example: "@title" asks the lookup for "title"; "@" alone or "title" comes back as written.
  if (text.size() < 2 || text[0] != '@' || !lookup())
    return text;
  std::optional<std::string> found = lookup()(text.substr(1));
  return found ? *found : text;
}

}  // namespace toolkit
