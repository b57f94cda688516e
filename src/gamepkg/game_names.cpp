/*
 * Checks names from outside before they become file names or program arguments.
 */
#include "gamepkg/game_names.h"

namespace gamepkg {

bool isSafeAppName(const std::string& name) {
  if (name.empty() || name.front() == '-' || name.find("..") != std::string::npos)
    return false;
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x20 up, other than 0x7f, pass, so UTF-8 names are allowed.
    if (c == '/' || c == '|' || byte < 0x20 || byte == 0x7f)
      return false;
  }
  return true;
}

bool isSafePackageName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos)
    return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // '-' is outside this set, so no package id can begin with one.
    if (!letter && !digit && c != '_' && c != '.')
      return false;
  }
  return true;
}

}  // namespace gamepkg
