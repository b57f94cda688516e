/*
 * Implements the system actions declared in usystem.h: opening an address with the desktop's
 * handler through GIO, formatting the local time, and making a random version 4 GUID from
 * getrandom. The functions share no state.
 */
#include "system/usystem.h"

#include <gio/gio.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "log/log.h"
#include "system/child_environment.h"
#include "system/glib_ptr.h"

namespace utility::usystem {

int openUrl(const std::string& url) {
  if (url.empty() || url.front() == '-') {
    KV_LOG("refused address [ %s ]", url.c_str());
    return 0;
  }
  // A path without a scheme names a document or folder, opened as the file it is.
  std::string uri = url;
  // g_uri_parse_scheme gives null for text without a scheme, such as "/home/u/a.pdf", which then
  // becomes a file URI (relative paths resolve against the working folder); if that fails the text
  // is launched unchanged.
  if (GCharPtr scheme(g_uri_parse_scheme(url.c_str())); !scheme) {
    GObjectPtr<GFile> file(g_file_new_for_commandline_arg(url.c_str()));
    if (GCharPtr text(g_file_get_uri(file.get())); text)
      uri = text.get();
  }
  // GIO reads the handler folders (XDG_DATA_HOME, XDG_CONFIG_HOME) once per process.
  // The handler gets the user's own values of what this program changed for itself.
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  // Variables this process changed for itself are restored or removed in the launch context only,
  // so the handler sees the user's values while this process keeps its own.
  for (const auto& [name, value] : process::variablesForChildren()) {
    if (value)
      g_app_launch_context_setenv(context.get(), name.c_str(), value->c_str());
    else
      g_app_launch_context_unsetenv(context.get(), name.c_str());
  }
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri(uri.c_str(), context.get(), GErrorOut(error)))
    return 1;
  KV_LOG("no handler opened [ %s ] %s", url.c_str(), errorText(error));
  return 0;
}

std::string localTimeText() {
  const time_t now = ::time(nullptr);
  tm local{};
  if (!::localtime_r(&now, &local))
    return std::string();
  char text[64];
  std::snprintf(text, sizeof(text), "%4d-%02d-%02d_%02d_%02d_%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string newGuidText() {
  uint8_t bytes[16];
  size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop fills until all 16
  // bytes are set, retrying on EINTR and giving up on any other error.
  while (filled < sizeof(bytes)) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::string();
    }
    filled += static_cast<size_t>(got);
  }
  // The high nibble of byte 6 becomes 4 and the top bits of byte 8 become 10, so the third group
  // always begins with '4' and byte 8 prints as 8, 9, A or B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const unsigned data1 = (unsigned{bytes[0]} << 24) | (unsigned{bytes[1]} << 16) |
                         (unsigned{bytes[2]} << 8) | bytes[3];
  const unsigned data2 = (unsigned{bytes[4]} << 8) | bytes[5];
  const unsigned data3 = (unsigned{bytes[6]} << 8) | bytes[7];
  char text[64];
  std::snprintf(text, sizeof(text), "%08X_%04X_%04x_%02X%02X_%02X%02X%02X%02X%02X%02X", data1,
                data2, data3, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13],
                bytes[14], bytes[15]);
  return text;
}

}  // namespace utility::usystem
