#include "system/spawn_arguments.h"

#include <glib.h>

namespace utility::process {

bool buildArguments(const std::string& path,
                    const std::string& parameters,
                    std::vector<std::string>& arguments,
                    std::string& error) {
  arguments.assign(1, path);
  if (parameters.find_first_not_of(" \t\r\n") == std::string::npos)
    return true;
  gchar** parsed = nullptr;
  GError* failure = nullptr;
  if (!g_shell_parse_argv(parameters.c_str(), nullptr, &parsed, &failure)) {
    error = failure ? failure->message : "unreadable parameters";
    if (failure)
      g_error_free(failure);
    return false;
  }
  for (gchar** each = parsed; *each; ++each)
    arguments.emplace_back(*each);
  g_strfreev(parsed);
  return true;
}

std::vector<char*> argumentPointers(std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments)
    pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace utility::process
