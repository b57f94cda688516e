#include "transfer/resume_state.h"

#include <errno.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "system/locked_file.h"

namespace transfer {
namespace {

constexpr char kFirstLine[] = "kv-resume 1";
// A state file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxStateBytes = 16384;

bool isOneLine(const std::string& value) {
  return value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string Validators::ifRange() const {
  if (!etag.empty() && etag.rfind("W/", 0) != 0)
    return etag;
  return lastModified;
}

std::string resumeStatePath(const std::string& targetPath) {
  return targetPath + ".resume";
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
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), read.size);
      if (error != std::errc() || end != value.data() + value.size() || value.empty())
        return false;
      hasSize = true;
    } else if (key == "etag") {
      read.validators.etag = value;
    } else if (key == "last_modified") {
      read.validators.lastModified = value;
    }
  }
  if (!hasUrl || !hasSize)
    return false;
  state = read;
  return true;
}

bool writeResumeState(const std::string& path, const ResumeState& state) {
  if (!isOneLine(state.url) || !isOneLine(state.validators.etag) ||
      !isOneLine(state.validators.lastModified)) {
    errno = EINVAL;
    return false;
  }
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kFirstLine << "\nurl=" << state.url << "\nsize=" << state.size
        << "\netag=" << state.validators.etag << "\nlast_modified=" << state.validators.lastModified
        << "\n";
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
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
  if (!stored->validators.etag.empty())
    return stored->validators.etag == probed.etag ? StoredParts::kSameFile : StoredParts::kChanged;
  if (!stored->validators.lastModified.empty() &&
      stored->validators.lastModified != probed.lastModified)
    return StoredParts::kChanged;
  return StoredParts::kSameFile;
}

}  // namespace transfer
