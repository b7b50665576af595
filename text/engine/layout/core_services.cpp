// text/engine/layout/core_services.cpp: the engines' process-wide wrapper.
#include "text/engine/layout/core_services.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gc/fixed_malloc.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/text_engine_home.h"
#include "player/swf/outline_font.h"
#include "player/swf/s_character.h"
#include "text/engine/font/builtin_font.h"
#include "text/engine/font/font_source.h"

namespace vqt {

// Creates the font and layout engines once per TextEngineHome and tears them down in dependency
// order. getInstance and getBuiltinFont follow the same path: look without the guard, take the
// guard, look again, then make the object and publish it. EngineGuard wraps the home's enter and
// leave and remembers whether it holds them, so repeated acquires or releases on one guard do
// nothing more. Engine errors gather in a local word and are raised through throwEngineError only
// after the guard is released. The heap's callback enters the engine too, but gives up if it
// cannot do so at once.
bool EngineGuard::acquire(bool dontWait) {
  if (m_held) return true;
  // The out-of-memory try never re-enters: a purge must not run under a
  // holder, even on the holder's own thread.
  m_held = m_home.enter(dontWait, !dontWait);
  return m_held;
}

void EngineGuard::release() {
  if (!m_held) return;
  m_held = false;
  m_home.leave();
}

void throwEngineError(VQT_Error code, zemplar::PlayerToplevel* toplevel) {
  if (code == 0 || toplevel == nullptr) return;
  // This relies on throwError not returning; otherwise the general error below would be raised as
  // well.
  if (engineErrorKind(code) == kEngineOutOfMemory) toplevel->throwError(1000);
  toplevel->playerCore()->throwPlayerError(toplevel->errorClass(), 2161);
}

void* CoreServices::memAlloc(VQT_Memory_*, std::size_t size) {
  // A request for 0 bytes becomes 1, so the engines get a block of their own even for empty data.
  return Vxgc::FixedMalloc::getInstance()->alloc(std::max<std::size_t>(size, 1));
}

void CoreServices::memFree(VQT_Memory_*, void* pointer) { Vxgc::FixedMalloc::getInstance()->free(pointer); }

VQT_Memory_* CoreServices::lastingMemory() {
  static VQT_Memory_ memory{memAlloc, memRealloc, memFree};
  return &memory;
}

void* CoreServices::memRealloc(VQT_Memory_* memory, void* pointer, std::size_t size) {
  void* fresh = memAlloc(memory, size);
  if (pointer != nullptr) {
    // The old size comes from the allocator, as the callback is not told it. Copying the smaller
    // of the two keeps within both blocks: shrinking 64 bytes to 16 copies 16, growing 16 to 64
    // also copies 16.
    const std::size_t old = Vxgc::FixedMalloc::getInstance()->size(pointer);
    std::memcpy(fresh, pointer, std::min(old, size));
    memFree(memory, pointer);
  }
  return fresh;
}

VQT_FCM_Font_* CoreServices::findFont(VQT_FontProvider_* provider, VQT_Error* err, const char16_t* chars,
                                      std::int32_t count) {
  // The callback has no style arguments, so this path asks for the regular face; findDeviceFont is
  // the one that passes bold and italic.
  const VQT_FontName name{chars, count, false, false};
  return fontEngineFindDeviceFont(err, static_cast<VQT_FCM_Engine_*>(provider->engine), name);
}

CoreServices::CoreServices(TextEngineHome& home, VQT_Error* err)
    : m_home(home), m_fontClient(home), m_oomCallback(*this) {
  // The callbacks must be in place before fontEngineCreate and layoutContextCreate, which are both
  // handed this record.
  m_memory.alloc = memAlloc;
  m_memory.realloc = memRealloc;
  m_memory.free = memFree;
  m_engine = fontEngineCreate(&m_memory, err, 0);
  m_provider.engine = m_engine;
  if (Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance()) {
    heap->addOOMCallback(&m_oomCallback);
    m_oomRegistered = true;
  }
  m_provider.findFont = findFont;
  m_layout = layoutContextCreate(&m_memory, err, &m_provider);
  fontInstallPlatformFallbacks(m_layout, err);
}

CoreServices::~CoreServices() {
  // The heap's reclaim step stops calling the purge before the engine it
  // purges goes.
  if (m_oomRegistered) {
    if (Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance()) heap->removeOOMCallback(&m_oomCallback);
  }
  fontEngineDestroy(m_engine);
  layoutContextDestroy(m_layout);
  // The character's scaler reads the built-in font: it goes first.
  if (m_builtinCharacter != nullptr) {
    m_builtinCharacter->freeData();
    delete m_builtinCharacter;
  }
  // The font was opened over the built-in source, so it is closed before the source is released.
  fontClose(m_builtinFont.load());
  if (m_builtinSource != nullptr) m_builtinSource->release(m_builtinSource);
}

namespace {
void destroyServices(void* services) {
  auto* s = static_cast<CoreServices*>(services);
  // Counterpart of the placement new in getInstance: the block came from systemAlloc, so the
  // destructor is run by hand and the block goes back through systemFree.
  s->~CoreServices();
  Vxgc::systemFree(s);
}
}  // namespace

CoreServices& CoreServices::getInstance(CorePlayer& player, zemplar::PlayerToplevel* toplevel) {
  return getInstance(player.textEngineHome(), toplevel);
}

CoreServices& CoreServices::getInstance(TextEngineHome& home, zemplar::PlayerToplevel* toplevel) {
  if (auto* services = static_cast<CoreServices*>(home.services())) return *services;
  EngineGuard guard(home);
  guard.acquire();
  // Another thread may have made them while this one waited for the guard.
  if (auto* services = static_cast<CoreServices*>(home.services())) return *services;
  void* block = Vxgc::systemAlloc(sizeof(CoreServices), Vxgc::kZero);
  VQT_Error err = 0;
  auto* services = new (block) CoreServices(home, &err);
  if (err != 0) {
    // The failed object is destroyed before anything is raised and was never stored in the home,
    // so if the raise leaves this function, the next call starts afresh.
    destroyServices(services);
    guard.release();
    throwEngineError(err, toplevel);
    // Without a toplevel to raise through, the caller still needs services.
    block = Vxgc::systemAlloc(sizeof(CoreServices), Vxgc::kZero);
    VQT_Error ignored = 0;
    services = new (block) CoreServices(home, &ignored);
  }
  // Stored last, once construction is over, together with the function that later destroys it.
  home.setServices(services, destroyServices);
  return *services;
}

VQT_FCM_Font_* CoreServices::getBuiltinFont(zemplar::PlayerToplevel* toplevel) {
  if (VQT_FCM_Font_* font = m_builtinFont.load(std::memory_order_acquire)) return font;
  EngineGuard guard(m_home);
  guard.acquire();
  // Another thread may have opened it while this one waited for the guard.
  if (VQT_FCM_Font_* font = m_builtinFont.load(std::memory_order_acquire)) return font;
  VQT_Error err = 0;
  // The source is kept even when opening the font fails, so a later call reuses it and only tries
  // fontOpen again.
  if (m_builtinSource == nullptr) m_builtinSource = fontSourceCreateBuiltin(&m_memory, &err);
  VQT_FCM_Font_* font = fontOpen(&m_memory, &err, m_builtinSource, 0);
  if (font != nullptr) {
    // A font character over the opened font (which it does not own), so the
    // glyph renderer finds the font as it finds an embedded one.
    const BuiltinFontBytes bytes = builtinFontBytes();
    auto* character = new SCharacter(nullptr, 0, kCharFont, SCharacter::kOutlineFontTag);
    character->initOutlineFont(m_fontClient, bytes.data, std::int32_t(bytes.length));
    OutlineFont* outline = character->outlineFont();
    outline->m_fontObject = font;
    outline->m_ownsFontObject = false;
    fontSetClientData(font, character, nullptr);
    m_builtinCharacter = character;
  }
  // The release store comes after m_builtinCharacter is set and pairs with the acquire loads
  // above: a thread that sees the font without the guard also sees its character. A null stored
  // after a failure lets the next call try again.
  m_builtinFont.store(font, std::memory_order_release);
  guard.release();
  throwEngineError(err, toplevel);
  return font;
}

SCharacter* CoreServices::getBuiltinFontCharacter(zemplar::PlayerToplevel* toplevel) {
  // getBuiltinFont has to run first, since it makes the character and its load of the font makes
  // the plain pointer readable here.
  return getBuiltinFont(toplevel) != nullptr ? m_builtinCharacter : nullptr;
}

VQT_FCM_Font_* CoreServices::findDeviceFont(std::u16string_view family, bool bold, bool italic, VQT_Error* err) {
  EngineGuard guard(m_home);
  guard.acquire();
  // The name only points at the caller's characters, with their count, and needs no terminating
  // zero.
  const VQT_FontName name{family.data(), std::int32_t(family.size()), bold, italic};
  return fontEngineFindDeviceFont(err, m_engine, name);
}

void CoreServices::CustomOOMCallback::memoryStatusChange(Vxgc::MemoryStatus, Vxgc::MemoryStatus to) {
  if (to != Vxgc::MemoryStatus::kReclaim) return;
  EngineGuard guard(m_owner.m_home);
  // If the engine is in use, this purge is skipped, not postponed; waiting here could block a
  // thread that is in the middle of an allocation.
  if (guard.acquire(true)) fontEnginePurge(m_owner.m_engine);
}

}  // namespace vqt
