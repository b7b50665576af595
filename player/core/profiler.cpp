// player/core/profiler.cpp: the profile recorder: its configuration, the
// record writers, the string table and the delivery of chunks to the
// profile file.
#include "player/core/profiler.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "gc/system_alloc.h"
#include "platform/host/clock.h"
#include "platform/host/critical_section.h"
#include "platform/host/file_paths.h"
#include "platform/host/host_settings.h"
#include "player/core/core_globals.h"
#include "player/core/number_format.h"
#include "player/core/numeric_utils.h"
#include "vm/core/profiler.h"

namespace {

// Holds the recorder's lock for a scope.
class RecorderLock {
 public:
  // The same thread can enter again while it holds the lock: recordMethodEntry keeps it while
  // defineString and flush each take it, so the section has to allow nested entry.
  explicit RecorderLock(PlatformCriticalSection* lock) : m_lock(lock) { m_lock->enter(); }
  ~RecorderLock() { m_lock->leave(); }
  RecorderLock(const RecorderLock&) = delete;
  RecorderLock& operator=(const RecorderLock&) = delete;

 private:
  PlatformCriticalSection* m_lock;
};

// The folder and its missing parents; true when it is a folder afterwards
// (a plain file of the name stays and fails).
bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  // The search starts at 1 to skip a leading slash. For "/a/b/Logs" the loop makes "/a" and
  // "/a/b", and the call after it makes the whole path. The mkdir results are ignored because an
  // existing folder also reports an error; the stat at the end decides.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    static_cast<void>(::mkdir(path.substr(0, slash).c_str(), 0755));
  }
  static_cast<void>(::mkdir(path.c_str(), 0755));
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The application's documents directory, as the file manager names it.
std::string documentsDirectory() {
  const std::string data = hostApplicationDataDirectory();
  return data.empty() ? host::homeDirectory() : data;
}

}  // namespace

void ProfileByteRecorder::writeBytes(const void* bytes, std::size_t length) {
  // Lets a null pointer come with length 0, which recordSWF relies on when it has no movie bytes.
  if (length == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  m_bytes.insert(m_bytes.end(), p, p + length);
}

void ProfileByteRecorder::writeInt(std::uint32_t value) {
  // Least significant byte first, whatever the machine's byte order: 0x01020304 is stored as 04 03
  // 02 01.
  for (int i = 0; i < 4; ++i) m_bytes.push_back(std::uint8_t(value >> (8 * i)));
}

void ProfileByteRecorder::writeLong(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) m_bytes.push_back(std::uint8_t(value >> (8 * i)));
}

Profiler::Profiler(const CoreGlobals* globals) : globClass(globals) {
  if (globals != nullptr && globals->m_profilingEnabled) {
    mProfilingDataWanted = true;
    mProfilerDeliveryMode = kDeliverFile;
    mFrameProfilingOn = globals->m_profileFrame;
    mRendererProfilingOn = globals->m_profileRenderer;
    mFileOnlyProfileASSections = globals->m_profileScriptSections;
    mHeapProfilingZemplarOn = globals->m_profileHeap;
    // Script sections wait for the script's switch.
    if (mFileOnlyProfileASSections) mProfileSwitch = false;
  }
  prLock = new PlatformCriticalSection();
}

// Closes the file without delivering what is still buffered; close() has to run earlier for those
// bytes to reach it.
Profiler::~Profiler() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  // The section's destructor destroys its mutex only when no thread holds it.
  delete prLock;
  prLock = nullptr;
}

void Profiler::setPlayer(CorePlayer* player) {
  mPlayer = player;
  // String ids count from 0 for each player, so a string already known under the previous one is
  // defined again on its next use.
  stringTable.clear();
  stringTableIndex = 0;
}

bool Profiler::setProfileSwitch(bool on) {
  // The switch can be changed only when the current delivery mode profiles script sections on
  // request. The result says whether that holds, not whether the state changed, so
  // recordProfileSwitch also writes a record when the switch already had the wanted value.
  const bool onDemand = (mProfilerDeliveryMode == kDeliverFile && mFileOnlyProfileASSections) ||
                        (mProfilerDeliveryMode == kDeliverDebugger && mSocketOnlyProfileASSections);
  if (!onDemand) return false;
  if (mProfileSwitch == on) return true;
  mProfileSwitch = on;
  if (m_vmProfiler != nullptr) m_vmProfiler->profileSwitch = on;
  return true;
}

// ---- records ----

void Profiler::recordTime(std::uint8_t tag, std::uint64_t time) {
  // The time is written as given; a caller that wants it relative to mProfilingTime subtracts
  // first, as recordProfileSwitch does.
  const RecorderLock lock(prLock);
  pr.writeByte(tag);
  pr.writeLong(time);
}

void Profiler::recordNumberEvent(std::uint64_t now, std::uint32_t value) {
  const RecorderLock lock(prLock);
  const std::int32_t n = byteCount(value);
  // The tag carries the byte count, so a reader knows how many value bytes follow the time. A
  // value of 300 needs two: the tag is the base plus 2 and the value bytes are 2C 01.
  pr.writeByte(std::uint8_t(kTagNumberEventBase + n));
  pr.writeLong(now - mProfilingTime);
  writeBytes(value, n);
}

void Profiler::recordCountedTimeEvent(std::uint64_t now, std::uint32_t value) {
  const RecorderLock lock(prLock);
  pr.writeByte(kTagCountedTimeEvent);
  pr.writeLong(now - mProfilingTime);
  pr.writeInt(value);
}

void Profiler::recordProfileSwitch(bool on, std::uint64_t now) {
  if (!setProfileSwitch(on)) return;
  recordTime(mProfileSwitch ? kTagSwitchOn : kTagSwitchOff, now - mProfilingTime);
}

void Profiler::writeShortIdRecord(std::uint8_t base, std::uint32_t id) {
  const RecorderLock lock(prLock);
  const std::int32_t n = byteCount(id);
  pr.writeByte(std::uint8_t(base + n));
  writeBytes(id, n);
}

void Profiler::recordStringEvent(std::string_view text) {
  // The id is fetched before the record is begun, because a new string writes its own definition
  // record first. A reader thus meets the definition before the first use, and never in the middle
  // of another record.
  const std::uint32_t id = getStringId(text);
  writeShortIdRecord(kTagStringEventBase, id);
}

bool Profiler::setCurrentMovie(const char* url) {
  const std::string_view text = url != nullptr ? std::string_view(url) : std::string_view();
  // has_value tells "nothing announced yet" from an empty url, so a first null url is still
  // recorded.
  if (mProfilerCurrentMovie.has_value() && *mProfilerCurrentMovie == text) return false;
  // A copy: the caller's buffer may be gone by the next announcement.
  mProfilerCurrentMovie.emplace(text);
  const std::uint32_t id = getStringId(text);
  writeShortIdRecord(kTagCurrentMovieBase, id);
  return true;
}

void Profiler::recordSWF(const char* url, const std::uint8_t* bytes, std::uint32_t length) {
  const std::uint32_t id = getStringId(url != nullptr ? std::string_view(url) : std::string_view());
  {
    const RecorderLock lock(prLock);
    const std::int32_t n = byteCount(id);
    pr.writeByte(std::uint8_t(kTagSwfBase + n));
    writeBytes(id, n);
    // Without bytes the record stays well formed: it states length 0 and has no body.
    if (bytes == nullptr) length = 0;
    pr.writeInt(length);
    pr.writeBytes(bytes, length);
  }
  mSentSWF = true;
}

void Profiler::writeNamedRecord(std::uint8_t tag, std::uint64_t now, std::string_view typeName,
                                std::string_view methodName) {
  // The caller holds the lock across the whole record. Both ids are resolved before the tag is
  // written, since either may add a string definition.
  const std::uint32_t typeId = getStringId(typeName);
  const std::uint32_t methodId = getStringId(methodName);
  std::uint8_t coded[6];
  pr.writeByte(tag);
  pr.writeLong(now - mProfilingTime);
  // The buffer can be reused for the second id because writeBytes copies it out at once. An id
  // that cannot be encoded gives length 0 and adds no bytes.
  pr.writeBytes(coded, encodeCodedId(typeId, coded));
  pr.writeBytes(coded, encodeCodedId(methodId, coded));
}

void Profiler::recordMethodEntry(std::uint64_t now, std::string_view typeName, std::string_view methodName) {
  const RecorderLock lock(prLock);
  writeNamedRecord(kTagMethodEntry, now, typeName, methodName);
  // Among the record writers only this one checks for a full chunk; the other records wait in the
  // buffer until the next method entry or another flush.
  flush(false);
}

void Profiler::recordCatch(std::uint64_t now, std::string_view typeName, std::string_view methodName) {
  const RecorderLock lock(prLock);
  writeNamedRecord(kTagCatch, now, typeName, methodName);
}

// ---- strings ----

std::uint32_t Profiler::getStringId(std::string_view text) {
  auto found = stringTable.find(std::string(text));
  if (found != stringTable.end()) return found->second;
  const std::uint32_t id = stringTableIndex;
  stringTable.emplace(std::string(text), id);
  // The definition is written under the id before the counter moves on, so ids are handed out
  // without gaps: 0, 1, 2 and so on.
  defineString(text, id);
  ++stringTableIndex;
  return id;
}

void Profiler::defineString(std::string_view text, std::uint32_t id) {
  const RecorderLock lock(prLock);
  const std::int32_t n = byteCount(id);
  pr.writeByte(std::uint8_t(kTagStringDefinitionBase + n));
  writeBytes(id, n);
  // The text up to its first zero byte (a reader stops there), then the zero.
  const std::size_t zero = text.find('\0');
  pr.writeBytes(text.data(), zero == std::string_view::npos ? text.size() : zero);
  pr.writeByte(0);
}

// ---- delivery ----

void Profiler::flush(bool final) {
  const RecorderLock lock(prLock);
  const std::size_t c = pr.count();
  // A final flush delivers any non-empty buffer; otherwise the count must exceed kChunkThreshold,
  // and a count equal to it still waits.
  if (!((final && c > 0) || c > kChunkThreshold)) return;
  const bool delivers = mProfilerDeliveryMode == kDeliverFile ||
                        (mProfilerDeliveryMode == kDeliverDebugger && debuggerConnected());
  // With no delivery possible the bytes are kept and go on accumulating until a later flush can
  // deliver them.
  if (!delivers) return;
  writeChunk(pr.bytes().data(), c);
  pr.reset();
}

void Profiler::close() {
  // Has to come before the fclose, since it writes the remaining bytes and may itself be what
  // opens the file.
  flush(true);
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  // Forgetting the movie makes the next setCurrentMovie write a record even for the same url.
  mProfilerCurrentMovie.reset();
  mSentSWF = false;
}

void Profiler::writeChunk(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t header[kHeaderSize];
  // The length in the header counts the body only, not the header itself.
  buildHeader(std::uint32_t(length), header);
  // The debugger delivery (mode 1) has no connection in this player.
  if (mProfilerDeliveryMode != kDeliverFile) return;
  // The file is opened by the first chunk, so a run that delivers nothing leaves none behind.
  // After a failed open this chunk is dropped, because flush resets the buffer anyway, and the
  // next chunk tries again.
  openFile();
  if (m_file == nullptr) return;
  std::fwrite(header, 1, kHeaderSize, m_file);
  if (length > 0 && bytes != nullptr) std::fwrite(bytes, 1, length, m_file);
  std::fflush(m_file);
}

void Profiler::openFile() {
  if (m_file != nullptr || !mProfilingDataWanted) return;
  char* number = numberToString(roundHalfUp(getCurrentTimeMillis()));
  const std::string name = std::string("spraxprof_") + (number != nullptr ? number : "0") + ".dat";
  // The digits have been copied into name by now, so the buffer can be released ahead of the early
  // returns below.
  Vxgc::systemFreeIfSet(number);
  const std::string documents = documentsDirectory();
  if (documents.empty()) return;
  const std::string folder = documents + "/Logs";
  if (!createDirectories(folder)) return;
  const std::string path = folder + "/" + name;
  // The file is opened for appending, so an older one of the same name is removed first to keep
  // its contents out of the new profile.
  static_cast<void>(std::remove(path.c_str()));
  m_file = std::fopen(path.c_str(), "ab");
}

// ---- byte helpers ----

std::int32_t Profiler::byteCount(std::uint32_t value) {
  // Zero still takes one byte, so the count is always 1 to 4 and a tag never equals its bare base.
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  if (value < 0x1000000) return 3;
  return 4;
}

void Profiler::writeBytes(std::uint32_t value, std::int32_t n) {
  for (std::int32_t i = 0; i < n && i < 4; ++i) pr.writeByte(std::uint8_t(value >> (8 * i)));
}

void Profiler::buildHeader(std::uint32_t length, std::uint8_t out[kHeaderSize]) {
  for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(length >> (8 * i));
  out[4] = kRecordType;
  out[5] = out[6] = out[7] = 0;
}

// Packs an id in the manner of UTF-8, extended to six bytes. For 300, n is 2: the low six bits
// give 0xAC, the remaining 4 joins the lead byte as 0xC4, and the output is C4 AC.
std::size_t Profiler::encodeCodedId(std::uint32_t value, std::uint8_t out[6]) {
  if (value < 0x80) {
    out[0] = std::uint8_t(value);
    return 1;
  }
  // The six-byte form holds 31 bits, one in the lead byte and thirty behind it, so a value with
  // the top bit set is refused with length 0.
  if (value & 0x80000000u) return 0;
  // The byte count and the lead byte's marker for each wider form.
  std::size_t n = 2;
  std::uint8_t lead = 0xC0;
  // The tests are deliberately not chained with else: each larger limit overwrites the previous
  // choice, and the last one that holds wins.
  if (value >= 0x800) n = 3, lead = 0xE0;
  if (value >= 0x10000) n = 4, lead = 0xF0;
  if (value >= 0x200000) n = 5, lead = 0xF8;
  if (value >= 0x4000000) n = 6, lead = 0xFC;
  // Filled from the end, six bits at a time, so that what is left of value afterwards fits beside
  // the marker in the lead byte.
  for (std::size_t i = n - 1; i > 0; --i) {
    out[i] = std::uint8_t(0x80 | (value & 0x3F));
    value >>= 6;
  }
  out[0] = std::uint8_t(lead | value);
  return n;
}
