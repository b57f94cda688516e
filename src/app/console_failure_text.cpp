#include "app/console_failure_text.h"

#include <cstdlib>
#include <string_view>

#include "app/console_text.h"

namespace console_failure_text {
namespace {

using transfer::FailureKind;

// The game worker's reasons, word for word (gamepkg/game_package_worker.cpp).
constexpr const char* kGameReasons[] = {
    N_("its name is not allowed"),
    N_("its download failed"),
    N_("the package could not be put in place"),
    N_("the installer is closing"),
    N_("the emulator's console tool did not install it"),
};
// Followed by the size: "the package is too small (12 bytes)".
constexpr std::string_view kTooSmallStart = "the package is too small (";

}  // namespace

std::string downloadFailure(const transfer::FailureCause& cause) {
  switch (cause.kind) {
    case FailureKind::kNone:
      return _("Nothing failed.");
    case FailureKind::kNameResolution:
      return _(
          "The download server's name could not be resolved; check the network connection "
          "and its DNS settings.");
    case FailureKind::kConnectionRefused:
      return _(
          "The download server refused the connection; check the network connection or try "
          "again later.");
    case FailureKind::kTimeout:
      return _(
          "The download server stopped answering in time; check the network connection and "
          "try again.");
    case FailureKind::kTlsUnknownIssuer:
      return _(
          "The download server's certificate comes from an authority this computer does not "
          "trust; check the system certificates or a network that inspects secure "
          "connections.");
    case FailureKind::kTlsWrongHost:
      return _(
          "The download server's certificate is made out to another host name; the network "
          "may be redirecting the connection, so try another network.");
    case FailureKind::kTlsExpired:
      return _(
          "The download server's certificate has expired or is not valid yet; check this "
          "computer's date and time.");
    case FailureKind::kTls:
      return _(
          "The secure connection to the download server failed; try again later or on "
          "another network.");
    case FailureKind::kProxy:
      return _("The proxy did not pass the connection on; check the desktop's proxy settings.");
    case FailureKind::kHttpStatus:
      if (cause.httpStatus >= 400)
        return console_text::format(
            _("The download server answered with HTTP status %d; try again later."),
            cause.httpStatus);
      return console_text::format(_("The download server did not send the part of the file that "
                                    "was asked for (HTTP status %d); try again later."),
                                  cause.httpStatus);
    case FailureKind::kShortBody:
      return _("The download server ended the transfer early; try again.");
    case FailureKind::kLongBody:
      return _("The download server sent more data than was asked for; try again later.");
    case FailureKind::kDiskFull:
      return _("The disk of the install folder is full; free some space and try again.");
    case FailureKind::kFolderNotWritable:
      return _(
          "The install folder cannot be written; fix its permissions or choose another "
          "folder.");
    case FailureKind::kSignatureMissing:
      return _(
          "The downloaded package carries no signature; download the installer in a "
          "browser.");
    case FailureKind::kSignatureUntrustedPublisher:
      return _(
          "The downloaded package is signed by a publisher this installer does not trust; "
          "download the installer in a browser.");
    case FailureKind::kSignatureContentChanged:
      return _(
          "The downloaded package does not match its signature (it was changed or damaged on "
          "the way); try again.");
    case FailureKind::kServerFileChanged:
      return _(
          "The file on the download server kept changing during the download; try again "
          "later.");
    case FailureKind::kCancelled:
      return _("The download was stopped.");
    case FailureKind::kOther:
      break;
  }
  return _("The download failed for a reason the log names; try again.");
}

std::string gamePackageFailure(const std::string& reason) {
  for (const char* known : kGameReasons) {
    if (reason == known)
      return _(known);
  }
  if (reason.rfind(kTooSmallStart, 0) == 0) {
    const long long bytes = std::atoll(reason.c_str() + kTooSmallStart.size());
    return console_text::format(_("the package is too small (%lld bytes)"), bytes);
  }
  return reason;
}

}  // namespace console_failure_text
