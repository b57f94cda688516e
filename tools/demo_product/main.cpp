// kv-demo-product: the emulator product as the online installer meets it, in one program that
// plays its part by the name it was started under (the installer lays its own program out under
// the stand-ins' names):
//   qxplayer.exe   the emulator (stand_in.h)
//   qxconsole.exe  the emulator's console tool (stand_in.h)
//   anything else  the offline installer (demo_installer.h)
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "demo_installer.h"
#include "stand_in.h"

namespace {

std::string ownProgram() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = ownProgram();
  const std::string name = self.substr(self.rfind('/') + 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (name == "qxplayer.exe")
    return demo_product::runPlayerStandIn(self, args);
  if (name == "qxconsole.exe")
    return demo_product::runConsoleStandIn(self, args);
  return demo_product::runDemoInstaller(self, args);
}
