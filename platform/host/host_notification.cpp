// platform/host/host_notification.cpp: the notification center.
#include "platform/host/host_notification.h"

#include <algorithm>

HostNotificationCenter& HostNotificationCenter::defaultCenter() {
  static HostNotificationCenter center;
  return center;
}

void HostNotificationCenter::addObserver(const void* observer, std::string name, const void* object,
                                         Callback callback) {
  m_entries.push_back({m_nextId++, observer, std::move(name), object, std::move(callback)});
}

void HostNotificationCenter::removeObserver(const void* observer) {
  std::erase_if(m_entries, [observer](const Entry& e) { return e.observer == observer; });
}

void HostNotificationCenter::postNotification(const std::string& name, const void* object) {
  // Callbacks may add or remove observers: walk the ids registered now and
  // call each one that is still registered when its turn comes.
  std::vector<std::uint64_t> ids;
  for (const Entry& e : m_entries)
    if (e.name == name && (e.object == nullptr || e.object == object)) ids.push_back(e.id);
  const HostNotification notification{name, object};
  for (std::uint64_t id : ids) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
    if (it == m_entries.end()) continue;
    Callback callback = it->callback;  // the entry may go while it runs
    callback(notification);
  }
}
