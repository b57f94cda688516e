/*
 * Serves files from a folder with single byte ranges and injected faults. serveFile takes at most
 * one fault rule use per request and may first swap the file for a copy of another. openServedFile
 * then checks the name, resolves symlinks and keeps the result inside the folder. A fault status
 * answers before the lookup result counts; otherwise come 403 or 404, the validators, the choice
 * of span, the status and Content-Range, and finally a file source handed to setBody.
 */
#include "download_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "body_writer.h"
#include "byte_range.h"
#include "status_page.h"
#include "unique_fd.h"

namespace kv_services {
namespace {

// serveFile answers kRefused with 403 and kMissing with 404.
enum class Lookup { kFound, kMissing, kRefused };

// Splits on '/' and rejects any empty, "." or ".." segment: "a//b" and "a/" fail on their empty
// segment, while "a/b.run" passes.
bool isSafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  // The bound is <= so that a trailing slash still yields one last, empty segment.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos)
      slash = name.size();
    const std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    start = slash + 1;
  }
  return true;
}

// Opens root/name for reading when it is a regular file that really lies inside root, also after
// symlinks are followed.
Lookup openServedFile(const std::string& root,
                      const std::string& name,
                      UniqueFd& fd,
                      struct stat& st) {
  if (!isSafeName(name))
    return Lookup::kRefused;
  const std::string path = root + "/" + name;
  // realpath follows symlinks and ".." parts; its malloc'd result is released by std::free, and a
  // null result means the path does not resolve.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real)
    return Lookup::kMissing;
  const std::string resolved = real.get();
  // The slash is part of the prefix, so with root "/srv" a path "/srvx/a" is refused; root must
  // already be in resolved form, or every name is refused.
  if (resolved.compare(0, root.size() + 1, root + "/") != 0)
    return Lookup::kRefused;
  UniqueFd opened(open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // fstat checks the opened descriptor itself, so directories and other non-regular files count as
  // missing.
  if (!opened.valid() || fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Lookup::kMissing;
  // fd is only set on success; on failure the caller's fd stays empty.
  fd = std::move(opened);
  return Lookup::kFound;
}

std::string httpDate(time_t when) {
  struct tm parts;
  gmtime_r(&when, &parts);
  char text[64];
  strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// Hex of size, mtime seconds and nanoseconds, quoted: 255 bytes at 16 s and 0 ns give "ff-10-0",
// so a rewrite that changes any of them changes the tag.
std::string entityTag(const struct stat& st) {
  char text[64];
  std::snprintf(text, sizeof(text), "\"%" PRIx64 "-%" PRIx64 "-%" PRIx64 "\"",
                static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
                static_cast<uint64_t>(st.st_mtim.tv_nsec));
  return text;
}

// A span 0-99 of a 1000-byte file gives "bytes 0-99/1000".
std::string contentRange(const ByteSpan& span, uint64_t size) {
  return "bytes " + std::to_string(span.first) + "-" + std::to_string(span.last) + "/" +
         std::to_string(size);
}

void refuseRange(const httplib::Request& req, httplib::Response& res, uint64_t size) {
  res.set_header("Content-Range", "bytes */" + std::to_string(size));
  sendStatusPage(req, res, 416);
}

// Replaces folder/name by a fresh copy of folder/source (written beside it, then renamed over it),
// so that it is a new version of the file with its own modification time.
void replaceFile(const std::string& folder, const std::string& name, const std::string& source) {
  if (!isSafeName(name))
    return;
  UniqueFd in(open((folder + "/" + source).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  const std::string temporary = folder + "/" + name + ".replacing";
  UniqueFd out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!in.valid() || !out.valid())
    return;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(in.get(), buffer, sizeof(buffer))) > 0) {
    // A short write returns before the rename, so the target keeps its old version.
    if (write(out.get(), buffer, static_cast<size_t>(got)) != got)
      return;
  }
  // Renaming within one folder swaps the file in one step, so a reader sees either the old or the
  // new file.
  std::rename(temporary.c_str(), (folder + "/" + name).c_str());
}

// An If-Range that names another version than the file's: the range is ignored (RFC 9110).
bool ifRangeHolds(const httplib::Request& req, const struct stat& st) {
  if (!req.has_header("If-Range"))
    return true;
  // Only an exact match with the current ETag or Last-Modified text keeps the range; any other
  // value yields the whole file with 200.
  const std::string value = req.get_header_value("If-Range");
  return value == entityTag(st) || value == httpDate(st.st_mtim.tv_sec);
}

// Serves req.matches[1] from `folder`.
void serveFile(ServiceContext& context,
               const std::string& folder,
               const httplib::Request& req,
               httplib::Response& res) {
  const std::string name = req.matches[1];
  // Taken before the lookup, so a replace_with rule already shows in this same answer.
  const std::optional<FaultRule> fault = context.takeFault(req);
  if (fault && !fault->replace_with.empty())
    replaceFile(folder, name, fault->replace_with);
  UniqueFd fd;
  struct stat st {};
  const Lookup lookup = openServedFile(folder, name, fd, st);
  const uint64_t size = lookup == Lookup::kFound ? static_cast<uint64_t>(st.st_size) : 0;

  // A fault status wins even for a missing or refused name; a 416 gets Content-Range only when the
  // size is known.
  if (fault && fault->status != 0) {
    if (fault->status == 416 && lookup == Lookup::kFound)
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
    sendStatusPage(req, res, fault->status);
    return;
  }
  if (lookup != Lookup::kFound) {
    sendStatusPage(req, res, lookup == Lookup::kRefused ? 403 : 404);
    return;
  }

  res.set_header("Accept-Ranges", "bytes");
  if (!fault || !fault->omit_validators) {
    res.set_header("ETag", entityTag(st));
    res.set_header("Last-Modified", httpDate(st.st_mtim.tv_sec));
  }

  RangeRequest requested;
  // A missing Range header counts as kInvalid, so only a single range (kSingle) can produce a span
  // here.
  const RangeHeader asked = req.has_header("Range")
                                ? parseRangeHeader(req.get_header_value("Range"), requested)
                                : RangeHeader::kInvalid;
  std::optional<ByteSpan> span;
  if (fault && fault->serve_range) {
    // serve_range is clamped to the file: for a 100-byte file "50-500" serves 50-99, while
    // "100-200" gets 416.
    if (fault->serve_range->first >= size) {
      refuseRange(req, res, size);
      return;
    }
    span = ByteSpan{fault->serve_range->first, std::min(fault->serve_range->last, size - 1)};
  } else if (asked == RangeHeader::kSingle && !(fault && fault->ignore_range) &&
             ifRangeHolds(req, st)) {
    ByteSpan resolved;
    if (!resolveRange(requested, size, resolved)) {
      refuseRange(req, res, size);
      return;
    }
    span = resolved;
  }

  res.status = span ? 206 : 200;
  // Without a rule, Content-Range is exact and sent only on 206; kOmit sends none, and kLiteral
  // sends the rule's text even on a 200.
  const ContentRangeMode mode = fault ? fault->content_range : ContentRangeMode::kExact;
  if (mode == ContentRangeMode::kLiteral)
    res.set_header("Content-Range", fault->content_range_value);
  else if (mode == ContentRangeMode::kExact && span)
    res.set_header("Content-Range", contentRange(*span, size));

  const uint64_t offset = span ? span->first : 0;
  // For span 50-99 the body starts at offset 50 and is 50 bytes long.
  const uint64_t length = span ? span->last - span->first + 1 : size;
  setBody(req, res, "application/octet-stream", makeFileSource(std::move(fd), offset, length),
          deliveryFor(fault, context.rate));
}

}  // namespace

// Both routes share serveFile and differ only in the folder they serve from.
void addDownloadHost(httplib::Server& server, ServiceContext& context) {
  // Get() also answers HEAD; the library then sends the headers without the body.
  server.Get("/files/(.+)", [&context](const httplib::Request& req, httplib::Response& res) {
    serveFile(context, context.root, req, res);
  });
  // The installer's own addresses (versioned package, default installer) keep their paths.
  server.Get("/download/(.+)", [&context](const httplib::Request& req, httplib::Response& res) {
    serveFile(context, context.root + "/download", req, res);
  });
}

}  // namespace kv_services
