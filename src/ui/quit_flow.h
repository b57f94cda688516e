// What closing the main window does (its close button, Alt+F4, the window manager's or the task
// bar's close), as a pure rule.
#ifndef UI_QUIT_FLOW_H_
#define UI_QUIT_FLOW_H_

namespace quit_flow {

enum class Action {
  kSlowDiskBox,   // installing and the installer outlived its wait: "退出安装" / "继续等待"
  kDoNotQuitBox,  // installing: "正在安装，请不要退出"; the window stays
  kQuitNow,       // the run is over: end without asking
  kQuitDialog,    // ask (the quit-confirmation dialog in the workflow's current mode)
};

// `workflowState` is the model's stage (2: installing).
Action actionFor(int workflowState, bool installerTimedOut, bool quitWithoutAsking);

}  // namespace quit_flow

#endif  // UI_QUIT_FLOW_H_
