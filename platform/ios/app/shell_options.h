// platform/ios/app/shell_options.h: the command line of the sprax executable:
// the run mode (headless, or in a window on the X display), the clock (real or virtual), when to stop
// (frames or seconds), the input script, the snapshots and the text field
// whose text is printed at the end, and where the sound output goes. Arguments that
// are no option are the application's; "--" ends the options. A malformed
// command line gives a message for the usage text and exit code 2.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ShellOptions {
  bool help = false;
  bool headless = true;
  bool window = false;                  // --window: the opposite of headless; the last of the two counts
  bool virtualTime = false;
  std::optional<std::int64_t> frames;   // stop after this many frame ticks
  std::optional<double> seconds;        // stop after this much (virtual or real) time
  std::string scriptPath;               // input events at given times; "" for none
  std::string snapshotPath;             // PNG of the last frame; "" for none
  std::int64_t snapshotEvery = 0;       // with snapshotDirectory: every N frame ticks
  std::string snapshotDirectory;
  std::string printTextName;            // --print-text: the field's instance name; "" for none
  std::string audioDumpPath;            // --audio-dump: WAV file of the sound output; "" for the device
  std::vector<std::string> applicationArguments;
};

// Parses argv[1..]; "-RegisterForSystemEvents" at argv[1] is the system's
// and is passed over. Empty result: error holds the message.
[[nodiscard]] std::optional<ShellOptions> parseShellOptions(const std::vector<std::string>& argv, std::string& error);

// The text of --help.
[[nodiscard]] const char* shellUsageText();
