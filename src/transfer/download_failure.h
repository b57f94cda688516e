// One failed step of a segmented download, as its downloader reports it: the downloader's own
// error code and detail (its ErrorCode table; the detail is an HTTP status, a library code or an
// errno) together with the cause a user can act on. Made only through the named makers, so that
// the code, the detail and the cause of one failure always travel together.
//
// Threads: a plain value.
#ifndef TRANSFER_DOWNLOAD_FAILURE_H_
#define TRANSFER_DOWNLOAD_FAILURE_H_

#include <cstdint>

#include "transfer/failure_cause.h"

namespace transfer {

struct DownloadFailure {
  int32_t code = 0;    // 0: none, or a failure that leaves the caller's out-arguments alone
  int32_t detail = 0;  // what goes with `code`
  FailureCause cause;

  bool failed() const { return code != 0 || cause.failed(); }
  bool operator==(const DownloadFailure&) const = default;

  // An answer that is an error status or not the range asked for; the detail is the status.
  static DownloadFailure httpStatus(int32_t code, int status);
  // A failed call of the HTTP library; the detail is the library's own number for it.
  static DownloadFailure transfer(int32_t code, int32_t libraryDetail, FailureCause cause);
  // A local file that could not be opened or written; the detail is `error` (errno).
  static DownloadFailure file(int32_t code, int error);
  // A failure without a code of the downloader's (a failed probe, a cancelled download).
  static DownloadFailure causeOnly(FailureCause cause);
};

}  // namespace transfer

#endif  // TRANSFER_DOWNLOAD_FAILURE_H_
