// DownloaderLanguage: the downloader language table (id -> text), filled from a language file
// "language/downloader_<code>.xml":
//   <?xml version="1.0" encoding="UTF-8" ?>
//   <StringBundle ver="100"><String id="...">text</String>...</StringBundle>
// Owned by the install-workflow model, which loads it on the UI thread; not locked.
#ifndef MODEL_DOWNLOADER_LANGUAGE_H_
#define MODEL_DOWNLOADER_LANGUAGE_H_

#include <map>
#include <optional>
#include <string>

class DownloaderLanguage {
 public:
  // Adds every <String> child of the root element of the UTF-8 XML `text` whose id and text
  // are both non-empty (a later duplicate replaces an earlier one). The root's name is not
  // tested. False when the text does not parse or has no root element. Logs under
  // "QXDownloaderModel::loadLanguage", the model operation this stands behind.
  bool loadLanguage(const std::string& text);

  std::optional<std::string> find(const std::string& id) const;
  const std::map<std::string, std::string>& texts() const { return texts_; }

 private:
  std::map<std::string, std::string> texts_;
};

#endif  // MODEL_DOWNLOADER_LANGUAGE_H_
