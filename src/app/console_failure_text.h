// Why a download or a game package failed, in the console's language. The download stacks and
// the game worker describe failures in English, marked for the catalogues where they are written
// (transfer/failure_cause.h, gamepkg/game_package_worker.h); the console looks the same texts up
// in the run's one language.
#ifndef APP_CONSOLE_FAILURE_TEXT_H_
#define APP_CONSOLE_FAILURE_TEXT_H_

#include <string>

#include "transfer/failure_cause.h"

namespace console_failure_text {

// One sentence that says what went wrong and what to do about it.
std::string downloadFailure(const transfer::FailureCause& cause);

// The game worker's reason (gamepkg::GameInstallView::onGamePackageFailed) translated; a reason
// the catalogue does not know stays as it is.
std::string gamePackageFailure(const std::string& reason);

}  // namespace console_failure_text

#endif  // APP_CONSOLE_FAILURE_TEXT_H_
