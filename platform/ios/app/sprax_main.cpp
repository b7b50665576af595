// platform/ios/app/sprax_main.cpp: the sprax executable's entry point: reads
// the command line, refuses a malformed descriptor or input script before
// anything starts, and runs the application this executable carries (the
// clicking game) headless or in a window on the X display (--window).
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/audio_queue.h"
#include "platform/host/host_settings.h"
#include "platform/host/main_bundle.h"
#include "clickgame/clickgame_tables.h"
#include "platform/ios/app/headless_shell.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/shell_options.h"
#include "platform/ios/app/x11_window.h"
#include "platform/ios/app/zr_app_descriptor.h"

namespace {

void spraxOnSignal(int) { HeadlessShell::requestStop(); }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  std::string error;
  std::optional<ShellOptions> options = parseShellOptions(arguments, error);
  if (!options) {
    std::fprintf(stderr, "sprax: %s\n\n%s", error.c_str(), shellUsageText());
    return 2;
  }
  if (options->help) {
    std::fputs(shellUsageText(), stdout);
    return 0;
  }

  // The bundle is the executable's directory; "oem.cfg" is read there too.
  HostBundle& bundle = HostBundle::mainBundle();
  HostSettings settings = currentHostSettings();
  settings.applicationDirectory = bundle.bundlePath();
  replaceHostSettings(settings);
  PropertyListError descriptorError;
  if (!bundle.loadInfoDictionary(descriptorError) ||
      !ZRAppDescriptor::checkTypes(bundle.infoDictionary(), descriptorError)) {
    std::fprintf(stderr, "sprax: %s:%d: %s\n", bundle.infoFilePath().c_str(), descriptorError.line,
                 descriptorError.message.c_str());
    return 1;
  }

  std::vector<InputScriptEvent> script;
  if (!options->scriptPath.empty()) {
    std::optional<std::vector<InputScriptEvent>> read = readInputScript(options->scriptPath, error);
    if (!read) {
      std::fprintf(stderr, "sprax: %s: %s\n", options->scriptPath.c_str(), error.c_str());
      return 1;
    }
    script = std::move(*read);
  }

  // The sound output plays into the WAV file from the first sound on; until
  // then (and for a run that makes no sound) the file is a WAV of the
  // output's format holding no samples.
  if (!options->audioDumpPath.empty()) {
    if (!WavFileSink::writeEmpty(options->audioDumpPath, AudioStreamFormat{})) {
      std::fprintf(stderr, "sprax: cannot write the audio dump %s\n", options->audioDumpPath.c_str());
      return 1;
    }
    ZRGlobals::setAudioDumpPath(options->audioDumpPath);
  }

  // The carried game's script: the compiled block its DoABC stub names.
  static const zemplar::CompiledAbcInfo* const applicationBlocks[] = {&aot::clickgame::compiledAbcInfo};
  runtime::Runtime::setApplicationBlocks(applicationBlocks, 1);

  // The window shows the application's window: the main screen's size.
  std::unique_ptr<X11Window> window;
  if (options->window) {
    const ShellWindowImage first = HeadlessShell::windowImage();
    window = X11Window::open(nullptr, first.width, first.height, "sprax", error);
    if (window == nullptr) {
      std::fprintf(stderr, "sprax: %s\n", error.c_str());
      return 1;
    }
    window->show(first);
  }

  std::signal(SIGINT, spraxOnSignal);
  std::signal(SIGTERM, spraxOnSignal);
  HeadlessShell shell(*options, std::move(script), stdout);
  shell.setWindow(window.get());
  return shell.run(arguments);
}
