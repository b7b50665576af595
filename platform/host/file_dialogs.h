// platform/host/file_dialogs.h: the platform's file dialogs and alerts, and
// the hand-over of a file to the application that opens it. The device
// shows no dialog: every open, directory and save dialog ends as cancelled;
// and it opens no file in another application.
// Tests install an answerer (setFileDialogAnswerer) that plays the user:
// it gets the dialog's kind, default name and initial path and answers the
// chosen paths, or nothing for a cancel. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

enum class FileDialogKind { kOpen, kOpenMultiple, kSave, kDirectory };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::kOpen;
  std::string defaultName;
  std::string initialPath;
  std::string title;
};

// Chosen paths, or nullopt for a cancelled dialog.
using FileDialogAnswerer = std::function<std::optional<std::vector<std::string>>(const FileDialogRequest&)>;

// Replaces the answerer (an empty one restores the device's: cancel).
void setFileDialogAnswerer(FileDialogAnswerer answerer);
// The application's non-fatal alert: written to standard error and kept as
// the last one ("title|message") for tests to read.
void showApplicationAlert(const std::string& title, const std::string& message);
[[nodiscard]] std::string lastApplicationAlert();

// Shows the dialog and waits for its answer.
[[nodiscard]] std::optional<std::vector<std::string>> runFileDialog(const FileDialogRequest& request);

// Opens the file at the native path with its default application; true
// when it was handed over. Tests install an opener (an empty one restores
// the device's: never).
using DefaultApplicationOpener = std::function<bool(const std::string& path)>;
void setDefaultApplicationOpener(DefaultApplicationOpener opener);
[[nodiscard]] bool openWithDefaultApplication(const std::string& path);

}  // namespace host
