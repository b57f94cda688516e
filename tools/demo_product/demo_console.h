// The emulator's console tool as the game package meets it:
//
//   qxconsole.exe installapk --index 0 --filename <package> --wait --hide
//
// installs the package into the demo emulator: its package name (the package file's first line
// "package=<name>", else the file's base name without ".apk") is appended as a line to
// "<own folder>data/apps.text", the list the installer searches. Other commands only record.
//
// Test switches, on the command line or in $KV_DEMO_CONSOLE (shell quoting rules):
//   --error=N  install nothing, exit N
//   --hang     install nothing and never end
// Exit status: 0 installed, 1 the package cannot be read, 2 bad arguments, N for --error=N.
#ifndef DEMO_PRODUCT_DEMO_CONSOLE_H_
#define DEMO_PRODUCT_DEMO_CONSOLE_H_

#include <string>
#include <vector>

namespace demo_product {

// `folder` is the program's own folder ('/'-terminated); `args` without the program name.
int runConsoleCommand(const std::string& folder, const std::vector<std::string>& args);

}  // namespace demo_product

#endif  // DEMO_PRODUCT_DEMO_CONSOLE_H_
