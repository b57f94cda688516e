// The server's validators of a file whose parts lie on disk, kept in a small state file beside the
// parts ("<target>.resume"), so that a later run continues the parts only while the server still
// has the same file. Written when the parts are (re)started, deleted with them after the merge.
// Parts without a state file (left by an older build) or with the state of another address are
// continued on their sizes alone, as before.
//
// Threads: plain functions over files; any thread.
#ifndef TRANSFER_RESUME_STATE_H_
#define TRANSFER_RESUME_STATE_H_

#include <cstdint>
#include <string>

namespace transfer {

// What a server said identifies one version of a file.
struct Validators {
  std::string etag;          // the entity tag as sent (quotes, and "W/" when weak); empty: none
  std::string lastModified;  // the HTTP date as sent; empty: none

  // The If-Range value for a range of this version: the strong entity tag, else the date (a weak
  // tag may not be used there); empty when there is neither.
  std::string ifRange() const;
  bool operator==(const Validators&) const = default;
};

struct ResumeState {
  std::string url;
  uint64_t size = 0;
  Validators validators;
};

// "<target>.resume".
std::string resumeStatePath(const std::string& targetPath);

// False when there is no such file or it does not read as a state (it then counts as absent).
bool readResumeState(const std::string& path, ResumeState& state);
// Replaces the file atomically; false (errno set) when it could not be written.
bool writeResumeState(const std::string& path, const ResumeState& state);

// How parts found beside a target stand against what the probe of `url` found.
enum class StoredParts {
  kUnknown,   // no state, or the state of another address: continued on sizes, as before
  kSameFile,  // same address, size and validators: continued
  kChanged,   // other size, other validator, or a stored validator the server no longer sends
};
StoredParts compareResumeState(const ResumeState* stored,
                               const std::string& url,
                               uint64_t size,
                               const Validators& probed);

}  // namespace transfer

#endif  // TRANSFER_RESUME_STATE_H_
