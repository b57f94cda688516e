#include "transfer/curl_common_options.h"

#include <cstddef>
#include <string>
#include <utility>

#include "log/log.h"
#include "system/locked_file.h"
#include "system/os_version.h"
#include "transfer/request_defaults.h"
#include "transfer/tls_trust.h"

namespace {

// Debian's bundle of every public authority is about 200 KiB. 16 MiB leaves room for a system
// whose bundle also carries its own and its company's authorities with their text dumps, and
// still keeps a wrong file in that place from being read whole for every transfer.
constexpr std::size_t kMaxSystemCaBundleBytes = 16u << 20;

}  // namespace

void KVApplyCurlLimits(CURL* handle, const KVCurlLimits& limits) {
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
}

void KVApplyCommonCurlOptions(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  KVApplyCurlLimits(handle);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, transfer::kDefaultUserAgent);
  KVApplyCurlTrust(handle);
  if (!utility::usystem::isWin7())
    curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                         static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
}

// The extra bundle goes in as a CA blob holding the system bundle followed by the extra PEM: a
// blob replaces libcurl's CA file, so the system bundle must be part of it. Unlike a verify or
// SSL-context callback this works with any TLS backend libcurl was built with, needs no TLS
// library of our own, and leaves all verification to libcurl.
void KVApplyCurlTrust(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);

  const std::string extra = transfer::extraCaFile();
  if (extra.empty())
    return;
  std::string bundle;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->cainfo != nullptr) {
    utility::FileContent system = utility::readFileBounded(info->cainfo, kMaxSystemCaBundleBytes);
    if (system.error == 0)
      bundle = std::move(system.content);
    else
      KV_LOG("cannot read system ca bundle %s", info->cainfo);
  }
  // The file as it was read and checked once; reading it again per transfer could meet another
  // file than the one that was checked.
  const std::string extraPem = transfer::extraCaPem();
  if (extraPem.empty()) {
    // The system store alone still verifies; the extra authorities are simply not trusted.
    KV_LOG("cannot read extra ca file %s", extra.c_str());
    return;
  }
  if (!bundle.empty() && bundle.back() != '\n')
    bundle += '\n';
  bundle += extraPem;
  curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
  CURLcode result = curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  if (result != CURLE_OK)
    KV_LOG("ca blob not taken %d", static_cast<int>(result));
}
