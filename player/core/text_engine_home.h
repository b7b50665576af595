// player/core/text_engine_home.h: where the text engine's process-wide
// services live, with the engine guard that keeps the collector's
// out-of-memory purge out of the engine while anyone is inside it. The
// services are the text layer's (made on first use); the home owns them
// through a destroy callback and does not know their type. A player without
// globals keeps a home of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TextEngineHome {
 public:
  TextEngineHome() = default;
  ~TextEngineHome() { release(); }
  TextEngineHome(const TextEngineHome&) = delete;
  TextEngineHome& operator=(const TextEngineHome&) = delete;

  // The services, or null before the first use.
  [[nodiscard]] void* services() const { return m_services.load(std::memory_order_acquire); }
  void setServices(void* services, void (*destroy)(void*)) {
    m_destroy = destroy;
    m_services.store(services, std::memory_order_release);
  }
  // Destroys the services (when any) and forgets them.
  void release() {
    void* services = m_services.exchange(nullptr);
    if (services != nullptr && m_destroy != nullptr) m_destroy(services);
  }

  // Takes the engine: waits while another thread holds it unless dontWait.
  // The holding thread may take it again when reentry is allowed (engine
  // entries nest: an outline request inside a composition); the
  // out-of-memory purge never re-enters. False when not taken.
  bool enter(bool dontWait, bool allowReentry) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      if (!m_busy) {
        m_busy = true;
        m_holder = std::this_thread::get_id();
        m_depth = 1;
        return true;
      }
      if (allowReentry && m_holder == std::this_thread::get_id()) {
        ++m_depth;
        return true;
      }
      if (dontWait) return false;
      m_released.wait(lock);
    }
  }
  void leave() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_busy || --m_depth > 0) return;
    m_busy = false;
    m_holder = {};
    m_released.notify_all();
  }
  [[nodiscard]] bool busy() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_busy;
  }

 private:
  std::atomic<void*> m_services{nullptr};  // read without the guard once made
  void (*m_destroy)(void*) = nullptr;
  std::mutex m_lock;
  std::condition_variable m_released;
  bool m_busy = false;  // the engine-busy flag
  std::thread::id m_holder;
  int m_depth = 0;
};
