/*
 * Remembers every key ever passed in one process-wide set.
 */
#include "ui/toolkit/warn_once.h"

#include <set>

namespace toolkit {

bool firstTimeSeen(const std::string& key) {
  static std::set<std::string> seen;
  return seen.insert(key).second;
}

}  // namespace toolkit
