/*
 * Maps failure kinds to fixed names and user sentences, and builds causes from HTTP statuses,
 * library codes and errno. failureKindName feeds failureFields for logs. failureSentence returns a
 * format that describeFailure fills in only for kHttpStatus, the one kind whose sentence carries a
 * %d. The makers all start from failureOf, so any field they do not set keeps its default 0.
 */
#include "transfer/failure_cause.h"

#include <errno.h>

#include <cstdio>

#include "system/text_marker.h"

namespace transfer {

const char* failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone:
      return "none";
    case FailureKind::kNameResolution:
      return "name_resolution";
    case FailureKind::kConnectionRefused:
      return "connection_refused";
    case FailureKind::kTimeout:
      return "timeout";
    case FailureKind::kTlsUnknownIssuer:
      return "tls_unknown_issuer";
    case FailureKind::kTlsWrongHost:
      return "tls_wrong_host";
    case FailureKind::kTlsExpired:
      return "tls_expired";
    case FailureKind::kTls:
      return "tls";
    case FailureKind::kProxy:
      return "proxy";
    case FailureKind::kHttpStatus:
      return "http_status";
    case FailureKind::kShortBody:
      return "short_body";
    case FailureKind::kLongBody:
      return "long_body";
    case FailureKind::kDiskFull:
      return "disk_full";
    case FailureKind::kFolderNotWritable:
      return "folder_not_writable";
    case FailureKind::kSignatureMissing:
      return "signature_missing";
    case FailureKind::kSignatureUntrustedPublisher:
      return "signature_untrusted_publisher";
    case FailureKind::kSignatureContentChanged:
      return "signature_content_changed";
    case FailureKind::kServerFileChanged:
      return "server_file_changed";
    case FailureKind::kCancelled:
      return "cancelled";
    case FailureKind::kOther:
      return "other";
    case FailureKind::kNoHttpLibrary:
      return "no_http_library";
  }
  // Reached only for a value outside the enum, for example one cast from an integer, since every
  // enumerator returns inside the switch.
  return "other";
}

// Each result is a static literal; only the two kHttpStatus sentences hold a directive, a single
// %d, so the others can be shown as they stand.
const char* failureSentence(const FailureCause& cause) {
  switch (cause.kind) {
    case FailureKind::kNone:
      return N_("Nothing failed.");
    case FailureKind::kNameResolution:
      return N_(
          "The download server's name could not be resolved; check the network connection and "
          "its DNS settings.");
    case FailureKind::kConnectionRefused:
      return N_(
          "The download server refused the connection; check the network connection or try "
          "again later.");
    case FailureKind::kTimeout:
      return N_(
          "The download server stopped answering in time; check the network connection and "
          "try again.");
    case FailureKind::kTlsUnknownIssuer:
      return N_(
          "The download server's certificate comes from an authority this computer does not "
          "trust; check the system certificates or a network that inspects secure "
          "connections.");
    case FailureKind::kTlsWrongHost:
      return N_(
          "The download server's certificate is made out to another host name; the network "
          "may be redirecting the connection, so try another network.");
    case FailureKind::kTlsExpired:
      return N_(
          "The download server's certificate has expired or is not valid yet; check this "
          "computer's date and time.");
    case FailureKind::kTls:
      return N_(
          "The secure connection to the download server failed; try again later or on "
          "another network.");
    case FailureKind::kProxy:
      return N_("The proxy did not pass the connection on; check the desktop's proxy settings.");
    case FailureKind::kHttpStatus:
      // Statuses of 400 and up read as an error answer; lower ones, such as 200, read as the wrong
      // part of the file having been sent.
      if (cause.httpStatus >= 400)
        return N_("The download server answered with HTTP status %d; try again later.");
      return N_(
          "The download server did not send the part of the file that was asked for (HTTP "
          "status %d); try again later.");
    case FailureKind::kShortBody:
      return N_("The download server ended the transfer early; try again.");
    case FailureKind::kLongBody:
      return N_("The download server sent more data than was asked for; try again later.");
    case FailureKind::kDiskFull:
      return N_("The disk of the install folder is full; free some space and try again.");
    case FailureKind::kFolderNotWritable:
      return N_(
          "The install folder cannot be written; fix its permissions or choose another "
          "folder.");
    case FailureKind::kSignatureMissing:
      return N_(
          "The downloaded package carries no signature; download the installer in a browser.");
    case FailureKind::kSignatureUntrustedPublisher:
      return N_(
          "The downloaded package is signed by a publisher this installer does not trust; "
          "download the installer in a browser.");
    case FailureKind::kSignatureContentChanged:
      return N_(
          "The downloaded package does not match its signature (it was changed or damaged on "
          "the way); try again.");
    case FailureKind::kServerFileChanged:
      return N_(
          "The file on the download server kept changing during the download; try again "
          "later.");
    case FailureKind::kCancelled:
      return N_("The download was stopped.");
    case FailureKind::kNoHttpLibrary:
      return N_(
          "This computer has neither HTTP library the installer downloads with. Install "
          "libcurl (Debian and Ubuntu 22.04: libcurl4; Ubuntu 24.04: libcurl4t64; Fedora: "
          "libcurl) or libsoup 3 with glib-networking (Debian and Ubuntu: libsoup-3.0-0 "
          "glib-networking; Fedora: libsoup3 glib-networking) and start the installer again, "
          "or download the installer in a browser.");
    case FailureKind::kOther:
      // kOther breaks out so that it shares the generic sentence at the end with any value outside
      // the enum.
      break;
  }
  return N_("The download failed for a reason the log names; try again.");
}

std::string describeFailure(const FailureCause& cause) {
  // Only kHttpStatus goes through snprintf; the other sentences hold no directive and are returned
  // unformatted.
  if (cause.kind != FailureKind::kHttpStatus)
    return failureSentence(cause);
  // snprintf writes at most 256 bytes including the terminator, so a longer result is cut short
  // rather than overflowing.
  char sentence[256];
  // The single int argument matches the one %d; for example, status 503 gives "The download server
  // answered with HTTP status 503; try again later."
  std::snprintf(sentence, sizeof sentence, failureSentence(cause), cause.httpStatus);
  return sentence;
}

// Every field is written, zeros included; for example, a 404 gives "kind http_status status 404
// library 0 errno 0".
std::string failureFields(const FailureCause& cause) {
  return std::string("kind ") + failureKindName(cause.kind) + " status " +
         std::to_string(cause.httpStatus) + " library " + std::to_string(cause.libraryCode) +
         " errno " + std::to_string(cause.systemError);
}

FailureCause failureOf(FailureKind kind) {
  FailureCause cause;
  cause.kind = kind;
  return cause;
}

FailureCause statusFailure(int status) {
  // 407 asks for proxy authentication, so it becomes kProxy; the status is kept either way, giving
  // kProxy with httpStatus 407.
  FailureCause cause = failureOf(status == 407 ? FailureKind::kProxy : FailureKind::kHttpStatus);
  cause.httpStatus = status;
  return cause;
}

// systemError defaults to 0 in the declaration, for libraries that know no errno.
FailureCause libraryFailure(FailureKind kind, int libraryCode, int systemError) {
  FailureCause cause = failureOf(kind);
  cause.libraryCode = libraryCode;
  cause.systemError = systemError;
  return cause;
}

// Sorts the errno of a failed open or write into the two kinds a user can act on, keeping the
// number in every case.
FailureCause fileFailure(int error) {
  FailureCause cause;
  cause.systemError = error;
  switch (error) {
    // Out of space, over quota, or a file too large for the file system all count as a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      cause.kind = FailureKind::kDiskFull;
      break;
    // Missing permission, a read-only file system, or a missing or non-directory path component
    // all count as an unwritable folder; for example, EROFS gives kFolderNotWritable with
    // systemError EROFS.
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
      cause.kind = FailureKind::kFolderNotWritable;
      break;
    // Any other errno, such as EIO, becomes kOther with the number kept for the log.
    default:
      cause.kind = FailureKind::kOther;
      break;
  }
  return cause;
}

}  // namespace transfer
