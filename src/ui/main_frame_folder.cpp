// The main window's folder row: typing or browsing a folder, the product sub-folder, the
// system-folder guard and the drive suggestions.
#include <gtk/gtk.h>

#include <cstdio>

#include "flow/install_folder_rules.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/disk.h"
#include "transfer/function_runable.h"
#include "ui/main_frame_texts.h"
#include "ui/message_box.h"
#include "ui/qx_downloader_main_frame.h"

namespace {

// A folder is a drive root when its drive equals the folder itself once normalised.
bool isDriveRoot(const std::string& folder) {
  return helper::disk::driveOf(folder) == helper::disk::normalizePath(folder);
}

// Fills up to two %s in `format`; `second` defaults to empty, and the result is cut at 1023 bytes.
std::string formatted(const char* format,
                      const std::string& first,
                      const std::string& second = {}) {
  char buffer[1024];
  std::snprintf(buffer, sizeof(buffer), format, first.c_str(), second.c_str());
  return buffer;
}

// The name shown for the drive of `path` in suggestions, built from its drive, its volume label
// and the three drive text forms.
std::string driveNameOf(const std::string& path) {
  return install_folder_rules::driveName(
      helper::disk::driveOf(path), helper::disk::volumeLabel(path),
      {main_frame_texts::kSystemDrive, main_frame_texts::kLabelledDrive,
       main_frame_texts::kMountPointDrive});
}

}  // namespace

// Runs when the path field loses focus. A usable path goes through the same checks as a browsed
// one, but flagged as typed.
void QXDownloaderMainFrame::onPathEditLeft() {
  toolkit::CControlUI* edit = FindControl("pathedit");
  if (!edit)
    return;
  const std::string typed = edit->GetText();
  if (helper::disk::isUsableInstallPath(typed)) {
    changePathClac(true, typed);
    return;
  }
  // Kept as typed: the start checks refuse it with their own box.
  peers_.model.setInstallPath(typed);
}

// When the path in use is that of an existing installation, a box asks first: "取消" does nothing
// and "确定" leads to the chooser.
void QXDownloaderMainFrame::browseFolder() {
  const std::string& existing = peers_.model.existingInstallPath();
  if (!existing.empty() && existing == peers_.model.getInstallPath()) {
    msg::showMessageBox(
        this, main_frame_texts::kPrompt, main_frame_texts::kExistingInstall,
        msg::Selection{"取消", {}, true},
        msg::Selection{"确定",
                       [this] {
                         // After the box is gone: the chooser is modal.
                         owner_.post(makeFunctionRunable([this] { openFolderChooser(); }));
                       },
                       true});
    return;
  }
  openFolderChooser();
}

// Opens a native, modal folder chooser that starts in the home folder and lets the user create
// folders.
void QXDownloaderMainFrame::openFolderChooser() {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(text("Label_choice_path").c_str(), GetHWND(),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The dialog lives until its answer; the window may be gone by then, so the answer goes
  // through a task under the window's owner token.
  struct Pending {
    UiTaskOwner* owner;
    QXDownloaderMainFrame* frame;
  };
  // Freed by the destroy notifier passed with the signal when the connection goes away with the
  // chooser, not in the handler.
  auto* pending = new Pending{&owner_, this};
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* state = static_cast<Pending*>(data);
        std::string folder;
        // Cancel, a closed dialog or no filename leave `folder` empty, and then nothing is posted.
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = name;
            g_free(name);
          }
        }
        if (!folder.empty()) {
          QXDownloaderMainFrame* frame = state->frame;
          state->owner->post(
              makeFunctionRunable([frame, folder] { frame->onBrowseChosen(folder); }));
        }
        // Releases the chooser's creation reference; its signal connection, and with it the
        // Pending, go along with it.
        g_object_unref(dialog);
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void QXDownloaderMainFrame::onBrowseChosen(const std::string& folder) {
  KV_LOG("chosen folder %s", folder.c_str());
  changePathClac(false, folder);
}

// Checks a picked folder and may suggest a better drive. A folder that changes nothing is ignored.
// A system folder is refused and the field restored. Otherwise the folder is applied and
// suggestionFor decides whether a box follows.
void QXDownloaderMainFrame::changePathClac(bool typed, const std::string& folder) {
  QXDownloaderModel& model = peers_.model;
  if (install_folder_rules::pickChangesNothing(model.getInstallPath(), folder))
    return;
  std::string chosen = folder;
  // Backslashes become slashes before the system-folder test and everything after it, e.g.
  // "C:\Games" becomes "C:/Games".
  for (char& c : chosen) {
    if (c == '\\')
      c = '/';
  }
  if (helper::disk::isSystemFolder(helper::disk::normalizePath(chosen))) {
    // The field shows the folder that stays, not the refused one.
    setText("pathedit", model.getInstallPath());
    msg::showMessageBox(this, main_frame_texts::kPrompt, main_frame_texts::kSystemFolder);
    return;
  }
  // Read before applyChosenFolder changes it: the previous drive and the space fallback both need
  // the old path.
  const std::string previous = model.getInstallPath();
  applyChosenFolder(chosen);

  install_folder_rules::PickFacts facts;
  facts.typed = typed;
  facts.pickedDrive = helper::disk::driveOf(chosen);
  facts.previousDrive = helper::disk::driveOf(previous);
  facts.recommended = model.defaultInstallPath();
  facts.recommendedDrive =
      facts.recommended.empty() ? "" : helper::disk::driveOf(facts.recommended);
  facts.recommendedIsSsd = model.bestDriveIsSsd();
  facts.pickedIsSsd = helper::disk::isSsdDrive(chosen);
  facts.pickedUsableMB = helper::disk::usableFreeSpaceMB(chosen);

  switch (install_folder_rules::suggestionFor(facts)) {
    case install_folder_rules::Suggestion::kNoneSameDrive:
      KV_LOG("same path ");
      return;
    case install_folder_rules::Suggestion::kNoneSameBestDrive:
      KV_LOG("same best path");
      return;
    case install_folder_rules::Suggestion::kNoneEnoughSpace:
      return;
    case install_folder_rules::Suggestion::kSolidState: {
      const std::string recommended = facts.recommended;
      // Declining, or closing the box, calls changePathClac again with the same folder marked as
      // typed.
      auto declined = [this, chosen] { changePathClac(true, chosen); };
      msg::showMessageBox(
          this, main_frame_texts::kSuggestionTitle,
          formatted(main_frame_texts::kSolidStateSuggestion, driveNameOf(chosen),
                    driveNameOf(recommended)),
          declined, msg::Selection{"不，谢谢", declined, false},
          msg::Selection{"好的", [this, recommended] { applyChosenFolder(recommended); }, true});
      return;
    }
    case install_folder_rules::Suggestion::kMoreSpace: {
      KV_LOG("left 17G");
      // Without a recommended path, the suggestion points back at the folder in use before this
      // pick.
      const std::string alternative = facts.recommended.empty() ? previous : facts.recommended;
      // Closing the box or choosing "不，谢谢" keeps the picked folder.
      msg::showMessageBox(
          this, main_frame_texts::kSuggestionTitle,
          formatted(main_frame_texts::kSpaceSuggestion, driveNameOf(alternative)), [] {},
          msg::Selection{"不，谢谢", {}, false},
          msg::Selection{"好的", [this, alternative] { applyChosenFolder(alternative); }, true});
      return;
    }
  }
}

// Skips only the current path. Otherwise chosenFolder derives the final path from the folder, the
// sub-folder and product names, and the drive-root and usability tests, and the result goes to the
// model, the field and the start controls.
void QXDownloaderMainFrame::applyChosenFolder(const std::string& folder) {
  QXDownloaderModel& model = peers_.model;
  if (folder == model.getInstallPath())
    return;
  const ConfigImp& config = peers_.config;
  const std::string result = install_folder_rules::chosenFolder(
      folder, {config.installSubfolder(), config.productName(), ConfigImp::productWord()},
      &isDriveRoot, &helper::disk::isUsableInstallPath);
  model.setInstallPath(result);
  setText("pathedit", result);
  refreshStartControls();
}
