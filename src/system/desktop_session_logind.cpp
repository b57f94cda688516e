// The desktop user from logind (sd-login), for builds with libsystemd.
#include "system/desktop_session.h"

#include <stdlib.h>

#include <cstring>
#include <memory>

#include <systemd/sd-login.h>

namespace utility::process {
namespace {

struct FreeString {
  void operator()(char* text) const { ::free(text); }
};
using OwnedString = std::unique_ptr<char, FreeString>;

bool is(const OwnedString& text, const char* expected) {
  return text && std::strcmp(text.get(), expected) == 0;
}

}  // namespace

SessionLookup activeGraphicalSessionUser(uid_t& uid) {
  // A machine where logind runs has at least seat0; without it there are none.
  if (sd_get_seats(nullptr) <= 0)
    return SessionLookup::kLogindUnavailable;
  char* rawSession = nullptr;
  uid_t owner = 0;
  if (sd_seat_get_active("seat0", &rawSession, &owner) < 0)
    return SessionLookup::kNoDesktopUser;
  const OwnedString session(rawSession);
  char* raw = nullptr;
  const OwnedString type(sd_session_get_type(session.get(), &raw) >= 0 ? raw : nullptr);
  raw = nullptr;
  const OwnedString sessionClass(sd_session_get_class(session.get(), &raw) >= 0 ? raw : nullptr);
  raw = nullptr;
  const OwnedString state(sd_session_get_state(session.get(), &raw) >= 0 ? raw : nullptr);
  if (!(is(type, "x11") || is(type, "wayland")) || !is(sessionClass, "user") ||
      !is(state, "active") || owner == 0) {
    return SessionLookup::kNoDesktopUser;
  }
  uid = owner;
  return SessionLookup::kFound;
}

}  // namespace utility::process
