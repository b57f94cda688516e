#include "ui/toolkit/picture_prefetch.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace toolkit {
namespace {

struct Entry {
  bool decoded = false;  // the thread is past it (its picture may still be empty: it failed)
  bool taken = false;
  std::optional<Picture> picture;
};

// The one plan of the process. Its thread is joined when the plan is destroyed at exit: it stops
// before its next picture, so the join waits for one decoding at most.
struct Plan {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> order;
  std::map<std::string, Entry> entries;
  bool scaled = false;
  double factor = 1.0;
  bool started = false;
  bool stopping = false;
  std::thread worker;

  ~Plan() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    if (worker.joinable())
      worker.join();
  }

  void run() {
    for (const std::string& file : order) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
          break;
      }
      std::optional<Picture> picture = loadPicture(file, scaled, factor);
      {
        std::lock_guard<std::mutex> lock(mutex);
        Entry& entry = entries[file];
        entry.picture = std::move(picture);
        entry.decoded = true;
      }
      changed.notify_all();
    }
  }
};

Plan& plan() {
  static Plan instance;
  return instance;
}

bool isPictureNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '/';
}

}  // namespace

void PicturePrefetch::start(std::vector<std::string> files, bool scaled, double factor) {
  Plan& p = plan();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.started || files.empty())
    return;
  p.started = true;
  p.order = std::move(files);
  for (const std::string& file : p.order)
    p.entries[file] = Entry{};
  p.scaled = scaled;
  p.factor = factor;
  try {
    p.worker = std::thread([&p] { p.run(); });
  } catch (const std::system_error&) {
    // No thread: every picture is decoded when it is drawn, as without a plan.
    p.entries.clear();
  }
}

std::optional<Picture> PicturePrefetch::take(const std::string& file, bool scaled, double factor) {
  Plan& p = plan();
  std::unique_lock<std::mutex> lock(p.mutex);
  auto found = p.entries.find(file);
  if (found == p.entries.end() || p.scaled != scaled || p.factor != factor)
    return std::nullopt;
  Entry& entry = found->second;
  // The thread works through the plan in the order the window draws; waiting for it costs less
  // than decoding the same picture twice on the two cores.
  p.changed.wait(lock, [&entry, &p] { return entry.decoded || p.stopping; });
  if (entry.taken)
    return std::nullopt;
  entry.taken = true;
  std::optional<Picture> picture = std::move(entry.picture);
  entry.picture.reset();
  return picture;
}

std::vector<std::string> PicturePrefetch::picturesOf(std::string_view skinXml) {
  std::vector<std::string> files;
  constexpr std::string_view kSuffix = ".png";
  std::size_t at = 0;
  while ((at = skinXml.find(kSuffix, at)) != std::string_view::npos) {
    const std::size_t suffixAt = at;
    std::size_t begin = suffixAt;
    while (begin > 0 && isPictureNameChar(skinXml[begin - 1]))
      --begin;
    const std::size_t end = suffixAt + kSuffix.size();
    at = end;
    if (begin == suffixAt)
      continue;
    std::string file(skinXml.substr(begin, end - begin));
    if (std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(std::move(file));
  }
  return files;
}

}  // namespace toolkit
