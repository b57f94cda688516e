// The emulator's programs as the installer leaves them: "qxplayer.exe" and "qxconsole.exe".
// Both record how they were started (see demo_record.h; default record file
// "<own folder>/<name>_started.txt").
//
// qxplayer.exe stays up for $KV_DEMO_PLAYER_MS milliseconds (default 0). With
// $KV_DEMO_PLAYER_CHILD=1 it first starts "/bin/sleep" for as long as itself stays up and notes
// "child=<pid>" in its record, so a kill of its process tree can be checked; it waits for that
// child before it ends. qxconsole.exe runs its command (demo_console.h).
#ifndef DEMO_PRODUCT_STAND_IN_H_
#define DEMO_PRODUCT_STAND_IN_H_

#include <string>
#include <vector>

namespace demo_product {

// `self` is the program's own path, `name` its file name; returns the exit status.
int runPlayerStandIn(const std::string& self, const std::vector<std::string>& args);
int runConsoleStandIn(const std::string& self, const std::vector<std::string>& args);

}  // namespace demo_product

#endif  // DEMO_PRODUCT_STAND_IN_H_
