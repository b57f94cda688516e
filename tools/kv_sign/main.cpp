// kv-sign: makes test publishers and signs or checks installer packages.
//
//   kv-sign make-ca CA_CERT CA_KEY [NAME]
//   kv-sign make-leaf CA_CERT CA_KEY CERT KEY [NAME]
//   kv-sign sign CERT KEY IN OUT [CHAIN]
//   kv-sign verify TRUSTED_PEM FILE
//
// Exit status: 0 done (verify: valid), 1 failed (verify: refused), 2 usage.
#include <cstdio>
#include <string>
#include <vector>

#include "kv_sign/test_publisher.h"
#include "log/log.h"
#include "system/package_signature.h"

namespace {

void printToStderr(const char*, int, const char* message) {
  std::fprintf(stderr, "kv-sign: %s\n", message);
}

int usage() {
  std::fputs(
      "usage: kv-sign make-ca CA_CERT CA_KEY [NAME]\n"
      "       kv-sign make-leaf CA_CERT CA_KEY CERT KEY [NAME]\n"
      "       kv-sign sign CERT KEY IN OUT [CHAIN]\n"
      "       kv-sign verify TRUSTED_PEM FILE\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  common::setLogHook(printToStderr);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty())
    return usage();
  const std::string command = args[0];
  const size_t n = args.size() - 1;
  if (command == "make-ca" && (n == 2 || n == 3)) {
    return kv_sign::makePublisherCa(args[1], args[2], n == 3 ? args[3] : "Korvane Test CA") ? 0 : 1;
  }
  if (command == "make-leaf" && (n == 4 || n == 5)) {
    return kv_sign::makePublisherLeaf(args[1], args[2], args[3], args[4],
                                      n == 5 ? args[5] : "Korvane Test Publisher")
               ? 0
               : 1;
  }
  if (command == "sign" && (n == 4 || n == 5)) {
    return utility::signPackage(args[3], args[4], args[1], args[2], n == 5 ? args[5] : "") ? 0 : 1;
  }
  if (command == "verify" && n == 2) {
    utility::PackageSignatureStatus status = utility::checkPackageSignature(args[2], args[1]);
    std::printf("%s\n", utility::packageSignatureStatusText(status));
    return status == utility::PackageSignatureStatus::kValid ? 0 : 1;
  }
  return usage();
}
