// A stand-in browser and file manager, registered the way a desktop registers its handlers: a
// desktop file in <dataHome>/applications whose Exec appends each address it is given to
// `recordFile`, one a line, and a mimeapps.list beside it that makes it the default for http,
// https and folders. A process finds it through GIO when its XDG_DATA_HOME names `dataHome` and
// its XDG_CONFIG_HOME is a private folder (a mimeapps.list there would win). GIO reads these
// folders once per process, on first use.
#ifndef TESTS_SUPPORT_ADDRESS_RECORDER_H_
#define TESTS_SUPPORT_ADDRESS_RECORDER_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/file_util.h"

namespace testing_support {

inline void installAddressRecorder(const std::string& dataHome, const std::string& recordFile) {
  namespace fs = std::filesystem;
  const std::string applications = dataHome + "/applications";
  fs::create_directories(applications);
  const std::string script = dataHome + "/kv-test-opener";
  writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" + recordFile + "'\n");
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace);
  writeFile(applications + "/kv-test-opener.desktop",
            "[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\nExec=\"" + script +
                "\" %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n");
  writeFile(applications + "/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=kv-test-opener.desktop\n"
            "x-scheme-handler/https=kv-test-opener.desktop\n"
            "inode/directory=kv-test-opener.desktop\n");
}

// The recorded addresses once `done` holds for them (the handler runs after the launch has
// returned); what was recorded when it still does not after ten seconds.
inline std::string waitForRecord(const std::string& recordFile,
                                 const std::function<bool(const std::string&)>& done) {
  std::string record;
  for (int i = 0; i < 500 && !done(record = readFile(recordFile)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return record;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_ADDRESS_RECORDER_H_
