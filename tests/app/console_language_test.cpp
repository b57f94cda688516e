// The console's language: which one the locale variables choose, and the linked-in catalogues
// that show it.
#include "app/console_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/console_text.h"
#include "gamepkg/game_progress_text.h"
#include "support/private_runtime_dir.h"

namespace {

using console_language::Language;

// Each row gives LC_ALL, LC_MESSAGES and LANG in that order, with null for an unset variable. Per
// the rows, an empty value is skipped, but "C", "POSIX" and "C.UTF-8" count as set and choose
// Chinese. So an unset or neutral locale gives Chinese, any zh name gives Chinese, and any other
// language gives English.
TEST(ConsoleLanguageTest, TheFirstLocaleVariableSetChooses) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language chosen;
  } cases[] = {
      {nullptr, nullptr, nullptr, Language::kChinese},
      {"", "", "", Language::kChinese},
      {"C", nullptr, nullptr, Language::kChinese},
      {"POSIX", nullptr, nullptr, Language::kChinese},
      {nullptr, nullptr, "C.UTF-8", Language::kChinese},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::kChinese},
      {nullptr, nullptr, "zh_TW.UTF-8", Language::kChinese},
      {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "de_DE.UTF-8", Language::kEnglish},
      {"", "fr", "", Language::kEnglish},
      // LC_ALL before LC_MESSAGES before LANG, even when the first names no language.
      {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::kChinese},
      {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
      {"", "en_GB.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
      {"C", "en_US.UTF-8", nullptr, Language::kChinese},
      {nullptr, "C.UTF-8", "en_US.UTF-8", Language::kChinese},
  };
  // Each variable is printed, or "(unset)" in its place, because a null char pointer cannot be
  // streamed as text, and the failing row must be told apart from the others.
  for (const auto& c : cases) {
    EXPECT_EQ(console_language::choose(c.lcAll, c.lcMessages, c.lang), c.chosen)
        << (c.lcAll ? c.lcAll : "(unset)") << " " << (c.lcMessages ? c.lcMessages : "(unset)")
        << " " << (c.lang ? c.lang : "(unset)");
  }
}

// The Chinese texts the window shows are the Chinese run's texts, word for word; the catalogue
// stays loaded after its files are gone, and a second language replaces the first.
TEST(ConsoleLanguageTest, TheCatalogueShowsTheFixedTextsAndLeavesNoFiles) {
  // The private runtime folder is checked for emptiness after each activation, so activating a
  // language must not leave catalogue files behind in it.
  const testing_support::PrivateRuntimeDir runtime;
  ASSERT_TRUE(console_language::activate(Language::kChinese));
  // Activating Chinese sets LANGUAGE to "zh_CN". The test unsets it at its end so the tests that
  // follow do not inherit the Chinese run.
  EXPECT_STREQ(std::getenv("LANGUAGE"), "zh_CN");
  EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));

  // Each pair is a catalogue message and the exact Chinese it must come back as. Two entries take
  // their Chinese from the gamepkg constants, so the game's progress texts and the console's
  // catalogue cannot drift apart.
  const struct {
    const char* message;
    const char* chinese;
  } fixed[] = {
      {"Korvane emulator", "Korvane模拟器"},
      {"Fetching the emulator's details", "正在获取模拟器信息"},
      {"Downloading the emulator ...", "正在下载模拟器 ..."},
      {"Installing the emulator ...", "正在安装模拟器 ..."},
      {"Downloading the game ...", gamepkg::kDownloadingGameText},
      {"Installing the game ...", gamepkg::kInstallingGameText},
      {"The install folder cannot be used; choose another install folder",
       "当前安装路径不可用，请重新选择安装路径"},
      {"Installing into a system folder would keep the engine from running properly; choose "
       "another folder",
       "安装到系统目录下会影响引擎的运行，请选择新的目录"},
      {"The folder has less than 4G free, so the emulator may not run properly. Free some space "
       "and try again",
       "该目录可用空间不足4G，模拟器可能运行异常。请清理空间后重试"},
      {"The network connection failed; check the network and try again",
       "网络连接失败，请检查网络后重试"},
      {"Data error; download the complete package in a browser",
       "数据错误，请使用浏览器直接下载完整包"},
      {"The installation did not finish; install again or download the complete package in a "
       "browser",
       "安装未完成，请重新安装或使用浏览器直接下载完整包"},
      {"The disk is slow, so the installation takes longer. Please be patient~",
       "磁盘速度较慢，安装要更长时间。请耐心等待~"},
      {"VT is not switched on on this computer, so Korvane9 may not run properly. Korvane5 is "
       "recommended: it needs no VT",
       "检测到你的电脑未开启VT，Korvane9可能无法正常运行。推荐使用Korvane5，无需开启VT"},
      {"This emulator does not run on a 32-bit operating system; download a compatible edition",
       "当前模拟器不兼容 32 位操作系统，请下载兼容版本"},
      {"Installation error", "安装错误"},
      {"The installation failed; click \"View help\" and follow its steps in order",
       "安装失败，请点击“查看帮助”按顺序处理"},
  };
  // _() returns the active catalogue's text for a message, compared byte for byte with the
  // expected Chinese.
  for (const auto& text : fixed)
    EXPECT_STREQ(_(text.message), text.chinese);
  // The format string is translated before the path is put in, so "Install folder: %s" with "/x"
  // yields "安装目录：/x", with its full-width colon.
  EXPECT_EQ(console_text::format(_("Install folder: %s"), "/x"), "安装目录：/x");

  // A second activation replaces the first catalogue: the same message now comes back
  // untranslated, and the runtime folder still holds no files.
  ASSERT_TRUE(console_language::activate(Language::kEnglish));
  EXPECT_STREQ(_("Installation error"), "Installation error");
  EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
  ::unsetenv("LANGUAGE");
}

}  // namespace
