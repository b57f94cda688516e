// What the desktop calls the installer: task bars, window switchers and screen readers show
// these, and a launcher's StartupWMClass matches the window class.
#ifndef APP_PROGRAM_NAME_H_
#define APP_PROGRAM_NAME_H_

namespace program_name {

// The program's name (the X window class is made from it): never the file name the user
// downloaded, which carries a version and a channel.
inline constexpr char kProgram[] = "korvane-installer";
// The window class a launcher's StartupWMClass names.
inline constexpr char kWindowClass[] = "Korvane-installer";

// The name shown to people, in the run's language.
const char* applicationName();

}  // namespace program_name

#endif  // APP_PROGRAM_NAME_H_
