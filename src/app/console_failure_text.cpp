#include "app/console_failure_text.h"

#include "app/console_text.h"

namespace console_failure_text {

std::string downloadFailure(const transfer::FailureCause& cause) {
  const char* sentence = _(transfer::failureSentence(cause));
  // Only the status sentences are formats: another translation may hold a plain '%'.
  if (cause.kind != transfer::FailureKind::kHttpStatus)
    return sentence;
  return console_text::format(sentence, cause.httpStatus);
}

std::string gamePackageFailure(const std::string& reason) {
  // The catalogue's own header is filed under the empty text.
  if (reason.empty())
    return reason;
  return _(reason.c_str());
}

}  // namespace console_failure_text
