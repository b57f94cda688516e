#include "transfer/range_receiver.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace transfer {

namespace sp = segment_plan;

bool RangeReceiver::openPart() {
  if (createsPart())
    return part_.create(job_.partPath);
  if (!part_.openForReadWrite(job_.partPath, FileHandle::IfMissing::kCreate) || !part_.seekToEnd())
    return false;
  if (job_.overlap == 0)
    return true;
  // The overlap is the part's last bytes; a part shorter than it (changed since the driver
  // looked) cannot be checked, which the comparison then reports.
  overlapBytes_.assign(job_.overlap, '\0');
  const uint64_t size = part_.size();
  const ssize_t got = size < job_.overlap ? -1
                                          : ::pread(part_.fd(), overlapBytes_.data(), job_.overlap,
                                                    static_cast<off_t>(size - job_.overlap));
  if (got != static_cast<ssize_t>(job_.overlap))
    overlapBytes_.clear();
  return true;
}

RangeReceiver::Answer RangeReceiver::judge(int status,
                                           const std::string& contentRange,
                                           const Validators& validators,
                                           int64_t contentLength) const {
  const bool wholeFile = job_.asked.first == 0 && job_.asked.last + 1 == job_.totalSize;
  if (status == 200) {
    if (wholeFile)
      return contentLength < 0 || static_cast<uint64_t>(contentLength) == job_.totalSize
                 ? Answer::kRange
                 : Answer::kNotTheRange;
    // With the parts' own validator the server merely ignores ranges.
    return !job_.ifRange.empty() && validators.ifRange() != job_.ifRange
               ? Answer::kServerFileChanged
               : Answer::kNotTheRange;
  }
  if (status != 206)
    return Answer::kNotTheRange;
  // The range asked for, of the size probed (or of a size the server leaves open: "*").
  sp::ContentRange answered;
  return sp::parseContentRange(contentRange, answered) && answered.first == job_.asked.first &&
                 answered.last == job_.asked.last &&
                 (!answered.completeKnown || answered.complete == job_.totalSize)
             ? Answer::kRange
             : Answer::kNotTheRange;
}

RangeReceiver::Body RangeReceiver::take(const char* data, size_t size) {
  if (size > job_.asked.length() - received_)
    return Body::kTooLong;
  // The overlap's bytes are compared, never written or counted again.
  if (received_ < job_.overlap) {
    const size_t compared = static_cast<size_t>(std::min<uint64_t>(size, job_.overlap - received_));
    if (overlapBytes_.size() != job_.overlap ||
        std::memcmp(overlapBytes_.data() + received_, data, compared) != 0)
      return Body::kOverlapDiffers;
    received_ += compared;
    data += compared;
    size -= compared;
    if (size == 0)
      return complete() ? Body::kComplete : Body::kMore;
  }
  const uint64_t owned = job_.range->claim(size);
  if (owned > 0 && !part_.write(data, static_cast<size_t>(owned))) {
    writeError_ = errno;
    return Body::kWriteFailed;
  }
  received_ += owned;
  job_.count(owned);
  if (owned < size)
    return Body::kCut;
  return complete() ? Body::kComplete : Body::kMore;
}

bool RangeReceiver::complete() const {
  return job_.range->remaining() == 0;
}

}  // namespace transfer
