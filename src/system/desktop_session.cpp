/*
 * Reads the UID_MIN and UID_MAX settings from /etc/login.defs, reading at most 256 KiB of it, into
 * a UserIdRange. The text is scanned line by line, and a later valid line for a name overrides an
 * earlier one. A read error or a range whose minimum exceeds its maximum leaves the default range.
 */
#include "system/desktop_session.h"

#include <charconv>
#include <string>

#include "system/locked_file.h"

namespace utility::process {
namespace {

constexpr char kLoginDefs[] = "/etc/login.defs";
constexpr std::size_t kMaxLoginDefsBytes = 256 * 1024;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The decimal value of a "NAME value" line, or false for any other line.
bool valueOf(std::string_view line, std::string_view name, uid_t& value) {
  while (!line.empty() && isBlank(line.front()))
    line.remove_prefix(1);
  // The name must be followed by a blank, so "UID_MINX 5" or a bare "UID_MIN" does not match; a
  // line starting with '#' also fails here.
  if (line.substr(0, name.size()) != name || line.size() == name.size() ||
      !isBlank(line[name.size()]))
    return false;
  line.remove_prefix(name.size());
  while (!line.empty() && isBlank(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back()))
    line.remove_suffix(1);
  unsigned long number = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
  // Rejects trailing text such as "1000 # note", zero, and values above (uid_t)-2, which keeps
  // (uid_t)-1 out; a rejected line leaves value unchanged.
  if (error != std::errc() || end != line.data() + line.size() || line.empty() || number == 0 ||
      number > static_cast<uid_t>(-2))
    return false;
  value = static_cast<uid_t>(number);
  return true;
}

}  // namespace

UserIdRange userIdRangeFromLoginDefs(std::string_view text) {
  UserIdRange range;
  UserIdRange found = range;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    valueOf(line, "UID_MIN", found.min);
    valueOf(line, "UID_MAX", found.max);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  // A range that contradicts itself is no guide: the defaults stand.
  return found.min <= found.max ? found : range;
}

UserIdRange loginUserIdRange() {
  const FileContent file = readFileBounded(kLoginDefs, kMaxLoginDefsBytes);
  return file.error == 0 ? userIdRangeFromLoginDefs(file.content) : UserIdRange();
}

}  // namespace utility::process
