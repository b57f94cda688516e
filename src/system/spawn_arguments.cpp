/*
 * Turns a program path and one parameter string into exec's arguments: buildArguments puts the
 * path first and adds the string split by GLib's shell rules, and argumentPointers then lends
 * those strings as a null-terminated char* array.
 */
#include "system/spawn_arguments.h"

#include <glib.h>

#include "system/glib_ptr.h"

namespace utility::process {

bool buildArguments(const std::string& path,
                    const std::string& parameters,
                    std::vector<std::string>& arguments,
                    std::string& error) {
  // assign drops earlier contents, so even a failed parse leaves the path alone in the vector.
  arguments.assign(1, path);
  if (parameters.find_first_not_of(" \t\r\n") == std::string::npos)
    return true;
  gchar** parsed = nullptr;
  GErrorPtr failure;
  if (!g_shell_parse_argv(parameters.c_str(), nullptr, &parsed, GErrorOut(failure))) {
    error = failure ? failure->message : "unreadable parameters";
    return false;
  }
  const GStrvPtr owned(parsed);
  for (gchar** each = owned.get(); *each; ++each)
    arguments.emplace_back(*each);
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
