// platform/ios/app/shell_options.cpp: the sprax command line.
#include "platform/ios/app/shell_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Reads the arguments once from left to right and fills a ShellOptions; the usage text is kept
// beside the parser. An option that takes a value pulls the next argument through a small lambda
// that also advances the loop, and numbers go through two strict parsers that write their result
// on success alone. The first malformed argument ends the pass with a message in error and an
// empty result, which main prints above the usage text before exiting with 2. A repeated option
// overwrites its earlier value.
constexpr const char* kSystemEventsFlag = "-RegisterForSystemEvents";

// Takes plain digits alone: "007" gives 7, while "-5", "+5" and "5 " are refused. The 18-digit cap
// keeps the value below 10^18, well inside int64, so the loop needs no overflow check. On failure
// out keeps its old value.
bool shellParseCount(const std::string& text, std::int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

// Accepts what strtod does, exponents included, so "1e3" gives 1000; the result must lie between 0
// and 1e9.
bool shellParseSeconds(const std::string& text, double& out) {
  if (text.empty()) return false;
  // strtod sets errno on a range error but doesn't clear it on success, so a stale value would
  // make a good number fail.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Comparing end with the text's end refuses trailing characters: for "2.5s" strtod stops at the
  // 's'. isfinite is needed because strtod also reads "inf" and "nan", and a NaN would pass both
  // range comparisons.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 || value > 1e9)
    return false;
  out = value;
  return true;
}

}  // namespace

// The text ends with a newline, so main adds none, whether it goes to stdout for --help or to
// stderr after an error. It is kept by hand: a change to the options below needs the same change
// here.
const char* shellUsageText() {
  return "usage: sprax [options] [--] [application arguments]\n"
         "Runs the application this executable carries.\n"
         "\n"
         "options:\n"
         "  --help                   show this text and exit\n"
         "  --headless               run without a window (the default)\n"
         "  --window                 show the application's window in a window on the X display\n"
         "                           ($DISPLAY); the mouse's left button is a finger, closing the\n"
         "                           window ends the run\n"
         "  --virtual-time           frames advance on a virtual clock, as fast as they are computed\n"
         "  --frames N               stop after N frame ticks\n"
         "  --seconds S              stop after S seconds (of virtual time with --virtual-time)\n"
         "  --script FILE            input events at given times, one per line:\n"
         "                             at T down|move|up ID X Y   a touch (T in seconds)\n"
         "                             at T tap X Y               a touch down and up\n"
         "                             at T key CODE              a key press\n"
         "                             at T orient [N]            the device turns (orientation 1-4)\n"
         "                             at T accel X Y Z           an accelerometer reading\n"
         "                             at T location LAT LON ACC  a location reading (degrees, accuracy\n"
         "                                                        in metres)\n"
         "                             at T locationerror CODE    the location service fails (1: access\n"
         "                                                        denied)\n"
         "                             at T type TEXT             TEXT (the rest of the line) typed into\n"
         "                                                        the open text editor\n"
         "                             at T return                the open text editor's Return key\n"
         "                             at T terminate             the application is asked to quit\n"
         "                           ('at T' may be left out: the event comes at time 0)\n"
         "  --snapshot FILE.png      write the last frame as a PNG image\n"
         "  --snapshot-every N DIR   write every Nth frame as DIR/frame-<tick>.png\n"
         "  --print-text NAME        when the run ends, print the text of the text field named\n"
         "                           NAME as the last frame showed it\n"
         "  --audio-dump FILE.wav    write the sound output to a WAV file (44100 Hz, 16-bit stereo)\n"
         "                           instead of playing it\n"
         "\n"
         "exit status: 0 when the application ended normally, 1 when it could not start\n"
         "(a malformed descriptor or script, no X display for --window) or the last frame\n"
         "had no text field named by --print-text, 2 for a malformed command line.\n";
}

// Starts at 1 to pass over the program's name. error is written on failure and not cleared on
// success, so the empty result is what signals a malformed line.
std::optional<ShellOptions> parseShellOptions(const std::vector<std::string>& argv, std::string& error) {
  ShellOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // The empty test must come before arg[0]. A plain argument doesn't end the options: in "level1
    // --frames 5" the count is still parsed.
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      options.applicationArguments.push_back(arg);
      continue;
    }
    // Passed over in the first position alone; later, before a "--", it is reported as an unknown
    // option.
    if (i == 1 && arg == kSystemEventsFlag) continue;
    // Takes the next argument whatever it looks like: "--frames --window" hands "--window" to the
    // count parser, which refuses it. The pointer stays good because argv isn't changed, and arg
    // still names the option after i moves on.
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= argv.size()) {
        error = arg + " needs " + what;
        return nullptr;
      }
      return &argv[++i];
    };
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a malformed argument following --help still gives an error.
      options.help = true;
    } else if (arg == "--headless") {
      options.headless = true;
      options.window = false;
    } else if (arg == "--window") {
      options.headless = false;
      options.window = true;
    } else if (arg == "--virtual-time") {
      options.virtualTime = true;
    } else if (arg == "--frames") {
      const std::string* text = value("a count");
      std::int64_t count = 0;
      if (text == nullptr) return std::nullopt;
      if (!shellParseCount(*text, count)) {
        error = "--frames needs a whole number, not \"" + *text + "\"";
        return std::nullopt;
      }
      // "--frames 0" is accepted and stores a 0, which differs from the empty optional of a run
      // without the option.
      options.frames = count;
    } else if (arg == "--seconds") {
      const std::string* text = value("a time");
      double seconds = 0;
      if (text == nullptr) return std::nullopt;
      if (!shellParseSeconds(*text, seconds)) {
        error = "--seconds needs a number of seconds, not \"" + *text + "\"";
        return std::nullopt;
      }
      options.seconds = seconds;
    } else if (arg == "--script") {
      const std::string* text = value("a file");
      if (text == nullptr) return std::nullopt;
      options.scriptPath = *text;
    } else if (arg == "--audio-dump") {
      const std::string* text = value("a file");
      if (text == nullptr) return std::nullopt;
      // An empty name is refused because "" in audioDumpPath already means the sound device.
      if (text->empty()) {
        error = "--audio-dump needs a file name";
        return std::nullopt;
      }
      options.audioDumpPath = *text;
    } else if (arg == "--snapshot") {
      const std::string* text = value("a file");
      if (text == nullptr) return std::nullopt;
      options.snapshotPath = *text;
    } else if (arg == "--snapshot-every") {
      // Two calls take two arguments in order: for "--snapshot-every 10 shots" the first gives
      // "10", the second "shots".
      const std::string* count = value("a count and a directory");
      if (count == nullptr) return std::nullopt;
      const std::string* directory = value("a directory");
      if (directory == nullptr) return std::nullopt;
      // 0 is refused because it is the field's value when the option isn't given.
      if (!shellParseCount(*count, options.snapshotEvery) || options.snapshotEvery == 0) {
        error = "--snapshot-every needs a count of at least 1, not \"" + *count + "\"";
        return std::nullopt;
      }
      options.snapshotDirectory = *directory;
    } else if (arg == "--print-text") {
      const std::string* text = value("a text field's name");
      if (text == nullptr) return std::nullopt;
      if (text->empty()) {
        error = "--print-text needs a text field's name";
        return std::nullopt;
      }
      options.printTextName = *text;
    } else {
      // A lone "-" also ends here, since it starts with '-' and matches no option.
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  return options;
}
