// net/transport/local/lcd_accessor.h: the segment of a local-connection
// scope and the operations on it. ILcdAccessor is the interface (the lock
// and clock come from the platform manager); CoreLcdAccessor reads and
// writes the segment: one message slot and the table of listening names.
//
// Segment layout (words are 32-bit, host byte order):
//   OFFSET  SIZE   FIELD
//   0       4      valid marker: 1 once initialised
//   4       4      set to 1 on initialisation; not read
//   8       4      time stamp of the message (the writer's lock time, ms)
//   12      4      message length; 0 means the slot is empty
//   16      40960  message bytes
//   40976   23552  listener table: records of NUL-terminated strings
//                  (name, "::V", "::K"), ended by an empty string
// Everything read from the segment is treated as hostile: lengths above the
// slot, names running past their message and unterminated tables are
// refused, and no walk leaves the segment. Callers hold the scope's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ILcdAccessor {
 public:
  static constexpr std::size_t kSegmentSize = 64528;
  static constexpr std::size_t kTimeOffset = 8;
  static constexpr std::size_t kLengthOffset = 12;
  static constexpr std::size_t kMessageOffset = 16;
  static constexpr std::int32_t kMaxMessage = 40960;
  static constexpr std::size_t kTableOffset = kMessageOffset + kMaxMessage;
  static constexpr std::size_t kTableSize = kSegmentSize - kTableOffset;
  static_assert(kTableOffset == 40976 && kTableSize == 23552);
  // Buffers for target names read from the slot.
  static constexpr std::size_t kNameCapacity = 1024;
  // The answers of writeMessage.
  static constexpr int kSlotBusy = 0;
  static constexpr int kDelivered = 1;
  static constexpr int kRefused = 2;
  // A kind that passes every record (the stale-message cleanup's).
  static constexpr int kAnyKind = 3;

  virtual ~ILcdAccessor() = default;
  // Nonzero when locked (recursive per thread and scope).
  virtual long lock() = 0;
  virtual void unlock() = 0;
  // Milliseconds at which the lock was taken.
  [[nodiscard]] virtual std::uint32_t getLockTime() = 0;
  // The protocol digit of the listener of name visible to senders of the
  // kind (a sandbox type); 0 when none listens.
  [[nodiscard]] virtual int getListenerVersion(const char* name, int kind) = 0;
  // The names that begin with prefix and end with suffix (null or empty:
  // any), ASCII case ignored; copies.
  [[nodiscard]] virtual std::vector<std::string> listListenerNames(const char* prefix, const char* suffix) = 0;
  virtual bool removeListener(const char* name, int kind) = 0;
  // False when the name is already listed for the kind or the table is full.
  virtual bool addListener(const char* name, int kind, int sandboxType, char versionChar) = 0;
  // Copies the slot's target name with its NUL; false when the slot holds
  // no readable name or it does not fit in capacity bytes.
  virtual bool readTargetName(char* buffer, std::size_t capacity) = 0;
  // kSlotBusy, kDelivered (in the slot) or kRefused.
  virtual int writeMessage(const std::uint8_t* data, std::int32_t length, int swfVersion, int expectedVersion,
                           int senderSandboxType) = 0;
  virtual void clearMessage() = 0;
  // A message waiting longer than getStaleTimeout removes its target's
  // records and goes; true when one went.
  virtual bool discardStaleMessage() = 0;
  [[nodiscard]] virtual std::uint32_t getStaleTimeout() = 0;
  // The slot's message (inside the segment), or false when it is empty.
  virtual bool getMessage(const std::uint8_t*& data, std::int32_t& length) = 0;
};

class CoreLcdAccessor : public virtual ILcdAccessor {
 public:
  // Stores the base (null: detached); with initialise the header and an
  // empty table are written.
  void setMemory(std::uint8_t* base, bool initialise);
  [[nodiscard]] bool isValid() const;
  [[nodiscard]] std::uint8_t* memory() const { return m_base; }

  int getListenerVersion(const char* name, int kind) override;
  std::vector<std::string> listListenerNames(const char* prefix, const char* suffix) override;
  bool removeListener(const char* name, int kind) override;
  bool addListener(const char* name, int kind, int sandboxType, char versionChar) override;
  bool readTargetName(char* buffer, std::size_t capacity) override;
  int writeMessage(const std::uint8_t* data, std::int32_t length, int swfVersion, int expectedVersion,
                   int senderSandboxType) override;
  void clearMessage() override;
  bool discardStaleMessage() override;
  bool getMessage(const std::uint8_t*& data, std::int32_t& length) override;

 protected:
  // A record found by findListener: its start and end in the table; found
  // false: start is the table's end.
  struct Record {
    bool found = false;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  [[nodiscard]] Record findListener(const char* name, int kind) const;
  // The position of the empty string that ends the table; kTableSize when
  // the table is unterminated.
  [[nodiscard]] std::size_t tableEnd() const;
  [[nodiscard]] std::uint32_t readWord(std::size_t offset) const;
  void writeWord(std::size_t offset, std::uint32_t value);

  std::uint8_t* m_base = nullptr;
};

// The per-user scope's key: a 32-bit mix of the user id (0 becomes 1).
[[nodiscard]] std::uint32_t hashUserId(std::uint32_t userId);
