/*
 * Parses a skin with pugixml and builds its control tree. Load reads the text, and LoadFromText
 * resets the per-load state (file name, defaults, include and nesting counters) and points skin_
 * at the result being filled. A root Window element has its attributes, fonts, Default entries,
 * includes and first control read by ReadWindow; any other root is built directly as the control.
 * Build asks the factory per element, applies Default attributes and then the element's own, and
 * recurses into children. Includes re-enter ReadWindow or Build one depth deeper.
 */
#include "ui/toolkit/skin_loader.h"

#include <pugixml.hpp>

#include "log/log.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_values.h"
#include "ui/toolkit/warn_once.h"

namespace toolkit {
namespace {

// Includes may not nest without end.
constexpr int kMaxDepth = 8;
// A skin file beside the program may include the same file again and again: the reads of one
// load are bounded, or the work would grow with the include count to the power of the depth.
constexpr int kMaxIncludes = 64;
// Elements nested deeper than this are not built: building and laying out recurse per level.
constexpr int kMaxNesting = 64;

// Keys carry a kind prefix ("attr:", "value:", "include:" and so on), so the same name logs once
// per kind, and only when firstTimeSeen reports the key as new.
void warnOnce(const std::string& key, const std::string& what, const std::string& file) {
  if (firstTimeSeen(key))
    KV_LOG_AS("toolkit::SkinLoader", "%s (in %s)", what.c_str(), file.c_str());
}

}  // namespace

// A missing or empty file and an unparsable one both give nullopt, each with its own log line.
std::optional<WindowSkin> SkinLoader::Load(const std::string& file) {
  std::string xml = readSkinResource(file);
  if (xml.empty()) {
    KV_LOG("skin file not found: %s", file.c_str());
    return std::nullopt;
  }
  return LoadFromText(xml, file);
}

std::optional<WindowSkin> SkinLoader::LoadFromText(const std::string& xml,
                                                   const std::string& file) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    KV_LOG("skin %s does not parse: %s at %d", file.c_str(), parsed.description(),
           static_cast<int>(parsed.offset));
    return std::nullopt;
  }
  // Resets the loader's state so one loader can load several skins in turn. Defaults from an
  // earlier skin would otherwise apply to this one.
  file_ = file;
  defaults_.clear();
  includesRead_ = 0;
  nesting_ = 0;
  WindowSkin skin;
  // skin_ lets includes met inside Build pass their fonts up to this skin; it is cleared again
  // before returning, so it never points at the returned copy.
  skin_ = &skin;
  pugi::xml_node root = doc.document_element();
  // Only a "Window" root carries window attributes, fonts and defaults; any other root element
  // becomes the control with default window attributes.
  if (std::string(root.name()) == "Window") {
    ReadWindow(root, skin, 0);
  } else {
    skin.root = Build(root, 0);
  }
  skin_ = nullptr;
  if (!skin.root) {
    KV_LOG("skin %s has no control", file.c_str());
    return std::nullopt;
  }
  return skin;
}

// Reads window-level attributes into skin.window, then scans the child elements. A malformed value
// keeps the field as it was and logs once.
void SkinLoader::ReadWindow(const pugi::xml_node& node, WindowSkin& skin, int depth) {
  WindowAttributes& w = skin.window;
  for (const pugi::xml_attribute& a : node.attributes()) {
    std::string name = a.name();
    std::string value = a.value();
    bool ok = true;
    if (name == "size" || name == "mininfo" || name == "maxinfo" || name == "roundcorner") {
      auto v = values::parseSize(value);
      Size& field = name == "size"      ? w.size
                    : name == "mininfo" ? w.minSize
                    : name == "maxinfo" ? w.maxSize
                                        : w.roundCorner;
      ok = v.has_value();
      if (v)
        field = *v;
    } else if (name == "caption" || name == "sizebox") {
      auto v = values::parseRect(value);
      ok = v.has_value();
      if (v)
        (name == "caption" ? w.caption : w.sizeBox) = *v;
    } else if (name == "layered") {
      auto v = values::parseBool(value);
      ok = v.has_value();
      if (v)
        w.layered = *v;
    } else if (name == "bkcolor") {
      auto v = values::parseColor(value);
      ok = v.has_value();
      if (v)
        w.bkcolor = *v;
    } else if (depth == 0) {
      warnOnce("attr:Window." + name, "unknown attribute Window." + name, file_);
    }
    if (!ok)
      warnOnce("value:Window." + name, "malformed value of Window." + name + ": " + value, file_);
  }
  // Fonts and defaults may appear before or after the control. The first element that is not Font,
  // Default or Include becomes the root, and later ones are logged and dropped.
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element)
      continue;
    std::string element = child.name();
    if (element == "Font") {
      SkinFont f;
      f.id = child.attribute("id").as_int(0);
      f.font.face = child.attribute("name").as_string("WenQuanYi Micro Hei");
      f.font.size = child.attribute("size").as_int(12);
      f.font.bold = child.attribute("bold").as_bool(false);
      f.font.underline = child.attribute("underline").as_bool(false);
      f.font.italic = child.attribute("italic").as_bool(false);
      f.isDefault = child.attribute("default").as_bool(false);
      skin.fonts.push_back(f);
    } else if (element == "Default") {
      // Later Default entries for the same element replace earlier ones. Entries from included
      // Window files land in the same map, so they apply to every element built after them in this
      // load.
      defaults_[child.attribute("name").as_string()] = child.attribute("value").as_string();
    } else if (element == "Include") {
      ReadInclude(child, skin, depth);
    } else if (skin.root) {
      warnOnce("extra:" + element, "second root control " + element + " ignored", file_);
    } else {
      skin.root = Build(child, depth);
    }
  }
}

// Returns false when the include is refused or cannot be read or parsed. A Window root merges into
// `skin`, while another root becomes skin.root only if none is set yet.
bool SkinLoader::ReadInclude(const pugi::xml_node& node, WindowSkin& skin, int depth) {
  std::string source = node.attribute("source").as_string();
  // Both limits are checked before reading. The counter only grows for allowed reads, so after 64
  // reads every further include in this load is refused, at any depth.
  const bool allowed = depth < kMaxDepth && includesRead_ < kMaxIncludes;
  if (allowed)
    ++includesRead_;
  std::string xml = allowed ? readSkinResource(source) : std::string();
  pugi::xml_document doc;
  if (xml.empty() || !doc.load_buffer(xml.data(), xml.size())) {
    warnOnce("include:" + source, "included skin not read: " + source, file_);
    return false;
  }
  pugi::xml_node root = doc.document_element();
  if (std::string(root.name()) == "Window")
    ReadWindow(root, skin, depth + 1);
  else if (!skin.root)
    skin.root = Build(root, depth + 1);
  return true;
}

// Default attributes go first and the element's own attributes after, so a value written on the
// element overrides its Default. Example: Default `text="a"` and element text="b" ends with "b".
void SkinLoader::ApplyAttributes(CControlUI& control, const pugi::xml_node& node) {
  std::string element = node.name();
  auto apply = [&](const std::string& name, const std::string& value) {
    if (!control.SetAttribute(name, value))
      warnOnce("attr:" + element + "." + name, "unknown attribute " + element + "." + name, file_);
  };
  auto found = defaults_.find(element);
  if (found != defaults_.end()) {
    auto list = values::parseAttributeList(found->second);
    if (!list)
      warnOnce("default:" + element, "malformed Default of " + element, file_);
    else
      for (const auto& [name, value] : *list)
        apply(name, value);
  }
  for (const pugi::xml_attribute& a : node.attributes())
    apply(a.name(), a.value());
}

// `depth` counts include levels only and is passed to children unchanged; nesting_ counts element
// levels across the whole load.
std::unique_ptr<CControlUI> SkinLoader::Build(const pugi::xml_node& node, int depth) {
  std::string element = node.name();
  // Checked before incrementing, so levels 0 to 63 are built and an element at level 64 is dropped
  // with its whole subtree.
  if (nesting_ >= kMaxNesting) {
    warnOnce("nesting", "elements nested too deep, not built", file_);
    return nullptr;
  }
  // The guard decrements nesting_ on every return path, including the unknown-element return
  // below, so sibling subtrees start from the right level.
  struct Level {
    int& nesting;
    explicit Level(int& n) : nesting(++n) {}
    ~Level() { --nesting; }
  } level(nesting_);
  std::unique_ptr<CControlUI> control = factory_.Create(element, callback_);
  if (!control) {
    warnOnce("element:" + element, "unknown element " + element, file_);
    return nullptr;
  }
  ApplyAttributes(*control, node);
  CContainerUI* container = control->AsContainer();
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element)
      continue;
    // An Include inside a container is read into a separate WindowSkin. Only its root control and
    // fonts are kept: its window attributes are discarded, while its Default entries stay in
    // defaults_.
    if (std::string(child.name()) == "Include" && container) {
      WindowSkin included;
      if (ReadInclude(child, included, depth) && included.root)
        container->Add(std::move(included.root));
      if (skin_)
        for (const SkinFont& f : included.fonts)
          skin_->fonts.push_back(f);
      continue;
    }
    // Children of a control that is not a container are skipped, but each such element name is
    // logged once.
    if (!container) {
      warnOnce("child:" + element, element + " cannot hold children", file_);
      continue;
    }
    // A child that fails to build is left out, and its siblings are still built.
    if (auto built = Build(child, depth))
      container->Add(std::move(built));
  }
  return control;
}

}  // namespace toolkit
