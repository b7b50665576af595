// player/core/player_global_functions.cpp: the natives of the player
// library's package-level functions. This build has no debugger break-in
// and no redraw-region display, so enterDebugger and showRedrawRegions
// change nothing; profile reaches the core's profiler when it has one.
#include "player/core/player_global_functions.h"

#include "gc/system_alloc.h"
#include "gc/vmpi_clock.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/profiler.h"
#include "player/core/sprax_string.h"
#include "player/core/text_encoding.h"
#include "vm/core/class_closure.h"
#include "vm/core/output_stream.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Script natives that each receive their script's global object and go from it to the toplevel,
// and from there to the player core when they need strings, the console or the profiler.
// Definition and alias lookups are handed straight to the toplevel, while tracing, timing and the
// URL escapes do their work here. Decoding an escaped string is split in two: a plain byte decoder
// that needs no core, and a native that chooses from the SWF version and the code page setting
// when converted text is needed.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr std::int32_t kSystemCodePage = 6;

PlayerToplevel* toplevelOf(ScriptObject* global) { return static_cast<PlayerToplevel*>(global->toplevel()); }
PlayerDudCore* coreOf(ScriptObject* global) { return toplevelOf(global)->playerCore(); }

// The text a native reads from a String argument: "null" for null.
String* orNullText(PlayerDudCore* core, String* s) { return s != nullptr ? s : core->newStringLatin1("null"); }

// The converted buffer belongs to the caller, so it is freed here, and only after the string has
// been made from it.
String* stringFromCodePage(PlayerDudCore* core, const std::string& bytes) {
  char* converted = convertToUTF8(bytes.c_str(), kSystemCodePage);
  String* result = core->newStringUTF8CString(converted);
  Vxgc::systemFree(converted);
  return result;
}

// Being noreturn lets VxExecute, which must answer a String, end without a return statement.
[[noreturn]] void throwAuthoringOnly(ScriptObject* global) {
  PlayerToplevel* toplevel = toplevelOf(global);
  toplevel->playerCore()->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), 2013);
}

}  // namespace

std::int32_t PlayerDudCore::runningSwfVersion() const {
  const CorePlayer* player = corePlayer();
  // A core without a player counts as version 10, which sends unescapeMultiByte down its newer
  // path.
  return player != nullptr ? player->getSwfVersion() : 10;
}

std::string unescapeMultiByteBytes(const char* text, std::int32_t length, bool runsFromCodePage) {
  std::string out;
  // A negative length reserves nothing and also skips the loop, so the result is empty.
  out.reserve(std::size_t(length > 0 ? length : 0));
  std::int32_t i = 0;
  while (i < length) {
    if (text[i] != '%') {
      out.push_back(text[i++]);
      continue;
    }
    // Neighbouring escapes are gathered before any conversion, because one code page character may
    // be spread over several of them; converting byte by byte would split it.
    std::string run;
    while (i < length && text[i] == '%') {
      if (i + 1 >= length) {
        i = length;
        break;
      }
      // Each digit is fetched only after its index has been checked against length. A bad digit
      // ends the run, but the bytes gathered before it are still written out below.
      const int high = hexDigitValue(text[i + 1]);
      if (high < 0) {
        // With "%G1" the '%' and 'G' are dropped, and the '1' is then copied as ordinary text.
        i += 2;
        break;
      }
      if (i + 2 >= length) {
        i = length;
        break;
      }
      const int low = hexDigitValue(text[i + 2]);
      if (low < 0) {
        // With "%4G" all three characters are dropped, unlike a bad first digit, which keeps what
        // follows it.
        i += 3;
        break;
      }
      // "%41" gives 4 * 16 + 1 = 65, the byte for 'A'.
      run.push_back(char(high * 16 + low));
      i += 3;
    }
    // A run can be empty when its first escape was malformed; there is then nothing to convert.
    if (runsFromCodePage && !run.empty()) {
      char* converted = convertToUTF8(run.c_str(), kSystemCodePage);
      out.append(converted);
      Vxgc::systemFree(converted);
    } else {
      out.append(run);
    }
  }
  return out;
}

void PlayerGlobalFunctions::trace(ScriptObject* global, const Atom* argv, std::int32_t argc) {
  PlayerDudCore* core = coreOf(global);
  PrintWriter& console = core->console();
  for (std::int32_t i = 0; i < argc; ++i) {
    // The space goes before each argument but the first, so none trails the line; a call without
    // arguments still ends a line.
    if (i > 0) console.writeChar(' ');
    console.writeString(core->atomToString(argv[i]));
  }
  console.writeChar('\n');
}

std::int32_t PlayerGlobalFunctions::getTimer(ScriptObject* global) {
  // On the low 32 bits: the value wraps instead of failing.
  const auto now = std::uint32_t(vmpiGetTimeMillis());
  // Unsigned subtraction stays right across a wrap of the low 32 bits: a start of 4294967290 and a
  // present value of 5 give 11.
  return std::int32_t(now - std::uint32_t(toplevelOf(global)->startTime()));
}

Atom PlayerGlobalFunctions::getDefinitionByName(ScriptObject* global, String* name) {
  return toplevelOf(global)->getDefinitionByName(name);
}

String* PlayerGlobalFunctions::escapeMultiByte(ScriptObject* global, String* value) {
  PlayerDudCore* core = coreOf(global);
  const TempUtf8String text(orNullText(core, value));
  // The cast keeps the 0 an integer, so it cannot be taken for a null pointer.
  SpraxString encoded(std::int32_t(0));
  encoded.appendURLEncoded(text.c_str(), core->runningSwfVersion(), false, core->useCodePage());
  // The encoded text may have a null c_str, so an empty literal stands in for it.
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(encoded.c_str() != nullptr ? encoded.c_str() : ""),
                             encoded.length());
}

String* PlayerGlobalFunctions::unescapeMultiByte(ScriptObject* global, String* value) {
  PlayerDudCore* core = coreOf(global);
  const TempUtf8String text(orNullText(core, value));
  const bool codePage = core->useCodePage();
  const std::int32_t version = core->runningSwfVersion();
  // Below version 10 with the code page on, only the escaped runs are converted and the literal
  // text is kept as it is. From version 10 the decoder leaves the bytes raw and the whole result
  // is converted once, on the next line. The two conditions exclude each other, so no text is
  // converted twice.
  const std::string bytes = unescapeMultiByteBytes(text.c_str(), text.length(), codePage && version < 10);
  if (codePage && version >= 10) return stringFromCodePage(core, bytes);
  // The size is passed along because a "%00" escape can put a zero byte inside the text.
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int32_t(bytes.size()));
}

void PlayerGlobalFunctions::registerClassAlias(ScriptObject* global, String* aliasName, ClassClosure* classObject) {
  toplevelOf(global)->registerClassAlias(aliasName, classObject);
}

ClassClosure* PlayerGlobalFunctions::getClassByAlias(ScriptObject* global, String* aliasName) {
  return toplevelOf(global)->getClassByAlias(aliasName);
}

String* PlayerGlobalFunctions::getAliasName(ScriptObject* global, Atom value) {
  return toplevelOf(global)->getAliasName(value);
}

// The debugger's break-in; no debugger of this build offers one.
void PlayerGlobalFunctions::enterDebugger(ScriptObject*) {}

// The script profile switch, through the core's profiler (a core made for
// debugging has one) while it wants profiling data.
void PlayerGlobalFunctions::profile(ScriptObject* global, bool on) {
  Profiler* profiler = coreOf(global)->profiler();
  if (profiler != nullptr && profiler->profilingDataWanted) profiler->profileSwitchEvent(on);
}

// Acts only through the core's redraw-region display, which this build never makes.
void PlayerGlobalFunctions::showRedrawRegions(ScriptObject*, bool, std::uint32_t) {}

String* PlayerGlobalFunctions::VxExecute(ScriptObject* global, String*) { throwAuthoringOnly(global); }

void PlayerGlobalFunctions::VxEndCommand(ScriptObject* global, bool, String*) { throwAuthoringOnly(global); }

}  // namespace zemplar
