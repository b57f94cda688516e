/*
 * Runs libcurl's global initialisation once per process under std::call_once and keeps its result,
 * so a failed initialisation is never retried and every later KVMakeCurlHandle returns null.
 * CurlHeaderList owns a curl_slist and frees the whole list when destroyed.
 */
#include "transfer/curl_handle.h"

#include <mutex>

#include "log/log.h"

bool KVCurlGlobalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] {
    result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
      KV_LOG("curl global init error %d", static_cast<int>(result));
  });
  return result == CURLE_OK;
}

CurlEasyPtr KVMakeCurlHandle() {
  if (!KVCurlGlobalInit())
    return nullptr;
  return CurlEasyPtr(curl_easy_init());
}

CurlHeaderList::~CurlHeaderList() {
  curl_slist_free_all(list_);
}

bool CurlHeaderList::append(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_, line.c_str());
  // On failure list_ keeps its old value, so the lines already appended stay owned and are still
  // freed.
  if (grown == nullptr)
    return false;
  list_ = grown;
  return true;
}
