// Logs a problem of a skin (unknown element or attribute, missing picture, bad font number)
// once per key for the life of the process, so a skin drawn sixty times a second does not
// flood the log. UI thread only.
#ifndef UI_TOOLKIT_WARN_ONCE_H_
#define UI_TOOLKIT_WARN_ONCE_H_

#include <string>

namespace toolkit {

// Returns true (and remembers the key) the first time a key is seen.
bool firstTimeSeen(const std::string& key);

}  // namespace toolkit

#endif  // UI_TOOLKIT_WARN_ONCE_H_
