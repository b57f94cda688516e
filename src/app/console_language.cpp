#include "app/console_language.h"

#include <glib.h>
#include <libintl.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/console_text.h"
#include "system/child_environment.h"
#include "system/runtime_folder.h"
#include "system/text_translator.h"
#include "system/ufile.h"

// The compiled catalogues, linked in by the build (src/app/CMakeLists.txt).
extern "C" const char kv_catalogue_zh_CN_begin[];
extern "C" const char kv_catalogue_zh_CN_end[];
extern "C" const char kv_catalogue_en_begin[];
extern "C" const char kv_catalogue_en_end[];

namespace console_language {
namespace {

Language activeLanguage = Language::kEnglish;

bool namesNoLanguage(std::string_view value) {
  return value == "C" || value == "POSIX" || value.rfind("C.", 0) == 0 ||
         value.rfind("POSIX.", 0) == 0;
}

std::string_view catalogueBytes(Language language) {
  if (language == Language::kChinese)
    return {kv_catalogue_zh_CN_begin,
            static_cast<std::size_t>(kv_catalogue_zh_CN_end - kv_catalogue_zh_CN_begin)};
  return {kv_catalogue_en_begin,
          static_cast<std::size_t>(kv_catalogue_en_end - kv_catalogue_en_begin)};
}

// A private folder, 0700, gone with this object.
class CatalogueFolder {
 public:
  CatalogueFolder() {
    std::string error;
    std::string parent = utility::usystem::privateRuntimeFolder(error);
    if (parent.empty())
      parent = std::string(g_get_tmp_dir()) + "/";
    std::string name = parent + "kv-text-XXXXXX";
    if (g_mkdtemp_full(name.data(), 0700) != nullptr)
      path_ = name;
  }
  ~CatalogueFolder() {
    if (!path_.empty())
      utility::ufile::removeDir(path_);
  }
  CatalogueFolder(const CatalogueFolder&) = delete;
  CatalogueFolder& operator=(const CatalogueFolder&) = delete;

  // Empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

Language choose(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value == nullptr || *value == '\0')
      continue;
    const std::string_view text(value);
    if (namesNoLanguage(text) || text.rfind("zh", 0) == 0)
      return Language::kChinese;
    return Language::kEnglish;
  }
  return Language::kChinese;
}

Language chooseFromEnvironment() {
  return choose(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

const char* catalogueName(Language language) {
  return language == Language::kChinese ? "zh_CN" : "en";
}

void keepMessagesLocale() {
  const char* current = setlocale(LC_MESSAGES, "");
  if (current != nullptr && !namesNoLanguage(current))
    return;
  // "C.UTF-8" translates (it is not "C"), and any value of LANGUAGE then picks the catalogue.
  for (const char* fallback : {"C.UTF-8", "C.utf8"}) {
    if (setlocale(LC_MESSAGES, fallback) != nullptr)
      return;
  }
}

bool activate(Language language) {
  keepMessagesLocale();
  // LANGUAGE picks the catalogue whatever the message locale is, and no zh_CN locale needs to be
  // installed for it.
  const char* name = catalogueName(language);
  utility::process::keepForChildren("LANGUAGE");
  g_setenv("LANGUAGE", name, TRUE);

  CatalogueFolder folder;
  if (folder.path().empty())
    return false;
  const std::string messages = folder.path() + "/" + name + "/LC_MESSAGES";
  if (g_mkdir_with_parents(messages.c_str(), 0700) != 0)
    return false;
  const std::string_view bytes = catalogueBytes(language);
  const std::string file = messages + "/" + console_text::kDomain + ".mo";
  if (!g_file_set_contents_full(file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_NONE, 0600, nullptr))
    return false;
  // A new folder also empties the C library's cache of earlier answers.
  bindtextdomain(console_text::kDomain, folder.path().c_str());
  bind_textdomain_codeset(console_text::kDomain, "UTF-8");
  // The header entry loads the catalogue; the folder may go afterwards.
  const char* header = dgettext(console_text::kDomain, "");
  if (header == nullptr || *header == '\0')
    return false;
  utility::setTextTranslator(&console_text::translate);
  activeLanguage = language;
  return true;
}

Language active() {
  return activeLanguage;
}

}  // namespace console_language
