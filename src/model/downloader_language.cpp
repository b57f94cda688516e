#include "model/downloader_language.h"

#include <pugixml.hpp>

#include "log/log.h"

namespace {

constexpr char kLogName[] = "QXDownloaderModel::loadLanguage";

}  // namespace

bool DownloaderLanguage::loadLanguage(const std::string& text) {
  KV_LOG_AS(kLogName, "load language length %d", static_cast<int>(text.size()));
  pugi::xml_document document;
  pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  // A text without any element is well-formed enough to reach the root test, as with readers
  // that report an empty document rather than failing on it.
  if (!result && result.status != pugi::status_no_document_element) {
    KV_LOG_AS(kLogName, "language load from string error. length:%d, error:%d",
              static_cast<int>(text.size()), static_cast<int>(result.status));
    return false;
  }
  pugi::xml_node root = document.document_element();
  if (!root) {
    KV_LOG_AS(kLogName, "load language error. root is null");
    return false;
  }
  for (pugi::xml_node node : root.children("String")) {
    std::string id = node.attribute("id").value();
    std::string value = node.text().get();
    if (!id.empty() && !value.empty())
      texts_[id] = value;
  }
  return true;
}

std::optional<std::string> DownloaderLanguage::find(const std::string& id) const {
  auto found = texts_.find(id);
  if (found == texts_.end())
    return std::nullopt;
  return found->second;
}
