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

// How much moveFromEnd copies before it cuts the part: small enough that the pages it frees are
// the ones the next stretch's copy takes.
constexpr uint64_t kMoveStretch = 4ULL << 20;

// Copies the part to the target's current position in the kernel, from the part's end backwards
// a stretch at a time, cutting the part after each stretch. The copied stretch's pages and blocks
// are given back as the copy goes, so the merge never holds the moved bytes twice, in memory or on
// disk (a merge needs room for one stretch, not for the part), and the part's dirty pages are
// dropped rather than written out. Until the copy reaches them the target's bytes below the
// stretch are a hole; the part still holds exactly those bytes, so whenever the copy stops the
// part can be continued from its new end. A part opened read-only is copied the same way and kept
// whole. The target's position ends after the part.
AppendResult moveFromEnd(int targetFd, int partFd, uint64_t size, int& error) {
  const off_t base = lseek(targetFd, 0, SEEK_CUR);
  if (base < 0) {
    error = errno;
    return AppendResult::kWriteFailed;
  }
  uint64_t end = size;
  while (end > 0) {
    const uint64_t from = (end - 1) / kMoveStretch * kMoveStretch;
    loff_t in = static_cast<loff_t>(from);
    loff_t out = base + static_cast<loff_t>(from);
    while (static_cast<uint64_t>(in) < end) {
      const ssize_t n = copy_file_range(partFd, &in, targetFd, &out,
                                        static_cast<size_t>(end - static_cast<uint64_t>(in)), 0);
      if (n > 0)
        continue;
      if (n < 0 && errno == EINTR)
        continue;
      // Nothing moved yet, and the file systems cannot copy in the kernel.
      if (n < 0 && end == size && static_cast<uint64_t>(in) == from &&
          (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
        return writeMapped(targetFd, partFd, size, error);
      // 0 before the end: the part is shorter than it was when opened.
      error = n < 0 ? errno : EIO;
      return AppendResult::kWriteFailed;
    }
    if (ftruncate(partFd, static_cast<off_t>(from)) != 0) {
      // Kept whole, which is as sound; only the room is not given back.
    }
    end = from;
  }
  if (lseek(targetFd, base + static_cast<off_t>(size), SEEK_SET) < 0) {
    error = errno;
    return AppendResult::kWriteFailed;
  }
  return AppendResult::kAppended;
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
  const uint64_t cloned = cloneAligned(targetFd, partFd, size);
  if (cloned == 0)
    return moveFromEnd(targetFd, partFd, size, error);
  // The part's last bytes, less than a block, after the shared ones.
  loff_t partOffset = static_cast<loff_t>(cloned);
  uint64_t copied = cloned;
  while (copied < size) {
    ssize_t n = copy_file_range(partFd, &partOffset, targetFd, nullptr,
                                static_cast<size_t>(size - copied), 0);
    if (n > 0) {
      copied += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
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
  // Every part is opened before any is moved: a missing one leaves all of them as they were.
  std::vector<FileHandle> parts(indices.size());
  for (size_t i = 1; i < indices.size(); ++i) {
    const std::string path = partPath(targetPath, indices[i]);
    if (!parts[i].openForReadWrite(path, FileHandle::IfMissing::kFail)) {
      errorDetail = errno;
      KV_LOG_AS(logName, "%s %s %d", codes.openPartText, path.c_str(), errorDetail);
      cutBack();
      return codes.openPart;
    }
  }
  for (size_t i = 1; i < indices.size(); ++i) {
    const std::string path = partPath(targetPath, indices[i]);
    FileHandle& part = parts[i];
    KV_LOG_AS(logName, "add file: %s size:%llu", path.c_str(),
              static_cast<unsigned long long>(part.size()));
    int error = 0;
    const AppendResult appended = appendPart(first.fd(), part.fd(), part.size(), error);
    part.close();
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
  // crash cuts it back (PartCheck::kCutBack) and fetches again what the other parts gave up.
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
