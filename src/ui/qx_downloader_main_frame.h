// QXDownloaderMainFrame: the installer's main window (skin "mainframe.xml", 640 x 400, dragged
// by any point no control takes). It draws what the install flow tells it: the ready page with
// the licence row, the install button and the folder row; the progress page; the game page; and
// it asks the flow's questions in its dialogs and message boxes, handing every answer back to the
// flow, which decides what a click means. Its code is split by concern: this file's .cpp (window,
// pages, links, shadow), main_frame_folder.cpp (the folder row), main_frame_flow.cpp (what the
// flow shows and tells) and main_frame_questions.cpp (the flow's questions as boxes).
//
// Threads: UI thread only.
//
// Ownership: made with toolkit::CWindowWnd::Make, so the toolkit deletes it after its final
// message; the front-end that shows it keeps a pointer to look through, cleared by
// `onDestroyed`. The model and profile must outlive it.
#ifndef UI_QX_DOWNLOADER_MAIN_FRAME_H_
#define UI_QX_DOWNLOADER_MAIN_FRAME_H_

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "flow/install_flow_view.h"
#include "transfer/ui_task_owner.h"
#include "transfer/ui_timer.h"
#include "ui/toolkit/window_impl_base.h"

class ConfigImp;
class InstallFlow;
namespace utility {
class Settings;
}
class DownloaderErrorBox;
class KVShadowBgFrame;
class KVTo32PlayerFrame;
class QXDownloaderModel;

class QXDownloaderMainFrame final : public toolkit::WindowImplBase {
 public:
  // The main window's skin file.
  static constexpr char kSkinFile[] = "mainframe.xml";

  struct Peers {
    QXDownloaderModel& model;
    ConfigImp& config;
    const utility::Settings& settings;
    InstallFlow& flow;
  };

  explicit QXDownloaderMainFrame(Peers peers);
  ~QXDownloaderMainFrame() override;

  // Called once the window is finally destroyed (the object then goes too).
  std::function<void()> onDestroyed;

  // toolkit::WindowImplBase
  std::string GetWindowClassName() const override { return "updateMainframe"; }
  std::string GetSkinFile() override { return kSkinFile; }
  void InitWindow() override;

  // Pages and rows.
  void showTab(int index);
  void refreshPathUi();
  void refreshStartControls();

  // The shadow companion: made only on a composited screen (elsewhere there is none and every
  // shadow step is skipped).
  void createShadow();
  // Shows the shadow behind this window, only while this window is on the screen (not
  // minimised): a shadow without its window would stay on the desktop.
  void placeShadow();
  // Hides the shadow companion and this window.
  void hideWithShadow();

  // Folder row.
  void changePathClac(bool typed, const std::string& folder);
  void applyChosenFolder(const std::string& folder);

  // What the install flow shows, tells and asks (main_frame_flow.cpp, main_frame_questions.cpp).
  void showFlowState(FlowState state);
  void showFlowProgress(const FlowProgress& progress);
  void tellFlow(const FlowNotice& notice);
  void askFlow(const FlowQuestion& question);
  void withdrawFlow(int questionId);
  // The run has ended: the finish page when the emulator started, then the window closes.
  void finishFlow(Outcome outcome);
  bool licenceAccepted() const { return isSelected("acceptprotocolopt"); }

 protected:
  bool HandleMessage(const toolkit::WindowMessage& msg) override;
  void OnSize(int width, int height) override;
  void OnSetFocus() override;
  void OnDestroy() override;
  bool HandleCustomMessage(const toolkit::WindowMessage& msg) override;
  void OnFinalMessage() override;

 private:
  static gboolean OnMapChange(GtkWidget*, GdkEvent*, gpointer self);
  void openCloudEdition();
  void openLink(const std::string& address);
  void refreshTitle();
  void fitWindowHeight();
  void registerFonts();
  void loadLanguageFile();
  void bindNotifications();
  // A language key's text: the multi-language table, then the downloader language file.
  std::string text(const std::string& key) const;

  // Folder row.
  void browseFolder();
  void openFolderChooser();
  void onBrowseChosen(const std::string& folder);
  void onPathEditLeft();
  void refreshEditionTexts();

  // The flow's questions (main_frame_questions.cpp). Each box answers once through `answer`,
  // which forgets the box first.
  void answer(int questionId, Answer given);
  // A message box for question `id`: its text is how it is found again to withdraw it.
  void askInMessageBox(int id,
                       const std::string& title,
                       const std::string& text,
                       std::vector<std::pair<std::string, Answer>> buttons);
  void askQuit(const FlowQuestion& question);
  void askCheck(const FlowQuestion& question);
  void askDownloadFailed(const FlowQuestion& question);
  void askInstallError(const FlowQuestion& question);
  void show32BitOffer(int questionId);

  // Named controls (null when the skin has none).
  void setText(const char* name, const std::string& text);
  void setVisible(const char* name, bool visible);
  void setEnabled(const char* name, bool enabled);
  void setProgress(const char* name, int value);
  bool isSelected(const char* name) const;

  Peers peers_;
  UiTimer titleTimer_;
  KVTo32PlayerFrame* to32Window_ = nullptr;
  DownloaderErrorBox* errorBox_ = nullptr;
  bool customPathShown_ = false;
  KVShadowBgFrame* shadow_ = nullptr;
  // The open questions and how each is shown: the quit dialog, the download-error dialog or a
  // message box known by its text.
  enum class QuestionBox { kQuitDialog, kErrorBox, kMessageBox, kTo32 };
  struct OpenQuestion {
    QuestionBox box;
    std::string text;
  };
  std::map<int, OpenQuestion> questions_;
  // Declared last: the window's queued tasks are dropped before anything above goes.
  UiTaskOwner owner_;
};

#endif  // UI_QX_DOWNLOADER_MAIN_FRAME_H_
