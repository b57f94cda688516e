#include "transfer/http_downloader.h"

#include <sys/stat.h>

#include "log/log.h"
#include "transfer/http_download2file_sink.h"

namespace utility {
namespace {

// The size of the file at `path`; 0 when there is none.
int64_t existingSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

CHttpDownloader::CHttpDownloader() {
  setCancelToken(&stopToken);
}

bool CHttpDownloader::download2file(const std::string& url,
                                    const std::string& path,
                                    IHttpDownloadSink* observer,
                                    bool resume) {
  close();
  removeHeader("Range");
  int64_t startSize = 0;
  if (resume) {
    startSize = existingSize(path);
    KV_LOG("start size %lld", static_cast<long long>(startSize));
    if (startSize > 0)
      setHeader("Range", "bytes=" + std::to_string(startSize) + "-");
  }
  stopToken.reset();
  CHttpDownload2FileSink sink(path, &stopToken, observer, startSize);
  const bool ok = open(url, &sink) && sendRequest();
  close();
  return ok;
}

void CHttpDownloader::cancel() {
  // The cancellable reaches the worker's blocked send or read at once. It stays cancelled until
  // the next download2file resets it, so a cancel that arrives before the send starts is not
  // lost.
  stopToken.requestStop();
}

}  // namespace utility
