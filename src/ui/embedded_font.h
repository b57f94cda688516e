// A font linked into the program, given to fontconfig as an application font of the current
// configuration. UI thread only.
#ifndef UI_EMBEDDED_FONT_H_
#define UI_EMBEDDED_FONT_H_

#include <memory>
#include <string>
#include <string_view>

namespace ui {

// The bytes live in an anonymous memory file of this process, which fontconfig and pango open by
// its path (/proc/self/fd/N): nothing is written to a disk, no other user can read it, and
// nothing is left behind however the process ends. Fontconfig keeps the path for the rest of the
// process and the face is opened when text is first drawn with it, so the object must live
// until exit.
class EmbeddedFont {
 public:
  // Adds `bytes` (a TrueType or OpenType font) to the current configuration; nullptr when the
  // memory file could not be made or fontconfig found no face in it.
  static std::unique_ptr<EmbeddedFont> add(std::string_view bytes);

  ~EmbeddedFont();
  EmbeddedFont(const EmbeddedFont&) = delete;
  EmbeddedFont& operator=(const EmbeddedFont&) = delete;

  // The family its first face declares, as fontconfig read it.
  const std::string& family() const { return family_; }
  // The path fontconfig knows it by.
  const std::string& path() const { return path_; }

 private:
  EmbeddedFont(int fd, std::string path);

  int fd_;
  std::string path_;
  std::string family_;
};

}  // namespace ui

#endif  // UI_EMBEDDED_FONT_H_
