// player/core/glyph_renderer_home.h: where a player's glyph renderer lives.
// The renderer (the text layer's, made on first use) hangs off the player
// globals, with the recursive critical section that guards its caches and
// tables; a player without globals keeps a home of its own. The home owns
// the renderer and deletes it when torn down; it does not know its type.
#pragma once

#include <atomic>

#include "platform/host/critical_section.h"

// What the home keeps: the text layer's renderer derives from it.
class CoreGlyphRenderer {
 public:
  virtual ~CoreGlyphRenderer() = default;
};

class GlyphRendererHome {
 public:
  GlyphRendererHome() = default;
  ~GlyphRendererHome() { release(); }
  GlyphRendererHome(const GlyphRendererHome&) = delete;
  GlyphRendererHome& operator=(const GlyphRendererHome&) = delete;

  // The renderer, or null before the first use; read without the lock.
  [[nodiscard]] CoreGlyphRenderer* renderer() const { return m_renderer.load(std::memory_order_acquire); }
  // Stores the renderer; the caller holds the lock.
  void setRenderer(CoreGlyphRenderer* renderer) { m_renderer.store(renderer, std::memory_order_release); }
  // Deletes the renderer under the lock and forgets it.
  void release() {
    if (renderer() == nullptr) return;
    CriticalSectionScope hold(m_lock);
    delete m_renderer.exchange(nullptr);
  }
  // The section every user of the renderer's caches and tables holds. It
  // registers with the thread's heap enter frame, so a heap abort leaves it.
  [[nodiscard]] PlatformCriticalSection& lock() { return m_lock; }

 private:
  std::atomic<CoreGlyphRenderer*> m_renderer{nullptr};
  PlatformCriticalSection m_lock;
};
