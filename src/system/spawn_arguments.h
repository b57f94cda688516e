// Turning a program path and the one-string parameters of utility::process into an argument
// vector for exec. Internal to the process functions.
#ifndef SYSTEM_SPAWN_ARGUMENTS_H_
#define SYSTEM_SPAWN_ARGUMENTS_H_

#include <string>
#include <vector>

namespace utility::process {

// Argument vector: `path` itself, then `parameters` split by shell quoting rules (blank
// parameters give none). False, with a reason in `error`, when the quoting is broken.
bool buildArguments(const std::string& path,
                    const std::string& parameters,
                    std::vector<std::string>& arguments,
                    std::string& error);

// Null-terminated char* view of `arguments`, valid while `arguments` lives unchanged.
std::vector<char*> argumentPointers(std::vector<std::string>& arguments);

}  // namespace utility::process

#endif  // SYSTEM_SPAWN_ARGUMENTS_H_
