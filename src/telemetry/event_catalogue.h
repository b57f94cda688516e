// The usage events, one typed call each: the call fixes the event key, the event-specific
// properties (in their order) and whether the sender is woken at once. Values are copied when the
// call is made, so a queued event never sees later changes. All texts are UTF-8.
//
// Every call queues on `reporter` (the process-wide one unless a test passes its own) and
// returns at once; callable from any thread.
#ifndef TELEMETRY_EVENT_CATALOGUE_H_
#define TELEMETRY_EVENT_CATALOGUE_H_

#include <string>

#include "telemetry/kv_reporter.h"

namespace events {

// Event keys, fixed texts shared with the collection side.
inline constexpr char kStartDownload[] = "start_download";
inline constexpr char kDownloaderStartInstall[] = "downloader_start_install";
inline constexpr char kDownloaderStartInstallFail[] = "downloader_start_install_fail";
inline constexpr char kDownloaderStartInstallSuccess[] = "downloader_start_install_success";
inline constexpr char kDownloadSuccess[] = "download_success";
inline constexpr char kDownloadFail[] = "download_fail";
inline constexpr char kStartInstall[] = "start_install";
inline constexpr char kDownloaderInstallFail[] = "downloader_install_fail";
inline constexpr char kCompleteInstall[] = "complete_install";
inline constexpr char kCallMnq[] = "call_mnq";
inline constexpr char kDownloaderExit[] = "downloader_exit";
inline constexpr char kUserCancel[] = "user_cancel";
inline constexpr char kDownloaderJump[] = "downloader_jump";
inline constexpr char kNoVtDisplay[] = "downloader_no_vt_kv5_display";
inline constexpr char kNoVtClickKv5[] = "downloader_no_vt_kv5_click_kv5";
inline constexpr char kNoVtClickKv9[] = "downloader_no_vt_kv5_click_kv9";
inline constexpr char kNoVtClickClose[] = "downloader_no_vt_kv5_click_close";

// Fixed "failure_reason" values.
inline constexpr char kReasonSpaceNotEnough[] = "space_notEnough";  // downloader_start_install_fail
inline constexpr char kReasonDownloadFail[] = "0_0";                // download_fail
inline constexpr char kReasonDownloading[] = "downloading";         // downloader_exit
inline constexpr char kReasonRunErrorUnknow1[] = "runerror_unknow1";
inline constexpr char kReasonRunErrorUnknow2[] = "runerror_unknow2";
inline constexpr char kReasonRunErrorTimeout[] = "runerror_timeout";
// The installer ended without reporting success and without laying out the emulator.
inline constexpr char kReasonRunErrorIncomplete[] = "runerror_incomplete";
inline constexpr char kReasonNoPath[] = "no_path";
// "errorcode_<n>": the installer reported error number n over the progress channel.
std::string installErrorCodeReason(long errorNumber);
// "runerror_<n>": starting the installer failed with system error n.
std::string installRunErrorReason(long systemError);

// Why the user left, as "user_cancel" names it.
enum class CancelCase {
  kDownloading,  // quit confirmed while downloading: "downloading", "DL_ING"
  kInstalled,    // quit confirmed after the installer succeeded: "installed", "DL_DONE"
  kNormal,       // quit confirmed in any other state: "normal", "UN_DL"
  kWinXp,        // the unsupported-system notice closed: "win_xp", "UN_DL"
  kWin32,        // the 32-bit-system notice closed: "win_32", "UN_DL"
};

// No flush: these wait for the next wake-up.
void startDownload(const std::string& extField, KVReporter& reporter = KVReporter::instance());
void downloaderStartInstall(KVReporter& reporter = KVReporter::instance());
void downloaderStartInstallFail(const std::string& failureReason,
                                KVReporter& reporter = KVReporter::instance());
void downloaderStartInstallSuccess(KVReporter& reporter = KVReporter::instance());
void startInstall(KVReporter& reporter = KVReporter::instance());
void downloaderJump(const std::string& linkAddress, KVReporter& reporter = KVReporter::instance());
void noVtDisplay(const std::string& motherboardBrand,
                 const std::string& motherboardName,
                 KVReporter& reporter = KVReporter::instance());

// Flushed: these leave at once, with whatever else was queued.
void downloadSuccess(KVReporter& reporter = KVReporter::instance());
// `failUrl`: the uploaded log's object name, empty when the upload failed.
void downloadFail(const std::string& failureReason,
                  const std::string& failUrl,
                  KVReporter& reporter = KVReporter::instance());
void downloaderInstallFail(const std::string& failureReason,
                           const std::string& failUrl,
                           KVReporter& reporter = KVReporter::instance());
void downloaderExit(const std::string& failureReason,
                    const std::string& failUrl,
                    KVReporter& reporter = KVReporter::instance());
void completeInstall(KVReporter& reporter = KVReporter::instance());
void callMnq(KVReporter& reporter = KVReporter::instance());
void userCancel(CancelCase cancelCase, KVReporter& reporter = KVReporter::instance());
void noVtClickKv5(KVReporter& reporter = KVReporter::instance());
void noVtClickKv9(KVReporter& reporter = KVReporter::instance());
void noVtClickClose(KVReporter& reporter = KVReporter::instance());

}  // namespace events

#endif  // TELEMETRY_EVENT_CATALOGUE_H_
