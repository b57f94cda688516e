// Trust for libsoup transfers: the session's default database (the system store) decides first;
// a certificate it refuses is still accepted when its chain verifies against the extra CA bundle
// (transfer::extraCaFile) for the request's host. Peer and host name are always verified.
//
// Why a second check instead of one database over a combined bundle: the system store is
// whatever the TLS backend finds (bundle file or a trust module), which has no portable file
// name to combine with; the default database keeps it exactly, and the extra bundle only ever
// adds trust.
//
// Threads: the handler runs on the thread that sends the message.
#ifndef TRANSFER_SOUP_TLS_TRUST_H_
#define TRANSFER_SOUP_TLS_TRUST_H_

#include <libsoup/soup.h>

namespace transfer {

// Connects the extra-bundle check to `message` ("accept-certificate"). Call before sending.
void attachSoupTlsTrust(SoupMessage* message);

}  // namespace transfer

#endif  // TRANSFER_SOUP_TLS_TRUST_H_
