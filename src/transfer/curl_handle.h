// Owning wrappers for libcurl's easy handles and header lists, and the one place where libcurl's
// global state is initialised: every handle is made through KVMakeCurlHandle, which initialises
// it once (std::call_once) before the first handle on any thread.
//
// Threads: KVMakeCurlHandle and KVCurlGlobalInit from any thread. A handle or list is used by one
// thread at a time.
#ifndef TRANSFER_CURL_HANDLE_H_
#define TRANSFER_CURL_HANDLE_H_

#include <curl/curl.h>

#include <memory>
#include <string>

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyCleanup>;

// Initialises libcurl's global state once for the process; true when that succeeded.
bool KVCurlGlobalInit();

// A new easy handle; null when libcurl's global initialisation or the handle failed.
CurlEasyPtr KVMakeCurlHandle();

// A header list for CURLOPT_HTTPHEADER; it must outlive the transfers of the handle given it.
class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  ~CurlHeaderList();
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;

  // Appends one "Name: value" line; false when libcurl could not copy it.
  bool append(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

#endif  // TRANSFER_CURL_HANDLE_H_
