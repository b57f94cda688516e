// Variables this program changes for its own use that the programs it starts must see as the
// user had them: the console picks its message catalogue through LANGUAGE, while the installer,
// the emulator and a browser follow the user's own choice.
//
// Threads: keepForChildren on the main thread at start-up, before other threads start; the
// readers from any thread afterwards.
#ifndef SYSTEM_CHILD_ENVIRONMENT_H_
#define SYSTEM_CHILD_ENVIRONMENT_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace utility::process {

// Records `name`'s current value, or that it is unset, before the caller changes it for this
// process. A second record of the same name keeps the first (the user's) value.
void keepForChildren(const char* name);

// The recorded variables and the values started programs get (nullopt: unset).
std::vector<std::pair<std::string, std::optional<std::string>>> variablesForChildren();

// This process's environment ("NAME=value" entries) with every recorded variable as recorded.
std::vector<std::string> childEnvironment();

}  // namespace utility::process

#endif  // SYSTEM_CHILD_ENVIRONMENT_H_
