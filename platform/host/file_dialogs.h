// platform/host/file_dialogs.h: the platform's file dialogs and alerts. The device
// shows none: every open, directory and save dialog ends as cancelled.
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

}  // namespace host
