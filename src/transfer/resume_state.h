// What lies beside the parts of an unfinished download ("<target>.resume"): the address, the
// file's size and the server's validators, and the byte range of every part. A later run
// continues the parts only when this state names the same address and the server still has the
// same file; it then takes the cut from here, whatever cut it would make itself, so a cut that
// splits moved during the run resumes exactly. Written when the parts are (re)started and after
// every change of the cut, deleted with the parts after the merge.
//
// Threads: plain functions over files; any thread.
#ifndef TRANSFER_RESUME_STATE_H_
#define TRANSFER_RESUME_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/segment_plan.h"

namespace transfer {

// What a server said identifies one version of a file.
struct Validators {
  std::string etag;          // the entity tag as sent (quotes, and "W/" when weak); empty: none
  std::string lastModified;  // the HTTP date as sent; empty: none

  // The If-Range value for a range of this version: the strong entity tag, else the date (a weak
  // tag may not be used there); empty when there is neither.
  std::string ifRange() const;
  // The entity tag when it is a strong one, else empty.
  std::string strongEtag() const;
  bool none() const { return etag.empty() && lastModified.empty(); }
  bool operator==(const Validators&) const = default;
};

struct ResumeState {
  std::string url;
  uint64_t size = 0;
  Validators validators;
  // Every part, in file order; together they cover bytes 0..size-1 once.
  std::vector<segment_plan::Segment> parts;
};

// "<target>.resume".
std::string resumeStatePath(const std::string& targetPath);

// False when there is no such file or it does not read as a state, its parts included (it then
// counts as absent, and so do the parts beside it).
bool readResumeState(const std::string& path, ResumeState& state);
// Replaces the file atomically; false (errno set) when it could not be written.
bool writeResumeState(const std::string& path, const ResumeState& state);

// Whether `parts` (in any order) cover bytes 0..size-1 once, each with its own index
// (0..kMaxPartIndex); sorts them into file order.
bool tilesFile(std::vector<segment_plan::Segment>& parts, uint64_t size);

// How parts found beside a target stand against what the probe of `url` found.
enum class StoredParts {
  kUnknown,     // no state, or the state of another address: the parts are discarded
  kSameFile,    // same address, size and validators: continued
  kUnverified,  // same address and size, and no validator was stored: continued once each
                // part's last bytes read the same again
  kChanged,     // other size, other validator, or a stored validator the server no longer sends
};
StoredParts compareResumeState(const ResumeState* stored,
                               const std::string& url,
                               uint64_t size,
                               const Validators& probed);

}  // namespace transfer

#endif  // TRANSFER_RESUME_STATE_H_
