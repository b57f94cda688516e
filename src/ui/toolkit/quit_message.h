// The quit message: what ends the UI loop. Windows post it (the main window when it is finally
// destroyed, the quit and error dialogs when the user ends the program); start-up says what it
// does. UI thread only.
#ifndef UI_TOOLKIT_QUIT_MESSAGE_H_
#define UI_TOOLKIT_QUIT_MESSAGE_H_

#include <functional>

namespace toolkit {

// What a posted quit message does once it is taken from the loop (null: nothing).
void SetQuitHandler(std::function<void()> handler);

// Posts the quit message: the handler runs on a later turn of the loop, never inside the call,
// so the code that posts it finishes first. Several posts before it runs end the loop once.
void PostQuitMessage();

// Whether a quit message was posted in this process (tests and shutdown look at it).
bool QuitMessagePosted();

}  // namespace toolkit

#endif  // UI_TOOLKIT_QUIT_MESSAGE_H_
