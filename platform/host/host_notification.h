// platform/host/host_notification.h: HostNotificationCenter, the stand-in for
// the phone's notification center: observers register a callback for a
// notification name, from one sender or any; a post calls the matching
// callbacks at once, in registration order. An observer removed during a
// post is not called afterwards. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HostNotification {
  std::string name;
  const void* object = nullptr;  // the sender, or null
};

class HostNotificationCenter {
 public:
  using Callback = std::function<void(const HostNotification&)>;

  HostNotificationCenter() = default;
  HostNotificationCenter(const HostNotificationCenter&) = delete;
  HostNotificationCenter& operator=(const HostNotificationCenter&) = delete;

  // The process's center.
  [[nodiscard]] static HostNotificationCenter& defaultCenter();

  // object null: posts of any sender.
  void addObserver(const void* observer, std::string name, const void* object, Callback callback);
  // Every registration of the observer.
  void removeObserver(const void* observer);
  void postNotification(const std::string& name, const void* object);
  [[nodiscard]] std::size_t observerCount() const { return m_entries.size(); }

 private:
  struct Entry {
    std::uint64_t id;
    const void* observer;
    std::string name;
    const void* object;
    Callback callback;
  };
  std::vector<Entry> m_entries;
  std::uint64_t m_nextId = 1;
};
