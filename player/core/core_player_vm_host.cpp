// player/core/core_player_vm_host.cpp: the player object's answers to its
// virtual machine core.
#include "player/core/core_player_vm_host.h"

#include <cstdio>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"

CorePlayerVmHost::CorePlayerVmHost(CorePlayer& player, CoreGlobals* globals) : m_player(player), m_globals(globals) {}

// Resetting in the body, ahead of member destruction, lets the core go while the trace sink and
// the player reference still stand. The pointer is already null when the core's destructor runs,
// so core() answers null by then.
CorePlayerVmHost::~CorePlayerVmHost() { m_core.reset(); }

zemplar::PlayerDudCore* CorePlayerVmHost::ensureCore(const zemplar::PlayerDudCore::LibraryBlock& library,
                                                     bool debugging) {
  // Only the first successful call uses library and debugging; later calls return the same core
  // whatever they pass. m_core is assigned after construction completes, so a failed load leaves
  // it null and the next call tries again.
  if (m_core == nullptr) m_core = std::make_unique<zemplar::PlayerDudCore>(this, library, debugging);
  return m_core.get();
}

Vxgc::GC* CorePlayerVmHost::scriptCollector() { return m_player.m_gc; }

const DudCoreInitialSettings* CorePlayerVmHost::vmSettings() {
  // Points into the globals rather than at a copy, so the result is good only while they live.
  return m_globals != nullptr ? &m_globals->m_vmSettings : nullptr;
}

const SamplerSwitches* CorePlayerVmHost::samplerSwitches() {
  return m_globals != nullptr ? &m_globals->m_samplerSwitches : nullptr;
}

std::int32_t CorePlayerVmHost::rootSwfVersion() { return m_player.m_rootSwfVersion; }

std::int32_t CorePlayerVmHost::contentVersion() { return m_player.m_playerVersion; }

std::int32_t CorePlayerVmHost::scriptTimeLimitMs() { return m_player.m_scriptTimeout; }

// The three states that end scripting: closed, aborted, corrupt content.
bool CorePlayerVmHost::scriptsBlocked() { return m_player.m_closing || m_player.m_aborted || m_player.hasCorruptContent(); }

std::uint16_t CorePlayerVmHost::maxRecursionDepth() { return m_player.m_maxRecursion; }

CoreDisplayList* CorePlayerVmHost::mainDisplayList() { return m_player.m_displayList; }

void CorePlayerVmHost::traceOutput(const char* text, std::int32_t) {
  // A sink replaces the player's own output, so a line goes to one of them and never both. The
  // flag is ignored on either path.
  if (m_traceSink) {
    m_traceSink(text);
    return;
  }
  m_player.traceOutput(text);
}

void CorePlayerVmHost::pausePlayback() { m_player.pause(); }

void CorePlayerVmHost::resumePlayback() { m_player.resume(); }
