#include "system/shortcut.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gio/gio.h>
#include <glib.h>

#include "log/log.h"
#include "system/glib_ptr.h"
#include "system/locked_file.h"
#include "system/ufile.h"

namespace {

constexpr const char kGroup[] = "Desktop Entry";
constexpr const char kExtension[] = ".desktop";
constexpr int kLauncherMode = 0755;
constexpr int kMenuEntryMode = 0644;
// A launcher is a few lines; anything far larger is not one.
constexpr std::size_t kMaxLauncherBytes = 1024 * 1024;
// New folders below the data home, as the base-directory rules ask.
constexpr int kDataFolderMode = 0700;

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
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

// The name comes from outside (a game's title); it must stay one file name in its folder.
bool isLauncherName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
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

struct LauncherFields {
  const std::string& name;
  const std::string& icon;
  const std::string& workFolder;
  const std::string& target;
  const std::string& arguments;
  const char* categories;  // null: none
};

// The launcher's text; empty, with GLib's reason in `error`, when `arguments` cannot be split.
std::string launcherText(const LauncherFields& fields, utility::GErrorPtr& error) {
  std::string exec = execArgument(fields.target);
  if (fields.arguments.find_first_not_of(" \t\n") != std::string::npos) {
    gchar** parsed = nullptr;
    if (!g_shell_parse_argv(fields.arguments.c_str(), nullptr, &parsed, utility::GErrorOut(error)))
      return std::string();
    utility::GStrvPtr argv(parsed);
    for (gchar** each = argv.get(); *each; ++each)
      exec += " " + execArgument(*each);
  }

  // GKeyFile escapes line breaks and backslashes, so no value can add keys of its own.
  utility::GKeyFilePtr file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Version", "1.0");
  g_key_file_set_string(file.get(), kGroup, "Name", fields.name.c_str());
  g_key_file_set_string(file.get(), kGroup, "Exec", exec.c_str());
  if (!fields.workFolder.empty())
    g_key_file_set_string(file.get(), kGroup, "Path", fields.workFolder.c_str());
  if (!fields.icon.empty())
    g_key_file_set_string(file.get(), kGroup, "Icon", fields.icon.c_str());
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
  if (fields.categories != nullptr)
    g_key_file_set_string(file.get(), kGroup, "Categories", fields.categories);
  gsize length = 0;
  utility::GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  return std::string(data.get(), length);
}

// Written beside and renamed into place, so a reader never sees half a launcher.
bool writeLauncher(const std::string& path, const std::string& text, int mode) {
  utility::GErrorPtr error;
  if (g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, mode, utility::GErrorOut(error)))
    return true;
  KV_LOG("save of create shortcut failed! %s : %s", path.c_str(), utility::errorText(error));
  return false;
}

// GNOME's desktop starts a launcher only when the file is executable and carries this mark.
// The mark lives in the GVfs metadata store; where its daemon is missing setting it fails,
// which is logged once: the launcher is there either way.
void markTrusted(const std::string& path) {
  utility::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  utility::GErrorPtr error;
  if (g_file_set_attribute_string(file.get(), "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE,
                                  nullptr, utility::GErrorOut(error)))
    return;
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    KV_LOG("launcher %s not marked trusted: %s", path.c_str(), utility::errorText(error));
}

}  // namespace

namespace helper::disk {

std::string desktopFolder() {
  const std::string home = withoutTrailingSlashes(utility::ufile::homeFolder());
  if (home.empty())
    return std::string();
  std::string folder = home + "/Desktop";
  // GLib reads user-dirs.dirs once per process and a reload keeps what the file no longer
  // names, while tests change HOME and XDG_CONFIG_HOME: without the file it is not asked, with
  // it the table is read again (the reload is locked and never frees a path it handed out).
  const std::string configDir = utility::ufile::getAppDataDir();
  const std::string userDirs = configDir + "user-dirs.dirs";
  if (!configDir.empty() && g_file_test(userDirs.c_str(), G_FILE_TEST_EXISTS)) {
    g_reload_user_special_dirs_cache();
    const gchar* configured = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    if (configured != nullptr && configured[0] == '/')
      folder = configured;
  }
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
  if (!isLauncherName(name) || target.empty()) {
    KV_LOG("install 3 of create shortcut failed!");
    return;
  }
  utility::GErrorPtr error;
  const std::string text =
      launcherText({name, icon, workFolder, target, arguments, nullptr}, error);
  if (text.empty()) {
    KV_LOG("install 4 of create shortcut failed! %s", utility::errorText(error));
    return;
  }
  const std::string path = desktop + name + kExtension;
  if (writeLauncher(path, text, kLauncherMode))
    markTrusted(path);
}

std::string applicationsFolder() {
  // Our own lookup: GLib's g_get_user_data_dir keeps the first answer, and tests change HOME.
  std::string dataHome;
  if (const char* env = std::getenv("XDG_DATA_HOME"); env != nullptr && env[0] == '/') {
    dataHome = env;
  } else {
    const std::string home = withoutTrailingSlashes(utility::ufile::homeFolder());
    if (home.empty())
      return std::string();
    dataHome = home + "/.local/share";
  }
  return withoutTrailingSlashes(dataHome) + "/applications/";
}

bool createMenuEntry(const std::string& name,
                     const std::string& icon,
                     const std::string& workFolder,
                     const std::string& target,
                     const std::string& arguments) {
  const std::string folder = applicationsFolder();
  if (folder.empty() || !isLauncherName(name) || target.empty()) {
    KV_LOG("menu entry %s not made: no folder or a refused name", name.c_str());
    return false;
  }
  if (g_mkdir_with_parents(folder.c_str(), kDataFolderMode) != 0) {
    KV_LOG("menu entry folder %s not made: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  utility::GErrorPtr error;
  const std::string text =
      launcherText({name, icon, workFolder, target, arguments, "Game;"}, error);
  if (text.empty()) {
    KV_LOG("menu entry %s not made: %s", name.c_str(), utility::errorText(error));
    return false;
  }
  return writeLauncher(folder + kMenuEntryPrefix + name + kExtension, text, kMenuEntryMode);
}

}  // namespace helper::disk

namespace utility::usystem {

int resolveShortcutFromFile(const std::string& path, std::string& target) {
  if (!hasLauncherName(path))
    return kShortcutNotLauncher;
  // The path comes from the user's desktop: the bounded reader never blocks on a FIFO there nor
  // reads a huge file whole.
  const FileContent content = readFileBounded(path, kMaxLauncherBytes);
  if (content.error != 0) {
    KV_LOG("read failed %s : %s", path.c_str(), std::strerror(content.error));
    return kShortcutNoTarget;
  }
  GKeyFilePtr file(g_key_file_new());
  GErrorPtr error;
  if (!g_key_file_load_from_data(file.get(), content.content.data(), content.content.size(),
                                 G_KEY_FILE_NONE, GErrorOut(error))) {
    KV_LOG("read failed %s : %s", path.c_str(), errorText(error));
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
  GStrvPtr argv(parsed);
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
