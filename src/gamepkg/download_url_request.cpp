/*
 * Looks up the game of a launch at the download-URL service and adds it to the model.
 * requestDownloadApk reads the model's fields on the UI thread and fills the environment's stop
 * check and pause from the model's quitting flag. It then runs fetchDownloadUrl on a background
 * job. fetchDownloadUrl posts up to three times, applies the reply rules and name checks, and
 * fetches the icon. The job then posts its outcome back under the model's owner token, where
 * finish appends the entry and tells the observer.
 */
#include "gamepkg/download_url_request.h"

#include <chrono>
#include <thread>
#include <utility>

#include "gamepkg/download_url_reply.h"
#include "gamepkg/game_names.h"
#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "system/settings.h"
#include "transfer/async_launch.h"
#include "transfer/curl_downloader.h"
#include "transfer/ui_task_owner.h"

namespace gamepkg {
namespace {

constexpr int kAttempts = 3;

// Fills only the members left empty, so a caller's post, pause or icon download stays; stopped
// gets no default here, and an empty one is read as never.
void fillDefaults(DownloadUrlEnvironment& environment) {
  if (!environment.post) {
    environment.post = [](const std::string& url, const std::string& body, std::string& response) {
      KVCurlDownloader curl;
      return curl.postRequestUtf8(body, response, url, {});
    };
  }
  if (!environment.pause) {
    environment.pause = [](unsigned ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
  }
  if (!environment.downloadIcon)
    environment.downloadIcon = &downloadIconFile;
}

}  // namespace

DownloadUrlOutcome fetchDownloadUrl(const DownloadUrlInput& input,
                                    const DownloadUrlEnvironment& given) {
  // A copy, so the defaults never change the caller's environment.
  DownloadUrlEnvironment environment = given;
  fillDefaults(environment);
  DownloadUrlOutcome outcome;
  KV_LOG("get config url: %s", input.serviceUrl.c_str());
  const std::string body = downloadUrlRequestBody(input.fileTag, input.openid);
  std::string response;
  bool success = false;
  for (int attempt = 0; attempt < kAttempts && !success; ++attempt) {
    if (environment.stopped && environment.stopped()) {
      KV_LOG("get config stopped: the run is ending");
      return outcome;
    }
    KV_LOG("KVCurlDownloader::postRequest start");
    // Cleared before each attempt so a failed post's partial body never runs into the next one's.
    response.clear();
    success = environment.post(input.serviceUrl, body, response);
    if (success)
      break;
    KV_LOG("get config error time(%d)", attempt);
    // There is no wait after the last attempt; the waits grow as (attempt + 2) squared seconds,
    // 4000 ms after the first failure and 9000 ms after the second.
    if (attempt + 1 < kAttempts)
      environment.pause(static_cast<unsigned>((attempt + 2) * (attempt + 2) * 1000));
  }
  KV_LOG("get config sucess %d data %s", success ? 1 : 0, response.c_str());
  if (!success)
    return outcome;

  const DownloadUrlReply reply = parseDownloadUrlReply(response);
  if (reply.verdict == DownloadUrlReply::Verdict::kNotJson) {
    KV_LOG("data is not json");
    return outcome;
  }
  if (reply.verdict == DownloadUrlReply::Verdict::kErrorCode) {
    KV_LOG("error code %d msg %s", reply.code, reply.msg.c_str());
    return outcome;
  }
  // The names become file names and emulator arguments.
  if (!isSafeAppName(input.fileTag) ||
      (!reply.packageName.empty() && !isSafePackageName(reply.packageName))) {
    KV_LOG("game refused: application \"%s\", package \"%s\"", input.fileTag.c_str(),
           reply.packageName.c_str());
    return outcome;
  }
  // A stop skips only the icon: the game found is still returned.
  if (!environment.stopped || !environment.stopped())
    fetchGameIcon(input.installPath, input.fileTag, reply.appIcon, environment.downloadIcon,
                  environment.pause);

  outcome.found = true;
  outcome.entry.downloadUrl = reply.downloadUrl;
  outcome.entry.referer = reply.referer;
  outcome.entry.userAgent = reply.userAgent;
  outcome.entry.packageName = reply.packageName;
  outcome.entry.appName = input.fileTag;
  outcome.iconUrl = reply.appIcon;
  return outcome;
}

std::string downloadUrlServiceAddress() {
  // An empty setting leaves just the path.
  return utility::Settings::instance().getString("hosts", "download_url_service") +
         kDownloadUrlPath;
}

bool requestDownloadApk(QXDownloaderModel& model, DownloadUrlEnvironment environment) {
  const DownloadUrlInput input{downloadUrlServiceAddress(), model.fileTag(), model.getOpenid(),
                               model.getInstallPath()};
  QXDownloaderModel* target = &model;
  // Set only when the caller gave none, so a caller's own stop check or pause is kept.
  if (!environment.stopped)
    environment.stopped = [quitting = model.quittingFlag()] { return quitting->load(); };
  if (!environment.pause) {
    // The launch's jobs are waited for at exit: a shutdown cuts the waits between attempts short.
    // The job holds the flag, not the model, which it may outlive.
    environment.pause = [quitting = model.quittingFlag()](unsigned ms) {
      constexpr unsigned kSliceMs = 100;
      // Sleeps in 100 ms slices and checks the flag between them: a 4000 ms wait is 40 slices and
      // ends at most one slice after a shutdown starts.
      for (unsigned waited = 0; waited < ms && !quitting->load(); waited += kSliceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    };
  }
  // Runs on the UI thread under the model's owner token, so only while the model lives.
  auto finish = [target](DownloadUrlOutcome outcome) {
    if (outcome.found) {
      target->setCurrentGame(outcome.entry.packageName, outcome.entry.appName, outcome.iconUrl);
      target->gamePackages().push_back(std::move(outcome.entry));
    }
    if (QXDownloaderModelObserver* observer = target->observer())
      observer->onGamePackageResult();
  };
  // Posting under the model's token needs only the dispatcher: the job never touches the model.
  auto post = [owner = model.uiOwnerToken()](std::function<void()> task) {
    UiTaskOwner::postUnder(owner, std::move(task));
  };
  // The job captures input and environment by value, so nothing of the model is read off the UI
  // thread.
  const bool launched = transfer::launchAsync([input, environment, finish, post] {
    DownloadUrlOutcome outcome = fetchDownloadUrl(input, environment);
    post([finish, outcome] { finish(outcome); });
  });
  // With no thread, finish still runs, posted, with an empty outcome, so the observer hears once
  // either way.
  if (!launched)
    post([finish] { finish(DownloadUrlOutcome{}); });
  return launched;
}

}  // namespace gamepkg
