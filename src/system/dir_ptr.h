// Ownership of a directory stream from opendir/fdopendir as std::unique_ptr.
//
// Threads: one stream per thread; readdir on a shared stream is not safe.
#ifndef SYSTEM_DIR_PTR_H_
#define SYSTEM_DIR_PTR_H_

#include <dirent.h>

#include <memory>

namespace utility {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

}  // namespace utility

#endif  // SYSTEM_DIR_PTR_H_
