/*
 * Binds libsoup at run time: one X-macro list names each function once and expands both into a
 * table of typed pointers and into the binding of each by name. The first call to soupLibrary
 * opens the library the settings name, binds every function and checks GIO's TLS backend; only
 * when all of that succeeds is the table published and marked loaded. The extern "C" definitions
 * below carry libsoup's own names and signatures, each fetching the table through soupFunctions
 * and then either forwarding or returning a failure value.
 */
#include "transfer/soup_library.h"

#include <libsoup/soup.h>

#include <cstdarg>
#include <mutex>

#include "log/log.h"
#include "system/settings.h"
#include "system/shared_library.h"

namespace {

// Every libsoup function the program calls, by its own name (the type functions stand behind
// the SOUP_TYPE_ and SOUP_SESSION_ERROR macros).
#define KV_SOUP_FUNCTIONS(X)                      \
  X(soup_get_major_version)                       \
  X(soup_get_minor_version)                       \
  X(soup_get_micro_version)                       \
  X(soup_session_get_type)                        \
  X(soup_session_error_quark)                     \
  X(soup_session_remove_feature_by_type)          \
  X(soup_session_send)                            \
  X(soup_content_decoder_get_type)                \
  X(soup_message_new_from_uri)                    \
  X(soup_message_get_uri)                         \
  X(soup_message_get_status)                      \
  X(soup_message_get_request_headers)             \
  X(soup_message_get_response_headers)            \
  X(soup_message_get_tls_peer_certificate_errors) \
  X(soup_message_headers_get_one)                 \
  X(soup_message_headers_replace)                 \
  X(soup_message_headers_get_encoding)            \
  X(soup_message_headers_get_content_length)

struct SoupFunctions {
// Each field's type comes from libsoup's own declaration through decltype, so every pointer has
// the signature the call sites compile against.
#define KV_FIELD(name) decltype(&::name) name = nullptr;
  KV_SOUP_FUNCTIONS(KV_FIELD)
#undef KV_FIELD
};

// `functions` keeps its null pointers unless every step of the load succeeds.
struct SoupLibrary {
  utility::SharedLibrary library;
  SoupFunctions functions;
  bool loaded = false;
};

SoupLibrary& soupLibrary() {
  static SoupLibrary soup;
  static std::once_flag once;
  // call_once makes concurrent first calls wait for a single load; a failed load is not tried
  // again, so every later call gets the same answer.
  std::call_once(once, [] {
    const std::string& name = utility::Settings::instance().getString("libraries", "soup");
    // Bound into a local table first, so soup.functions stays all null when a later binding or the
    // TLS check fails.
    SoupFunctions functions;
    bool bound = soup.library.open({name});
// `bound &&` short-circuits: after the first function that fails to bind, no further bind is
// attempted.
#define KV_BIND(name) bound = bound && soup.library.bind(functions.name, #name);
    KV_SOUP_FUNCTIONS(KV_BIND)
#undef KV_BIND
    if (!bound) {
      KV_LOG("HTTP library libsoup not loaded: %s", soup.library.error().c_str());
      return;
    }
    // GIO's default backend without glib-networking is a stand-in that refuses every handshake.
    if (!g_tls_backend_supports_tls(g_tls_backend_get_default())) {
      KV_LOG("HTTP library libsoup not used: GIO has no TLS backend (glib-networking)");
      return;
    }
    // Published only after both checks pass; call_once's synchronisation makes the table visible
    // to every thread that returns from it.
    soup.functions = functions;
    soup.loaded = true;
    // The version calls go through the local table, not the forwarders, which would go back
    // through soupLibrary while its call_once is still running.
    KV_LOG("HTTP library libsoup loaded: %s %u.%u.%u", name.c_str(),
           functions.soup_get_major_version(), functions.soup_get_minor_version(),
           functions.soup_get_micro_version());
  });
  return soup;
}

// The open library's functions; null when it is not there.
const SoupFunctions* soupFunctions() {
  const SoupLibrary& soup = soupLibrary();
  return soup.loaded ? &soup.functions : nullptr;
}

// Sets a G_IO_ERROR_NOT_SUPPORTED GError; g_set_error_literal does nothing when `error` is null.
void setNotLoaded(GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "libsoup is not loaded");
}

}  // namespace

namespace transfer {

// True only when the library opened, every listed function bound and GIO can do TLS.
bool soupLibraryLoaded() {
  return soupFunctions() != nullptr;
}

}  // namespace transfer

// The forwarders.

extern "C" {

guint soup_get_major_version(void) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_get_major_version() : 0;
}

guint soup_get_minor_version(void) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_get_minor_version() : 0;
}

guint soup_get_micro_version(void) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_get_micro_version() : 0;
}

GType soup_session_get_type(void) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_session_get_type() : G_TYPE_INVALID;
}

GQuark soup_session_error_quark(void) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_session_error_quark() : 0;
}

// The library's own form forwards to g_object_new_valist too; no va_list form is exported.
SoupSession* soup_session_new_with_options(const char* first, ...) {
  // Builds the session directly from the looked-up type with the caller's property list, so the
  // variadic arguments never have to be passed on through a pointer.
  const SoupFunctions* f = soupFunctions();
  if (f == nullptr)
    return nullptr;
  va_list args;
  va_start(args, first);
  // The property list must end with NULL, as for g_object_new.
  GObject* session = g_object_new_valist(f->soup_session_get_type(), first, args);
  va_end(args);
  return reinterpret_cast<SoupSession*>(session);
}

void soup_session_remove_feature_by_type(SoupSession* session, GType type) {
  const SoupFunctions* f = soupFunctions();
  if (f != nullptr)
    f->soup_session_remove_feature_by_type(session, type);
}

GInputStream* soup_session_send(SoupSession* session,
                                SoupMessage* message,
                                GCancellable* cancellable,
                                GError** error) {
  const SoupFunctions* f = soupFunctions();
  // Unlike most forwarders, this one fails with a GError, so a send without the library reads like
  // any other libsoup failure.
  if (f == nullptr) {
    setNotLoaded(error);
    return nullptr;
  }
  return f->soup_session_send(session, message, cancellable, error);
}

GType soup_content_decoder_get_type(void) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_content_decoder_get_type() : G_TYPE_INVALID;
}

SoupMessage* soup_message_new_from_uri(const char* method, GUri* uri) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_message_new_from_uri(method, uri) : nullptr;
}

GUri* soup_message_get_uri(SoupMessage* message) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_message_get_uri(message) : nullptr;
}

SoupStatus soup_message_get_status(SoupMessage* message) {
  const SoupFunctions* f = soupFunctions();
  // SOUP_STATUS_NONE is outside 200..299, so a caller checking for success treats it as failure.
  return f != nullptr ? f->soup_message_get_status(message) : SOUP_STATUS_NONE;
}

SoupMessageHeaders* soup_message_get_request_headers(SoupMessage* message) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_message_get_request_headers(message) : nullptr;
}

SoupMessageHeaders* soup_message_get_response_headers(SoupMessage* message) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_message_get_response_headers(message) : nullptr;
}

GTlsCertificateFlags soup_message_get_tls_peer_certificate_errors(SoupMessage* message) {
  const SoupFunctions* f = soupFunctions();
  // Reports a certificate error rather than an empty set of flags when the library is missing.
  return f != nullptr ? f->soup_message_get_tls_peer_certificate_errors(message)
                      : G_TLS_CERTIFICATE_GENERIC_ERROR;
}

const char* soup_message_headers_get_one(SoupMessageHeaders* headers, const char* name) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_message_headers_get_one(headers, name) : nullptr;
}

void soup_message_headers_replace(SoupMessageHeaders* headers,
                                  const char* name,
                                  const char* value) {
  const SoupFunctions* f = soupFunctions();
  if (f != nullptr)
    f->soup_message_headers_replace(headers, name, value);
}

SoupEncoding soup_message_headers_get_encoding(SoupMessageHeaders* headers) {
  const SoupFunctions* f = soupFunctions();
  // UNRECOGNIZED rather than CONTENT_LENGTH, so Exchange::contentLength gives -1.
  return f != nullptr ? f->soup_message_headers_get_encoding(headers) : SOUP_ENCODING_UNRECOGNIZED;
}

goffset soup_message_headers_get_content_length(SoupMessageHeaders* headers) {
  const SoupFunctions* f = soupFunctions();
  return f != nullptr ? f->soup_message_headers_get_content_length(headers) : 0;
}

}  // extern "C"
