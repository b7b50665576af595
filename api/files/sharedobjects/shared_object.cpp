// api/files/sharedobjects/shared_object.cpp: the shared-object record's file
// image, its writing and reading, and the player's list of records.
#include "api/files/sharedobjects/shared_object.h"

#include <cassert>
#include <cstring>
#include <exception>
#include <memory>

#include "api/files/core_file_manager.h"
#include "api/files/file_helpers.h"
#include "api/files/sharedobjects/rtmp_shared_objects.h"
#include "api/files/sharedobjects/shared_object_locations.h"
#include "api/files/sharedobjects/shared_object_paths.h"
#include "api/files/zr_file_manager.h"
#include "gc/system_alloc.h"
#include "player/core/vl_data_parser.h"

namespace {

constexpr char kMagic[4] = {'V', 'L', 'S', 'O'};

struct SystemFree {
  void operator()(void* p) const { Vxgc::systemFree(p); }
};

// Marks a record busy for a scope (script errors unwind through it).
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
  ~BusyScope() { m_busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& m_busy;
};

// Marks a load cut when an error leaves it by unwinding (one no script may
// catch: the end of a script that ran out of time).
class CutUnlessFinished {
 public:
  explicit CutUnlessFinished(bool& cut) : m_cut(cut), m_unwinding(std::uncaught_exceptions()) {}
  ~CutUnlessFinished() {
    if (std::uncaught_exceptions() > m_unwinding) m_cut = true;
  }
  CutUnlessFinished(const CutUnlessFinished&) = delete;
  CutUnlessFinished& operator=(const CutUnlessFinished&) = delete;

 private:
  bool& m_cut;
  int m_unwinding;
};

// Marks a record dirty again when an encoding is left by a script error:
// nothing was written, so the changes stay marked.
class DirtyUnlessEncoded {
 public:
  explicit DirtyUnlessEncoded(bool& dirty) : m_dirty(dirty) {}
  ~DirtyUnlessEncoded() {
    if (!m_encoded) m_dirty = true;
  }
  DirtyUnlessEncoded(const DirtyUnlessEncoded&) = delete;
  DirtyUnlessEncoded& operator=(const DirtyUnlessEncoded&) = delete;
  void encoded() { m_encoded = true; }

 private:
  bool& m_dirty;
  bool m_encoded = false;
};

}  // namespace

std::int32_t SharedObject::writeHeader(VLDataParser& out, bool& empty) {
  out.beginTag(kHeaderChunk, true);
  out.writeBytes(kMagic, 4);
  out.writeU16(kWrittenVersion);
  out.writeU32(m_reservedWord);
  // Creation refuses names and records whose lengths 16 bits cannot carry.
  assert(m_name.size() <= 0xFFFF && m_longNameRecord.size() <= 0xFFFF && "a name the file can carry");
  out.writeString(m_name.c_str(), VLDataParser::kShortString);
  empty = !writeData(out);
  out.endTag();
  if (!m_longNameRecord.empty()) {
    out.beginTag(kLongNameChunk, true);
    out.writeString(m_longNameRecord.c_str(), VLDataParser::kShortString);
    out.endTag();
  }
  return out.position();
}

bool SharedObject::loadFromBytes(const std::uint8_t* bytes, std::uint32_t length) {
  if (bytes == nullptr || length < kSmallestFile || length > static_cast<std::uint32_t>(INT32_MAX)) return false;
  VLDataParser in(bytes, static_cast<std::int32_t>(length));
  std::int32_t chunkLength = 0;
  if (in.readTagHeader(chunkLength) != static_cast<std::int32_t>(kHeaderChunk)) return false;
  if (chunkLength < 0 || static_cast<std::int64_t>(chunkLength) + in.position() > static_cast<std::int64_t>(length)) {
    return false;
  }
  const std::int32_t end = in.position() + chunkLength;
  char magic[4];
  if (!in.readBytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
  const std::uint16_t version = in.readU16();
  if (in.error() || version < 2 || version > 4) return false;
  if (version == 4) {
    const std::uint32_t reserved = in.readU32();
    if (in.error()) return false;
    m_reservedWord = reserved;
  }
  std::unique_ptr<char, SystemFree> name(in.readString(VLDataParser::kShortString));
  if (in.error() || !sharedobjects::equalsIgnoringAsciiCase(name.get(), m_name)) return false;
  const BusyScope busy(m_busy);
  readData(in, end, true);
  afterLoad();
  return true;
}

void SharedObject::loadFromDisk(CoreFileManager& files, const std::string& migrationSource) {
  const bool migrating = m_loadedFilePath.empty() && !migrationSource.empty();
  const std::string& source = migrating ? migrationSource : m_loadedFilePath;
  if (!source.empty()) {
    SpraxFileString path(source.c_str());
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t, SystemFree> bytes(readWholeFile(files, path, length));
    if (bytes) {
      bool read = false;
      {
        const CutUnlessFinished cut(m_loadCut);
        read = loadFromBytes(bytes.get(), length);
      }
      // A legacy file read only in part stays where it is: moving it would
      // lose what could not be read. The object's own file read in part is
      // set aside by the first write that would replace it.
      const bool stopped = read && loadStoppedEarly();
      if (stopped && !migrating) m_partlyReadFile = source;
      if (read && migrating && !stopped) {
        m_dirty = true;
        if (flushToDisk(files)) files.deleteFile(path);
      }
    }
  }
  const bool wasDirty = m_dirty;
  refreshSnapshot();
  m_dirty = wasDirty;
}

bool SharedObject::setAsidePartlyReadFile(CoreFileManager& files) {
  SpraxFileString partly(m_partlyReadFile.c_str());
  const std::string asideText = m_partlyReadFile + kUnreadSuffix;
  SpraxFileString aside(asideText.c_str());
  // A file set aside before is never replaced: it holds values too.
  if (files.exists(partly) && (files.exists(aside) || !files.rename(aside, partly))) return false;
  m_partlyReadFile.clear();
  return true;
}

bool SharedObject::writeFile(CoreFileManager& files, const std::uint8_t* bytes, std::uint32_t length, bool empty) {
  const std::string& targetText = m_exactDomain ? m_legacyFilePath : m_filePath;
  if (targetText.size() < 2) return false;
  std::string temporaryText = targetText;
  temporaryText.replace(temporaryText.size() - 2, 2, "xx");
  SpraxFileString target(targetText.c_str());
  SpraxFileString temporary(temporaryText.c_str());
  // A directory that cannot be made is a failed write: dirty stays set and
  // the next flush tries again.
  if (!createParentDirectory(files, target)) return false;
  // The file a read left partly unread keeps those values under another
  // name before this write replaces or removes it.
  const bool touchesPartlyRead = !m_partlyReadFile.empty() &&
                                 (m_partlyReadFile == targetText || (empty && m_partlyReadFile == m_legacyFilePath));
  if (touchesPartlyRead && !setAsidePartlyReadFile(files)) return false;
  if (empty) {
    // A file that stays would bring the old values back: not removing it
    // is a failed write.
    auto removed = [&files](SpraxFileString& path) { return files.deleteFile(path) || !files.exists(path); };
    bool gone = removed(target);
    if (!m_legacyFilePath.empty()) {
      SpraxFileString legacy(m_legacyFilePath.c_str());
      gone = removed(legacy) && gone;
    }
    SpraxFileString stale(temporaryText.c_str());
    files.deleteFile(stale);
    return gone;
  }
  // The temporary file is whole on disk before it replaces the target.
  if (!writeFileToStorage(files, temporary, bytes, length)) {
    files.deleteFile(temporary);
    return false;
  }
  // One rename replaces the target, so there is no moment without a file.
  if (!files.replaceFile(target, temporary)) {
    files.deleteFile(temporary);
    return false;
  }
  m_loadedFilePath = targetText;
  return true;
}

void SharedObject::refreshSnapshot() {
  if (takeSnapshot()) m_dirty = true;
}

bool SharedObject::takeSnapshot() {
  if (!keepsSnapshot() || m_busy) return false;
  VLDataParser out;
  out.initWriter();
  bool empty = false;
  std::int32_t length = 0;
  {
    const BusyScope busy(m_busy);
    length = writeHeader(out, empty);
  }
  const std::uint8_t* image = out.buffer();
  const auto size = static_cast<std::size_t>(length);
  m_snapshotEmpty = empty;
  if (m_hasSnapshot && m_snapshot.size() == size && (size == 0 || std::memcmp(m_snapshot.data(), image, size) == 0)) {
    return false;
  }
  m_snapshot.assign(image, image + size);
  m_hasSnapshot = true;
  return true;
}

bool SharedObject::flushToDisk(CoreFileManager& files) {
  if (m_busy || m_loadCut) return false;
  // The flag is cleared while the image is encoded: script the writers run
  // (a getter, toString) may mark a change after its property was written,
  // and that change stays marked for the next flush instead of being
  // cleared with the ones this write carries.
  const bool wasDirty = m_dirty;
  m_dirty = false;
  bool changed = false;
  {
    DirtyUnlessEncoded keep(m_dirty);
    changed = takeSnapshot();
    keep.encoded();
  }
  bool markedWhileEncoding = m_dirty;
  m_dirty = wasDirty || changed || markedWhileEncoding;
  if (!m_dirty || (m_flags & kPersistLocal) == 0) return true;
  // The snapshot is the image just encoded; objects without one encode it
  // here.
  if (keepsSnapshot()) {
    if (!writeFile(files, m_snapshot.data(), static_cast<std::uint32_t>(m_snapshot.size()), m_snapshotEmpty)) {
      return false;
    }
  } else {
    VLDataParser out;
    out.initWriter();
    bool empty = false;
    std::int32_t length = 0;
    m_dirty = false;
    {
      DirtyUnlessEncoded keep(m_dirty);
      const BusyScope busy(m_busy);
      length = writeHeader(out, empty);
      keep.encoded();
    }
    markedWhileEncoding = markedWhileEncoding || m_dirty;
    m_dirty = true;
    if (!writeFile(files, out.buffer(), static_cast<std::uint32_t>(length), empty)) return false;
  }
  m_dirty = markedWhileEncoding;
  return true;
}

void SharedObjectManager::destroy(SharedObject* object) {
  if (object == nullptr) return;
  // The remote side closes first: what is pending goes before the release.
  object->closeWithoutErrors();
  // Unsaved values reach the file before the record goes.
  static_cast<void>(object->flushWithoutErrors(files()));
  static_cast<void>(remove(object));
  delete object;
}

SharedObjectManager::SharedObjectManager() = default;

SharedObjectManager::~SharedObjectManager() {
  m_rtmp.reset();
  deleteAll();
}

void SharedObjectManager::closeRemoteObjects() {
  // Remote objects let their servers know they leave, while their
  // connections are still there. New records join at the head: script the
  // encoders run cannot break the walk.
  for (SharedObject* object = m_head; object != nullptr; object = object->m_next) {
    if (object->m_connection != nullptr) object->closeWithoutErrors();
  }
}

RtmpSharedObjects& SharedObjectManager::rtmp(RtmpConnectionSet* const* setSlot) {
  if (!m_rtmp) m_rtmp = std::make_unique<RtmpSharedObjects>(*this, setSlot);
  return *m_rtmp;
}

void SharedObjectManager::add(SharedObject* object) {
  object->m_serial = m_nextSerial++;
  object->m_next = m_head;
  m_head = object;
}

SharedObject* SharedObjectManager::remove(SharedObject* object) {
  for (SharedObject** link = &m_head; *link != nullptr; link = &(*link)->m_next) {
    if (*link == object) {
      *link = object->m_next;
      object->m_next = nullptr;
      return object;
    }
  }
  return nullptr;
}

void SharedObjectManager::deleteAll() {
  SharedObject* object = m_head;
  m_head = nullptr;
  while (object != nullptr) {
    SharedObject* next = object->m_next;
    object->m_next = nullptr;
    delete object;
    object = next;
  }
}

SharedObject* SharedObjectManager::find(const std::string& key, const char* remoteUri, bool persistent,
                                        bool secure) const {
  for (SharedObject* object = m_head; object != nullptr; object = object->m_next) {
    if (!sharedobjects::equalsIgnoringAsciiCase(object->m_key, key)) continue;
    const bool local = (object->m_flags & SharedObjectRecord::kLocal) != 0;
    const bool objectSecure = (object->m_flags & SharedObject::kSecure) != 0;
    if (objectSecure != secure) continue;
    if (remoteUri == nullptr) {
      if (local) return object;
      continue;
    }
    const bool objectPersistent = (object->m_flags & SharedObject::kPersistRemote) != 0;
    if (!local && objectPersistent == persistent && sharedobjects::equalsIgnoringAsciiCase(object->m_remoteUri, remoteUri)) {
      return object;
    }
  }
  return nullptr;
}

void SharedObjectManager::flushAll() {
  for (SharedObject* object = m_head; object != nullptr; object = object->m_next) {
    static_cast<void>(object->flushWithoutErrors(files()));
  }
}

CoreFileManager& SharedObjectManager::files() {
  if (!m_files) m_files = std::make_unique<ZRFileManager>();
  return *m_files;
}

void SharedObject::takeNameAndPaths(const sharedobjects::PathResult& paths, const std::string& name, bool withFiles) {
  m_key = paths.key;
  m_name = !name.empty() && name.front() == '/' ? name.substr(1) : name;
  if (!withFiles) return;
  m_filePath = paths.filePath;
  m_legacyFilePath = paths.legacyFilePath;
  m_loadedFilePath = paths.loadedFilePath;
  m_domainDirectory = paths.domainDirectory;
  m_legacyDomainDirectory = paths.legacyDomainDirectory;
  m_longNameRecord = paths.longNameRecord;
}

std::uint32_t SharedObject::readU32At(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool SharedObject::readEventName(VLDataParser& in, std::int32_t end, std::string& out) {
  if (end - in.position() < 2) return false;
  const std::uint16_t length = in.readU16();
  if (end - in.position() < length) return false;
  out.resize(length);
  return length == 0 || in.readBytes(out.data(), length);
}

bool SharedObject::isReservedHandler(const std::string& name) {
  for (const char* reserved : {"connect", "send", "flush", "close", "getSize", "setFps", "onSync", "onStatus", "data",
                               "deleteAll", "getDiskUsage"}) {
    if (name == reserved) return true;
  }
  return false;
}
