/*
 * Loads libcurl at run time and defines every libcurl function the program calls as a C forwarder
 * into the loaded library. The first call to any forwarder opens the library the settings name
 * and, under std::call_once, binds each function in KV_CURL_FUNCTIONS into a local table. Only
 * when all of them bind is the table copied into the static CurlLibrary and marked loaded. From
 * then on each forwarder either calls through the table or returns libcurl's own failure value, so
 * callers see a missing library as ordinary libcurl errors.
 */
#include "transfer/curl_library.h"

#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include "log/log.h"
#include "system/settings.h"
#include "system/shared_library.h"

namespace {

// Every libcurl function the program calls, by its own name.
#define KV_CURL_FUNCTIONS(X) \
  X(curl_global_init)        \
  X(curl_easy_init)          \
  X(curl_easy_cleanup)       \
  X(curl_easy_setopt)        \
  X(curl_easy_getinfo)       \
  X(curl_easy_perform)       \
  X(curl_easy_strerror)      \
  X(curl_free)               \
  X(curl_slist_append)       \
  X(curl_slist_free_all)     \
  X(curl_url)                \
  X(curl_url_cleanup)        \
  X(curl_url_get)            \
  X(curl_url_set)            \
  X(curl_version_info)

struct CurlFunctions {
// Each field is typed as a pointer to the function curl.h declares under that name, so calls
// through it keep libcurl's exact signature.
#define KV_FIELD(name) decltype(&::name) name = nullptr;
  KV_CURL_FUNCTIONS(KV_FIELD)
#undef KV_FIELD
};

struct CurlLibrary {
  utility::SharedLibrary library;
  CurlFunctions functions;
  bool loaded = false;
};

CurlLibrary& curlLibrary() {
  static CurlLibrary curl;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string& name = utility::Settings::instance().getString("libraries", "curl");
    // Binding fills a local table that is copied only when every name bound, so the shared table
    // never holds a partial set.
    CurlFunctions functions;
    // From the first failure on, bound stays false and && skips the remaining binds, leaving the
    // first failure in library.error().
    bool bound = curl.library.open({name});
#define KV_BIND(name) bound = bound && curl.library.bind(functions.name, #name);
    KV_CURL_FUNCTIONS(KV_BIND)
#undef KV_BIND
    if (!bound) {
      KV_LOG("HTTP library libcurl not loaded: %s", curl.library.error().c_str());
      return;
    }
    curl.functions = functions;
    curl.loaded = true;
    // Called through the local table, not the forwarder: the forwarder would reach curlLibrary and
    // enter call_once on the same flag while it is still running.
    const curl_version_info_data* version = functions.curl_version_info(CURLVERSION_NOW);
    KV_LOG("HTTP library libcurl loaded: %s %s", name.c_str(),
           version != nullptr && version->version != nullptr ? version->version : "");
  });
  return curl;
}

// The open library's functions; null when it is not there.
const CurlFunctions* curlFunctions() {
  const CurlLibrary& curl = curlLibrary();
  // call_once also publishes the table and the flag, so every later caller sees them complete
  // without a lock of its own.
  return curl.loaded ? &curl.functions : nullptr;
}

}  // namespace

namespace transfer {

bool curlLibraryLoaded() {
  return curlFunctions() != nullptr;
}

}  // namespace transfer

// The forwarders. Names in parentheses: curl.h defines type-checking macros of the same names.

extern "C" {

CURLcode(curl_global_init)(long flags) {
  const CurlFunctions* f = curlFunctions();
  // Without the library this returns CURLE_FAILED_INIT, which KVCurlGlobalInit then keeps as its
  // one result.
  return f != nullptr ? f->curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL*(curl_easy_init)(void) {
  const CurlFunctions* f = curlFunctions();
  return f != nullptr ? f->curl_easy_init() : nullptr;
}

void(curl_easy_cleanup)(CURL* handle) {
  const CurlFunctions* f = curlFunctions();
  if (f != nullptr)
    f->curl_easy_cleanup(handle);
}

// The value's type follows from the option's number range, as libcurl itself reads it.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  const CurlFunctions* f = curlFunctions();
  if (f == nullptr)
    return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  // libcurl numbers options in type bands, so the band decides what va_arg reads:
  // CURLOPT_CONNECTTIMEOUT_MS is read as a long, CURLOPT_INFILESIZE_LARGE as a curl_off_t, and
  // CURLOPT_URL as a pointer. Reading the wrong type from the list would pass a garbled value on.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = f->curl_easy_setopt(handle, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = f->curl_easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    // Object, function and blob pointers travel alike on every target this builds for.
    result = f->curl_easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  const CurlFunctions* f = curlFunctions();
  if (f == nullptr)
    return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  // Every CURLINFO output is a pointer to the caller's variable, so one void* carries any of them.
  void* out = va_arg(args, void*);
  va_end(args);
  return f->curl_easy_getinfo(handle, info, out);
}

CURLcode(curl_easy_perform)(CURL* handle) {
  const CurlFunctions* f = curlFunctions();
  return f != nullptr ? f->curl_easy_perform(handle) : CURLE_FAILED_INIT;
}

const char*(curl_easy_strerror)(CURLcode code) {
  const CurlFunctions* f = curlFunctions();
  // Returns a fixed text rather than null, so callers can pass the result straight to a %s.
  return f != nullptr ? f->curl_easy_strerror(code) : "libcurl is not loaded";
}

void(curl_free)(void* memory) {
  const CurlFunctions* f = curlFunctions();
  if (f != nullptr)
    f->curl_free(memory);
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* line) {
  const CurlFunctions* f = curlFunctions();
  return f != nullptr ? f->curl_slist_append(list, line) : nullptr;
}

void(curl_slist_free_all)(curl_slist* list) {
  const CurlFunctions* f = curlFunctions();
  if (f != nullptr)
    f->curl_slist_free_all(list);
}

CURLU*(curl_url)(void) {
  const CurlFunctions* f = curlFunctions();
  return f != nullptr ? f->curl_url() : nullptr;
}

void(curl_url_cleanup)(CURLU* url) {
  const CurlFunctions* f = curlFunctions();
  if (f != nullptr)
    f->curl_url_cleanup(url);
}

CURLUcode(curl_url_get)(CURLU* url, CURLUPart part, char** out, unsigned int flags) {
  const CurlFunctions* f = curlFunctions();
  // Without the library, URL calls report CURLUE_OUT_OF_MEMORY, the same code checkUrl uses when
  // no URL handle could be made.
  return f != nullptr ? f->curl_url_get(url, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode(curl_url_set)(CURLU* url, CURLUPart part, const char* value, unsigned int flags) {
  const CurlFunctions* f = curlFunctions();
  return f != nullptr ? f->curl_url_set(url, part, value, flags) : CURLUE_OUT_OF_MEMORY;
}

curl_version_info_data*(curl_version_info)(CURLversion stamp) {
  const CurlFunctions* f = curlFunctions();
  // Null without the library; callers check for null before reading the fields.
  return f != nullptr ? f->curl_version_info(stamp) : nullptr;
}

}  // extern "C"
