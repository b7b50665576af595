// net/transport/socket/platform_select.h: PlatformSelect, a wait until one
// of several sources becomes readable or a time-out passes. A source is a
// socket (PlatformSelectSocket, watching a primitive socket's descriptor)
// or a wake-up event (PlatformSelectEvent, a pipe another thread signals).
// The order of addition is the order of priority: one wait reports the
// first ready source only, and the others stay ready for later waits. Each
// signal of an event is reported by exactly one wait.
//
// The loop does not own its sources; they live as long as the loop. wait,
// acknowledge and the list belong to the loop's thread; signal may be
// called from any thread. Descriptors of any number are watched (poll, not
// a fixed descriptor set).
#pragma once

#include <cstdint>

class PlatformPrimitiveSocketTCP;
class PlatformPrimitiveSocketUDP;

class CoreSelectEventBase {
 public:
  virtual ~CoreSelectEventBase() = default;
  // True when m_handle is the descriptor itself.
  [[nodiscard]] virtual bool isDescriptor() const = 0;
  // Called by wait for the ready source: is the readiness accepted?
  virtual bool acknowledge() = 0;
  // Makes the source ready.
  virtual bool signal() = 0;
  // The descriptor to watch, -1 for none.
  [[nodiscard]] virtual int descriptor() const { return int(m_handle); }

  CoreSelectEventBase* m_next = nullptr;
  std::int32_t m_index = 0;  // 1-based position stamped by the last wait
  std::intptr_t m_handle = 0;
};

class CoreSelectEvent : public CoreSelectEventBase {
 public:
  [[nodiscard]] bool isDescriptor() const override { return true; }
};

class CoreSelectSocket : public CoreSelectEventBase {
 public:
  [[nodiscard]] bool isDescriptor() const override { return false; }
  // The descriptor of the attached socket; -1 when none is attached or it
  // is closed.
  [[nodiscard]] int descriptor() const override = 0;
};

// A pipe: signal writes one byte, acknowledge reads one.
class PlatformSelectEvent : public CoreSelectEvent {
 public:
  // The flag has no effect. When the pipe cannot be made both descriptors
  // stay -1 and the event is never ready.
  explicit PlatformSelectEvent(bool flag = false);
  ~PlatformSelectEvent() override;
  PlatformSelectEvent(const PlatformSelectEvent&) = delete;
  PlatformSelectEvent& operator=(const PlatformSelectEvent&) = delete;

  bool acknowledge() override;
  bool signal() override;
  [[nodiscard]] bool isUsable() const { return m_handle != -1 && m_writeFd != -1; }

  int m_writeFd = -1;
};

// A stream or datagram socket of the primitives; the readiness is always
// accepted and signal does nothing.
class PlatformSelectSocket : public CoreSelectSocket {
 public:
  PlatformSelectSocket() { m_handle = 0; }
  void setSocket(PlatformPrimitiveSocketTCP* socket);
  void setSocket(PlatformPrimitiveSocketUDP* socket);
  bool acknowledge() override { return true; }
  bool signal() override { return false; }
  [[nodiscard]] int descriptor() const override;

 private:
  PlatformPrimitiveSocketTCP* m_stream = nullptr;
  PlatformPrimitiveSocketUDP* m_datagram = nullptr;
};

class CoreSelect {
 public:
  virtual ~CoreSelect() = default;
  virtual std::int32_t wait(std::uint32_t timeoutMs, bool& error) = 0;
};

class PlatformSelect : public CoreSelect {
 public:
  // Appends a source (the last added has the lowest priority).
  void add(CoreSelectEventBase* source);
  // Takes a source out of the list; one not in it changes nothing.
  void remove(CoreSelectEventBase* source);
  // The 1-based index of the ready source, or 0: a time-out (error clear)
  // or a failure (error set), including a ready event whose byte someone
  // else consumed. Every source with a descriptor gets a distinct index in
  // list order; one without carries the index of the next that has one and
  // is never reported. An empty list simply sleeps.
  std::int32_t wait(std::uint32_t timeoutMs, bool& error) override;

  [[nodiscard]] std::uint32_t count() const { return m_count; }

 private:
  CoreSelectEventBase* m_first = nullptr;
  CoreSelectEventBase* m_last = nullptr;
  std::uint32_t m_count = 0;
};
