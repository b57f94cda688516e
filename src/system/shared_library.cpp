/*
 * Wraps one dlopen handle: open tries candidate names in order and keeps the first that loads,
 * find looks up symbols in it, and the destructor closes it. error_ holds the latest failure's
 * text.
 */
#include "system/shared_library.h"

#include <dlfcn.h>

namespace utility {

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr)
    dlclose(handle_);
}

bool SharedLibrary::open(const std::vector<std::string>& names) {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    name_.clear();
  }
  error_ = names.empty() ? "no library named" : "";
  for (const std::string& name : names) {
    // RTLD_NOW fails here on unresolved symbols, and RTLD_NODELETE keeps the code mapped after
    // dlclose.
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ != nullptr) {
      name_ = name;
      error_.clear();
      return true;
    }
    const char* reason = dlerror();
    error_ = reason != nullptr ? reason : name + ": not loadable";
  }
  return false;
}

void* SharedLibrary::find(const char* symbol) {
  if (handle_ == nullptr) {
    error_ = std::string(symbol) + ": library not open";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (address == nullptr)
    error_ = name_ + ": no symbol " + symbol;
  return address;
}

}  // namespace utility
