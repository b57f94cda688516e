// libsoup 3, opened the first time a transfer needs it rather than linked: the installer starts
// on a desktop without it, and the other HTTP stack carries the downloads there. libsoup reaches
// TLS through GIO's backend (glib-networking); without one it cannot fetch an https address, so
// it counts as missing too.
//
// The libsoup functions the program calls are defined here under their own names and forward to
// the library once it is open, so call sites stay plain libsoup. Before it is open, or when it
// could not be, each of them fails the way libsoup reports failure (null, 0, a GError).
//
// Threads: any thread; the first call opens the library (std::call_once).
#ifndef TRANSFER_SOUP_LIBRARY_H_
#define TRANSFER_SOUP_LIBRARY_H_

namespace transfer {

// Opens libsoup on the first call (the file the setting [libraries] soup names, looked up in the
// system's library folders) and tells whether it has every function the program uses and GIO
// has a TLS backend. Logged once, with the version or the reason.
bool soupLibraryLoaded();

}  // namespace transfer

#endif  // TRANSFER_SOUP_LIBRARY_H_
