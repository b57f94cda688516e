// utility::usystem: questions about the operating system and a few small system actions. One
// include for all of them; the parts live in their own files. Every function here may be called
// from any thread. The screen's facts (system/gdk/) are a library of their own: only the window
// needs GDK.
#ifndef SYSTEM_USYSTEM_H_
#define SYSTEM_USYSTEM_H_

#include <string>

#include "system/named_mutex.h"
#include "system/os_version.h"

namespace utility::usystem {

// Opens `url` with the application the desktop associates with its scheme (a path without a
// scheme: with the file's type), as GIO finds it in the desktop files and mimeapps.list; the
// address reaches the handler as one argument, never through a shell. Returns nonzero when the
// handler was started (it may not have run yet); 0 for an empty address, one that begins with
// '-' (it would read as an option), or when no handler is known or it could not be started.
// Does not wait for the handler.
int openUrl(const std::string& url);

// Local time as "YYYY-MM-DD_hh_mm_ss" ("%4d-%02d-%02d_%02d_%02d_%02d").
std::string localTimeText();

// A new random (version 4) GUID as "%08X_%04X_%04x_%02X%02X_%02X%02X%02X%02X%02X%02X", the
// third group in lower case. Empty when the system has no randomness to give.
std::string newGuidText();

}  // namespace utility::usystem

#endif  // SYSTEM_USYSTEM_H_
