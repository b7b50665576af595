// player/swf/movie_scripts.cpp: the script side of a movie (ScriptMovie):
// its toplevel, made with the player's script core on first use, its
// symbol-class table, its parameter object, what the script core asks of
// its characters, and the share of its data block that script buffers over
// its DoABC bytes hold, so those bytes outlive the movie while a pool reads
// them.
#include <cassert>

#include "gc/gc_roots.h"
#include "player/core/content_abc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/swf/movie_buffer.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/timeline_display.h"
#include "vm/core/class_closure.h"
#include "vm/core/script_object.h"

namespace {

void movieScriptsFreeBuffer(void* buffer) { delete static_cast<MovieBuffer*>(buffer); }

}  // namespace

zemplar::PlayerToplevel* ScriptPlayer::ensureToplevel() {
  zemplar::PlayerDudCore* core = host().ensureDudCore();
  if (core == nullptr || scriptOwner()->scriptDomain() == nullptr) return nullptr;
  return core->createToplevel(this);
}

zemplar::SymbolClassTable* ScriptPlayer::createSymbolTable() {
  zemplar::PlayerToplevel* toplevel = ensureToplevel();
  return toplevel != nullptr ? createSymbolClassTable(toplevel) : nullptr;
}

zemplar::ScriptObject* ScriptPlayer::getParameters() {
  if (m_parameters.get() != nullptr || !m_isActionScript3) return m_parameters.get();
  zemplar::PlayerToplevel* toplevel = ensureToplevel();
  if (toplevel == nullptr) return nullptr;
  m_parameters = toplevel->objectClass()->newInstance();
  m_parametersRoot = std::make_unique<Vxgc::GCRoot>(host().collector(), &m_parameters, sizeof m_parameters);
  return m_parameters.get();
}

void ScriptPlayer::setRootLoaderInfo(zemplar::ScriptObject* info) {
  m_rootLoaderInfo = info;
  if (!m_rootLoaderInfoRoot)
    m_rootLoaderInfoRoot =
        std::make_unique<Vxgc::GCRoot>(host().collector(), &m_rootLoaderInfo, sizeof m_rootLoaderInfo);
}

ScriptDomain* ScriptPlayer::scriptDomain() { return host().scriptDomainOf(*this); }

void* ScriptPlayer::stageCharacter() {
  if (m_level != 0) return nullptr;
  TimelineDisplay* display = host().timelineDisplay();
  SObject* stageRoot = display != nullptr ? display->stageRootOf(*this) : nullptr;
  return stageRoot != nullptr ? stageRoot : m_rootObject;
}

SCharacter* ScriptPlayer::rootCharacter() {
  return (m_flags & kRootClipExists) != 0 ? findCharacter(kRootClipCharacterId) : nullptr;
}

DataBlockShare* ScriptPlayer::dataBlockShare() {
  if (m_movieBuffer == nullptr) {
    // A movie that reads another movie's buffer shares that movie's block.
    if (m_sharedBuffer == nullptr) return nullptr;
    if (m_sharedBuffer->owner != nullptr) return m_sharedBuffer->owner->dataBlockShare();
    return m_sharedBuffer->keptShare;
  }
  if (m_dataBlock == nullptr) m_dataBlock = new SharedDataBlock(m_movieBuffer.get(), &movieScriptsFreeBuffer);
  return m_dataBlock;
}

std::int32_t ScriptPlayer::characterType(const SCharacter* character) {
  assert(character != nullptr);
  return character->type;
}

void ScriptPlayer::setCharacterClassBound(SCharacter* character, bool bound) {
  assert(character != nullptr);
  character->flags = static_cast<std::uint8_t>(bound ? character->flags | SCharacter::kInSymbolTable
                                                     : character->flags & ~SCharacter::kInSymbolTable);
}
