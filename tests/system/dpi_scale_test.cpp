// The windows' scale from the screen: the rule, no display, and a real X server at scale 2.
#include "system/gdk/dpi_scale.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

extern char** environ;

namespace {

TEST(DpiScaleTest, Table) {
  const struct {
    int height;
    int dpi;
    double scale;
  } cases[] = {
      {1440, 144, 1.5}, {1440, 192, 2.0}, {1080, 192, 1.5}, {768, 192, 1.0},  {768, 96, 1.0},
      {1440, 0, 1.0},   {1080, 96, 1.0},  {1080, 97, 1.5},  {2160, 288, 2.0}, {1079, 144, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utility::usystem::getDpiScale(c.height, c.dpi), c.scale)
        << c.height << " px @ " << c.dpi << " dpi";
}

// How desktops say "200 %" differ; whichever way, the window is scaled once.
TEST(DpiScaleTest, SkinScaleLeavesOutWhatGdkAlreadyScales) {
  const struct {
    const char* desktop;
    int height;      // device pixels
    int resolution;  // the font resolution GDK reports, per logical pixel
    int windowScale;
    double skin;
  } cases[] = {
      {"Xft.dpi 192", 1440, 192, 1, 2.0},
      {"Xft.dpi 192 on 1080 lines", 1080, 192, 1, 1.5},
      {"GDK_SCALE 2 at 96 dpi", 1440, 96, 2, 1.0},
      {"GDK_SCALE 2 with GDK_DPI_SCALE 0.75", 1440, 72, 2, 1.0},
      {"GDK_SCALE 2 and Xft.dpi 192", 2160, 192, 2, 1.0},
      {"125 % through Xft.dpi 120", 1080, 120, 1, 1.5},
      {"150 % through Xft.dpi 144", 1440, 144, 1, 1.5},
      {"GDK_SCALE 3 on a 4K screen", 2160, 96, 3, 1.0},
      {"plain 96 dpi", 1080, 96, 1, 1.0},
  };
  for (const auto& c : cases) {
    const double total = utility::usystem::getDpiScale(c.height, c.resolution * c.windowScale);
    EXPECT_EQ(utility::usystem::getSkinScale(total, c.windowScale), c.skin) << c.desktop;
  }
}

TEST(DpiScaleTest, NoDisplayMeansNoDpiAndScaleOne) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const utility::usystem::MonitorDpi dpi = utility::usystem::getMonitorDpi();
  EXPECT_EQ(dpi.horizontal, 0);
  EXPECT_EQ(dpi.vertical, 0);
  EXPECT_EQ(utility::usystem::getDpiScale(), 1.0);
}

// A virtual 2560x1440 screen at window scale 2: the scale rule sees 1440 device pixels at 192,
// and the skin is not scaled again.
TEST(DpiScaleTest, ReadsTheMonitorOfAnXServer) {
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);  // dup2 clears close-on-exec
  const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                        "2560x1440x24", "-nolisten",  "tcp", "-noreset", nullptr};
  pid_t server = -1;
  const int spawned =
      posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    GTEST_SKIP() << "Xvfb is not available";
  }
  struct Stopper {
    pid_t pid;
    ~Stopper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stopper{server};
  // Xvfb writes its display number once it accepts clients (or closes the pipe on failure).
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(ready[0]);
  ASSERT_FALSE(number.empty());

  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("GDK_SCALE", "2", 1);
  setenv("GDK_BACKEND", "x11", 1);
  const utility::usystem::MonitorDpi dpi = utility::usystem::getMonitorDpi();
  const double scale = utility::usystem::getDpiScale();

  EXPECT_EQ(dpi.horizontal, 192);
  EXPECT_EQ(dpi.vertical, 192);
  EXPECT_EQ(scale, 2.0);
  // GDK draws at 2 already: the skin stays at its own size.
  EXPECT_EQ(utility::usystem::getSkinScale(), 1.0);
}

}  // namespace
