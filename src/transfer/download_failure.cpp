/*
 * Builds DownloadFailure values only through named makers, deriving the cause from the HTTP status
 * or errno where one is given.
 */
#include "transfer/download_failure.h"

namespace transfer {

DownloadFailure DownloadFailure::httpStatus(int32_t code, int status) {
  return DownloadFailure{code, status, statusFailure(status)};
}

DownloadFailure DownloadFailure::transfer(int32_t code, int32_t libraryDetail, FailureCause cause) {
  return DownloadFailure{code, libraryDetail, cause};
}

DownloadFailure DownloadFailure::file(int32_t code, int error) {
  return DownloadFailure{code, error, fileFailure(error)};
}

DownloadFailure DownloadFailure::causeOnly(FailureCause cause) {
  // Code and detail stay 0, so failed() rests on the cause alone.
  return DownloadFailure{0, 0, cause};
}

}  // namespace transfer
