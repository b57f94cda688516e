// One installer run as a whole process for the end-to-end tests: a private home (configuration,
// registry, install folder), a settings file that points every host at a running kv-services and
// trusts its CA and the demo product's test publisher, and a renamed copy of the installer.
#ifndef TESTS_E2E_INSTALLER_RUN_H_
#define TESTS_E2E_INSTALLER_RUN_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/address_recorder.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"

extern char** environ;

namespace e2e {

inline std::string demoPackageDir() {
  return KV_DEMO_PACKAGE_DIR;
}
inline std::string demoWwwDir() {
  return demoPackageDir() + "/www";
}
// A served tree for game runs in `folder`: the demo product's tree plus "game/demo.apk", a game
// package whose first line names its package (com.demo.game), as the demo console tool reads it.
// Returns the tree's root.
inline std::string writeGameRoot(const std::string& folder) {
  const std::string root = folder + "/www";
  std::filesystem::copy(demoWwwDir(), root, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(root + "/game");
  testing_support::writeFile(root + "/game/demo.apk",
                             "package=com.demo.game\n" + std::string(1200000, 'g'));
  return root;
}
// The download-URL service's entry for the launch name korvane9: that package at `apkUrl`, the
// PNG icon of `services`.
inline std::string gameRegistration(const std::string& apkUrl, const std::string& iconUrl) {
  return R"({"korvane9":{"packageName":"com.demo.game","downloadUrl":")" + apkUrl +
         R"(","appIcon":")" + iconUrl +
         R"(","requestHeader":{"referer":"https://games.example/","user-agent":"GameAgent/2"}}})";
}

inline constexpr char kVersionedPath[] = "/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe";
inline constexpr char kSparePath[] = "/download/release/kvinst9.0.exe";

// A started installer process.
class InstallerProcess {
 public:
  InstallerProcess() = default;
  InstallerProcess(pid_t pid, std::string outFile, std::string treeFile = {})
      : pid_(pid), outFile_(std::move(outFile)), treeFile_(std::move(treeFile)) {
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  InstallerProcess(InstallerProcess&& other) noexcept { *this = std::move(other); }
  InstallerProcess& operator=(InstallerProcess&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(pidfd_, other.pidfd_);
    std::swap(outFile_, other.outFile_);
    std::swap(treeFile_, other.treeFile_);
    return *this;
  }
  ~InstallerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (pidfd_ >= 0)
      ::close(pidfd_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit status once the process ended within `bound`; -1 when it did not (it keeps
  // running), 128 + n for a death by signal n.
  int wait(std::chrono::milliseconds bound) {
    if (pid_ <= 0)
      return -1;
    if (pidfd_ >= 0) {
      pollfd fd{pidfd_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(bound.count())) <= 0)
        return -1;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
      return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill(int signal) {
    if (pid_ > 0)
      ::kill(pid_, signal);
  }
  // What it wrote on stdout and stderr so far.
  std::string output() const { return testing_support::readFile(outFile_); }
  // The window tree file of a run with the window (see ui/toolkit/window_tree_dump.h).
  const std::string& treeFile() const { return treeFile_; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::string outFile_;
  std::string treeFile_;
};

class InstallerRun {
 public:
  explicit InstallerRun(testing_support::KvServices& services) : services_(services) {
    std::filesystem::create_directories(home());
    const std::string host = services.httpsUrl("");
    testing_support::writeFile(
        settingsFile(),
        "[hosts]\ndownload = " + host + "\nrelease = " + host + "\nstore = " + host +
            "\napi = " + host + "\ncollection = " + host + "\ndownload_url_service = " + host +
            "\nweb = " + host + "\n\n[tls]\nextra_ca_file = " + services.caFile() +
            "\n\n[package]\ntrusted_publishers = " + demoPackageDir() + "/publisher/ca.pem\n");
    std::filesystem::copy_file(DOWNLOADER_BIN, program());
    // The run's own runtime folder: its instance lock and channel never meet another
    // installer of the same user on this machine.
    std::filesystem::create_directories(runtimeDir());
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    env_ = {{"HOME", home()},
            {"XDG_RUNTIME_DIR", runtimeDir()},
            {"XDG_CONFIG_HOME", configDir()},
            // Menu entries of installed games stay inside the run's home.
            {"XDG_DATA_HOME", dataHome()},
            {"KV_SETTINGS", settingsFile()},
            {"KV_REGISTRY_HKLM", folder_.file("hklm.ini")},
            // The desktop's network monitor is not what these tests are about.
            {"GIO_USE_NETWORK_MONITOR", "base"},
            {"KV_DEMO_RECORD", ""}};
  }

  std::string home() const { return folder_.file("home"); }
  std::string runtimeDir() const { return folder_.file("runtime"); }
  std::string configDir() const { return home() + "/.config/"; }
  std::string program() const { return folder_.file("korvane9_406.run"); }
  std::string settingsFile() const { return folder_.file("settings.ini"); }
  // The folder --path games gives: the product's sub-folder is appended.
  std::string installFolder() const { return home() + "/games/kvqcdrop/Korvane9/"; }
  std::string logFile() const { return configDir() + "downloader/downloader.log"; }
  std::string packageFile() const { return installFolder() + "kvinst_0900051700.exe"; }

  // Sets (or, with an empty value, removes) a variable for the next start.
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }

  // A console run speaks English unless the test chose its language with setEnv("LC_ALL", ...).
  InstallerProcess start(const std::vector<std::string>& options) {
    std::vector<std::string> args = {program(), "--unattended", "--accept-license"};
    args.insert(args.end(), options.begin(), options.end());
    std::map<std::string, std::string> language;
    if (env_.count("LC_ALL") == 0)
      language["LC_ALL"] = "en_US.UTF-8";
    return spawn(std::move(args), language, {});
  }

  // Addresses the desktop's handler was asked to open in runs with the window, one a line.
  std::string openedFile() const { return folder_.file("opened.txt"); }
  // The user's data folder in runs with the window; the stand-in handler is registered there.
  std::string dataHome() const { return home() + "/.local/share"; }

  // Starts the installer with its window on the test's display, as a user would (no options of
  // its own). The window tree goes to a file of this start, the runtime folder is the run's own
  // (every start of this run shares it, as two starts of one user do) and the desktop's handler
  // of web addresses and folders is a stand-in that records to openedFile().
  InstallerProcess startWithWindow(const std::vector<std::string>& options) {
    std::vector<std::string> args = {program()};
    args.insert(args.end(), options.begin(), options.end());
    const std::string runtime = folder_.file("runtime");
    if (!std::filesystem::exists(runtime)) {
      std::filesystem::create_directories(runtime);
      std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace);
    }
    testing_support::installAddressRecorder(dataHome(), openedFile());
    const std::string tree = folder_.file("tree-" + std::to_string(runs_ + 1) + ".txt");
    return spawn(std::move(args),
                 {{"KV_TEST_WINDOW_TREE", tree},
                  {"XDG_RUNTIME_DIR", runtime}},
                 tree, Display::kKept);
  }

  // A whole run with the default bound; the exit status, -1 when it did not end.
  int run(const std::vector<std::string>& options, std::string* output = nullptr) {
    InstallerProcess process = start(options);
    const int status = process.wait(std::chrono::seconds(90));
    if (output != nullptr)
      *output = process.output();
    return status;
  }

 private:
  // Console runs never see the test's display.
  enum class Display { kStripped, kKept };

  InstallerProcess spawn(std::vector<std::string> args,
                         const std::map<std::string, std::string>& extra,
                         const std::string& treeFile,
                         Display display = Display::kStripped) {
    std::map<std::string, std::string> variables = env_;
    for (const auto& [name, value] : extra)
      variables[name] = value;
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      const bool isDisplay = name == "DISPLAY" || name == "WAYLAND_DISPLAY";
      if (variables.count(name) == 0 && (display == Display::kKept || !isDisplay))
        environment.push_back(text);
    }
    for (const auto& [name, value] : variables) {
      if (!value.empty())
        environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string out = folder_.file("out-" + std::to_string(++runs_) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? InstallerProcess(pid, out, treeFile) : InstallerProcess();
  }

  testing_support::KvServices& services_;
  testing_support::TempDir folder_;
  std::map<std::string, std::string> env_;
  int runs_ = 0;
};

}  // namespace e2e

#endif  // TESTS_E2E_INSTALLER_RUN_H_
