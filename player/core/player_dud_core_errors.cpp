// player/core/player_dud_core_errors.cpp: what the player's error ids read
// like, the raising of player errors, the report of errors nobody caught and
// the console that carries the core's text to the player's trace output.
#include <string>

#include "player/core/player_dud_core.h"
#include "player/core/player_error_table.h"
#include "player/core/player_toplevel.h"
#include "vm/core/call_stack.h"
#include "vm/core/class_closure.h"
#include "vm/core/error_messages.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_frame.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"

namespace zemplar {

// ---- the console ----

std::int32_t ConsoleOutputStream::write(const void* bytes, std::int32_t count) {
  const auto* text = static_cast<const char*>(bytes);
  for (std::int32_t i = 0; i < count; ++i) {
    if (text[i] != '\n') {
      m_line.push_back(text[i]);
      continue;
    }
    if (m_host != nullptr) m_host->traceOutput(m_line.c_str(), 1);
    m_line.clear();
  }
  return count;
}

void PlayerDudCore::consoleWriteLine(const char* text) {
  console().writeCString(text).writeChar('\n');
  if (!m_debugging) return;
  std::string line(text);
  line.push_back('\n');
  m_host->platformTrace(line.c_str());
}

// ---- message texts ----

std::int32_t PlayerDudCore::getErrorLanguage() {
  // The platform's language is English on this platform.
  if (m_errorLanguage < 0) m_errorLanguage = playerErrorLanguageIndex("en");
  return m_errorLanguage;
}

String* PlayerDudCore::getErrorMessage(std::int32_t id) {
  String* prefix = String::concat(newConstantStringLatin1("Error #"), internInt(id));
  if (!m_debugging) return prefix;
  const std::int32_t language = getErrorLanguage();
  String* text = nullptr;
  if (const char* row = findPlayerErrorText(id, language)) {
    text = newStringUTF8(reinterpret_cast<const std::uint8_t*>(row), -1);
  } else {
    text = lookupMessage(id, kVmErrorIndex, kVmErrorMessages[language < kVmErrorLanguageCount ? language : 0],
                         kVmErrorCount);
  }
  if (text == nullptr) return prefix;
  return String::concat(String::concat(prefix, newConstantStringLatin1(": ")), text);
}

String* PlayerDudCore::formatErrorText(std::int32_t id, String* a1, String* a2, String* a3, String* a4, String* a5,
                                       String* a6) {
  String* message = getErrorMessage(id);
  if (message == nullptr) return emptyString();
  if (!m_debugging) return message;
  String* const arguments[6] = {a1, a2, a3, a4, a5, a6};
  std::u16string out;
  const std::int32_t length = message->length();
  for (std::int32_t i = 0; i < length; ++i) {
    const char16_t unit = message->codeUnitAt(i);
    if (unit != u'%' || i + 1 == length) {
      out.push_back(unit);
      continue;
    }
    const char16_t next = message->codeUnitAt(++i);
    if (next < u'1' || next > u'6') continue;  // "%" and the unit after it are dropped
    if (const String* argument = arguments[next - u'1']) {
      for (std::int32_t j = 0; j < argument->length(); ++j) out.push_back(argument->codeUnitAt(j));
    }
  }
  return newStringUTF16(out.data(), std::int32_t(out.size()));
}

void PlayerDudCore::throwPlayerError(ClassClosure* errorClass, std::int32_t id, String* a1, String* a2, String* a3,
                                     String* a4, String* a5, String* a6) {
  String* message = formatErrorText(id, a1, a2, a3, a4, a5, a6);
  Atom argv[3] = {atom::kNullObject, message->toAtom(), intToAtom(id)};
  throwAtom(this, errorClass->construct(2, argv));
}

// ---- uncaught errors ----

namespace {

// A compiled method is on the running code's frames (native frames that
// carry only a code context do not count).
bool compiledMethodRuns(const CoreFrames& frames) {
  for (const MethodFrame* f = frames.methodFrames; f != nullptr; f = f->previous) {
    if (f->env() != nullptr) return true;
  }
  return false;
}

// On leaving a report: the end of the scripts a listener of the report met
// is kept for the script below.
class EndedScriptsScope {
 public:
  explicit EndedScriptsScope(PlayerDudCore& core) : m_core(core) {}
  ~EndedScriptsScope() { m_core.keepEndOfScriptsForScriptBelow(); }
  EndedScriptsScope(const EndedScriptsScope&) = delete;
  EndedScriptsScope& operator=(const EndedScriptsScope&) = delete;

 private:
  PlayerDudCore& m_core;
};

// Counts one report for its scope, so that a report never runs inside another.
class UncaughtReportScope {
 public:
  explicit UncaughtReportScope(std::int32_t& depth) : m_depth(depth) { ++m_depth; }
  ~UncaughtReportScope() { --m_depth; }
  UncaughtReportScope(const UncaughtReportScope&) = delete;
  UncaughtReportScope& operator=(const UncaughtReportScope&) = delete;

 private:
  std::int32_t& m_depth;
};

}  // namespace

// Only in a timed run: the run's outermost entry takes back an end the
// script never met, where outside one (a timeline object's constructor, a
// movie's first script) nothing would, and the end would fail whatever
// native work checks the stack next, long after the script returned.
void PlayerDudCore::keepEndOfScriptsForScriptBelow() {
  if (m_scriptsTerminated && m_scriptEntryDepth > 0 && compiledMethodRuns(frames()))
    setPendingInterrupt(kInterruptTerminate);
}

void PlayerDudCore::handleUncaughtException(Exception* exception, ScriptSecurityContext* context,
                                            PlayerToplevel* toplevel) {
  // Scripts ended (here or by a listener of the report) while a native that
  // a script below called caught the end (a dispatch of its own): that
  // script would go on with its limit spent, so it meets the end again at
  // its next stack check.
  const EndedScriptsScope ended(*this);
  if (m_uncaughtErrorDepth > 0) return;
  const UncaughtReportScope scope(m_uncaughtErrorDepth);
  const Atom value = exception != nullptr ? exception->atom() : atom::kNullObject;
  Traits* timeoutTraits = m_playerPool->classes.get(kScriptTimeoutErrorClass)->itraits();
  if (m_scriptsTerminated && istype(value, timeoutTraits)) return;
  if (exception != nullptr && toplevel != nullptr && context != nullptr && hasUncaughtErrorListeners()) {
    bool cancelled = false;
    ExceptionFrame frame;
    frame.beginTry(this);
    try {
      if (ClassClosure* eventClass = toplevel->findPlayerClass(kUncaughtErrorEventClass)) {
        ScriptObject* event = toplevel->constructWithFormat<"Sbba">(
            eventClass, constantString(PlayerConstantStrings::kUncaughtError), true, true,
            atom::isNull(value) ? atom::kNullObject : value);
        cancelled = event != nullptr && m_apiServices->deliverUncaughtErrorEvent(event, context);
      }
      frame.endTry();
    } catch (const ThrownException&) {
      // An event that cannot be made or delivered leaves the console report.
      frame.beginCatch();
    }
    if (cancelled) return;
  }
  Traits* verifyErrorTraits = abc().builtinPool->classes.get(Toplevel::kVerifyErrorIndex)->itraits();
  if (atom::isNonNull(value, AtomKind::Object) && istype(value, verifyErrorTraits)) m_verifyFailure = true;
  printUncaught(exception);
}

void PlayerDudCore::printUncaught(Exception* exception) {
  ExceptionFrame frame;
  frame.beginTry(this);
  try {
    const Atom value = exception != nullptr ? exception->atom() : atom::kNullObject;
    const bool notified = exception != nullptr && (exception->flags() & Exception::kDebuggerNotified) != 0;
    String* text = atomToString(value);
    String* trace = m_debugging && exception != nullptr && exception->stackTrace() != nullptr
                        ? exception->stackTrace()->format(this)
                        : nullptr;
    if (!m_debugging || !notified) {
      console().writeString(text).writeChar('\n');
      if (trace != nullptr) console().writeString(trace).writeChar('\n');
    }
    if (m_debugging) {
      TextBufferWriter lines(this);
      lines.writeString(text).writeChar('\n');
      if (trace != nullptr) lines.writeString(trace).writeChar('\n');
      const TempUtf8String traceText(lines.toString());
      m_host->platformTrace(traceText.c_str());
    }
    frame.endTry();
  } catch (const ThrownException&) {
    // An error raised while printing (a failing toString) is dropped.
    frame.beginCatch();
  }
}

}  // namespace zemplar
