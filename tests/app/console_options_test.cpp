// The console's options: what they set, what is left as launch text, and the refusals.
#include "app/console_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// All option forms are tried at once: bare flags, a value in the next argument ("--path
// /data/games"), and a value after "=" ("--retries=3"). Whatever is not an option goes into
// launchCommandLine, and after "--" even "--not-an-option" counts as launch text.
TEST(ConsoleOptionsTest, OptionsAreTakenOutAndTheRestIsTheLaunchCommandLine) {
  ConsoleOptions options;
  std::string error;
  ASSERT_TRUE(parseConsoleOptions(
      {"apkurl=http://x/a.apk|name=A b", "--unattended", "--path", "/data/games", "--retries=3",
       "--accept-license", "--kill-running", "--click-id", "c1", "--", "--not-an-option"},
      options, error))
      << error;
  EXPECT_TRUE(options.unattended);
  EXPECT_TRUE(options.acceptLicense);
  EXPECT_TRUE(options.killRunning);
  EXPECT_TRUE(options.hasPath);
  EXPECT_EQ(options.path, "/data/games");
  EXPECT_EQ(options.retries, 3);
  EXPECT_EQ(options.clickId, "c1");
  // The launch arguments are joined with single spaces and no quoting, so the space inside "name=A
  // b" cannot be told apart from a separator.
  EXPECT_EQ(options.launchCommandLine, "apkurl=http://x/a.apk|name=A b --not-an-option");
}

// Each row holds the arguments, the expected launch text, the expected path, and whether help was
// asked for. Empty strings mean nothing was set.
TEST(ConsoleOptionsTest, ValuesAndLaunchTextInEveryForm) {
  const struct {
    std::vector<std::string> args;
    std::string launch;
    std::string path;
    bool help;
  } cases[] = {
      {{"-h"}, "", "", true},
      {{"a", "--help", "b"}, "a b", "", true},
      {{"--path=/x", "a"}, "a", "/x", false},
      // A value is the next argument whatever it looks like.
      {{"--path", "--", "a"}, "a", "--", false},
      {{"--path", "-h"}, "", "-h", false},
      // Only the first "--" ends the options; the later ones are launch text.
      {{"a", "--", "b"}, "a b", "", false},
      {{"--", "a", "--", "b"}, "a -- b", "", false},
      {{"a", "--", "b", "--"}, "a b --", "", false},
      {{"--", "--"}, "--", "", false},
      {{"--", "-h"}, "-h", "", false},
      {{"-", "a"}, "- a", "", false},
      {{}, "", "", false},
  };
  for (const auto& c : cases) {
    // The argument list is printed once so every failure message names the row it came from.
    const std::string shown = testing::PrintToString(c.args);
    ConsoleOptions options;
    std::string error;
    ASSERT_TRUE(parseConsoleOptions(c.args, options, error)) << shown << ": " << error;
    EXPECT_EQ(options.launchCommandLine, c.launch) << shown;
    EXPECT_EQ(options.path, c.path) << shown;
    EXPECT_EQ(options.help, c.help) << shown;
  }
}

// Each row must be refused. "named" is the text the reason has to contain, for example "--path"
// both when its value is missing and when it is empty after "=". An abbreviation such as "--pat"
// is refused, not completed.
TEST(ConsoleOptionsTest, BadOptionsAreRefusedWithAReasonNamingThem) {
  const struct {
    std::vector<std::string> args;
    const char* named;  // in the reason
  } cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"a", "-x"}, "-x"},
      {{"-hx"}, "-hx"},
      {{"--pat", "/x"}, "--pat"},
      {{"--path"}, "--path"},
      {{"--path="}, "--path"},
      {{"--retries", "x"}, "--retries"},
      {{"--retries=-1"}, "--retries"},
      {{"--retries=101"}, "--retries"},
      {{"--retries="}, "--retries"},
      {{"--click-id"}, "--click-id"},
      // GLib would take these as the bare flag and drop the value.
      {{"--help=yes"}, "--help"},
      {{"--kill-running=no"}, "--kill-running"},
  };
  for (const auto& c : cases) {
    const std::string shown = testing::PrintToString(c.args);
    ConsoleOptions options;
    std::string error;
    EXPECT_FALSE(parseConsoleOptions(c.args, options, error)) << shown;
    EXPECT_NE(error.find(c.named), std::string::npos) << shown << ": " << error;
    // The reason holds no newline, so it is shown as a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << shown << ": " << error;
  }
}

// Retries range from 0 to 100 inclusive: both ends pass here, while -1, 101 and an empty value are
// refused above.
TEST(ConsoleOptionsTest, TheBoundsOfRetriesAreAccepted) {
  for (const char* value : {"0", "100"}) {
    ConsoleOptions options;
    std::string error;
    ASSERT_TRUE(parseConsoleOptions({"--retries", value}, options, error)) << error;
    EXPECT_EQ(options.retries, std::stoi(value));
  }
}

// The hint is built around whatever program name it is given.
TEST(ConsoleOptionsTest, TheHintNamesTheProgram) {
  EXPECT_EQ(consoleUsageHint("korvane9_406.run"),
            "Run 'korvane9_406.run --help' to see a full list of available command line options.");
}

}  // namespace
