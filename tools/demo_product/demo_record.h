// How a demo program was started, appended as one line to a record file so tests can see every
// start: the role, the user and process ids, then each argument, all separated by tabs.
#ifndef DEMO_PRODUCT_DEMO_RECORD_H_
#define DEMO_PRODUCT_DEMO_RECORD_H_

#include <string>
#include <vector>

namespace demo_product {

// The record file: $KV_DEMO_RECORD when set, else `fallback`.
std::string recordPath(const std::string& fallback);

// Appends "<role>\tuid=<uid>\tpid=<pid>[\t<extra>]\t<arg>...\n" with one write, so lines of
// processes that record at the same time do not interleave. False (and a note on stderr) when
// the file cannot be written.
bool appendRecord(const std::string& path,
                  const std::string& role,
                  const std::vector<std::string>& args,
                  const std::string& extra = "");

}  // namespace demo_product

#endif  // DEMO_PRODUCT_DEMO_RECORD_H_
