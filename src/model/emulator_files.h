// The emulator's file and process names, in one place: the model, the window, the console and the
// game add-on all start, look for or stop the same programs.
#ifndef MODEL_EMULATOR_FILES_H_
#define MODEL_EMULATOR_FILES_H_

namespace emulator_files {

// The emulator's main program in the install folder.
inline constexpr char kPlayerFile[] = "qxplayer.exe";

// Stopped before an installation, in this order: the installer would otherwise meet open files.
inline constexpr const char* kStoppedBeforeInstall[] = {"qxplayer.exe", "qxmultiplayer.exe",
                                                        "qxmultiplayerex.exe", "bugreport.exe"};

// Stopped by killMainExe (the answer to "the emulator is running"), in this order.
inline constexpr const char* kStoppedWhenRunning[] = {"qxplayer.exe", "qxmultiplayerex.exe",
                                                      "Kv9BoxHeadless.exe", "Kv9BoxSVC.exe"};

}  // namespace emulator_files

#endif  // MODEL_EMULATOR_FILES_H_
