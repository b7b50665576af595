// player/core/profiler.h: Profiler, the profile recorder every player
// carries. Profiling events (frame, script and render marks from the player,
// method entries, exits, catches and a few more from the virtual machine's
// profiler) become compact records in its byte recorder; what has collected
// goes out in chunks of an eight-byte header and the records, to a file in
// the "Logs" folder of the documents directory ("spraxprof_<ms>.dat", opened
// on the first chunk) or through the debugger connection (none in this
// player). Everything that turns it on comes from the globals and starts off,
// so by default it never writes.
//
// Records: a tag byte, then fields. Times are 64-bit microseconds, numbers
// and ids little-endian; a "short" id is written in its fewest bytes with the
// byte count added to the tag; a "coded" id is written as the UTF-8 sequence
// of the code point of its value. The first use of a string writes its
// definition (its id and its UTF-8 text with a zero byte) ahead of the
// record that uses it.
//
// Player thread; the record writers hold prLock around a record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CoreGlobals;
class CorePlayer;
class PlatformCriticalSection;

namespace zemplar {
class Profiler;
}

// The collected records: appended at the end, little-endian.
class ProfileByteRecorder {
 public:
  explicit ProfileByteRecorder(std::size_t capacity) { m_bytes.reserve(capacity); }
  void writeByte(std::uint8_t byte) { m_bytes.push_back(byte); }
  void writeBytes(const void* bytes, std::size_t length);
  void writeInt(std::uint32_t value);
  void writeLong(std::uint64_t value);
  void reset() { m_bytes.clear(); }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
  [[nodiscard]] std::size_t count() const { return m_bytes.size(); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

class Profiler {
 public:
  // Delivery modes.
  static constexpr std::int32_t kDeliverNone = 0;
  static constexpr std::int32_t kDeliverDebugger = 1;
  static constexpr std::int32_t kDeliverFile = 2;
  // The type byte of every chunk header.
  static constexpr std::uint8_t kRecordType = 27;
  static constexpr std::size_t kHeaderSize = 8;
  // More collected bytes than this are delivered after a method entry.
  static constexpr std::size_t kChunkThreshold = 65536;

  // Record tags (the short-id records add their byte count, 1 to 4).
  static constexpr std::uint8_t kTagFrameStart = 39;
  static constexpr std::uint8_t kTagFrameEnd = 40;
  static constexpr std::uint8_t kTagScriptsStart = 41;
  static constexpr std::uint8_t kTagScriptsEnd = 42;
  static constexpr std::uint8_t kTagMethodEntry = 49;
  static constexpr std::uint8_t kTagMethodExit = 50;
  static constexpr std::uint8_t kTagStringEventBase = 50;
  static constexpr std::uint8_t kTagNumberEventBase = 54;
  static constexpr std::uint8_t kTagSwitchOn = 59;
  static constexpr std::uint8_t kTagSwitchOff = 60;
  static constexpr std::uint8_t kTagStringDefinitionBase = 60;
  static constexpr std::uint8_t kTagSwfBase = 64;
  static constexpr std::uint8_t kTagCurrentMovieBase = 68;
  static constexpr std::uint8_t kTagRenderStart = 75;
  static constexpr std::uint8_t kTagRenderEnd = 76;
  static constexpr std::uint8_t kTagTimeEventA = 77;
  static constexpr std::uint8_t kTagTimeEventB = 78;
  static constexpr std::uint8_t kTagCountedTimeEvent = 79;
  static constexpr std::uint8_t kTagCatch = 80;

  // Configured from the globals (null: off).
  explicit Profiler(const CoreGlobals* globals);
  // Closes the file and destroys the lock; records not yet delivered are
  // dropped.
  ~Profiler();
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

  // The owning player; a fresh string table.
  void setPlayer(CorePlayer* player);
  // The virtual machine's profiler whose switch follows this one (null:
  // none). Its owner clears it before it goes.
  void setVmProfiler(zemplar::Profiler* profiler) { m_vmProfiler = profiler; }
  [[nodiscard]] zemplar::Profiler* vmProfiler() const { return m_vmProfiler; }
  // Turns profiling of script sections on or off; false when the delivery
  // mode does not let scripts switch it.
  bool setProfileSwitch(bool on);

  // ---- records (times: the microsecond clock, read by the caller) ----
  void recordTime(std::uint8_t tag, std::uint64_t time);
  void recordFrameStart(std::uint64_t now) { recordTime(kTagFrameStart, frameTime(now)); }
  void recordFrameEnd(std::uint64_t now) { recordTime(kTagFrameEnd, frameTime(now)); }
  void recordScriptsStart(std::uint64_t now) { recordTime(kTagScriptsStart, frameTime(now)); }
  void recordScriptsEnd(std::uint64_t now) { recordTime(kTagScriptsEnd, frameTime(now)); }
  void recordRenderStart(std::uint64_t now) { recordTime(kTagRenderStart, now - mProfilingTime); }
  void recordRenderEnd(std::uint64_t now) { recordTime(kTagRenderEnd, now - mProfilingTime); }
  void recordMethodExit(std::uint64_t now) { recordTime(kTagMethodExit, now - mProfilingTime); }
  void recordTimeEventA(std::uint64_t now) { recordTime(kTagTimeEventA, now - mProfilingTime); }
  void recordTimeEventB(std::uint64_t now) { recordTime(kTagTimeEventB, now - mProfilingTime); }
  void recordNumberEvent(std::uint64_t now, std::uint32_t value);
  void recordCountedTimeEvent(std::uint64_t now, std::uint32_t value);
  // Nothing when scripts may not switch (see setProfileSwitch); else the
  // switch's state after the call, also when it did not change.
  void recordProfileSwitch(bool on, std::uint64_t now);
  void recordStringEvent(std::string_view text);
  // False, and nothing written, when the URL equals the last one announced;
  // the text is copied.
  bool setCurrentMovie(const char* url);
  void recordSWF(const char* url, const std::uint8_t* bytes, std::uint32_t length);
  // Type and method names as UTF-8; delivers a chunk when enough collected.
  void recordMethodEntry(std::uint64_t now, std::string_view typeName, std::string_view methodName);
  void recordCatch(std::uint64_t now, std::string_view typeName, std::string_view methodName);

  // ---- strings ----
  // The id of the text, defining it (with its record) on first use.
  std::uint32_t getStringId(std::string_view text);
  // The definition record of the id: the id in its fewest bytes, the text,
  // a zero byte.
  void defineString(std::string_view text, std::uint32_t id);

  // ---- delivery ----
  // Delivers what has collected when final (and anything has) or when more
  // than kChunkThreshold bytes have, and the mode delivers; otherwise keeps it.
  void flush(bool final);
  // Delivers and closes the file; a later chunk opens a new one.
  void close();
  // One chunk: the header, then the bytes.
  void writeChunk(const std::uint8_t* bytes, std::size_t length);
  // Opens the profile file when profiling is wanted and none is open; a
  // failure leaves it closed, and the next chunk tries again.
  void openFile();

  // ---- byte helpers ----
  // The fewest bytes that hold the value (1 to 4).
  [[nodiscard]] static std::int32_t byteCount(std::uint32_t value);
  // Appends the low n bytes of the value, least significant first.
  void writeBytes(std::uint32_t value, std::int32_t n);
  // The eight bytes ahead of a chunk of the length: the length (32 bits,
  // little-endian), the type byte, three zero bytes.
  static void buildHeader(std::uint32_t length, std::uint8_t out[kHeaderSize]);
  // The UTF-8 form of the value as a code point, 1 to 6 bytes; 0 bytes for a
  // value with the top bit set.
  static std::size_t encodeCodedId(std::uint32_t value, std::uint8_t out[6]);

  // The player's stage view was updated (quality, matrix or redraw). The
  // profile stream has no record of its own for it: the recorder counts the
  // changes, and its render marks come from the renders that follow.
  void viewChanged() { ++m_viewChanges; }
  [[nodiscard]] std::uint64_t viewChangeCount() const { return m_viewChanges; }

  bool mProfilingDataWanted = false;
  bool mProfileSwitch = true;
  bool mFrameProfilingOn = false;
  bool mRendererProfilingOn = false;
  bool mSentSWF = false;
  bool mHeapProfilingZemplarOn = false;
  std::uint64_t mPlayerStartTimeMS = 0;
  std::uint64_t mProfilingTime = 0;
  ProfileByteRecorder pr{kChunkThreshold};
  const CoreGlobals* globClass;
  // The URL last announced (a copy).
  std::optional<std::string> mProfilerCurrentMovie;
  std::int32_t mProfilerDeliveryMode = kDeliverNone;
  bool mFileOnlyProfileASSections = false;
  bool mSocketOnlyProfileASSections = false;
  PlatformCriticalSection* prLock = nullptr;
  std::FILE* m_file = nullptr;
  CorePlayer* mPlayer = nullptr;
  std::unordered_map<std::string, std::uint32_t> stringTable;
  std::uint32_t stringTableIndex = 0;

 private:
  [[nodiscard]] std::uint64_t frameTime(std::uint64_t now) const { return now - mProfilingTime - mPlayerStartTimeMS; }
  void writeShortIdRecord(std::uint8_t base, std::uint32_t id);
  void writeNamedRecord(std::uint8_t tag, std::uint64_t now, std::string_view typeName, std::string_view methodName);
  [[nodiscard]] bool debuggerConnected() const { return false; }

  zemplar::Profiler* m_vmProfiler = nullptr;
  std::uint64_t m_viewChanges = 0;
};
