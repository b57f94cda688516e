// The INI document (private-profile files, the settings, the registry hives): parse, the
// lookups, the edits, and a rewrite that must read back the same. The same bytes then serve as
// a profile file and as the current user's registry hive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "system/ini_document.h"
#include "system/profile.h"
#include "system/reg_key.h"

namespace {

using utility::IniDocument;

void check(bool condition) {
  if (!condition)
    abort();
}

fuzz_support::ScratchFile& hive() {
  static fuzz_support::ScratchFile file("hive");
  return file;
}

// Names for the lookups and edits: a section, a key and a value the input itself holds, so the
// edits meet the lines they look for.
struct Probe {
  std::string section;
  std::string key;
  std::string value;
};

Probe probeOf(const IniDocument& document) {
  Probe probe{"Software\\kv\\qxplayer", "Version", "9.5.17"};
  bool sectionFound = false;
  for (const IniDocument::Line& line : document.lines()) {
    if (line.kind == IniDocument::LineKind::kSection && !sectionFound) {
      probe.section = line.name;
      sectionFound = true;
    }
    if (line.kind == IniDocument::LineKind::kKey) {
      probe.key = line.name;
      probe.value = line.value + "x";
    }
  }
  return probe;
}

void editAndReparse(IniDocument document, const Probe& probe) {
  const bool storable = IniDocument::isSectionNameValid(probe.section) &&
                        IniDocument::isKeyNameValid(probe.key) &&
                        IniDocument::isValueValid(probe.value);
  if (storable) {
    document.setValue(probe.section, probe.key, probe.value);
    const IniDocument again = IniDocument::parse(document.serialize());
    // Every storable value reads back exactly, outer blanks and quotes included.
    const std::optional<std::string> read = again.value(probe.section, probe.key);
    check(read.has_value() && *read == probe.value);
    document.addSection(probe.section + "\\sub");
    check(document.hasSectionBelow(probe.section, '\\'));
  }
  document.removeKey(probe.section, probe.key);
  document.removeSection(probe.section);
  (void)IniDocument::parse(document.serialize());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  setenv("KV_REGISTRY_HKCU", hive().path().c_str(), 1);
  setenv("KV_REGISTRY_HKLM", hive().path().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view content = fuzz_support::bytes(data, size);
  const IniDocument document = IniDocument::parse(content);

  // A rewrite changes nothing that reading sees: the same lines of the same kinds, names and
  // values.
  const IniDocument reread = IniDocument::parse(document.serialize());
  check(reread.lines().size() == document.lines().size());
  for (std::size_t i = 0; i < document.lines().size(); ++i) {
    const IniDocument::Line& before = document.lines()[i];
    const IniDocument::Line& after = reread.lines()[i];
    check(before.kind == after.kind && before.name == after.name && before.value == after.value);
  }

  const Probe probe = probeOf(document);
  (void)document.value(probe.section, probe.key);
  (void)document.hasSection(probe.section);
  editAndReparse(document, probe);

  if (!hive().write(content))
    return 0;
  (void)utility::profile::readString(hive().path(), probe.section, probe.key, "", 1024);
  utility::RegKey key;
  if (key.RegRegOpen(utility::HKEY_CURRENT_USER, probe.section, utility::KEY_READ) ==
      utility::ERROR_SUCCESS) {
    std::string value;
    (void)key.RegRead(probe.key.c_str(), value);
    (void)key.RegRead(probe.key.c_str(), value, 2048);
  }
  return 0;
}
