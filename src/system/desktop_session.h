// Who sits at the desktop while this program runs as root: the user of seat0's active graphical
// session as logind knows it, and, where logind does not answer, which user ids belong to people
// at all (login.defs), so that a greeter or another system account is never taken for the user.
//
// Threads: any thread; every call reads the system's current state.
#ifndef SYSTEM_DESKTOP_SESSION_H_
#define SYSTEM_DESKTOP_SESSION_H_

#include <sys/types.h>

#include <string_view>

namespace utility::process {

enum class SessionLookup {
  kFound,              // `uid` is the user of seat0's active graphical session
  kNoDesktopUser,      // logind answers, but no user's graphical session is active on seat0
  kLogindUnavailable,  // logind is not running, or this build has no logind support
};

// seat0's active session when it is a user's (not a greeter's or a lock screen's), of type x11
// or wayland: its user in `uid`.
SessionLookup activeGraphicalSessionUser(uid_t& uid);

// The user ids of people: UID_MIN..UID_MAX of login.defs.
struct UserIdRange {
  uid_t min = 1000;
  uid_t max = 60000;
  bool contains(uid_t uid) const { return uid >= min && uid <= max; }
};

// The range that login.defs text sets; the defaults above for what it leaves out or garbles.
UserIdRange userIdRangeFromLoginDefs(std::string_view text);
// The same from /etc/login.defs.
UserIdRange loginUserIdRange();

}  // namespace utility::process

#endif  // SYSTEM_DESKTOP_SESSION_H_
