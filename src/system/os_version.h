// Operating-system facts in the terms the installer's checks ask for. The checks were written
// for one desktop system family's version numbers; here they are answered with what this
// system is: a modern desktop that passes every "at least" test and matches no specific
// release test. Every function may be called from any thread.
#ifndef SYSTEM_OS_VERSION_H_
#define SYSTEM_OS_VERSION_H_

#include <string>
#include <string_view>

namespace utility::usystem {

bool isVistaOrLater();  // always true here
bool isWin8OrLater();   // always true here
// Always false here. Computed once per process; a positive answer would log "is win7".
bool isWin7();

struct OsName {
  int code = 0;      // 0: not one of the codes of the release table, which is always so here
  std::string name;  // UTF-8 display name
};
// Code 0 with PRETTY_NAME of os-release (/etc/os-release, else /usr/lib/os-release), or
// "未知操作系统" when neither can be read or names nothing.
OsName getOsName();
bool isWin10();  // false here: getOsName never reports code 18
bool isWin11();  // false here: getOsName never reports code 19

// True when the machine (uname) is a 64-bit architecture, whatever this process was built as.
bool is64BitOS();
// The kernel release (uname -r), e.g. "6.1.0-18-amd64"; empty when uname fails.
std::string getCurrentBuild();

// PRETTY_NAME of an os-release text, with its shell quoting and escapes undone; empty when the
// text has none.
std::string prettyNameFromOsRelease(std::string_view text);

}  // namespace utility::usystem

#endif  // SYSTEM_OS_VERSION_H_
