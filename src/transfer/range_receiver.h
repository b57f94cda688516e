// What both fetchers do with the answer to one range, whatever the stack: whether the answer is
// exactly the range asked for, whether an If-Range came back with another version of the file,
// the check of the re-read overlap, and the bytes into the part, never past the live range's end.
// Bytes reach a part only from an answer this accepted.
//
// Use: one per transfer; openPart, then judge the answer's head, then take its body in order.
// Threads: the transfer's thread only.
#ifndef TRANSFER_RANGE_RECEIVER_H_
#define TRANSFER_RANGE_RECEIVER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/file_handle.h"
#include "transfer/resume_state.h"
#include "transfer/segment_fetcher.h"

namespace transfer {

class RangeReceiver {
 public:
  explicit RangeReceiver(const RangeJob& job) : job_(job) {}
  RangeReceiver(const RangeReceiver&) = delete;
  RangeReceiver& operator=(const RangeReceiver&) = delete;

  // Whether openPart makes the part anew (it held nothing) rather than appending to it.
  bool createsPart() const { return job_.cachedSize == 0; }
  // Opens the part for this transfer and reads the overlap's bytes from it; false with errno.
  bool openPart();
  void closePart() { part_.close(); }

  enum class Answer {
    kRange,              // exactly the range asked for: its body may go into the part
    kNotTheRange,        // an error page, another range, a whole file for a partial range, ...
    kServerFileChanged,  // a 200 to the If-Range, naming another version than the parts'
  };
  // The answer's head: status, Content-Range value (empty: none), validators, and the body's
  // announced length (-1: none).
  Answer judge(int status,
               const std::string& contentRange,
               const Validators& validators,
               int64_t contentLength) const;

  enum class Body {
    kMore,            // taken whole; more is expected
    kComplete,        // taken whole, and the range is complete: the body should end here
    kCut,             // the range ended inside this block (it was cut): stop reading, done
    kTooLong,         // more than the range asked for: nothing of it was written
    kOverlapDiffers,  // the re-read bytes differ from the part's: the server's file changed
    kWriteFailed,     // the part could not take it (writeError())
  };
  // The body's next `size` bytes.
  Body take(const char* data, size_t size);

  // Every byte of the range as it now stands came in (a cut may have moved its end).
  bool complete() const;
  // Body bytes taken so far, the overlap included.
  uint64_t received() const { return received_; }
  int writeError() const { return writeError_; }

 private:
  const RangeJob& job_;
  FileHandle part_;
  std::string overlapBytes_;
  uint64_t received_ = 0;
  int writeError_ = 0;
};

}  // namespace transfer

#endif  // TRANSFER_RANGE_RECEIVER_H_
