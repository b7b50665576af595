// net/transport/discovery/proxy_info.h: a proxy record that discovery
// collects from the answers of the local network (host, port, timestamp,
// wait, affinity and the pairs of unknown keys), and its extra pairs.
// Unmanaged memory; a record owns its chain of pairs, never its `m_next`
// (the client's result list does).
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/core/sprax_string.h"

// Both kinds live in unmanaged memory (Vxgc::systemAlloc).
struct SystemAllocatedRecord {
  static void* operator new(std::size_t size);
  static void operator delete(void* memory);
};

class ProxyUserData : public SystemAllocatedRecord {
 public:
  ProxyUserData() = default;
  // Copies the rest of the chain behind `other` as well.
  ProxyUserData(const ProxyUserData& other);
  ProxyUserData& operator=(const ProxyUserData&) = delete;
  // Deletes the chain behind it.
  virtual ~ProxyUserData();

  SpraxString m_key;
  SpraxString m_value;
  ProxyUserData* m_next = nullptr;
};

class ProxyInfo : public SystemAllocatedRecord {
 public:
  ProxyInfo() = default;
  // Copies the numbers, the host and a deep copy of the pairs; the link
  // stays null.
  ProxyInfo(const ProxyInfo& other);
  ProxyInfo& operator=(const ProxyInfo&) = delete;
  virtual ~ProxyInfo();

  // Appends a pair at the end of the list.
  void addUserData(const char* key, const char* value);
  [[nodiscard]] std::int32_t userDataCount() const;

  SpraxString m_host;
  std::int32_t m_port = 0;
  std::int32_t m_timestamp = 0;
  std::int32_t m_wait = 0;
  std::int32_t m_affinity = 0;
  ProxyUserData* m_userData = nullptr;
  ProxyInfo* m_next = nullptr;
};
