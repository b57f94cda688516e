/*
 * Adds a fallback trust decision to libsoup messages. When the default TLS database rejects a
 * server certificate, the accept-certificate handler loads the extra CA bundle and verifies the
 * chain against it for the request's host and port. It accepts only when that verification leaves
 * no flags and no error. Every other path returns FALSE, so the original rejection stands.
 */
#include "transfer/soup_tls_trust.h"

#include <string>

#include "log/log.h"
#include "system/glib_ptr.h"
#include "transfer/tls_trust.h"

namespace transfer {
namespace {

// The identity to check the certificate for: the request's host and port.
utility::GObjectPtr<GSocketConnectable> peerIdentity(SoupMessage* message) {
  GUri* uri = soup_message_get_uri(message);
  // Without a host there is no identity to check, so the fallback refuses.
  const char* host = uri != nullptr ? g_uri_get_host(uri) : nullptr;
  if (host == nullptr)
    return nullptr;
  // A port of 0 or less falls back to 443, the https default, since only TLS connections raise
  // this signal.
  const int port = g_uri_get_port(uri);
  return utility::GObjectPtr<GSocketConnectable>(
      g_network_address_new(host, static_cast<guint16>(port > 0 ? port : 443)));
}

gboolean acceptByExtraBundle(SoupMessage* message,
                             GTlsCertificate* certificate,
                             GTlsCertificateFlags errors,
                             gpointer) {
  // The path is read and the database built anew on each call, so a changed extraCaFile() applies
  // to the next handshake; an empty path disables the fallback.
  const std::string bundle = extraCaFile();
  if (bundle.empty())
    return FALSE;
  utility::GErrorPtr error;
  utility::GObjectPtr<GTlsDatabase> database(
      g_tls_file_database_new(bundle.c_str(), utility::GErrorOut(error)));
  if (database == nullptr) {
    KV_LOG_AS("transfer::attachSoupTlsTrust", "extra CA bundle %s unusable: %s", bundle.c_str(),
              error != nullptr ? error->message : "");
    return FALSE;
  }
  utility::GObjectPtr<GSocketConnectable> identity = peerIdentity(message);
  if (identity == nullptr)
    return FALSE;
  const GTlsCertificateFlags flags = g_tls_database_verify_chain(
      database.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
      nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, utility::GErrorOut(error));
  // Any flag left set or any error means the chain also failed against the bundle; the log records
  // the system store's flags beside the bundle's.
  if (error != nullptr || flags != 0) {
    KV_LOG_AS("transfer::attachSoupTlsTrust",
              "certificate refused (system store 0x%x, extra bundle 0x%x) %s",
              static_cast<unsigned>(errors), static_cast<unsigned>(flags),
              error != nullptr ? error->message : "");
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void attachSoupTlsTrust(SoupMessage* message) {
  // The handler keeps no state and takes no user data; libsoup raises this signal only for
  // certificates its default database did not accept.
  g_signal_connect(message, "accept-certificate", G_CALLBACK(acceptByExtraBundle), nullptr);
}

}  // namespace transfer
