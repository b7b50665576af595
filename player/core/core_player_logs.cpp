// player/core/core_player_logs.cpp: the policy-file log (localized lines to
// the console and to "policyfiles.txt" in the log folder), the graphics
// back end's render diagnostics and the movie's file name for state
// messages. The core log and the console themselves are the globals'.
#include <cstdio>
#include <cstring>
#include <string>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/c_string_utils.h"

namespace {

// The localized prefix of each severity; severity 1 has none.
std::int32_t policyLogPrefixId(std::int32_t severity) {
  switch (severity) {
    case CorePlayer::kPolicyLogInfo: return 57;
    case CorePlayer::kPolicyLogWarning: return 58;
    case CorePlayer::kPolicyLogError: return 59;
    default: return -1;
  }
}

void appendToLogFile(const char* name, const char* line) {
  std::string directory;
  if (!CoreGlobals::getLogDirectory(directory)) return;
  std::FILE* file = std::fopen((directory + "/" + name).c_str(), "ab");
  if (file == nullptr) return;
  std::fputs(line, file);
  std::fclose(file);
}

}  // namespace

void CorePlayer::logPolicyFileMessage(std::int32_t severity, std::int32_t messageId, bool toFile, ...) {
  std::va_list args;
  va_start(args, toFile);
  logPolicyFileMessageV(severity, messageId, toFile, args);
  va_end(args);
}

void CorePlayer::logPolicyFileMessageV(std::int32_t severity, std::int32_t messageId, bool toFile,
                                       std::va_list args) {
  const bool toTrace = m_globals != nullptr && m_globals->m_policyFileLog && severity != kPolicyLogInfo;
  // No debugger is ever attached to this player, so nothing goes to one.
  if (!toTrace && !toFile) return;
  const std::int32_t prefixId = policyLogPrefixId(severity);
  if (prefixId < 0) return;
  SpraxString line = stringForLocalizedId(prefixId);
  if (line.length() == 0) return;
  SpraxString text;
  formatLocalizedMessage(text, messageId, args);
  if (text.length() == 0) return;
  line.append(text.c_str());
  line.append("\n");
  if (toTrace) m_globals->trace(0, "%s", line.c_str());
  if (toFile) appendToLogFile("policyfiles.txt", line.c_str());
}

void CorePlayer::formatLocalizedMessage(SpraxString& out, std::int32_t messageId, std::va_list args) {
  const SpraxString format = stringForLocalizedId(messageId);
  out.set("");
  if (format.length() == 0) return;
  std::va_list copy;
  va_copy(copy, args);
  out.appendFormatV(format.c_str(), copy);
  va_end(copy);
}

void CorePlayer::reportDiagnostic(std::int32_t category, std::int32_t messageId) {
  if (m_globals == nullptr) return;
  const SpraxString text = stringForLocalizedId(messageId);
  m_globals->log(category, "%d: %s", messageId, text.c_str() != nullptr ? text.c_str() : "");
}

void CorePlayer::logRenderMessage(const char* format, ...) {
  SpraxString text("");
  std::va_list args;
  va_start(args, format);
  text.appendFormatV(format, args);
  va_end(args);
  if (m_globals != nullptr) m_globals->log(4, "%s", text.c_str());
}

std::string CorePlayer::getMovieFileName() const {
  const char* slash = findLastChar(m_movieURL.m_url.text(), '/');
  return slash == nullptr ? "Unknown" : slash + 1;
}

void CorePlayer::traceOutput(const char* text) {
  if (m_globals == nullptr || (!m_globals->m_traceOutputEnabled && m_globals->m_traceOutputLevel == 0)) return;
  std::string line = text != nullptr ? text : "";
  line += '\n';
  m_globals->trace(0, "%s", line.c_str());
  // The debugger would be told of the line here; this system has none.
}
