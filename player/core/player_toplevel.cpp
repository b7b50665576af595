// player/core/player_toplevel.cpp: the player toplevel's class table, its view
// of the running code, its list of movies, and the script sides of movies
// and security domains that point at toplevels.
#include "player/core/player_toplevel.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "gc/gc_heap.h"
#include "gc/vmpi_clock.h"
#include "player/core/player_dud_core.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "player/core/symbol_class_table.h"
#include "vm/core/abc_env.h"
#include "vm/core/array_object.h"
#include "vm/core/domain_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace zemplar {

// ---- code-context frames ----

CodeContextFrame::CodeContextFrame(DudCore* core, CodeContext* context) : m_core(core) {
  CoreFrames& frames = core->frames();
  m_frame.previous = frames.methodFrames;
  // The context's address and the tag bit share one word, so a context must be aligned far enough
  // for that bit of its address to be clear.
  m_frame.word = reinterpret_cast<std::uintptr_t>(context) | MethodFrame::kCodeContextBit;
  // Linked last, when the frame is already filled in: from here on the frame is the top of the
  // core's chain and must stay at this address until the destructor unlinks it.
  frames.methodFrames = &m_frame;
}

CodeContextFrame::~CodeContextFrame() {
  // A catch site between here and the throw has restored the chain already.
  CoreFrames& frames = m_core->frames();
  // If the chain was already cut back to an older frame, storing m_frame.previous regardless could
  // put frames back that have ended, so only a frame still on top is popped.
  if (frames.methodFrames == &m_frame) frames.methodFrames = m_frame.previous;
}

// ---- the running code's context ----

PlayerCodeContext* PlayerDudCore::currentCodeContext() const {
  // Every code context of a player core is a player code context.
  return static_cast<PlayerCodeContext*>(codeContext());
}

// ---- construction ----

PlayerToplevel::PlayerToplevel(AbcEnv* abcEnv) : Toplevel(abcEnv) {
  PlayerDudCore* core = playerCore();
  Vxgc::GC* gc = core->getGC();
  m_aliasReverse = new (gc) WeakKeyHashtable(gc, 2);
  m_aliases = new (gc) HeapHashtable(gc, 2);
  // The list is plain memory that the collector neither traces nor frees. It keeps no movie alive,
  // so a movie that goes away has to take itself out, and the destructor frees the buffer.
  m_scriptPlayers = static_cast<ScriptMovie**>(std::calloc(kInitialScriptPlayerCapacity, sizeof(ScriptMovie*)));
  if (m_scriptPlayers == nullptr) gc->getHeap()->abort();
  m_scriptPlayerCapacity = kInitialScriptPlayerCapacity;
  m_startTime = vmpiGetTimeMillis();
  PoolObject* pool = core->playerPool();
  m_classCount = pool != nullptr ? pool->classes.length() : 0;
  // Without a pool the tables still get one entry, so their pointers are real blocks; m_classCount
  // stays 0, and cachedPlayerClass then answers null for every id.
  const std::size_t entries = m_classCount > 0 ? m_classCount : 1;
  // Zeroed because a null entry means that the class is not made yet; scanned because the
  // collector has to follow the pointers in the block.
  m_classCache = static_cast<ClassClosure**>(gc->alloc(entries * sizeof(ClassClosure*),
                                                       Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  m_traitsTable = static_cast<Traits**>(gc->alloc(entries * sizeof(Traits*), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  m_extraTable0 = new (gc) HeapHashtable(gc, 2);
  m_extraTable1 = new (gc) HeapHashtable(gc, 2);
}

// Movies hold plain pointers back to this toplevel, so those are cut first, while the list and
// m_owner can still be read. The tables are let go after that.
PlayerToplevel::~PlayerToplevel() {
  for (std::uint32_t i = 0; i < m_scriptPlayerCount; ++i) {
    // A movie that names another toplevel by now keeps that pointer.
    if (m_scriptPlayers[i]->m_toplevel == this) m_scriptPlayers[i]->m_toplevel = nullptr;
  }
  if (m_owner != nullptr && m_owner->m_ownedToplevel == this) m_owner->m_ownedToplevel = nullptr;
  std::free(m_scriptPlayers);
  m_scriptPlayers = nullptr;
  m_scriptPlayerCount = m_scriptPlayerCapacity = 0;
  m_extraTable0 = nullptr;
  m_extraTable1 = nullptr;
  if (ClassClosure** classes = m_classCache) {
    // The class cache is a bare block of counted pointers with no destructor of its own, so each
    // reference taken by the barrier in getPlayerClass is given back here by hand.
    for (std::uint32_t i = 0; i < m_classCount; ++i) Vxgc::GC::releaseRCField(&classes[i]);
  }
  m_classCache = nullptr;
  m_traitsTable = nullptr;
  m_aliases = nullptr;
  m_aliasReverse = nullptr;
  for (auto& reference : m_references) reference.clear();
}

PlayerDudCore* PlayerToplevel::playerCore() const { return static_cast<PlayerDudCore*>(core()); }

// ---- the player class table ----

PoolObject* PlayerToplevel::getPlayerPool() {
  // Falls back to the core's pool only when setPlayerPool has not chosen one. The tables were
  // sized from the core's pool, so a pool set from outside must number its classes in the same
  // way.
  if (m_playerPool == nullptr) m_playerPool = playerCore()->playerPool();
  return m_playerPool;
}

// The id must be below m_classCount; unlike cachedPlayerClass, which answers null past the end,
// this indexes the table directly. It reads the traits from the pool, so it runs no script.
Traits* PlayerToplevel::resolvePlayerClass(std::uint32_t id) {
  assert(id < m_classCount && "a player class id of the library block");
  if (Traits* known = m_traitsTable[id]) return known;
  Traits* itraits = getPlayerPool()->classes.get(id)->itraits();
  Traits** table = m_traitsTable;
  // The slot lies in a separate collected block, not in this object, so the barrier is given the
  // block's start along with the slot's address.
  Vxgc::GC::writeBarrierContainer(core()->getGC(), table, &table[id], itraits);
  return itraits;
}

// The class is stored only after the lookup has returned. When the defining script throws, the
// entry stays null and the next call tries again.
ClassClosure* PlayerToplevel::getPlayerClass(std::uint32_t id) {
  static_cast<void>(resolvePlayerClass(id));
  // Finding the defining script's global object runs that script first,
  // which makes the class and, before it, its bases.
  ClassClosure* c = resolvePoolClass(id, getPlayerPool());
  ClassClosure** classes = m_classCache;
  // Entries are counted, so the store needs the RC barrier; a plain store would leave the
  // destructor's release without a matching count.
  Vxgc::GC::writeBarrierRCContainer(core()->getGC(), classes, &classes[id], c);
  return c;
}

// Tests against the traits alone, so asking about a class that has not been made yet does not make
// it.
bool PlayerToplevel::isPlayerClassInstance(Atom value, std::uint32_t id) {
  return core()->istype(value, resolvePlayerClass(id));
}

bool PlayerToplevel::isPlaceholderClass(std::uint32_t id) {
  const Namespace* ns = resolvePlayerClass(id)->ns();
  const String* uri = ns != nullptr ? ns->getURI() : nullptr;
  if (uri == nullptr) return false;
  const std::size_t length = std::strlen(kPlaceholderNamespace);
  if (std::uint32_t(uri->length()) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    // Equal lengths were checked above, so i is in range for both strings. The step through
    // uint8_t keeps a signed char from being sign-extended when it is widened to char16_t.
    if (uri->codeUnitAt(std::int32_t(i)) != char16_t(std::uint8_t(kPlaceholderNamespace[i]))) return false;
  }
  return true;
}

// The cache is asked first, which spares made classes the namespace comparison. The placeholder
// test must come before getPlayerClass, which would run the defining script.
ClassClosure* PlayerToplevel::findPlayerClass(std::uint32_t id) {
  if (ClassClosure* c = cachedPlayerClass(id)) return c;
  if (isPlaceholderClass(id)) return nullptr;
  return getPlayerClass(id);
}

bool PlayerToplevel::isArray(Atom a) { return asArray(a) != nullptr; }

ArrayObject* PlayerToplevel::asArray(Atom a) {
  const Traits* arrayTraits = core()->builtinTraits(BuiltinType::Array);
  // The kind test comes first and rules out null and non-object atoms, so the pointer below is
  // taken only from an atom that holds an object of the Array type.
  if (!atom::isNonNull(a, AtomKind::Object) || !core()->istype(a, arrayTraits)) return nullptr;
  return atom::pointer<ArrayObject>(a);
}

// ---- the running code ----

PlayerCodeContext* PlayerToplevel::getCurrentCodeContext() {
  PlayerCodeContext* context = playerCore()->currentCodeContext();
  // This call does not return, so the accessors below can use the result without a null test.
  if (context == nullptr) throwPlayerSecurityError(2000);
  return context;
}

ScriptMovie* PlayerToplevel::getCurrentScriptPlayer() { return getCurrentCodeContext()->scriptPlayer(); }

ScriptSecurityContext* PlayerToplevel::getCurrentSecurityContext() {
  return getCurrentCodeContext()->securityContext();
}

DomainEnv* PlayerToplevel::getCurrentDomainEnv() { return getCurrentCodeContext()->domainEnv(); }

bool PlayerToplevel::isLocalTrusted() {
  ScriptSecurityContext* context = getCurrentSecurityContext();
  // A code context without a security context counts as not local-trusted instead of raising.
  return context != nullptr && context->sandboxType() == ScriptSecurityContext::kLocalTrusted;
}

void PlayerToplevel::throwPlayerSecurityError(std::int32_t id) {
  playerCore()->throwPlayerError(securityErrorClass(), id);
}

// ---- movies ----

bool PlayerToplevel::addScriptPlayer(ScriptMovie* movie) {
  // The movie forgets only the toplevel it names when it goes: an earlier
  // one lets go of it now.
  if (movie->m_toplevel != nullptr && movie->m_toplevel != this) {
    // Must run before m_toplevel is overwritten below, because the loop reaches the earlier list
    // through it. Each pass takes out one entry, and the first false ends it.
    while (movie->m_toplevel->removeScriptPlayer(movie)) {
    }
  }
  // Set before the duplicate scan, so a movie that is already listed points here as well when the
  // answer is false.
  movie->m_toplevel = this;
  for (std::uint32_t i = 0; i < m_scriptPlayerCount; ++i) {
    if (m_scriptPlayers[i] == movie) return false;
  }
  if (m_scriptPlayerCount == m_scriptPlayerCapacity) {
    const std::uint32_t old = m_scriptPlayerCapacity;
    // From the first 128 the capacity goes to 192, 288 and 432. Small sizes double because the
    // integer 3/2 step would stall at 1, where 1 * 3 / 2 is 1 again.
    const std::uint32_t grown = old == 0 ? kInitialScriptPlayerCapacity : old < 16 ? old * 2 : old * 3 / 2;
    auto* buffer = static_cast<ScriptMovie**>(std::calloc(grown, sizeof(ScriptMovie*)));
    if (buffer == nullptr) core()->getGC()->getHeap()->abort();
    // With an empty list the old buffer may be null, which memcpy must not be given even for zero
    // bytes.
    if (m_scriptPlayerCount > 0) std::memcpy(buffer, m_scriptPlayers, m_scriptPlayerCount * sizeof(ScriptMovie*));
    std::free(m_scriptPlayers);
    m_scriptPlayers = buffer;
    m_scriptPlayerCapacity = grown;
  }
  m_scriptPlayers[m_scriptPlayerCount++] = movie;
  return true;
}

bool PlayerToplevel::removeScriptPlayer(ScriptMovie* movie) {
  for (std::uint32_t i = 0; i < m_scriptPlayerCount; ++i) {
    if (m_scriptPlayers[i] != movie) continue;
    // The ranges overlap, hence memmove; the order of the rest is kept. With 5 movies and i = 1,
    // the 3 entries from index 2 move down to index 1; for the last entry nothing moves.
    std::memmove(&m_scriptPlayers[i], &m_scriptPlayers[i + 1], (m_scriptPlayerCount - i - 1) * sizeof(ScriptMovie*));
    --m_scriptPlayerCount;
    return true;
  }
  return false;
}

void PlayerToplevel::setOwnerScriptPlayer(ScriptMovie* movie) {
  // The old owner is cleared only if it still names this toplevel, since it may have been given
  // another one meanwhile.
  if (m_owner != nullptr && m_owner->m_ownedToplevel == this) m_owner->m_ownedToplevel = nullptr;
  m_owner = movie;
  if (movie == nullptr) return;
  // A movie names one owned toplevel: one it owned before (a toplevel of
  // its earlier script domain) forgets it, or would name it after it went.
  PlayerToplevel* previous = movie->m_ownedToplevel;
  if (previous != nullptr && previous != this && previous->m_owner == movie) previous->m_owner = nullptr;
  movie->m_ownedToplevel = this;
}

// Called from the movie's destructor. It clears only this toplevel's pointers to the movie, and
// one call covers both the list and the ownership.
void PlayerToplevel::forgetScriptPlayer(ScriptMovie* movie) {
  while (removeScriptPlayer(movie)) {
  }
  if (m_owner == movie) m_owner = nullptr;
}

}  // namespace zemplar

// ---- the script sides of movies and domains ----

ScriptDomain::ScriptDomain(Vxgc::GC* gc, bool privileged)
    : Vxgc::GCRoot(gc, this, sizeof(ScriptDomain)), m_privileged(privileged) {}

ScriptDomain::~ScriptDomain() {
  // m_core is set only between setScriptReferences and clearScriptReferences, so a domain that
  // never got a toplevel, or was cleared, goes without calling the core.
  if (m_core != nullptr) m_core->forgetScriptDomain(this);
}

void ScriptDomain::setScriptReferences(zemplar::PlayerDudCore* core, zemplar::PlayerToplevel* toplevel,
                                       zemplar::DomainEnv* contentEnv) {
  m_core = core;
  m_toplevel = toplevel;
  m_contentEnv = contentEnv;
}

void ScriptDomain::clearScriptReferences() {
  m_toplevel = nullptr;
  m_contentEnv = nullptr;
  // With the core forgotten too, the destructor no longer calls into it.
  m_core = nullptr;
}

ScriptMovie::~ScriptMovie() {
  delete m_symbolClasses;
  if (m_toplevel != nullptr) m_toplevel->forgetScriptPlayer(this);
  // The owned toplevel can differ from the one that lists the movie. When they are the same, the
  // call above has dealt with both roles.
  if (m_ownedToplevel != nullptr && m_ownedToplevel != m_toplevel) m_ownedToplevel->forgetScriptPlayer(this);
}
