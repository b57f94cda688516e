#include "transfer/segment_plan.h"

#include <errno.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "log/log.h"
#include "system/dir_ptr.h"
#include "system/file_handle.h"
#include "system/ufile.h"

namespace transfer::segment_plan {
namespace {

// One mapping of the whole part, written with as many write calls as the kernel needs (it takes
// at most about 2 GiB per call); a write that takes nothing fails.
AppendResult writeMapped(int targetFd, int partFd, uint64_t size, int& error) {
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, partFd, 0);
  if (mapped == MAP_FAILED) {
    error = errno;
    return AppendResult::kMapFailed;
  }
  madvise(mapped, size, MADV_SEQUENTIAL);
  const char* data = static_cast<const char*>(mapped);
  uint64_t written = 0;
  AppendResult result = AppendResult::kAppended;
  while (written < size) {
    ssize_t n = write(targetFd, data + written, size - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      result = AppendResult::kWriteFailed;
      break;
    }
    written += static_cast<uint64_t>(n);
  }
  munmap(mapped, size);
  return result;
}

// Shares the part's whole blocks with the target where the file system can (btrfs, xfs): no byte
// is copied. Only possible when the target's end lies on a block boundary. Returns the bytes
// shared (the target's position moved past them), 0 when nothing was.
uint64_t cloneAligned(int targetFd, int partFd, uint64_t size) {
  struct stat target {};
  if (fstat(targetFd, &target) != 0 || target.st_blksize <= 0)
    return 0;
  const uint64_t block = static_cast<uint64_t>(target.st_blksize);
  const off_t at = lseek(targetFd, 0, SEEK_CUR);
  const uint64_t length = size / block * block;
  if (at < 0 || static_cast<uint64_t>(at) % block != 0 || length == 0)
    return 0;
  file_clone_range range{};
  range.src_fd = partFd;
  range.src_offset = 0;
  range.src_length = length;
  range.dest_offset = static_cast<uint64_t>(at);
  if (ioctl(targetFd, FICLONERANGE, &range) != 0)
    return 0;
  if (lseek(targetFd, at + static_cast<off_t>(length), SEEK_SET) < 0)
    return 0;
  return length;
}

}  // namespace

int calcThreadCount(SegmentCountStore& store, int processors) {
  int count = kDefaultSegmentCount;
  int stored = store.getThreadCount();
  if (stored >= 1 && stored <= kMaxSegmentCount)
    count = stored;
  KV_LOG_AS("QXDownloaderModel::calcThreadCount", "number of processors is %d", processors);
  if (processors >= 2 && processors < count)
    count = processors;
  store.setThreadCount(count);
  KV_LOG_AS("QXDownloaderModel::calcThreadCount", "count is %d", count);
  return count;
}

int calcThreadCount(SegmentCountStore& store) {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return calcThreadCount(store, online > 0 ? static_cast<int>(online) : 1);
}

std::vector<Segment> cutSegments(uint64_t totalSize, int count) {
  std::vector<Segment> segments;
  if (count < 1 || count > kMaxSegmentCount || totalSize < static_cast<uint64_t>(count))
    return segments;
  const uint64_t segmentSize = totalSize / static_cast<uint64_t>(count);
  for (int i = 0; i < count; ++i) {
    Segment segment;
    segment.index = i;
    segment.startPos = static_cast<uint64_t>(i) * segmentSize;
    segment.endPos = (i == count - 1) ? totalSize - 1 : segment.startPos + segmentSize - 1;
    segments.push_back(segment);
  }
  return segments;
}

std::string partPath(const std::string& targetPath, int index) {
  return targetPath + ".part" + std::to_string(index);
}

void removePartFiles(const std::string& targetPath, const std::vector<int>& keep) {
  const size_t slash = targetPath.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : targetPath.substr(0, slash + 1);
  const std::string prefix =
      (slash == std::string::npos ? targetPath : targetPath.substr(slash + 1)) + ".part";
  utility::DirPtr dir(opendir(folder.c_str()));
  if (!dir)
    return;
  std::vector<std::string> found;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
      continue;
    const std::string_view digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    int index = -1;
    const auto error = std::from_chars(digits.data(), digits.data() + digits.size(), index).ec;
    // "part07" is no part's name, whatever "part7" is.
    const bool kept = error == std::errc() && digits == std::to_string(index) &&
                      std::find(keep.begin(), keep.end(), index) != keep.end();
    if (!kept)
      found.emplace_back(name);
  }
  dir.reset();
  for (const std::string& name : found)
    utility::ufile::removeFile((slash == std::string::npos ? std::string() : folder) + name);
}

PartCheck checkPart(uint64_t partSize, const Segment& segment) {
  if (segment.startPos == 0 && partSize > segment.length())
    return PartCheck::kCutBack;
  if (partSize >= 1 && partSize < kTrustedPartSize)
    return PartCheck::kTooSmall;
  if (partSize > segment.length())
    return PartCheck::kLongerThanSegment;
  return PartCheck::kContinue;
}

bool hasDownloaded(uint64_t cachedSize, const Segment& segment) {
  return cachedSize == segment.length();
}

ByteRange requestRange(const Segment& segment, uint64_t cachedSize) {
  return ByteRange{segment.startPos + cachedSize, segment.endPos};
}

std::string rangeText(const ByteRange& range) {
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

bool parseContentRange(std::string_view value, ContentRange& range) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && isBlank(value.front()))
    value.remove_prefix(1);
  while (!value.empty() && isBlank(value.back()))
    value.remove_suffix(1);
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size() ||
      !std::equal(kUnit.begin(), kUnit.end(), value.begin(),
                  [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b); }))
    return false;
  value.remove_prefix(kUnit.size());
  auto number = [&value](uint64_t& out) {
    if (value.empty() || value.front() < '0' || value.front() > '9')
      return false;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
    if (error != std::errc())
      return false;
    value.remove_prefix(static_cast<size_t>(end - value.data()));
    return true;
  };
  auto take = [&value](char c) {
    if (value.empty() || value.front() != c)
      return false;
    value.remove_prefix(1);
    return true;
  };
  ContentRange parsed;
  if (!number(parsed.first) || !take('-') || !number(parsed.last) || !take('/'))
    return false;
  if (!take('*')) {
    if (!number(parsed.complete))
      return false;
    parsed.completeKnown = true;
  }
  if (!value.empty() || parsed.last < parsed.first ||
      (parsed.completeKnown && parsed.last >= parsed.complete))
    return false;
  range = parsed;
  return true;
}

AppendResult appendPart(int targetFd, int partFd, uint64_t size, int& error) {
  constexpr uint64_t kChunk = 1ULL << 30;
  loff_t partOffset = 0;
  uint64_t copied = 0;
  const uint64_t cloned = cloneAligned(targetFd, partFd, size);
  if (cloned > 0) {
    partOffset = static_cast<loff_t>(cloned);
    copied = cloned;
  }
  while (copied < size) {
    ssize_t n = copy_file_range(partFd, &partOffset, targetFd, nullptr,
                                static_cast<size_t>(std::min(size - copied, kChunk)), 0);
    if (n > 0) {
      copied += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && copied == 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
      return writeMapped(targetFd, partFd, size, error);
    // 0 before the end: the part is shorter than it was when opened.
    error = n < 0 ? errno : EIO;
    return AppendResult::kWriteFailed;
  }
  return AppendResult::kAppended;
}

uint64_t partFileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return 0;
  return static_cast<uint64_t>(info.st_size);
}

int32_t mergeParts(const std::string& targetPath,
                   int partCount,
                   const MergeCodes& codes,
                   const char* logName,
                   int32_t& errorDetail) {
  std::vector<int> indices;
  for (int index = 0; index < partCount; ++index)
    indices.push_back(index);
  return mergeParts(targetPath, indices, codes, logName, errorDetail);
}

int32_t mergeParts(const std::string& targetPath,
                   const std::vector<int>& indices,
                   const MergeCodes& codes,
                   const char* logName,
                   int32_t& errorDetail) {
  if (indices.empty()) {
    errorDetail = ENOENT;
    return codes.openPart;
  }
  const std::string firstPath = partPath(targetPath, indices.front());
  FileHandle first;
  if (!first.openForReadWrite(firstPath, FileHandle::IfMissing::kFail) || !first.seekToEnd()) {
    errorDetail = errno;
    KV_LOG_AS(logName, "%s %s %d", codes.openPartText, firstPath.c_str(), errorDetail);
    return codes.openPart;
  }
  const uint64_t firstSize = first.size();
  KV_LOG_AS(logName, "add file: %s size:%llu", firstPath.c_str(),
            static_cast<unsigned long long>(firstSize));
  // A failed append leaves the first part as it was, so that the next run continues every part.
  auto cutBack = [&] {
    if (ftruncate(first.fd(), static_cast<off_t>(firstSize)) != 0)
      KV_LOG_AS(logName, "cut back error %s %d", firstPath.c_str(), errno);
  };
  for (size_t i = 1; i < indices.size(); ++i) {
    const std::string path = partPath(targetPath, indices[i]);
    FileHandle part;
    if (!part.openForRead(path)) {
      errorDetail = errno;
      KV_LOG_AS(logName, "%s %s %d", codes.openPartText, path.c_str(), errorDetail);
      cutBack();
      return codes.openPart;
    }
    KV_LOG_AS(logName, "add file: %s size:%llu", path.c_str(),
              static_cast<unsigned long long>(part.size()));
    int error = 0;
    const AppendResult appended = appendPart(first.fd(), part.fd(), part.size(), error);
    if (appended != AppendResult::kAppended) {
      errorDetail = error;
      const bool mapFailed = appended == AppendResult::kMapFailed;
      KV_LOG_AS(logName, "%s %s %d", mapFailed ? codes.mapPartText : codes.writePartText,
                path.c_str(), error);
      cutBack();
      return mapFailed ? codes.openPart : codes.writeTarget;
    }
    KV_LOG_AS(logName, "add file end");
  }
  first.close();
  // Until this rename the first part may be longer than its segment; a run that continues after a
  // crash cuts it back (PartCheck::kCutBack) and appends again.
  if (::rename(firstPath.c_str(), targetPath.c_str()) != 0) {
    errorDetail = errno;
    KV_LOG_AS(logName, "create file error %s %d", targetPath.c_str(), errorDetail);
    return codes.createTarget;
  }
  for (size_t i = 1; i < indices.size(); ++i)
    utility::ufile::removeFile(partPath(targetPath, indices[i]));
  return 0;
}

}  // namespace transfer::segment_plan
