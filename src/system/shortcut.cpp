#include "system/shortcut.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "log/log.h"
#include "system/ufile.h"

namespace {

constexpr const char kGroup[] = "Desktop Entry";
constexpr const char kExtension[] = ".desktop";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

struct StrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string homeFolder() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/')
    home.pop_back();
  return home;
}

// XDG_DESKTOP_DIR from user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes.
std::string desktopFromUserDirs(const std::string& home) {
  const std::string configDir = utility::ufile::getAppDataDir();
  if (configDir.empty())
    return std::string();
  std::ifstream in(configDir + "user-dirs.dirs");
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=\"";
    if (line.compare(0, key.size(), key) != 0)
      continue;
    const size_t close = line.find('"', key.size());
    if (close == std::string::npos)
      continue;
    std::string value = line.substr(key.size(), close - key.size());
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
      value = home + value.substr(5);
    if (!value.empty() && value.front() == '/')
      found = value;  // the last assignment wins, as when the file is sourced
  }
  return found;
}

// Characters that make an Exec argument need quoting (the desktop entry rules).
bool needsQuoting(const std::string& argument) {
  return argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
}

// One Exec argument: quoted when needed, '%' doubled so it is no field code.
std::string execArgument(const std::string& argument) {
  std::string out;
  const bool quote = needsQuoting(argument);
  if (quote)
    out.push_back('"');
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
      out.push_back('\\');
    if (c == '%')
      out.push_back('%');
    out.push_back(c);
  }
  if (quote)
    out.push_back('"');
  return out;
}

bool hasLauncherName(const std::string& path) {
  const size_t length = std::strlen(kExtension);
  if (path.size() <= length)
    return false;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (path.size() - nameStart <= length)
    return false;
  return g_ascii_strcasecmp(path.c_str() + path.size() - length, kExtension) == 0;
}

}  // namespace

namespace helper::disk {

std::string desktopFolder() {
  const std::string home = homeFolder();
  if (home.empty())
    return std::string();
  std::string folder = desktopFromUserDirs(home);
  if (folder.empty())
    folder = home + "/Desktop";
  if (folder.back() != '/')
    folder.push_back('/');
  return folder;
}

void createShortcut(const std::string& name,
                    const std::string& icon,
                    const std::string& workFolder,
                    const std::string& target,
                    const std::string& arguments) {
  const std::string desktop = desktopFolder();
  if (desktop.empty()) {
    KV_LOG("install 1 of create shortcut failed!");
    return;
  }
  if (!utility::ufile::makeDir(desktop)) {
    KV_LOG("install 2 of create shortcut failed!");
    return;
  }
  // The name comes from outside (a game's title); it must stay a file name on the desktop.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      target.empty()) {
    KV_LOG("install 3 of create shortcut failed!");
    return;
  }
  std::string exec = execArgument(target);
  if (arguments.find_first_not_of(" \t\n") != std::string::npos) {
    gchar** parsed = nullptr;
    GError* rawError = nullptr;
    if (!g_shell_parse_argv(arguments.c_str(), nullptr, &parsed, &rawError)) {
      ErrorPtr error(rawError);
      KV_LOG("install 4 of create shortcut failed! %s", error ? error->message : "");
      return;
    }
    StrvPtr argv(parsed);
    for (gchar** each = argv.get(); *each; ++each)
      exec += " " + execArgument(*each);
  }

  // GKeyFile escapes line breaks and backslashes, so no value can add keys of its own.
  KeyFilePtr file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Version", "1.0");
  g_key_file_set_string(file.get(), kGroup, "Name", name.c_str());
  g_key_file_set_string(file.get(), kGroup, "Exec", exec.c_str());
  if (!workFolder.empty())
    g_key_file_set_string(file.get(), kGroup, "Path", workFolder.c_str());
  if (!icon.empty())
    g_key_file_set_string(file.get(), kGroup, "Icon", icon.c_str());
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);

  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  const std::string path = desktop + name + kExtension;
  GError* rawError = nullptr;
  // Written beside and renamed into place; desktops start only launchers marked executable.
  if (!g_file_set_contents_full(path.c_str(), data.get(), static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0755, &rawError)) {
    ErrorPtr error(rawError);
    KV_LOG("save of create shortcut failed! %s : %s", path.c_str(), error ? error->message : "");
  }
}

}  // namespace helper::disk

namespace utility::usystem {

int resolveShortcutFromFile(const std::string& path, std::string& target) {
  if (!hasLauncherName(path))
    return kShortcutNotLauncher;
  KeyFilePtr file(g_key_file_new());
  GError* rawError = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &rawError)) {
    ErrorPtr error(rawError);
    KV_LOG("read failed %s : %s", path.c_str(), error ? error->message : "");
    return kShortcutNoTarget;
  }
  GCharPtr exec(g_key_file_get_string(file.get(), kGroup, "Exec", nullptr));
  if (!exec) {
    KV_LOG("no Exec in %s", path.c_str());
    return kShortcutNoTarget;
  }
  gchar** parsed = nullptr;
  if (!g_shell_parse_argv(exec.get(), nullptr, &parsed, nullptr)) {
    KV_LOG("Exec unreadable in %s", path.c_str());
    return kShortcutNoTarget;
  }
  StrvPtr argv(parsed);
  std::string program;
  for (const char* c = argv.get()[0]; *c; ++c) {
    program.push_back(*c);
    if (c[0] == '%' && c[1] == '%')
      ++c;
  }
  if (program.empty())
    return kShortcutNoTarget;
  target = program;
  return kShortcutResolved;
}

}  // namespace utility::usystem
