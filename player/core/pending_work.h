// player/core/pending_work.h: the small lists of work the player finishes at
// a later, safe point of its play step: the actions manager (through which
// an attached debugger or host would ask for pending actions; this system's
// answers "nothing pending" to every question) and the queue of network
// streams that loaders started during a frame. The player's operations on
// them, with the host command, the deferred-work list and the call-depth
// limit, are PlayerScriptCore's (pending_work.cpp).
#pragma once

#include <cstdint>

#include "platform/host/critical_section.h"
#include "platform/host/worker_thread.h"

class DoActionsManager {
 public:
  DoActionsManager() = default;
  virtual ~DoActionsManager() = default;
  DoActionsManager(const DoActionsManager&) = delete;
  DoActionsManager& operator=(const DoActionsManager&) = delete;

  [[nodiscard]] virtual int query() = 0;
  virtual void notify() = 0;
  virtual void reserved1() {}
  virtual void reserved2() {}

  // Stubs: nothing is ever pending.
  [[nodiscard]] int isActive() const { return 0; }
  int signal(int kind) { return 0; }
  [[nodiscard]] bool mayRunNow() const { return false; }
  [[nodiscard]] static int attachDebugger() { return 0; }

  // Deferred calls wait while the manager holds the player (never set here).
  bool m_hold = false;

 private:
  TSafeThread thread;  // constructed with no entry; never started
  PlatformCriticalSection lock;  // for a debugger thread; nothing takes it
};

// The manager the player creates.
class PlatformDoActionsManager : public DoActionsManager {
 public:
  int query() override { return 0; }
  void notify() override {}
};

// Streams to start at the end of the frame, by their operation ids.
struct URLStreamQueue {
  struct Node {
    std::int32_t id;
    Node* next;
  };
  Node* m_firstNode = nullptr;
  Node* m_lastNode = nullptr;

  ~URLStreamQueue();
  void append(std::int32_t operationId);
  [[nodiscard]] bool isEmpty() const { return m_firstNode == nullptr; }
};
