// platform/ios/app/input_script.cpp: reading the input script.
#include "platform/ios/app/input_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/host/ui_font.h"

namespace {

// Splits at spaces, tabs and CRs and drops runs of them, so a CRLF line gives the same words as an
// LF one. A word is never empty, which lets the parser read words[0][0] once it knows the list is
// not empty; a blank line gives an empty list.
std::vector<std::string> inputScriptWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Separators at the end of the line leave i equal to start, and no empty word is added for
    // them.
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

bool isInputScriptSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The offset just after the word of that index (as inputScriptWords counts).
std::size_t inputScriptWordEnd(std::string_view line, std::size_t index) {
  // Has to split exactly as inputScriptWords does, since the index comes from its list. For "at 2
  // type hi" and index 2 the answer is 9, just after "type".
  std::size_t i = 0;
  for (std::size_t word = 0;; ++word) {
    while (i < line.size() && isInputScriptSpace(line[i])) ++i;
    while (i < line.size() && !isInputScriptSpace(line[i])) ++i;
    if (word == index || i >= line.size()) return i;
  }
}

// Takes the word only when strtod consumed all of it: "1.5s" fails on the end pointer, "inf" and
// "nan" on the finite test. The limit is inclusive and holds for both signs, so a caller that
// wants no negatives tests for them itself. A refused word leaves out as it was.
bool inputScriptNumber(const std::string& text, double limit, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || std::fabs(value) > limit)
    return false;
  out = value;
  return true;
}

bool inputScriptInteger(const std::string& text, std::int64_t low, std::int64_t high, std::int32_t& out) {
  // Eleven characters hold the longest 32-bit value, "-2147483648"; longer words are refused even
  // when they are only padded with zeros.
  if (text.empty() || text.size() > 11) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || value < low || value > high) return false;
  // The cast loses nothing as long as low and high lie within 32 bits, as they do for the callers
  // here.
  out = std::int32_t(value);
  return true;
}

}  // namespace

// Stops at the first malformed line and gives up the events read before it. Text without events is
// no error: it gives an empty list, which callers must tell apart from nullopt.
std::optional<std::vector<InputScriptEvent>> parseInputScript(std::string_view text, std::string& error,
                                                              const InputScriptLimits& limits) {
  if (text.size() > limits.maxBytes) {
    error = "file too large (more than " + std::to_string(limits.maxBytes) + " bytes)";
    return std::nullopt;
  }
  std::vector<InputScriptEvent> events;
  int lineNumber = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // For a last line without a newline this goes one past the size, which ends the loop.
    at = end + 1;
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // one an editor shows.
    ++lineNumber;
    std::vector<std::string> words = inputScriptWords(line);
    if (words.empty() || words[0][0] == '#') continue;
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return std::nullopt;
    };
    InputScriptEvent event;
    event.line = lineNumber;
    std::size_t w = 0;
    if (words[0] == "at") {
      // Three words guarantee that words[2], the event's name, exists when w becomes 2.
      if (words.size() < 3) return fail("\"at\" needs a time and an event");
      if (!inputScriptNumber(words[1], limits.maxTime, event.time) || event.time < 0)
        return fail("time \"" + words[1] + "\" is no number of seconds from 0 to " +
                    std::to_string(std::int64_t(limits.maxTime)));
      w = 2;
    }
    const std::string& name = words[w];
    // The words after the name: "at 2 tap 10 20" has five words and w is 2, so argc is 2 and
    // argument(0) is "10".
    const std::size_t argc = words.size() - w - 1;
    // Does no range check; each branch must test argc before it asks for an argument.
    auto argument = [&](std::size_t k) -> const std::string& { return words[w + 1 + k]; };
    auto coordinate = [&](std::size_t k, double& out) { return inputScriptNumber(argument(k), limits.maxCoordinate, out); };
    if (name == "down" || name == "move" || name == "up") {
      event.kind = name == "down" ? InputScriptEvent::Kind::kDown
                   : name == "move" ? InputScriptEvent::Kind::kMove
                                    : InputScriptEvent::Kind::kUp;
      if (argc != 3) return fail(name + " needs ID X Y");
      if (!inputScriptInteger(argument(0), 0, INT32_MAX, event.id)) return fail("touch id \"" + argument(0) + "\" is no id");
      if (!coordinate(1, event.x) || !coordinate(2, event.y)) return fail(name + " has a coordinate out of range");
    } else if (name == "tap") {
      event.kind = InputScriptEvent::Kind::kTap;
      if (argc != 2) return fail("tap needs X Y");
      if (!coordinate(0, event.x) || !coordinate(1, event.y)) return fail("tap has a coordinate out of range");
    } else if (name == "key") {
      event.kind = InputScriptEvent::Kind::kKey;
      if (argc != 1) return fail("key needs a key code");
      if (!inputScriptInteger(argument(0), 0, 0xFFFF, event.code)) return fail("key code \"" + argument(0) + "\" is not 0 to 65535");
    } else if (name == "orient") {
      event.kind = InputScriptEvent::Kind::kOrient;
      // Zero lies outside the accepted 1 to 4, so it can't be mistaken for an orientation the
      // script named.
      event.code = 0;  // the next orientation in turn
      if (argc > 1) return fail("orient takes at most an orientation");
      if (argc == 1 && !inputScriptInteger(argument(0), 1, 4, event.code)) return fail("orientation must be 1 to 4");
    } else if (name == "accel") {
      event.kind = InputScriptEvent::Kind::kAccel;
      if (argc != 3) return fail("accel needs X Y Z");
      if (!inputScriptNumber(argument(0), 1000, event.x) || !inputScriptNumber(argument(1), 1000, event.y) ||
          !inputScriptNumber(argument(2), 1000, event.z))
        return fail("accel needs three numbers from -1000 to 1000");
    } else if (name == "location") {
      event.kind = InputScriptEvent::Kind::kLocation;
      if (argc != 3) return fail("location needs LAT LON ACC");
      if (!inputScriptNumber(argument(0), 90, event.x) || !inputScriptNumber(argument(1), 180, event.y))
        return fail("location needs a latitude from -90 to 90 and a longitude from -180 to 180");
      if (!inputScriptNumber(argument(2), 1e7, event.z) || event.z < 0)
        return fail("location needs an accuracy from 0 to 10000000 metres");
    } else if (name == "locationerror") {
      event.kind = InputScriptEvent::Kind::kLocationError;
      if (argc != 1) return fail("locationerror needs an error code");
      if (!inputScriptInteger(argument(0), 0, 0xFFFF, event.code))
        return fail("location error code \"" + argument(0) + "\" is not 0 to 65535");
    } else if (name == "type") {
      event.kind = InputScriptEvent::Kind::kType;
      // The text keeps its spaces: everything after the keyword and one
      // separator, without a final CR.
      std::string_view rest = line.substr(std::min(inputScriptWordEnd(line, w) + 1, line.size()));
      // The line was cut at the newline only, so a CRLF file still has its CR here.
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      if (rest.empty()) return fail("type needs the text to type");
      std::string checked;
      // The C string ends at the first NUL, so text with a NUL inside comes back shorter and fails
      // the size comparison.
      if (!stringWithUTF8String(std::string(rest).c_str(), checked) || checked.size() != rest.size())
        return fail("type needs UTF-8 text");
      event.text = std::move(checked);
    } else if (name == "return") {
      event.kind = InputScriptEvent::Kind::kReturn;
      if (argc != 0) return fail("return takes no arguments");
    } else if (name == "terminate") {
      event.kind = InputScriptEvent::Kind::kTerminate;
      if (argc != 0) return fail("terminate takes no arguments");
    } else {
      return fail("unknown event \"" + name + "\"");
    }
    // Tested before the event is added: exactly maxEvents events pass, and the next one is refused
    // with its line number.
    if (events.size() >= limits.maxEvents) return fail("too many events");
    events.push_back(event);
  }
  return events;
}

std::optional<std::vector<InputScriptEvent>> readInputScript(const std::string& path, std::string& error,
                                                             const InputScriptLimits& limits) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the file";
    return std::nullopt;
  }
  std::string text;
  // One byte more than allowed is enough for parseInputScript to see that a file is too large,
  // without reading the rest of it.
  text.resize(limits.maxBytes + 1);
  in.read(text.data(), std::streamsize(text.size()));
  // Cuts the buffer to what was read; otherwise a shorter file would be parsed with the zero bytes
  // behind it.
  text.resize(std::size_t(in.gcount()));
  return parseInputScript(text, error, limits);
}
