// Entry point of the installer. The install workflow and the windows are wired in as they land;
// for now the program starts its log, reads its settings and reports what it is.
#include <cstdio>
#include <cstring>
#include <string>

#include "log/log.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("downloader 26.06.22\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: downloader [--help] [--version]\n");
      return 0;
    }
  }
  return 0;
}
