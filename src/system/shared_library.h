// A shared library opened while the program runs (dlopen), for the system libraries the
// installer can do without: it starts where they are missing and says what to install.
//
// Libraries are opened RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE: every symbol is bound at once (a
// missing one is an error now, not a crash later), nothing of the library is seen by other
// libraries, and closing never unloads it (a library that registered GObject types or thread
// keys cannot safely leave the process).
//
// Threads: one thread at a time per object; the process-wide users guard theirs with call_once.
#ifndef SYSTEM_SHARED_LIBRARY_H_
#define SYSTEM_SHARED_LIBRARY_H_

#include <string>
#include <vector>

namespace utility {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens the first of `names` the dynamic linker can load; a name without '/' is looked up in
  // the system's library folders. False when none loads; error() then holds the last reason.
  bool open(const std::vector<std::string>& names);
  bool isOpen() const { return handle_ != nullptr; }
  // The name that was opened.
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }

  // Sets `function` to the library's `symbol`; false (and error() naming it) when absent.
  template <typename Function>
  bool bind(Function& function, const char* symbol) {
    void* address = find(symbol);
    function = reinterpret_cast<Function>(address);
    return address != nullptr;
  }

 private:
  void* find(const char* symbol);

  void* handle_ = nullptr;
  std::string name_;
  std::string error_;
};

}  // namespace utility

#endif  // SYSTEM_SHARED_LIBRARY_H_
