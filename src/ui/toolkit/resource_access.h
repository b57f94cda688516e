// The toolkit's only ways to the program's files and texts: a reader of skin files and pictures
// and a lookup of language keys, both injected once at start-up. UI thread only.
#ifndef UI_TOOLKIT_RESOURCE_ACCESS_H_
#define UI_TOOLKIT_RESOURCE_ACCESS_H_

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

// Returns the bytes of a file given by its skin-relative name ('/' separators); empty when
// there is none.
using ResourceReader = std::function<std::string(const std::string& name)>;
// Returns the text of a language key, or nothing when the key is unknown.
using TextLookup = std::function<std::optional<std::string>(const std::string& key)>;

void setResourceReader(ResourceReader reader);
void setTextLookup(TextLookup lookup);

// Empty when no reader is set or the file is missing.
std::string readSkinResource(const std::string& name);

// The "@" rule for drawn texts: a text longer than one character that starts with '@' becomes
// the lookup's text for the rest; an unknown key (or no lookup) leaves the text as written.
std::string resolveText(const std::string& text);

}  // namespace toolkit

#endif  // UI_TOOLKIT_RESOURCE_ACCESS_H_
