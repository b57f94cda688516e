// Why a download or a game package failed, in the console's language. The download stacks and
// the game worker describe failures in English for logs and tools; the console says the same in
// the run's one language.
#ifndef APP_CONSOLE_FAILURE_TEXT_H_
#define APP_CONSOLE_FAILURE_TEXT_H_

#include <string>

#include "transfer/failure_cause.h"

namespace console_failure_text {

// One sentence that says what went wrong and what to do about it.
std::string downloadFailure(const transfer::FailureCause& cause);

// The game worker's reason (gamepkg::GameInstallView::onGamePackageFailed) translated; a reason
// this does not know stays as it is.
std::string gamePackageFailure(const std::string& reason);

}  // namespace console_failure_text

#endif  // APP_CONSOLE_FAILURE_TEXT_H_
