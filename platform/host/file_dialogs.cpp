// platform/host/file_dialogs.cpp: the answerer of file dialogs and the
// opener of files.
#include "platform/host/file_dialogs.h"

#include <cstdio>
#include <utility>

namespace host {
namespace {

// Holds one replaceable callback for file dialogs, one for opening files and the text of the last
// alert, each in a function-local static built on first use. The setters overwrite a slot, and the
// run and open calls test it first, because calling an empty std::function throws.
FileDialogAnswerer& answerer() {
  static FileDialogAnswerer instance;
  return instance;
}

DefaultApplicationOpener& opener() {
  static DefaultApplicationOpener instance;
  return instance;
}

std::string& lastAlert() {
  static std::string text;
  return text;
}

}  // namespace

void showApplicationAlert(const std::string& title, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  // "Save" with "Disk full" is kept as "Save|Disk full" until the next alert replaces it.
  lastAlert() = title + "|" + message;
}

std::string lastApplicationAlert() { return lastAlert(); }

void setFileDialogAnswerer(FileDialogAnswerer value) { answerer() = std::move(value); }

std::optional<std::vector<std::string>> runFileDialog(const FileDialogRequest& request) {
  if (!answerer()) return std::nullopt;
  return answerer()(request);
}

void setDefaultApplicationOpener(DefaultApplicationOpener value) { opener() = std::move(value); }

bool openWithDefaultApplication(const std::string& path) { return opener() ? opener()(path) : false; }

}  // namespace host
