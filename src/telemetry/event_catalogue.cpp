/*
 * Turns each usage event into one call of send(), which copies the property values into a filler
 * lambda and queues it on the reporter under the event's key. The properties appear in the event
 * in the order of the Members list. An empty list queues the event with no filler, so only the
 * reporter's common properties are sent. Calls marked Wake::kNow also flush the reporter, so that
 * event and everything queued before it leave in the next batch. Calls marked Wake::kLater wait
 * for the reporter's own wake-up: three queued events or the interval.
 */
#include "telemetry/event_catalogue.h"

#include <utility>
#include <vector>

namespace events {
namespace {

// kNow adds a flush() after queueing; kLater leaves waking to the reporter.
enum class Wake { kLater, kNow };

using Members = std::vector<std::pair<const char*, std::string>>;

// Queues `key` with `members` as string properties in their order; the values are copies taken
// now, so the filler never looks at the caller's variables.
void send(KVReporter& reporter, const char* key, Members members, Wake wake) {
  // Stays empty when there are no members, so the sending thread finds no filler to call.
  KVReporter::PropertiesFiller filler;
  if (!members.empty()) {
    // The list is moved into the lambda, so the values live until the sending thread runs the
    // filler, possibly long after the caller returned.
    filler = [members = std::move(members)](rapidjson::Value& properties,
                                            KVReporter::Allocator& allocator) {
      for (const auto& [name, value] : members) {
        // Names go in as StringRef without a copy, which holds because every name passed in this
        // file is a string literal. Values are copied into the allocator because the filler and
        // its list may be destroyed before the document is written.
        properties.AddMember(
            rapidjson::StringRef(name),
            rapidjson::Value(value.c_str(), static_cast<rapidjson::SizeType>(value.size()),
                             allocator),
            allocator);
      }
    };
  }
  // The flush comes after report(), so the event being sent is already in the queue when the
  // sender wakes.
  reporter.report(key, std::move(filler));
  if (wake == Wake::kNow)
    reporter.flush();
}

// Shared by the three failure events: "failure_reason" first, then "fail_url".
Members failure(const std::string& failureReason, const std::string& failUrl) {
  return {{"failure_reason", failureReason}, {"fail_url", failUrl}};
}

}  // namespace

// For example, 5 gives "errorcode_5".
std::string installErrorCodeReason(long errorNumber) {
  return "errorcode_" + std::to_string(errorNumber);
}

// The sign is kept, so -1 gives "runerror_-1".
std::string installRunErrorReason(long systemError) {
  return "runerror_" + std::to_string(systemError);
}

void startDownload(const std::string& extField, KVReporter& reporter) {
  send(reporter, kStartDownload, {{"ext_field", extField}}, Wake::kLater);
}

void downloaderStartInstall(KVReporter& reporter) {
  send(reporter, kDownloaderStartInstall, {}, Wake::kLater);
}

void downloaderStartInstallFail(const std::string& failureReason, KVReporter& reporter) {
  send(reporter, kDownloaderStartInstallFail, {{"failure_reason", failureReason}}, Wake::kLater);
}

void downloaderStartInstallSuccess(KVReporter& reporter) {
  send(reporter, kDownloaderStartInstallSuccess, {}, Wake::kLater);
}

void startInstall(KVReporter& reporter) {
  send(reporter, kStartInstall, {}, Wake::kLater);
}

void downloaderJump(const std::string& linkAddress, KVReporter& reporter) {
  send(reporter, kDownloaderJump, {{"link_address", linkAddress}}, Wake::kLater);
}

void noVtDisplay(const std::string& motherboardBrand,
                 const std::string& motherboardName,
                 KVReporter& reporter) {
  send(reporter, kNoVtDisplay,
       {{"motherboard_brand", motherboardBrand}, {"motherboard_name", motherboardName}},
       Wake::kLater);
}

void downloadSuccess(KVReporter& reporter) {
  send(reporter, kDownloadSuccess, {}, Wake::kNow);
}

void downloadFail(const std::string& failureReason,
                  const std::string& failUrl,
                  KVReporter& reporter) {
  send(reporter, kDownloadFail, failure(failureReason, failUrl), Wake::kNow);
}

void downloaderInstallFail(const std::string& failureReason,
                           const std::string& failUrl,
                           KVReporter& reporter) {
  send(reporter, kDownloaderInstallFail, failure(failureReason, failUrl), Wake::kNow);
}

void downloaderExit(const std::string& failureReason,
                    const std::string& failUrl,
                    KVReporter& reporter) {
  send(reporter, kDownloaderExit, failure(failureReason, failUrl), Wake::kNow);
}

void completeInstall(KVReporter& reporter) {
  send(reporter, kCompleteInstall, {}, Wake::kNow);
}

void callMnq(KVReporter& reporter) {
  send(reporter, kCallMnq, {}, Wake::kNow);
}

void userCancel(CancelCase cancelCase, KVReporter& reporter) {
  // These start as kNormal's values; kWinXp and kWin32 change only the reason, so their timing
  // stays "UN_DL".
  const char* reason = "normal";
  const char* timing = "UN_DL";
  switch (cancelCase) {
    case CancelCase::kDownloading:
      reason = "downloading";
      timing = "DL_ING";
      break;
    case CancelCase::kInstalled:
      reason = "installed";
      timing = "DL_DONE";
      break;
    case CancelCase::kNormal:
      break;
    case CancelCase::kWinXp:
      reason = "win_xp";
      break;
    case CancelCase::kWin32:
      reason = "win_32";
      break;
  }
  send(reporter, kUserCancel, {{"cancel_reason", reason}, {"timing", timing}}, Wake::kNow);
}

void noVtClickKv5(KVReporter& reporter) {
  send(reporter, kNoVtClickKv5, {}, Wake::kNow);
}

void noVtClickKv9(KVReporter& reporter) {
  send(reporter, kNoVtClickKv9, {}, Wake::kNow);
}

void noVtClickClose(KVReporter& reporter) {
  send(reporter, kNoVtClickClose, {}, Wake::kNow);
}

}  // namespace events
