// libcurl, opened the first time a transfer needs it rather than linked: the installer starts
// on a desktop without it, and the other HTTP stack carries the downloads there.
//
// The libcurl functions the program calls are defined here under their own names and forward to
// the library once it is open, so call sites stay plain libcurl. Before it is open, or when it
// could not be, each of them fails the way libcurl reports failure (CURLE_FAILED_INIT, null).
//
// Threads: any thread; the first call opens the library (std::call_once).
#ifndef TRANSFER_CURL_LIBRARY_H_
#define TRANSFER_CURL_LIBRARY_H_

namespace transfer {

// Opens libcurl on the first call (the file the setting [libraries] curl names, looked up in the
// system's library folders) and tells whether it has every function the program uses. Logged
// once, with the version or the reason.
bool curlLibraryLoaded();

}  // namespace transfer

#endif  // TRANSFER_CURL_LIBRARY_H_
