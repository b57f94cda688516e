// Running-emulator handling: the environment check (network, then emulator processes) on the
// check thread, and stopping the emulator's processes on request.
#include "model/emulator_files.h"
#include "model/qx_downloader_model.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "log/log.h"
#include "system/process_list.h"
#include "transfer/async_launch.h"
#include "transfer/member_func_runable.h"
#include "transfer/ui_task_owner.h"

namespace {

constexpr unsigned kRepeatDelayMs = 1000;
constexpr unsigned kNetPollStepMs = 100;
constexpr int kNetPollSteps = 50;
// A check that finds nothing still lasts this long, so the window's notice does not flicker.
constexpr auto kMinimumCheck = std::chrono::milliseconds(1000);

// One run's network test result, shared with its fire-and-forget task.
struct NetState {
  std::atomic<bool> checked{false};
  std::atomic<bool> hasNet{true};
};

}  // namespace

void QXDownloaderModel::startCheckMainExe() {
  checkThread_.stop(TaskThread::kWaitForever);
  checkThread_.start(makeMemberRunable(this, &QXDownloaderModel::_threadCheckMainExe, false));
}

void QXDownloaderModel::_threadCheckMainExe(bool /*stopRunning*/) {
  if (checkRuns_.fetch_add(1) >= 1)
    checkThread_.waitForStop(kRepeatDelayMs);

  KV_LOG("start check net");
  auto net = std::make_shared<NetState>();
  // The test may outlive this model: it holds only its own state and the model's token, which
  // drops the failure report once the model is gone.
  const UiTaskDispatcher::OwnerToken owner = modelOwner_.token();
  const bool launched = transfer::launchAsync([net, owner, this, isOnline = environment_.isOnline] {
    if (!isOnline()) {
      KV_LOG_AS("QXDownloaderModel::_threadCheckMainExe", "no net!!");
      net->hasNet.store(false);
      UiTaskOwner::postUnder(owner, [this] {
        if (observer_)
          observer_->onNetworkFailed();
      });
    }
    net->checked.store(true);
  });
  // Without a test there is no answer to wait for: online, as with a test that never answers.
  if (!launched)
    net->checked.store(true);

  for (int step = 0; step < kNetPollSteps && !net->checked.load(); ++step) {
    if (checkThread_.waitForStop(kNetPollStepMs))
      return;
  }
  // A test that has not answered by now counts as online.
  const bool hasNet = net->hasNet.load();
  KV_LOG("has net?%d", hasNet ? 1 : 0);
  if (!hasNet)
    return;

  postToUi([this] { applyPackageVersion(); });

  const auto snapshotTime = std::chrono::steady_clock::now();
  utility::process::ProcessNameTable table;
  utility::process::getProcessRunningMac(table);
  bool running = false;
  if (table.count(emulator_files::kPlayerFile) != 0) {
    KV_LOG("qxplayer.exe running");
    running = true;
  }
  if (table.count("qxmultiplayerex.exe") != 0) {
    KV_LOG("qxmultiplayer.exe running");
    running = true;
  }
  if (!running) {
    const auto left = kMinimumCheck - (std::chrono::steady_clock::now() - snapshotTime);
    const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (leftMs > 0 && checkThread_.waitForStop(static_cast<unsigned>(leftMs)))
      return;
  }
  postToUi([this, running] {
    if (observer_)
      observer_->onEmulatorRunning(running);
  });
}

void QXDownloaderModel::killMainExe() {
  utility::process::ProcessNameTable table;
  utility::process::getProcessRunningMac(table);
  for (const char* name : emulator_files::kStoppedWhenRunning) {
    if (table.count(name) == 0)
      continue;
    KV_LOG("%s running", name);
    utility::process::killProcessTreeByName(name);
  }
}
