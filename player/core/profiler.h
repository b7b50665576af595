// player/core/profiler.h: Profiler, the profile recorder every player
// carries. The record writers of the profiling API fill its byte recorder
// and send each record with its eight-byte header, to a file in the log
// folder ("spraxprof_<time>.dat", opened on the first record) or through the
// debugger connection (none in this player). Everything that turns it on
// comes from the globals and starts off, so by default it never writes.
// Player thread; the record writers hold prLock around a record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class CoreGlobals;
class CorePlayer;
class PlatformCriticalSection;
class VarHashTable;

// The bytes of the record being built.
class ProfileByteRecorder {
 public:
  explicit ProfileByteRecorder(std::size_t capacity) { m_bytes.reserve(capacity); }
  void writeByte(std::uint8_t byte) { m_bytes.push_back(byte); }
  void reset() { m_bytes.clear(); }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

class Profiler {
 public:
  // Delivery modes.
  static constexpr std::int32_t kDeliverNone = 0;
  static constexpr std::int32_t kDeliverDebugger = 1;
  static constexpr std::int32_t kDeliverFile = 2;
  // The type byte of every record header.
  static constexpr std::uint8_t kRecordType = 27;
  static constexpr std::size_t kHeaderSize = 8;

  // Configured from the globals (null: off).
  explicit Profiler(const CoreGlobals* globals);
  // Closes the file and destroys the lock.
  ~Profiler();
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

  // The owning player, and the table of names sent in the stream.
  void setPlayer(CorePlayer* player);
  // Turns profiling of script sections on or off; false when the delivery
  // mode does not profile them on demand.
  bool setProfileSwitch(bool on);
  // The fewest bytes that hold the value (1 to 4).
  [[nodiscard]] static std::int32_t byteCount(std::uint32_t value);
  // Appends the low n bytes of the value, least significant first.
  void writeBytes(std::uint32_t value, std::int32_t n);
  // The eight bytes ahead of a record of the length: the length (32 bits,
  // little-endian), the type byte, three zero bytes.
  static void buildHeader(std::uint32_t length, std::uint8_t out[kHeaderSize]);
  // Sends one record: header then data, each appended whole.
  void writeRecord(const std::uint8_t* data, std::uint32_t length);
  // The player's stage view was updated (quality, matrix or redraw). The
  // profile stream has no record of its own for it: the recorder counts the
  // changes, and its render marks come from the renders that follow.
  void viewChanged() { ++m_viewChanges; }
  [[nodiscard]] std::uint64_t viewChangeCount() const { return m_viewChanges; }
  // Opens the profile file when profiling is wanted and none is open; a
  // failure leaves it closed, and the next record tries again.
  void openFile();

  bool mProfilingDataWanted = false;
  bool mProfileSwitch = true;
  bool mFrameProfilingOn = false;
  bool mRendererProfilingOn = false;
  bool mSentSWF = false;
  bool mHeapProfilingZemplarOn = false;
  std::uint64_t mPlayerStartTimeMS = 0;
  std::uint64_t mProfilingTime = 0;
  ProfileByteRecorder pr{65536};
  const CoreGlobals* globClass;
  char* mProfilerCurrentMovie = nullptr;
  std::int32_t mProfilerDeliveryMode = kDeliverNone;
  bool mFileOnlyProfileASSections = false;
  bool mSocketOnlyProfileASSections = false;
  PlatformCriticalSection* prLock = nullptr;
  std::FILE* m_file = nullptr;
  CorePlayer* mPlayer = nullptr;
  std::unique_ptr<VarHashTable> stringTable;
  std::uint32_t stringTableIndex = 0;

 private:
  std::uint64_t m_viewChanges = 0;
};
