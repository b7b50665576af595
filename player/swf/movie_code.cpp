// player/swf/movie_code.cpp: the ActionScript 3 code of the player's movies
// reaching the player's script core. CorePlayerMovies hands DoABC blocks,
// SymbolClass entries and the end of a frame's code to the
// zemplar::PlayerDudCore that the player's VM host makes on first use, and
// keeps the script side of every security domain its movies name.
#include <cassert>

#include "player/core/core_player.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/script_security_context.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "vm/core/exception.h"

void CorePlayerMovies::attachScriptCore(CorePlayerVmHost* vmHost, const zemplar::PlayerDudCore::LibraryBlock& library,
                                        bool debugging) {
  m_vmHost = vmHost;
  m_library = library;
  m_debugging = debugging;
}

zemplar::PlayerDudCore* CorePlayerMovies::dudCore() const { return m_vmHost != nullptr ? m_vmHost->core() : nullptr; }

PlayerDebugger* CorePlayerMovies::activeDebugger() {
  zemplar::PlayerDudCore* core = dudCore();
  return core != nullptr && core->debugger() != nullptr ? &m_debuggerNotices : nullptr;
}

zemplar::PlayerDudCore* CorePlayerMovies::ensureDudCore() {
  if (m_vmHost == nullptr) return nullptr;
  if (zemplar::PlayerDudCore* core = m_vmHost->core()) return core;
  try {
    return m_vmHost->ensureCore(m_library, m_debugging);
  } catch (const zemplar::ThrownException&) {
    return nullptr;  // a class library that fails to load leaves no core
  }
}

ScriptDomain* CorePlayerMovies::scriptDomainOf(ScriptPlayer& movie) {
  if (m_vmHost == nullptr) return nullptr;
  const ScriptSecurityContext* context = movie.m_securityContext;
  const void* record = context != nullptr ? context->domainRecord() : nullptr;
  std::unique_ptr<ScriptDomain>& domain = m_scriptDomains[record];
  if (domain == nullptr) domain = std::make_unique<ScriptDomain>(m_player.m_gc, false);
  return domain.get();
}

void CorePlayerMovies::loadContentAbc(ScriptPlayer& movie, const std::uint8_t* abc, std::int32_t length,
                                      bool runEntry) {
  if (length <= 0 || movie.ensureToplevel() == nullptr) return;
  dudCore()->loadContentAbc(abc, static_cast<std::size_t>(length), &movie, runEntry);
}

bool CorePlayerMovies::bindSymbolClass(ScriptPlayer& movie, std::uint16_t id, SCharacter* character,
                                       const char* className) {
  // The core takes a null character for the main timeline: an id that names
  // no character must not become the movie's document class.
  if (id != 0 && character == nullptr) return true;
  if (movie.ensureToplevel() == nullptr) return true;
  return dudCore()->bindSymbolClass(&movie, character, className);
}

// The timeline's display object joins the frame-script queue when the frame
// just shown has a script; a main timeline without a display object yet is
// queued for construction instead.
void CorePlayerMovies::frameConstructed(ScriptThread& thread) {
  zemplar::PlayerDudCore* core = dudCore();
  SObject* root = thread.rootObject();
  if (core == nullptr || root == nullptr) return;
  PlayerDisplayServices& display = core->displayServices();
  zemplar::ScriptObject* object = display.displayObjectOf(root);
  if (object == nullptr) {
    if (thread.isMovieTimeline()) core->queueConstruct(root);
    return;
  }
  if (display.hasFrameScriptForCurrentFrame(object)) core->queueFrameScript(root);
}

void CorePlayerMovies::frameCodeComplete(ScriptPlayer&) {
  if (zemplar::PlayerDudCore* core = dudCore()) core->runDeferredScripts();
}
