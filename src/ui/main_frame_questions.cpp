// The main window's half that asks the install flow's questions: the quit dialog, the
// download-error dialog, the 32-bit offer and the message boxes. A box only says what the user
// chose; the flow decides what it means. Every box closed by its x or Esc answers kClose.
#include <cstdio>
#include <utility>

#include "flow/install_flow.h"
#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "system/usystem.h"
#include "ui/downloader_box.h"
#include "ui/downloader_error_box.h"
#include "ui/kv_to32_player_frame.h"
#include "ui/main_frame_texts.h"
#include "ui/message_box.h"
#include "ui/qx_downloader_main_frame.h"

// If the answer makes the flow withdraw this id, withdrawFlow finds no entry and returns without
// touching the box that gave the answer.
void QXDownloaderMainFrame::answer(int questionId, Answer given) {
  // Forgotten first: the answer may end the run, which withdraws what is still open.
  questions_.erase(questionId);
  peers_.flow.answer(questionId, given);
}

// Turns (label, answer) pairs into box buttons whose actions answer this id; the x or Esc answers
// kClose. Only one or two buttons reach the box: with one pair the single-button form is used,
// otherwise only the first two. Example: {退出, kQuit}, {重试, kRetry} makes 重试 primary because it is
// last (i + 1 == 2).
void QXDownloaderMainFrame::askInMessageBox(int id,
                                            const std::string& title,
                                            const std::string& body,
                                            std::vector<std::pair<std::string, Answer>> buttons) {
  auto closeAction = [this, id] { answer(id, Answer::kClose); };
  std::vector<msg::Selection> selections;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const Answer given = buttons[i].second;
    // The last button is the primary one, as in every box of the installer.
    selections.push_back(msg::Selection{buttons[i].first, [this, id, given] { answer(id, given); },
                                        i + 1 == buttons.size()});
  }
  msg::IMessageBox* box = nullptr;
  if (selections.size() == 1)
    box = msg::showMessageBox(this, title, body, closeAction, std::move(selections[0]));
  else
    box = msg::showMessageBox(this, title, body, closeAction, std::move(selections[0]),
                              std::move(selections[1]));
  // Refused because the same text is already open for some question: no entry is recorded for this
  // id, so withdrawFlow will not close that other box under this id.
  if (!box) {
    KV_LOG("question %d not shown: a box with its text is open", id);
    return;
  }
  // The body is kept because message boxes are found and closed by their text
  // (msg::closeMessageBox).
  questions_[id] = {QuestionBox::kMessageBox, body};
}

// Picks the box for each question kind; in every case the question enters questions_ only once its
// box is actually shown.
void QXDownloaderMainFrame::askFlow(const FlowQuestion& q) {
  switch (q.kind) {
    case Question::kQuit:
      askQuit(q);
      return;
    case Question::kCheckFailed:
      askCheck(q);
      return;
    case Question::kEmulatorRunning:
      askInMessageBox(q.id, text("prompt"), text("install_mainframe_running_notice"),
                      {{"取消安装", Answer::kQuit}, {"继续安装", Answer::kContinue}});
      return;
    case Question::kNoVirtualisation:
      askInMessageBox(
          q.id, main_frame_texts::kPrompt, main_frame_texts::kNoVt,
          {{"下载Korvane5", Answer::kAlternative}, {"继续下载Korvane9", Answer::kContinue}});
      return;
    case Question::kNetworkFailed:
      askInMessageBox(q.id, text("prompt"), main_frame_texts::kNetworkFailed,
                      {{"退出", Answer::kQuit}, {"重试", Answer::kRetry}});
      return;
    case Question::kDownloadFailed:
      askDownloadFailed(q);
      return;
    case Question::kSlowDisk:
      askInMessageBox(
          q.id, main_frame_texts::kPrompt,
          q.askedByQuit ? main_frame_texts::kSlowDiskQuit : main_frame_texts::kSlowDiskWait,
          {{"退出安装", Answer::kQuit}, {"继续等待", Answer::kContinue}});
      return;
    case Question::kInstallError:
      askInstallError(q);
      return;
    // 立即下载 gives no answer of its own: it opens the 32-bit offer, which replaces this entry with
    // kTo32 and answers when the offer ends.
    case Question::kUnsupportedSystem: {
      const int id = q.id;
      auto close = [this, id] { answer(id, Answer::kClose); };
      msg::IMessageBox* box = msg::showMessageBox(
          this, main_frame_texts::kPrompt, main_frame_texts::k32Bit, close,
          msg::Selection{"退出", [this, id] { answer(id, Answer::kQuit); }, false},
          msg::Selection{"立即下载", [this, id] { show32BitOffer(id); }, true});
      if (box)
        questions_[id] = {QuestionBox::kMessageBox, main_frame_texts::k32Bit};
      return;
    }
    case Question::kGameMissing:
      askInMessageBox(q.id, main_frame_texts::kPrompt, main_frame_texts::kGameFailed,
                      {{"好的", Answer::kConfirm}});
      return;
  }
}

// During an install only an acknowledgement is offered (kContinue), and a slow install also offers
// quitting. Every other mode uses the quit dialog, recorded only when openQuitDialog reports one
// open.
void QXDownloaderMainFrame::askQuit(const FlowQuestion& q) {
  const int id = q.id;
  if (q.quitMode == QuitMode::kInstalling) {
    askInMessageBox(id, main_frame_texts::kPrompt, main_frame_texts::kDoNotQuit,
                    {{"好的", Answer::kContinue}});
    return;
  }
  if (q.quitMode == QuitMode::kInstallingSlow) {
    askInMessageBox(id, main_frame_texts::kPrompt, main_frame_texts::kSlowDiskQuit,
                    {{"退出安装", Answer::kQuit}, {"继续等待", Answer::kContinue}});
    return;
  }
  showQuitDialog(this, q.quitMode, q.browserUrl, [this, id](Answer given) { answer(id, given); });
  if (openQuitDialog())
    questions_[id] = {QuestionBox::kQuitDialog, {}};
}

// Each check failure gets a one-button box. kNoTrustedPublisher answers kQuit and the others
// kContinue, except that the no-space box's link answers kAlternative.
void QXDownloaderMainFrame::askCheck(const FlowQuestion& q) {
  const int id = q.id;
  switch (q.check) {
    case CheckFailure::kUnusableFolder:
      askInMessageBox(id, text("prompt"), main_frame_texts::kUnusableFolder,
                      {{text("confirm"), Answer::kContinue}});
      return;
    case CheckFailure::kSystemFolder:
      askInMessageBox(id, main_frame_texts::kPrompt, main_frame_texts::kSystemFolder,
                      {{text("confirm"), Answer::kContinue}});
      return;
    case CheckFailure::kLicenceNotAccepted:
      askInMessageBox(id, text("MsgBox_error"), text("MsgBox_accept_protocol"),
                      {{text("confirm"), Answer::kContinue}});
      return;
    case CheckFailure::kNoTrustedPublisher:
      askInMessageBox(id, main_frame_texts::kPrompt, main_frame_texts::kNoTrustedPublisher,
                      {{"退出", Answer::kQuit}});
      return;
    case CheckFailure::kNoSpace: {
      const std::string message = main_frame_texts::kNoSpace;
      // The link form takes no close action, so the close action and the link are attached after
      // the box exists; the link opens the cloud edition before answering kAlternative.
      msg::IMessageBox* box = msg::showMessageBoxEx(
          this, main_frame_texts::kPrompt, message,
          {msg::Selection{"好的", [this, id] { answer(id, Answer::kContinue); }, true}});
      if (!box)
        return;
      box->setCloseAction([this, id] { answer(id, Answer::kClose); });
      box->setLink(228, 56, 100, 24, [this, id] {
        openCloudEdition();
        answer(id, Answer::kAlternative);
      });
      box->setText(message, 2);
      questions_[id] = {QuestionBox::kMessageBox, message};
      return;
    }
  }
}

// Signature failures and a missing HTTP library get a plain box. Its text is chosen in order: no
// HTTP library first, then kUnverifiedPackage when retryHelps, else kUntrustedPackage. Example:
// kSignatureContentChanged with retryHelps true shows kUnverifiedPackage, with 浏览器下载 and a primary
// 重新下载. Every other failure goes to the download error dialog.
void QXDownloaderMainFrame::askDownloadFailed(const FlowQuestion& q) {
  const int id = q.id;
  const bool verification = q.failure.kind == transfer::FailureKind::kSignatureMissing ||
                            q.failure.kind == transfer::FailureKind::kSignatureUntrustedPublisher ||
                            q.failure.kind == transfer::FailureKind::kSignatureContentChanged;
  const bool noHttpLibrary = q.failure.kind == transfer::FailureKind::kNoHttpLibrary;
  if (verification || noHttpLibrary) {
    // Not a network problem: the box says the package could not be verified (or that this
    // computer lacks an HTTP library), and offers a new download only where one can help.
    const std::string url = q.browserUrl;
    // The browser download ends this run: the URL is opened and the answer is kQuit.
    auto browser = [this, id, url] {
      utility::usystem::openUrl(url);
      answer(id, Answer::kQuit);
    };
    auto close = [this, id] { answer(id, Answer::kClose); };
    msg::IMessageBox* box = nullptr;
    const char* body = noHttpLibrary  ? main_frame_texts::kNoHttpLibrary
                       : q.retryHelps ? main_frame_texts::kUnverifiedPackage
                                      : main_frame_texts::kUntrustedPackage;
    if (q.retryHelps) {
      box = msg::showMessageBox(
          this, main_frame_texts::kInstallErrorTitle, body, close,
          msg::Selection{"浏览器下载", browser, false},
          msg::Selection{"重新下载", [this, id] { answer(id, Answer::kRetry); }, true});
    } else {
      box = msg::showMessageBox(this, main_frame_texts::kInstallErrorTitle, body, close,
                                msg::Selection{"浏览器下载", browser, true});
    }
    if (box)
      questions_[id] = {QuestionBox::kMessageBox, body};
    return;
  }
  if (errorBox_) {
    // A second failure reuses the open dialog: it now answers the new question.
    errorBox_->withdraw();
    errorBox_ = nullptr;
  }
  errorBox_ = toolkit::CWindowWnd::Make<DownloaderErrorBox>(q.browserUrl, [this, id](Answer given) {
    // Cleared before answering, so a new download-failure question raised by this answer opens its
    // own dialog instead of withdrawing this one.
    errorBox_ = nullptr;
    answer(id, given);
  });
  if (!errorBox_->Create(this, "")) {
    errorBox_ = nullptr;
    return;
  }
  errorBox_->CenterWindow();
  errorBox_->ShowWindow(true, true);
  questions_[id] = {QuestionBox::kErrorBox, {}};
}

// The damaged and incomplete kinds use fixed texts, the help button and the question's browser
// URL; kInstallerError takes the title, text, button key and help URL from q.box.
void QXDownloaderMainFrame::askInstallError(const FlowQuestion& q) {
  const int id = q.id;
  std::string title = main_frame_texts::kInstallErrorTitle;
  std::string body;
  std::string button = text("view_help");
  std::string url = q.browserUrl;
  switch (q.installError) {
    case InstallErrorKind::kPackageDamaged:
      body = main_frame_texts::kDamagedPackage;
      break;
    case InstallErrorKind::kIncomplete:
      body = main_frame_texts::kInstallIncomplete;
      break;
    case InstallErrorKind::kInstallerError:
      title = q.box.title;
      body = q.box.text;
      button = text(q.box.buttonTextKey);
      url = q.box.helpUrl;
      break;
  }
  // The one button opens the help (or the browser download); then the run ends.
  auto openHelp = [this, id, url] {
    utility::usystem::openUrl(url);
    answer(id, Answer::kConfirm);
  };
  if (msg::showMessageBox(
          this, title, body, [this, id] { answer(id, Answer::kClose); },
          msg::Selection{button, openHelp, true}))
    questions_[id] = {QuestionBox::kMessageBox, body};
}

// Reuses an open offer window. The offer's end and a failed Create both answer kAlternative, so
// the question is answered either way; the kTo32 entry tells withdrawFlow to leave the animation
// running.
void QXDownloaderMainFrame::show32BitOffer(int questionId) {
  // The question stays open while the offer's animation runs; its end is the answer.
  if (!to32Window_) {
    QXDownloaderModel* model = &peers_.model;
    to32Window_ =
        toolkit::CWindowWnd::Make<KVTo32PlayerFrame>([model] { return model->getVersionCode(); },
                                                     [this, questionId] {
                                                       to32Window_ = nullptr;
                                                       answer(questionId, Answer::kAlternative);
                                                     });
    if (!to32Window_->Create(this, "")) {
      to32Window_ = nullptr;
      answer(questionId, Answer::kAlternative);
      return;
    }
    to32Window_->CenterWindow();
  }
  // Overwrites the kMessageBox entry that the 32-bit question recorded under the same id.
  questions_[questionId] = {QuestionBox::kTo32, {}};
  to32Window_->ShowWindow(true, true);
}

// Closes the box of a question the flow no longer needs. The entry is copied before it is erased,
// because erasing invalidates found.
void QXDownloaderMainFrame::withdrawFlow(int questionId) {
  const auto found = questions_.find(questionId);
  if (found == questions_.end())
    return;
  const OpenQuestion open = found->second;
  questions_.erase(found);
  switch (open.box) {
    case QuestionBox::kQuitDialog:
      if (DownloaderBox* box = openQuitDialog())
        box->withdraw();
      return;
    case QuestionBox::kErrorBox:
      if (errorBox_) {
        errorBox_->withdraw();
        errorBox_ = nullptr;
      }
      return;
    case QuestionBox::kMessageBox:
      // Message boxes are closed by the text stored when they opened.
      msg::closeMessageBox(open.text);
      return;
    case QuestionBox::kTo32:
      // Its animation ends by itself; its end then finds the question gone.
      return;
  }
}
