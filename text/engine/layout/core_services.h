// text/engine/layout/core_services.h: vqt::CoreServices, the process-wide
// wrapper of the font and layout engines: it supplies the engines' memory
// callbacks (the collector's fixed-size malloc), owns the font engine
// context with its device-font cache, the layout context with the platform
// fallback lists and the built-in fallback font, purges table data when the
// heap asks for memory (only while nobody is inside the engine), and turns
// engine error words into script errors. Lives in the TextEngineHome of the
// player's globals from first use until they are torn down.
#pragma once

#include <atomic>
#include <cstdint>

#include "gc/enter_frame.h"
#include "text/engine/layout/engine_font_client.h"
#include "text/engine/font/device_fonts.h"
#include "text/engine/layout/layout_context.h"

class CorePlayer;
class SCharacter;
class TextEngineHome;
namespace zemplar {
class PlayerToplevel;
}

namespace vqt {

// Holds the engine for its lifetime (RAII, so heap aborts release it too).
// The holding thread may take it again; acquire(dontWait) never waits.
class EngineGuard {
 public:
  explicit EngineGuard(TextEngineHome& home) : m_home(home) {}
  ~EngineGuard() { release(); }
  EngineGuard(const EngineGuard&) = delete;
  EngineGuard& operator=(const EngineGuard&) = delete;
  // False when dontWait and another holder has the engine.
  bool acquire(bool dontWait = false);
  void release();
  [[nodiscard]] bool held() const { return m_held; }

 private:
  TextEngineHome& m_home;
  bool m_held = false;
};

class CoreServices {
 public:
  // The process's services, made on first use (errors of the making are
  // raised through the given toplevel).
  [[nodiscard]] static CoreServices& getInstance(CorePlayer& player, zemplar::PlayerToplevel* toplevel);
  [[nodiscard]] static CoreServices& getInstance(TextEngineHome& home, zemplar::PlayerToplevel* toplevel);

  // The built-in fallback font, opened on first use; its errors are raised
  // through the caller's toplevel (the one of the first call may be gone).
  [[nodiscard]] VQT_FCM_Font_* getBuiltinFont(zemplar::PlayerToplevel* toplevel);
  // The font character of the built-in font (opening the font on first
  // use): the glyph renderer draws the built-in font through it as it draws
  // embedded outline fonts. Null when the font cannot be opened.
  [[nodiscard]] SCharacter* getBuiltinFontCharacter(zemplar::PlayerToplevel* toplevel);
  // A device font by family, through the provider's path (the guard held).
  [[nodiscard]] VQT_FCM_Font_* findDeviceFont(std::u16string_view family, bool bold, bool italic,
                                             VQT_Error* err);

  [[nodiscard]] VQT_FontProvider_* provider() { return &m_provider; }
  [[nodiscard]] VQT_Memory_* memory() { return &m_memory; }
  // The same callbacks in a record that outlives every player: for engine
  // objects a collected script object holds, whose finalisation may come
  // after the player and its services are gone.
  [[nodiscard]] static VQT_Memory_* lastingMemory();
  [[nodiscard]] VQT_FCM_Engine_* engine() { return m_engine; }
  [[nodiscard]] VQT_LayoutContext_* layout() { return m_layout; }
  [[nodiscard]] TextEngineHome& home() { return m_home; }

  // The heap's notification: on a request to free memory (to == reclaim),
  // purges fetched table data when the guard can be had without waiting.
  class CustomOOMCallback final : public Vxgc::OOMCallback {
   public:
    explicit CustomOOMCallback(CoreServices& owner) : m_owner(owner) {}
    void memoryStatusChange(Vxgc::MemoryStatus from, Vxgc::MemoryStatus to) override;

   private:
    CoreServices& m_owner;
  };

  CoreServices(TextEngineHome& home, VQT_Error* err);
  ~CoreServices();
  CoreServices(const CoreServices&) = delete;
  CoreServices& operator=(const CoreServices&) = delete;

 private:
  static VQT_FCM_Font_* findFont(VQT_FontProvider_* provider, VQT_Error* err, const char16_t* chars,
                                 std::int32_t count);
  static void* memAlloc(VQT_Memory_* memory, std::size_t size);
  static void* memRealloc(VQT_Memory_* memory, void* pointer, std::size_t size);
  static void memFree(VQT_Memory_* memory, void* pointer);

  VQT_FontProvider_ m_provider;  // first: the object's address is the provider
  VQT_Memory_ m_memory;
  VQT_FCM_Engine_* m_engine = nullptr;
  VQT_LayoutContext_* m_layout = nullptr;
  VQT_FCM_FontSource_* m_builtinSource = nullptr;
  std::atomic<VQT_FCM_Font_*> m_builtinFont{nullptr};  // read without the guard once made
  SCharacter* m_builtinCharacter = nullptr;  // its font character, made with the font
  TextEngineHome& m_home;
  EngineFontClient m_fontClient;  // serves the built-in font character
  CustomOOMCallback m_oomCallback;
  bool m_oomRegistered = false;
};

// Nothing for 0; kind 1 throws Error 1000, every other kind Error 2161.
void throwEngineError(VQT_Error code, zemplar::PlayerToplevel* toplevel);

}  // namespace vqt
