// Why a download failed, in terms a user can act on: the kind of failure and the numbers that go
// with it (HTTP status, the HTTP library's own code, errno). Both download stacks fill one; the
// model, the console and kv-fetch carry the first one of a download through to the user and the
// log. The downloaders' error codes stay as they are beside it.
//
// Threads: plain values; the functions may be called from any thread.
#ifndef TRANSFER_FAILURE_CAUSE_H_
#define TRANSFER_FAILURE_CAUSE_H_

#include <string>

namespace transfer {

// Add new kinds at the end only: their names leave the process (kv-fetch's result line, logs).
enum class FailureKind {
  kNone = 0,
  kNameResolution,
  kConnectionRefused,
  kTimeout,
  kTlsUnknownIssuer,
  kTlsWrongHost,
  kTlsExpired,
  kTls,  // any other TLS failure
  kProxy,
  kHttpStatus,  // an error status, or an answer that is not the range asked for
  kShortBody,
  kLongBody,
  kDiskFull,
  kFolderNotWritable,
  kSignatureMissing,
  kSignatureUntrustedPublisher,
  kSignatureContentChanged,
  kServerFileChanged,  // the file changed on the server again after the download restarted
  kCancelled,
  kOther,
  kNoHttpLibrary,  // neither HTTP library could be loaded: nothing can be downloaded
};

struct FailureCause {
  FailureKind kind = FailureKind::kNone;
  int httpStatus = 0;
  int libraryCode = 0;  // CURLcode, or the GError code of the libsoup stack
  int systemError = 0;  // errno

  bool failed() const { return kind != FailureKind::kNone; }
  bool operator==(const FailureCause&) const = default;
};

// "connection_refused", "tls_unknown_issuer", ...: one lowercase word group per kind.
const char* failureKindName(FailureKind kind);

// One sentence that says what went wrong and what to do about it, English, as a printf format
// marked for the console's catalogues (system/text_marker.h): it holds one %d, for
// cause.httpStatus, when the kind is kHttpStatus, and no other directive. Static storage.
const char* failureSentence(const FailureCause& cause);

// failureSentence filled in: the English sentence for logs and tools.
std::string describeFailure(const FailureCause& cause);

// "kind tls_expired status 0 library 60 errno 0": the cause's numbers for logs and result lines.
std::string failureFields(const FailureCause& cause);

// The named makers of a cause; every other field stays 0.
// A cause with only its kind.
FailureCause failureOf(FailureKind kind);
// An HTTP status that ends a transfer: kHttpStatus, or kProxy for 407 (the proxy wants a login).
FailureCause statusFailure(int status);
// A failed call of an HTTP library: its own code, and errno where the library knows one.
FailureCause libraryFailure(FailureKind kind, int libraryCode, int systemError = 0);
// The cause of a failed write or open of a local file with `error` (errno): a full disk or quota,
// a folder that cannot be written, else kOther.
FailureCause fileFailure(int error);

}  // namespace transfer

#endif  // TRANSFER_FAILURE_CAUSE_H_
