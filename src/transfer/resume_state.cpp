/*
 * Reads, writes and compares the state file kept beside a download's parts. The file is a fixed
 * first line followed by key=value lines. readResumeState accepts it only when it has url and size
 * and its parts tile the file exactly. writeResumeState replaces it through a temporary file and a
 * rename. compareResumeState sets the stored state against what the probe found and decides
 * whether the parts may be continued.
 */
#include "transfer/resume_state.h"

#include <errno.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "system/locked_file.h"

namespace transfer {
namespace {

namespace sp = segment_plan;

// Any other first line makes readResumeState reject the whole file.
constexpr char kFirstLine[] = "kv-resume 2";
// A state of the most parts a download makes is about 12 KiB; anything much larger is not one.
constexpr std::size_t kMaxStateBytes = 65536;

// A value with a line break would end its line early and turn the tail into a line of its own on
// the next read.
bool isOneLine(const std::string& value) {
  return value.find_first_of("\r\n") == std::string::npos;
}

// A whole decimal number and nothing else.
template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
  // "12a" stops at 'a' and fails the end check, a value out of the type's range fails through the
  // error, and an unsigned target takes no minus sign.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "<index> <first> <last>".
bool parsePart(const std::string& text, sp::Segment& part) {
  // "3 0 1048575" gives index 3, startPos 0 and endPos 1048575. A missing second space fails, and
  // a doubled space leaves a field empty, which parseNumber rejects.
  const size_t first = text.find(' ');
  const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
  if (second == std::string::npos)
    return false;
  const std::string_view view(text);
  return parseNumber(view.substr(0, first), part.index) &&
         parseNumber(view.substr(first + 1, second - first - 1), part.startPos) &&
         parseNumber(view.substr(second + 1), part.endPos);
}

}  // namespace

std::string Validators::ifRange() const {
  const std::string strong = strongEtag();
  // A weak tag must not be sent as If-Range, so when it is the only tag the date is used instead.
  return strong.empty() ? lastModified : strong;
}

std::string Validators::strongEtag() const {
  // A prefix test: only a tag that begins with "W/" counts as weak.
  return etag.rfind("W/", 0) == 0 ? std::string() : etag;
}

std::string resumeStatePath(const std::string& targetPath) {
  return targetPath + ".resume";
}

bool tilesFile(std::vector<sp::Segment>& parts, uint64_t size) {
  std::sort(parts.begin(), parts.end(),
            [](const sp::Segment& a, const sp::Segment& b) { return a.startPos < b.startPos; });
  std::set<int> indices;
  // Each part must start where the previous one ended: 0..9 and 10..19 tile size 20. A gap, an
  // overlap, a repeated index or a part reaching past size-1 fails at once.
  uint64_t next = 0;
  for (const sp::Segment& part : parts) {
    if (part.index < 0 || part.index >= sp::kMaxPartCount || !indices.insert(part.index).second ||
        part.startPos != next || part.endPos < part.startPos || part.endPos >= size)
      return false;
    next = part.endPos + 1;
  }
  // An empty list, or parts that end short of size, fail. Size 0 always fails, because no endPos
  // can be below it.
  return !parts.empty() && next == size;
}

bool readResumeState(const std::string& path, ResumeState& state) {
  const utility::FileContent file = utility::readFileBounded(path, kMaxStateBytes);
  if (file.error != 0)
    return false;
  std::istringstream lines(file.content);
  std::string line;
  if (!std::getline(lines, line) || line != kFirstLine)
    return false;
  ResumeState read;
  bool hasUrl = false;
  bool hasSize = false;
  // Lines with an unknown key are skipped, and a line without '=' rejects the file. A repeated
  // url, size, etag or last_modified keeps its last value.
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      return false;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "url") {
      read.url = value;
      hasUrl = true;
    } else if (key == "size") {
      if (!parseNumber(std::string_view(value), read.size))
        return false;
      hasSize = true;
    } else if (key == "etag") {
      read.validators.etag = value;
    } else if (key == "last_modified") {
      read.validators.lastModified = value;
    } else if (key == "part") {
      sp::Segment part;
      if (!parsePart(value, part))
        return false;
      read.parts.push_back(part);
    }
  }
  if (!hasUrl || !hasSize || !tilesFile(read.parts, read.size))
    return false;
  // state is assigned only after every check has passed, so on false the caller's value is left as
  // it was.
  state = read;
  return true;
}

bool writeResumeState(const std::string& path, const ResumeState& state) {
  if (!isOneLine(state.url) || !isOneLine(state.validators.etag) ||
      !isOneLine(state.validators.lastModified)) {
    errno = EINVAL;
    return false;
  }
  // The state is written beside the target under another name and then renamed over it, so a write
  // that fails halfway leaves the old state file as it was.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kFirstLine << "\nurl=" << state.url << "\nsize=" << state.size
        << "\netag=" << state.validators.etag << "\nlast_modified=" << state.validators.lastModified
        << "\n";
    for (const sp::Segment& part : state.parts)
      out << "part=" << part.index << ' ' << part.startPos << ' ' << part.endPos << "\n";
    // Flushing before the check lets a failed buffered write show in the stream state, and not
    // only when the stream closes.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  // remove may change errno, so rename's error is saved and put back for the caller.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

StoredParts compareResumeState(const ResumeState* stored,
                               const std::string& url,
                               uint64_t size,
                               const Validators& probed) {
  if (stored == nullptr || stored->url != url)
    return StoredParts::kUnknown;
  if (stored->size != size)
    return StoredParts::kChanged;
  // A stored entity tag decides alone: if the server now sends none, or another one, the result is
  // kChanged even when the dates match.
  if (!stored->validators.etag.empty())
    return stored->validators.etag == probed.etag ? StoredParts::kSameFile : StoredParts::kChanged;
  if (!stored->validators.lastModified.empty())
    return stored->validators.lastModified == probed.lastModified ? StoredParts::kSameFile
                                                                  : StoredParts::kChanged;
  // Neither validator was stored, so only the url and size match. The caller must check each
  // part's overlap again.
  return StoredParts::kUnverified;
}

}  // namespace transfer
