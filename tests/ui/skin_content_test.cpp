// The skin archive linked into the program: every skin, picture and language file the windows
// ask for is there, in the form they expect.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "model/downloader_language.h"
#include "ui/resource_blob.h"
#include "ui/skin_archive.h"
#include "ui/skin_resources.h"

namespace {

// The skins the other tests here walk: each must parse with a Window root, every picture attribute
// inside them needs a double-size copy, and every "@" key they use needs a language text.
const std::vector<std::string> kSkinFiles = {
    "mainframe.xml",
    "mainframe_xp.xml",
    "downloaderbox.xml",
    "downloaderErrorBox.xml",
    "common/xml_messagebox_noicon.xml",
    "common/xml_messageboxex.xml",
    "xml_shadowframe.xml",
    "xml_to32player.xml",
    "scrollbar.xml",
};

// The archive is built on the first call and never deleted, so every later call in the run returns
// the same loaded archive without reading the resource again.
const ui::SkinArchive& linkedArchive() {
  static const ui::SkinArchive* archive = [] {
    auto* loaded = new ui::SkinArchive();
    loaded->load(ui::findResource(ui::kSkinArchiveResourceId));
    return loaded;
  }();
  return *archive;
}

// A missing path gives an empty string instead of a crash. The failure then shows up where the
// caller uses the bytes, as an XML parse failure or a 0x0 picture size.
std::string entry(const std::string& path) {
  const std::string* found = linkedArchive().find(path);
  return found ? *found : std::string();
}

// Every element of a skin, depth first.
template <typename Visit>
void forEachElement(const pugi::xml_node& node, Visit visit) {
  // Only element children are visited, and the node passed in is not, so passing a document visits
  // its root Window and everything under it. Each recursive call gets its own copy of the
  // callable, but lambdas capturing by reference still add to the same outer container.
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element)
      continue;
    visit(child);
    forEachElement(child, visit);
  }
}

// A size of 0x0 means the bytes were not a readable PNG.
struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The input needs at least 24 bytes, the PNG signature, and IHDR as the first chunk type at offset
// 12. Width and height are then the big-endian 32-bit values at offsets 16 and 20. Anything else
// gives 0x0, which the picture test rejects through its width check.
PngSize pngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0)
    return {};
  // Each char is cast to unsigned char before shifting so bytes above 0x7F do not sign-extend. For
  // example, the bytes 00 00 02 80 give 640.
  auto be32 = [&](size_t at) {
    return (uint32_t{static_cast<unsigned char>(png[at])} << 24) |
           (uint32_t{static_cast<unsigned char>(png[at + 1])} << 16) |
           (uint32_t{static_cast<unsigned char>(png[at + 2])} << 8) |
           uint32_t{static_cast<unsigned char>(png[at + 3])};
  };
  return {be32(16), be32(20)};
}

// "file='x.png' corner='...'" or a plain name -> the file name.
std::string pictureFile(const std::string& value) {
  // Example: for "file='common/a.png' corner='4,4,4,4'", start lands just after the opening quote
  // and the substring stops at the next quote, giving "common/a.png". A value without "file='" is
  // returned whole. With no closing quote, the count becomes very large and substr takes the rest.
  size_t file = value.find("file='");
  if (file == std::string::npos)
    return value;
  size_t start = file + 6;
  return value.substr(start, value.find('\'', start) - start);
}

// The resource checks: the archive blob is larger than 1000 bytes, the window icon resource is a
// PNG with a nonzero width, and an unknown id such as 42 yields an empty view. Each listed skin
// must then parse with "Window" as its root element.
TEST(SkinContentTest, ArchiveIsLinkedAndHoldsEverySkin) {
  EXPECT_GT(ui::findResource(ui::kSkinArchiveResourceId).size(), 1000u);
  EXPECT_GT(pngSize(std::string(ui::findResource(ui::kWindowIconResourceId))).width, 0u);
  EXPECT_TRUE(ui::findResource(42).empty());
  for (const std::string& name : kSkinFiles) {
    pugi::xml_document document;
    std::string text = entry(name);
    EXPECT_TRUE(document.load_string(text.c_str())) << name;
    EXPECT_STREQ(document.document_element().name(), "Window") << name;
  }
}

// Sizes are compared as the raw attribute strings in the skin, before any scaling. For example,
// mainframe.xml must say exactly "640,400".
TEST(SkinContentTest, WindowSizes) {
  const std::map<std::string, std::string> sizes = {
      {"mainframe.xml", "640,400"},
      {"mainframe_xp.xml", "656,428"},
      {"downloaderbox.xml", "436,220"},
      {"downloaderErrorBox.xml", "436,240"},
      {"xml_shadowframe.xml", "900,680"},
      {"xml_to32player.xml", "436,266"},
      {"common/xml_messagebox_noicon.xml", "436,220"},
      {"common/xml_messageboxex.xml", "436,220"},
  };
  for (const auto& [name, size] : sizes) {
    pugi::xml_document document;
    document.load_string(entry(name).c_str());
    EXPECT_EQ(std::string(document.document_element().attribute("size").value()), size) << name;
  }
  pugi::xml_document main;
  main.load_string(entry("mainframe.xml").c_str());
  pugi::xml_node window = main.document_element();
  EXPECT_STREQ(window.attribute("mininfo").value(), "600,400");
  EXPECT_STREQ(window.attribute("roundcorner").value(), "9,9");
  EXPECT_STREQ(window.attribute("caption").value(), "0,0,0,800");
}

// Names are collected into a multimap so duplicates stay countable. Each wanted name must occur
// exactly once in its skin; the only exception is homepageBtn, which must occur exactly twice.
// Only mainframe.xml lists homepageBtn.
TEST(SkinContentTest, EveryControlNameTheWindowsUseExists) {
  const std::map<std::string, std::vector<std::string>> names = {
      {"mainframe.xml",
       {"maintab",
        "protocoleLayout",
        "acceptprotocolopt",
        "protocollinkbtn",
        "userdefinitionLayout",
        "userdefinitionBtn",
        "backLayout",
        "backBtn",
        "spaceDefineControl",
        "userdefinitionsui",
        "pathedit",
        "browsebtn",
        "errorpathnoticeui",
        "installnowbtn",
        "preReadyLabel",
        "installprogresslabel",
        "filenamelabel",
        "installprogressbar",
        "homepageBtn",
        "apkinstallprogresslabel",
        "apkfilenamelabel",
        "apkinstallprogressbar",
        "backgroundImage",
        "maskLayerControl",
        "iconControl",
        "nameLabel",
        "titlebar",
        "titlename",
        "minbtn",
        "closebtn"}},
      {"mainframe_xp.xml",
       {"maintab", "titlename", "addQQGroupBtn", "minbtn", "closebtn", "acceptprotocolopt",
        "protocollinkbtn", "pathedit", "browsebtn", "installnowbtn", "installprogresslabel",
        "filenamelabel", "installprogressbar"}},
      {"downloaderbox.xml",
       {"closebtn", "descriptlabel", "quitDownloadLayout", "browserDownloadBtn", "btnLeft",
        "btnRight", "btnSure"}},
      {"downloaderErrorBox.xml", {"closebtn", "tryBtn", "browserBtn", "btnCancel"}},
      {"common/xml_messagebox_noicon.xml",
       {"rootLayout", "titlelabel", "closebtn", "msgiconimage", "descriptlabel", "noMorePromptOpt",
        "bottombar"}},
      {"common/xml_messageboxex.xml",
       {"rootLayout", "titlelabel", "closebtn", "msgiconimage", "descriptlabel", "noMorePromptOpt",
        "bottombar", "linkBtn"}},
      {"xml_to32player.xml", {"closebtn", "msgiconimage", "btnSure"}},
  };
  for (const auto& [skin, wanted] : names) {
    pugi::xml_document document;
    document.load_string(entry(skin).c_str());
    std::multimap<std::string, pugi::xml_node> found;
    // The walk covers every element, including the root Window, and records only those carrying a
    // name attribute.
    forEachElement(document, [&](const pugi::xml_node& node) {
      if (!node.attribute("name").empty())
        found.emplace(node.attribute("name").value(), node);
    });
    for (const std::string& name : wanted)
      EXPECT_EQ(found.count(name), name == "homepageBtn" ? 2u : 1u) << skin << ": " << name;
  }

  pugi::xml_document main;
  main.load_string(entry("mainframe.xml").c_str());
  // find_node returns the first match in depth-first order. If nothing matches, it returns a null
  // node whose name is empty, so the STREQ below fails instead of crashing.
  pugi::xml_node tab = main.find_node([](const pugi::xml_node& node) {
    return std::string(node.attribute("name").value()) == "maintab";
  });
  EXPECT_STREQ(tab.name(), "TabLayout");
  // maintab must have exactly four direct children. The layout test selects index 1 among them as
  // the progress page.
  EXPECT_EQ(std::distance(tab.children().begin(), tab.children().end()), 4);
  pugi::xml_node icon = main.find_node([](const pugi::xml_node& node) {
    return std::string(node.attribute("name").value()) == "iconControl";
  });
  EXPECT_STREQ(icon.name(), "QXImageControl");
  EXPECT_STREQ(icon.attribute("pos").value(), "272,90,0,0");
  EXPECT_STREQ(icon.attribute("bkimage").value(), "icon.png");
}

// The set starts with pictures listed by hand, then gains every picture a skin attribute names.
// Because it is a set, a picture named many times is checked once.
TEST(SkinContentTest, EveryPictureHasItsDoubleSizeCopy) {
  std::set<std::string> pictures = {
      "icon.png",
      "common/mainframe_shadow.png",
      "common/msg_noice48.png",
      "common/msg_ok48.png",
      "common9/btn_sure_normal.png",
      "common9/btn_sure_hover.png",
      "common9/btn_sure_pushed.png",
      "common9/btn_cancel_normal.png",
      "common9/btn_cancel_hover.png",
      "common9/btn_cancel_pushed.png",
  };
  // Adds the loading frames loading/1.png through loading/12.png.
  for (int frame = 1; frame <= 12; ++frame)
    pictures.insert("loading/" + std::to_string(frame) + ".png");
  // Only these attribute names count as picture references. Their value is either a bare file name
  // or the "file='...'" form that pictureFile unpacks.
  const std::set<std::string> pictureAttributes = {
      "bkimage",       "normalimage",      "hotimage",     "pushedimage", "disabledimage",
      "selectedimage", "selectedhotimage", "focusedimage", "foreimage"};
  for (const std::string& skin : kSkinFiles) {
    pugi::xml_document document;
    document.load_string(entry(skin).c_str());
    forEachElement(document, [&](const pugi::xml_node& node) {
      for (pugi::xml_attribute attribute : node.attributes()) {
        if (pictureAttributes.count(attribute.name()))
          pictures.insert(pictureFile(attribute.value()));
      }
    });
  }
  // Every picture needs an enlarge200/ copy exactly twice as wide and twice as high; for example,
  // a 96x96 icon needs a 192x192 copy. The ASSERT ends the whole test at the first plain picture
  // that is missing or unreadable.
  for (const std::string& picture : pictures) {
    PngSize plain = pngSize(entry(picture));
    PngSize doubled = pngSize(entry("enlarge200/" + picture));
    ASSERT_GT(plain.width, 0u) << picture;
    EXPECT_EQ(doubled.width, plain.width * 2) << picture;
    EXPECT_EQ(doubled.height, plain.height * 2) << picture;
  }
}

// The language table comes from the linked archive, since the folder is empty. findText returns an
// optional, which is empty for unknown keys.
TEST(SkinContentTest, LanguageTableHoldsEveryKeyInChinese) {
  ui::SkinResources resources;
  resources.initSkin({"", ui::findResource(ui::kSkinArchiveResourceId)});
  const std::map<std::string, std::string> texts = {
      {"prompt", "提示"},
      {"view_help", "查看帮助"},
      {"exist_wait", "正在退出模拟器 ..."},
      {"install_mainframe_running_notice", "检测到模拟器正在运行，继续安装将会退出"},
      {"confirm", "确定"},
      {"minimize_tip", "最小化"},
      {"close_tip", "关闭"},
      {"install_confirm_protocol_header", "已阅读并同意"},
      {"install_user_defined_installation", "自定义选项"},
      {"install_browse", "浏览"},
      {"install_error_path_notice", "请选择正确的安装路径"},
      {"install_onekey_install", "一键安装"},
      {"wait_check_install_environ", "正在准备安装环境 ..."},
      {"install_run_player", "立即体验"},
      {"download_close", "关闭"},
      {"no_more_prompt_option", "不再提示"},
  };
  for (const auto& [key, text] : texts)
    EXPECT_EQ(resources.findText(key), text) << key;
  // These stand only in the downloader language file.
  for (const char* key :
       {"Button_install_fast", "MsgBox_accept_protocol", "MsgBox_error", "Label_choice_path"})
    EXPECT_EQ(resources.findText(key), std::nullopt) << key;

  // Every "@" key a skin uses has a text.
  for (const std::string& skin : kSkinFiles) {
    pugi::xml_document document;
    document.load_string(entry(skin).c_str());
    forEachElement(document, [&](const pugi::xml_node& node) {
      for (pugi::xml_attribute attribute : node.attributes()) {
        std::string value = attribute.value();
        // Only values longer than one character that start with '@' are treated as keys; the key
        // is the rest of the value. For example, "@confirm" is looked up as "confirm", and a lone
        // "@" is skipped.
        if (value.size() > 1 && value[0] == '@') {
          EXPECT_TRUE(resources.findText(value.substr(1))) << skin << ": " << value;
        }
      }
    });
  }
}

// Each of the 16 language files must load and hold exactly seven texts.
TEST(SkinContentTest, DownloaderLanguageFilesLoad) {
  for (const char* code : {"cn", "tw", "en", "kr", "vn", "th", "ru", "pt", "fr", "jp", "es", "id",
                           "ar", "fa", "de", "tr"}) {
    DownloaderLanguage language;
    ASSERT_TRUE(language.loadLanguage(entry(std::string("language/downloader_") + code + ".xml")))
        << code;
    EXPECT_EQ(language.texts().size(), 7u) << code;
  }
  DownloaderLanguage chinese;
  ASSERT_TRUE(chinese.loadLanguage(entry("language/downloader_cn.xml")));
  const std::map<std::string, std::string> expected = {
      {"Button_install_fast", "快速安装"},
      {"MsgBox_accept_protocol", "必须接受协议才能安装！"},
      {"MsgBox_error", "错误"},
      {"Label_choice_path", "请选择安装路径"},
      {"accessible_close", "关闭"},
      {"accessible_minimize", "最小化"},
      {"accessible_open_link", "打开链接"},
  };
  // The whole map is compared, so an extra, missing or changed Chinese text fails.
  EXPECT_EQ(chinese.texts(), expected);
}

}  // namespace
