/*
 * Emulates the console's installapk command. The given arguments plus any from KV_DEMO_CONSOLE are
 * scanned in order, and the test switches end the run early. A readable package has its name
 * appended to data/apps.text under the program folder.
 */
#include "demo_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <glib.h>

namespace demo_product {
namespace {

// Environment switches go after the command-line ones, so they never replace the command word; an
// unset, empty or unparsable value leaves the arguments as given.
std::vector<std::string> withEnvironmentSwitches(std::vector<std::string> args) {
  const char* text = std::getenv("KV_DEMO_CONSOLE");
  gchar** argv = nullptr;
  if (text == nullptr || *text == '\0' || !g_shell_parse_argv(text, nullptr, &argv, nullptr))
    return args;
  for (gchar** arg = argv; *arg != nullptr; ++arg)
    args.emplace_back(*arg);
  g_strfreev(argv);
  return args;
}

std::string packageNameOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string first;
  std::getline(in, first);
  // For example, "/tmp/game.apk" without a package line gives "game"; a base name of exactly
  // ".apk" is kept whole, because its size must exceed 4.
  if (first.rfind("package=", 0) == 0)
    return first.substr(8);
  std::string base = path.substr(path.rfind('/') + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".apk") == 0)
    base.resize(base.size() - 4);
  return base;
}

}  // namespace

int runConsoleCommand(const std::string& folder, const std::vector<std::string>& given) {
  const std::vector<std::string> args = withEnvironmentSwitches(given);
  if (args.empty() || args[0] != "installapk")
    return 0;
  std::string file;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--filename" && i + 1 < args.size()) {
      file = args[++i];
    } else if (args[i].rfind("--error=", 0) == 0) {
      return std::atoi(args[i].c_str() + 8);
    } else if (args[i] == "--hang") {
      for (;;)
        ::pause();
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "qxconsole.exe: installapk needs --filename\n");
    return 2;
  }
  if (::access(file.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "qxconsole.exe: cannot read %s\n", file.c_str());
    return 1;
  }
  ::mkdir((folder + "data").c_str(), 0755);
  std::ofstream apps(folder + "data/apps.text", std::ios::app);
  apps << packageNameOf(file) << "\n";
  return apps.flush() ? 0 : 1;
}

}  // namespace demo_product
