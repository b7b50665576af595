// platform/host/file_dialogs.cpp: the answerer of file dialogs.
#include "platform/host/file_dialogs.h"

#include <utility>

namespace host {
namespace {

FileDialogAnswerer& answerer() {
  static FileDialogAnswerer instance;
  return instance;
}

}  // namespace

void setFileDialogAnswerer(FileDialogAnswerer value) { answerer() = std::move(value); }

std::optional<std::vector<std::string>> runFileDialog(const FileDialogRequest& request) {
  if (!answerer()) return std::nullopt;
  return answerer()(request);
}

}  // namespace host
