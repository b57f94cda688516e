// Builds without libsystemd: logind cannot be asked, so the caller falls back to login.defs.
#include "system/desktop_session.h"

namespace utility::process {

SessionLookup activeGraphicalSessionUser(uid_t&) {
  return SessionLookup::kLogindUnavailable;
}

}  // namespace utility::process
