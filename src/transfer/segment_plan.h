// The segmentation rules and part-file naming shared by both segmented downloaders
// (KVMulCurlDownloader, KVMulHttpDownloader). A download starts with the cut of cutSegments; while
// it runs a part may be split, the new part taking the next free index, so which bytes a part
// holds is recorded in the resume state (resume_state.h), never derived from its index.
//
// Sizes and offsets are bytes, 64-bit. No shared state: every function may be called from any
// thread (calcThreadCount touches only the store it is given).
#ifndef TRANSFER_SEGMENT_PLAN_H_
#define TRANSFER_SEGMENT_PLAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/download_context.h"

namespace transfer::segment_plan {

// Files under this size are not worth segmenting; the downloaders refuse them.
constexpr uint64_t kMinFileSize = 1048576;
// A part file of 1 to kTrustedPartSize - 1 bytes is too small to trust and is started again.
constexpr uint64_t kTrustedPartSize = 4194304;
constexpr int kDefaultSegmentCount = 2;
constexpr int kMaxSegmentCount = 8;
// Splits stop once part indices reach this: it keeps the resume state and the merge small.
constexpr int kMaxPartCount = 256;

// One segment: bytes startPos..endPos of the file, both inclusive.
struct Segment {
  int index = 0;
  uint64_t startPos = 0;
  uint64_t endPos = 0;

  uint64_t length() const { return endPos - startPos + 1; }
  bool operator==(const Segment&) const = default;
};

// The segment count: 2, replaced by the store's value when that is not -1, then the smaller of it
// and `processors` when there are at least 2 processors; the result is stored back. Logs
// "number of processors is %d" and "count is %d" under "QXDownloaderModel::calcThreadCount".
// A stored value outside 1..8 (only a broken store gives one) counts as nothing stored.
int calcThreadCount(SegmentCountStore& store, int processors);
// The same with the number of processors online.
int calcThreadCount(SegmentCountStore& store);

// Cuts `totalSize` bytes into `count` segments of totalSize / count bytes, the last one taking the
// remainder; 10,000,000 in 3 gives 0-3333332, 3333333-6666665, 6666666-9999999. Empty when
// totalSize is 0 or count is not 1..8, or when there are fewer bytes than segments.
std::vector<Segment> cutSegments(uint64_t totalSize, int count);

// "<target>.part<index>", next to the target: "/dl/setup.run" -> "/dl/setup.run.part0".
std::string partPath(const std::string& targetPath, int index);
// Deletes every "<target>.part<digits>" beside the target, whatever cut made it, except the parts
// of the indices in `keep`.
void removePartFiles(const std::string& targetPath, const std::vector<int>& keep = {});

// What a part file found before a segment starts is worth. The file's first part (the one that
// starts at byte 0) longer than its segment holds the file's first bytes and more (a merge that
// stopped before its rename): it is cut back to its segment and checked again. A part of 1 to
// 4,194,303 bytes is too small to trust; any other part longer than its segment was written for
// another cut and can never be continued (every resume would ask for a range past the segment).
// Both are deleted and counted as 0; any other part is continued.
enum class PartCheck { kContinue, kTooSmall, kLongerThanSegment, kCutBack };
PartCheck checkPart(uint64_t partSize, const Segment& segment);

// The part already holds every byte of the segment: nothing to request.
bool hasDownloaded(uint64_t cachedSize, const Segment& segment);

// The inclusive byte range a segment asks for when its part holds `cachedSize` bytes:
// startPos + cachedSize .. endPos. Only meaningful while !hasDownloaded.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;

  uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};
ByteRange requestRange(const Segment& segment, uint64_t cachedSize);
// "first-last" in decimal, as libcurl's range option and the Range header value want it
// (the header adds "bytes=").
std::string rangeText(const ByteRange& range);

// A Content-Range value of a 206 answer, "bytes first-last/complete" or "bytes first-last/*".
struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  bool completeKnown = false;  // false for "*"
  uint64_t complete = 0;
  bool operator==(const ContentRange&) const = default;
};
// Parses a Content-Range value strictly: the unit "bytes" (any letter case), one blank, then
// numbers of decimal digits only (no sign, no blank, no overflow), first <= last and, when the
// complete length is given, last < complete; blanks may surround the whole value, nothing else
// may follow. False for anything else; `range` is then left alone.
bool parseContentRange(std::string_view value, ContentRange& range);

// Appends `size` bytes of the open part `partFd` (from its offset 0) at the current position of the
// open target `targetFd`, in the kernel: shared extents (FICLONERANGE) for the block-aligned
// stretch where the file system has them, else copy_file_range from the part's end backwards,
// cutting the part after every few MiB copied so that its pages and blocks are given back as the
// copy goes (a part opened read-only is kept whole), falling back to one mapping written whole
// where the file systems cannot copy in the kernel. Whenever it stops, the part holds exactly the
// bytes not yet copied. `error` gets errno on failure. Blocks the calling thread for the copy.
enum class AppendResult { kAppended, kMapFailed, kWriteFailed };
AppendResult appendPart(int targetFd, int partFd, uint64_t size, int& error);

// The size of the regular file at `path` in bytes; 0 when there is none (a part not begun).
uint64_t partFileSize(const std::string& path);

// What a downloader reports when its merge fails: its own error codes, and the first words of
// the lines it logs for a part ("<text> <part path> <errno>").
struct MergeCodes {
  int32_t createTarget = 0;  // the target cannot be created
  int32_t openPart = 0;      // a part cannot be opened, or mapped for the fallback copy
  int32_t writeTarget = 0;   // appending a part failed or was short
  const char* openPartText = "";
  const char* mapPartText = "";
  const char* writePartText = "";
};

// Makes `targetPath` out of the parts `indices` (partPath), given in file order: the others are
// appended to the first, which is then renamed to the target; the emptied parts are deleted only
// after the rename. Every part is opened before any is appended, so a missing part changes
// nothing. A failed append cuts the first part back to its own bytes, so nothing half made is ever
// left under the target's name; the parts already moved into it are then empty and the one being
// moved is shorter, each still sound to continue (they are fetched again). Returns 0, or the
// failing step's code from `codes` (createTarget: the rename) with errno in errorDetail (left
// alone on success). Logs every step under `logName`. Blocks the calling thread for the copy.
int32_t mergeParts(const std::string& targetPath,
                   const std::vector<int>& indices,
                   const MergeCodes& codes,
                   const char* logName,
                   int32_t& errorDetail);
// The same for parts 0..partCount-1.
int32_t mergeParts(const std::string& targetPath,
                   int partCount,
                   const MergeCodes& codes,
                   const char* logName,
                   int32_t& errorDetail);

}  // namespace transfer::segment_plan

#endif  // TRANSFER_SEGMENT_PLAN_H_
