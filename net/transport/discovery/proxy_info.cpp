// net/transport/discovery/proxy_info.cpp: proxy records and their pairs.
#include "net/transport/discovery/proxy_info.h"

#include <new>

#include "gc/system_alloc.h"

// Proxy records and their extra pairs are allocated here through Vxgc, and each record owns a
// singly linked chain of pairs that is copied whole and freed whole, so a copy shares no pair with
// its source.
void* SystemAllocatedRecord::operator new(std::size_t size) {
  void* memory = Vxgc::systemAlloc(size, 0);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void SystemAllocatedRecord::operator delete(void* memory) { Vxgc::systemFree(memory); }

ProxyUserData::ProxyUserData(const ProxyUserData& other) : m_key(other.m_key), m_value(other.m_value) {
  // Iterative, so a long chain cannot exhaust the stack.
  ProxyUserData* tail = this;
  for (const ProxyUserData* from = other.m_next; from != nullptr; from = from->m_next) {
    auto* copy = new ProxyUserData();
    copy->m_key = from->m_key;
    copy->m_value = from->m_value;
    tail->m_next = copy;
    tail = copy;
  }
}

ProxyUserData::~ProxyUserData() {
  ProxyUserData* next = m_next;
  m_next = nullptr;
  while (next != nullptr) {
    ProxyUserData* after = next->m_next;
    // The pair is unlinked before its delete, so the destructor that delete runs finds no chain
    // and returns at once; a thousand pairs never nest a thousand destructor calls.
    next->m_next = nullptr;
    delete next;
    next = after;
  }
}

ProxyInfo::ProxyInfo(const ProxyInfo& other)
    : m_host(other.m_host),
      m_port(other.m_port),
      m_timestamp(other.m_timestamp),
      m_wait(other.m_wait),
      m_affinity(other.m_affinity),
      m_userData(other.m_userData != nullptr ? new ProxyUserData(*other.m_userData) : nullptr) {}

ProxyInfo::~ProxyInfo() {
  delete m_userData;
  m_userData = nullptr;
  m_host.clear();
}

// The walk follows the link itself rather than the pair, so an empty list needs no special case.
// Keys are not compared: a repeated key gives two pairs, in the order added.
void ProxyInfo::addUserData(const char* key, const char* value) {
  auto* pair = new ProxyUserData();
  pair->m_key = key;
  pair->m_value = value;
  ProxyUserData** link = &m_userData;
  while (*link != nullptr) link = &(*link)->m_next;
  *link = pair;
}

std::int32_t ProxyInfo::userDataCount() const {
  std::int32_t count = 0;
  for (const ProxyUserData* pair = m_userData; pair != nullptr; pair = pair->m_next) ++count;
  return count;
}
