/*
 * Each call makes one libcurl easy handle, configures it, performs the transfer, and releases the
 * handle and header list on return. Both post names go through post(), which gathers the body in a
 * local string and hands it over only on success. uploadFile streams a file through FileHandle and
 * keeps only the start of the reply. Every transfer is given the object's atomic abort flag as
 * progress data, so abort() on another thread ends it at libcurl's next progress call.
 */
#include "transfer/curl_downloader.h"

#include <algorithm>
#include <limits>
#include <new>

#include "log/log.h"
#include "system/file_handle.h"
#include "transfer/curl_common_options.h"
#include "transfer/curl_handle.h"
#include "transfer/request_defaults.h"

namespace {

size_t WriteMemoryCallbackPost(char* data, size_t size, size_t count, void* userdata) {
  auto* response = static_cast<std::string*>(userdata);
  // Rejects a size*count that would wrap size_t before multiplying. Any return other than the byte
  // count makes libcurl fail the transfer with a write error.
  if (count != 0 && size > std::numeric_limits<size_t>::max() / count) {
    KV_LOG("not enough memory error %d", 0);
    return 0;
  }
  const size_t bytes = size * count;
  try {
    // append can throw for a body too large to hold. The exception must not unwind through
    // libcurl's C frames, so it becomes a 0 return.
    response->append(data, bytes);
  } catch (const std::bad_alloc&) {
    KV_LOG("not enough memory error %d", static_cast<int>(bytes));
    return 0;
  } catch (const std::length_error&) {
    KV_LOG("not enough memory error %d", static_cast<int>(bytes));
    return 0;
  }
  return bytes;
}

// What the log keeps of a storage host's reply to an upload.
constexpr size_t kKeptUploadReply = 512;

size_t keepUploadReply(char* data, size_t size, size_t count, void* userdata) {
  auto* kept = static_cast<std::string*>(userdata);
  // Returns the full count even for bytes it drops, so a long reply never fails the upload. With
  // 500 bytes kept and 100 arriving, 12 are appended and 100 returned.
  const size_t bytes = size * count;
  if (kept->size() < kKeptUploadReply)
    kept->append(data, std::min(bytes, kKeptUploadReply - kept->size()));
  return bytes;
}

size_t readFromFile(char* buffer, size_t size, size_t count, void* userdata) {
  auto* file = static_cast<FileHandle*>(userdata);
  // The count the file read returns goes straight to libcurl as the bytes supplied; a 0 ends the
  // upload body.
  return file->read(buffer, size * count);
}

int abortProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<std::atomic<bool>*>(userdata)->load() ? 1 : 0;
}

}  // namespace

void KVCurlDownloader::watchAbort(void* handle) {
  curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_XFERINFOFUNCTION, &abortProgress);
  curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_XFERINFODATA, &aborted_);
  // libcurl calls the progress function only when NOPROGRESS is off.
  curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_NOPROGRESS, 0L);
}

bool KVCurlDownloader::postRequest(const std::string& body,
                                   std::string& response,
                                   const std::string& url,
                                   const std::vector<std::string>& headers) {
  return post("KVCurlDownloader::postRequest", body, response, url, headers);
}

bool KVCurlDownloader::postRequestUtf8(const std::string& body,
                                       std::string& response,
                                       const std::string& url,
                                       const std::vector<std::string>& headers) {
  return post("KVCurlDownloader::postRequestUtf8", body, response, url, headers);
}

bool KVCurlDownloader::post(const char* tag,
                            const std::string& body,
                            std::string& response,
                            const std::string& url,
                            const std::vector<std::string>& headers) {
  KV_LOG_AS(tag, "KVCurlDownloader::postRequest start");
  // An abort that came before the call ends it here, before any handle or connection is made.
  if (aborted_.load())
    return false;
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (!curl) {
    KV_LOG_AS(tag, "curl init error");
    return false;
  }
  // The body gathers in a local string, so `response` keeps its old contents when the transfer
  // fails.
  std::string collected;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteMemoryCallbackPost);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  KVApplyCurlTrust(handle);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);

  CurlHeaderList list;
  list.append("Content-Type:application/json;charset=UTF-8");
  list.append(std::string("User-Agent: ") + transfer::kDefaultUserAgent);
  for (const std::string& line : headers)
    list.append(line);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());

  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // The size is given explicitly, so a body holding NUL bytes is sent whole rather than cut at the
  // first one.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  KVApplyCurlLimits(handle, limits_);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  watchAbort(handle);

  CURLcode result = curl_easy_perform(handle);
  // The HTTP status is not looked at: any completed exchange, a 4xx or 5xx included, returns true.
  if (result != CURLE_OK) {
    KV_LOG_AS(tag, "curl download error %s", curl_easy_strerror(result));
    return false;
  }
  KV_LOG_AS(tag, "curl download sucess %d", static_cast<int>(collected.size()));
  response = std::move(collected);
  return true;
}

bool KVCurlDownloader::uploadFile(const std::string& path,
                                  const std::string& url,
                                  const std::string& contentType) {
  KV_LOG("uploadFile start");
  if (aborted_.load())
    return false;
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (!curl) {
    KV_LOG("curl init error");
    return false;
  }
  FileHandle file;
  // The file is opened before any option is set, so a missing file fails without network traffic.
  if (!file.openForRead(path)) {
    KV_LOG("failed to open file: %s", path.c_str());
    return false;
  }
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readFromFile);
  curl_easy_setopt(handle, CURLOPT_READDATA, &file);
  // The announced size lets libcurl send a Content-Length for the PUT.
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
  // Without a write function libcurl writes the reply to stdout: a remote host would then write
  // to the user's terminal.
  std::string reply;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &keepUploadReply);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  KVApplyCurlLimits(handle, limits_);
  KVApplyCurlTrust(handle);

  CurlHeaderList list;
  list.append("Content-Type: " + contentType);
  list.append(std::string("User-Agent: ") + transfer::kDefaultUserAgent);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
  watchAbort(handle);

  CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    KV_LOG("request error %s", curl_easy_strerror(result));
    return false;
  }
  long status = 0;
  // If the query fails, status stays 0 and the upload counts as failed below.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Only exactly 200 succeeds; a 201 or 204 is logged with the kept reply and reported as false.
  if (status != 200) {
    KV_LOG("request error code(%d) %s", static_cast<int>(status), reply.c_str());
    return false;
  }
  KV_LOG("request sucess");
  return true;
}
