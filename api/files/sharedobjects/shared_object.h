// api/files/sharedobjects/shared_object.h: SharedObject, the engine record of
// one shared object (its name, lookup key, file paths, flags and remote
// state), and SharedObjectManager, the player's list of them. The record
// writes and reads the object's file: a header chunk ("VLSO", version,
// reserved word, name, then the data section that the script model's
// subclass writes and reads) and, for hashed file names, a long-name chunk.
// A file is replaced through a temporary file renamed over it, so a failed
// write leaves the old file as it was. The newer script model keeps a
// snapshot of the last encoded image to tell whether anything changed.
// A remote object talks to its server through a SharedObjectConnection:
// its pending changes go out as update messages, and the server's messages
// come back through the manager (remote_shared_object.cpp).
// Player thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/files/core_file_manager.h"
#include "api/net/amf/script_variable_parser.h"
#include "player/core/frame_clients.h"

class RtmpConnectionSet;
class ScriptSecurityContext;
class RtmpSharedObjects;
class VLDataParser;
namespace sharedobjects {
struct PathResult;
}  // namespace sharedobjects

// The connection a remote shared object talks through, as the object sees
// it: the RTMP connection (or a test's scripted peer) implements it.
class SharedObjectConnection {
 public:
  virtual ~SharedObjectConnection() = default;
  // Queues a message of the type (19 AMF0, 16 AMF3) with a copy of body.
  virtual void queueMessage(std::uint8_t type, const std::uint8_t* body, std::uint32_t length) = 0;
  // The streaming millisecond clock.
  [[nodiscard]] virtual double now() = 0;
  // The connection's object encoding (0 or 3).
  [[nodiscard]] virtual std::uint32_t objectEncoding() { return 3; }
  // The URI the connection was made with, as the script gave it.
  [[nodiscard]] virtual std::string uri() { return {}; }
  // The connection's own status report, for an error status no handler of
  // the object took.
  virtual void reportStatus(const char* code, const char* level, const char* description) {}
};

class SharedObject : public SharedObjectRecord {
 public:
  // flags bits (kLocal is SharedObjectRecord's 4).
  static constexpr std::uint16_t kPersistLocal = 0x1;
  static constexpr std::uint16_t kPersistRemote = 0x2;
  static constexpr std::uint16_t kSecure = 0x8;

  // The header chunk's type and magic; the long-name chunk's type.
  static constexpr std::uint32_t kHeaderChunk = 2;
  static constexpr std::uint32_t kLongNameChunk = 3;
  static constexpr std::uint16_t kWrittenVersion = 4;
  // Files shorter than this hold no data.
  static constexpr std::uint32_t kSmallestFile = 10;

  // Remote messages: their RTMP types, and the kinds of their events.
  static constexpr std::uint8_t kAmf3Message = 16;
  static constexpr std::uint8_t kAmf0Message = 19;
  static constexpr std::uint8_t kUse = 1;
  static constexpr std::uint8_t kRelease = 2;
  static constexpr std::uint8_t kRequestChange = 3;
  static constexpr std::uint8_t kChange = 4;
  static constexpr std::uint8_t kSuccess = 5;
  static constexpr std::uint8_t kSendMessage = 6;
  static constexpr std::uint8_t kStatus = 7;
  static constexpr std::uint8_t kClear = 8;
  static constexpr std::uint8_t kRemove = 9;
  static constexpr std::uint8_t kRequestRemove = 10;
  static constexpr std::uint8_t kUseSuccess = 11;

  SharedObject() = default;
  ~SharedObject() override = default;
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // ---- what the script models provide ----
  // The data word and the pairs; true when at least one pair was written.
  virtual bool writeData(VLDataParser& out) = 0;
  // The data word, then pairs up to end; fromFile when reading a file.
  virtual void readData(VLDataParser& in, std::int32_t end, bool fromFile) = 0;
  // Once after a successful read of a file.
  virtual void afterLoad() {}
  // Whether the last read of a file ended on an error before its end (its
  // data then is only partly in the object).
  [[nodiscard]] virtual bool loadStoppedEarly() const { return false; }
  // Whether the object has a script owner that keeps a snapshot (the newer
  // script model's objects).
  [[nodiscard]] virtual bool keepsSnapshot() const { return false; }
  // Remote objects: the change events of the properties marked changed
  // (which become marked sent) appended to events; true when one was
  // written. amf3 tells whether the message goes as type 16.
  virtual bool writeChangeEvents(std::vector<std::uint8_t>& events, bool& amf3) { return false; }
  // Properties marked sent that no update carries (the writer failed, or
  // the object lost its connection meanwhile) are marked changed again, and
  // the changes pending.
  virtual void remarkSent() {}
  // Applies the events of one server message (the bytes after its header);
  // messageType is the RTMP type it came as.
  virtual void onSync(std::uint8_t messageType, const std::uint8_t* events, std::uint32_t length) {}

  // ---- SharedObjectRecord ----
  [[nodiscard]] std::uint16_t flags() override { return m_flags; }
  void markChanged() override { m_pendingRemoteChanges = true; }

  // Appends the whole file image; empty becomes true when the data section
  // held no pair. The writer's length afterwards.
  std::int32_t writeHeader(VLDataParser& out, bool& empty);
  // Reads a file image: the header chunk's checks, then the data section
  // when the stored name equals the object's (ASCII case ignored). Files too
  // short or foreign leave the object as it is, without error. True when
  // the data section was read.
  bool loadFromBytes(const std::uint8_t* bytes, std::uint32_t length);
  // Reads loadedFilePath (or the migration source when that is empty); a
  // file found only at the migration source and read whole is written at
  // its new place at once and the old file deleted (a file not read, or read
  // only in part, stays where it is). A file of the object's own read only
  // in part is set aside by the first write that would replace or remove
  // it (writeFile). The snapshot is refreshed afterwards without changing
  // dirty.
  void loadFromDisk(CoreFileManager& files, const std::string& migrationSource);
  // Writes the image through the temporary file (the target's last two
  // characters replaced by "xx") renamed over the target; an empty image
  // removes the target and the legacy file instead. The target is
  // legacyFilePath when the creator uses the exact-domain rule, else
  // filePath. A file the load read only in part is first renamed to its
  // name with kUnreadSuffix appended, so its unread values stay on disk; a
  // file of that name already there fails the write. False, with the old
  // file untouched, when anything fails.
  bool writeFile(CoreFileManager& files, const std::uint8_t* bytes, std::uint32_t length, bool empty);
  // Renames m_partlyReadFile (when it is still there) to its set-aside name
  // and forgets it; false, renaming nothing, when that name is taken or the
  // rename fails.
  bool setAsidePartlyReadFile(CoreFileManager& files);
  // Appended to the name of a file set aside by writeFile; no object's file
  // name ends so.
  static constexpr const char* kUnreadSuffix = ".unread";
  // Encodes the image; when it differs from the snapshot, the snapshot takes
  // it and dirty is set.
  void refreshSnapshot();
  // Encodes the image into the snapshot; true when it differs from the one
  // before (dirty is left alone). False for objects without a snapshot.
  bool takeSnapshot();
  // Refreshes the snapshot and, when dirty, writes the file; dirty is
  // cleared after a successful write, unless script run by the encoding
  // marked a change (that change goes with the next flush). True when nothing needed writing or
  // the write succeeded. False, writing nothing, while the object's file is
  // being read or its data encoded (script run by the value readers and
  // writers asking again): a half-read object must not replace the file,
  // and an encoding must not start another. False as well once a read was
  // cut by an error no script may catch (m_loadCut).
  bool flushToDisk(CoreFileManager& files);
  // flushToDisk where no script can catch an error (the player closing):
  // the script models drop their errors, so one object that cannot be
  // encoded stops neither the close nor the saving of the others.
  virtual bool flushWithoutErrors(CoreFileManager& files) { return flushToDisk(files); }

  // ---- remote objects (remote_shared_object.cpp) ----
  // Sends the pending changes: nothing unless changes are pending, the
  // object is connected and no earlier update awaits its answer; without
  // force also nothing before sendInterval has passed since the last one.
  // The message goes when at least one event was written, and then the
  // object awaits its answer.
  void sendRemoteUpdate(bool force);
  // Starts using the object over link: the server's use-success is awaited
  // and the use request sent; its name carries "?" and the connection
  // parameters when some are given.
  void attachToConnection(SharedObjectConnection* link, const std::string& parameters = {});
  // Stops using it: the release request goes and the connection is
  // forgotten (detachFromConnection).
  void releaseConnection();
  // The script's close: the pending changes go, then the release. Asked for
  // while a handler of this object runs (the dispatch of a server message,
  // a status), it waits for the manager's next pass: the dispatch goes on
  // with the object connected as it found it, and a connect to the same
  // connection meanwhile takes the close back.
  void closeRemote();
  // closeRemote at once where no script can catch an error (the player
  // closing): an object whose changes cannot be written still sends its
  // release.
  virtual void closeWithoutErrors() { closeNow(); }
  // Forgets the connection; properties sent and not answered are marked
  // changed again, to go with the next update.
  virtual void detachFromConnection();
  // Appends the message header: for AMF3 messages a first byte 0, then the
  // name (with the suffix after it), version, flags and reserved word.
  void writeMessageHeader(std::vector<std::uint8_t>& out, bool amf3, const std::string& nameSuffix = {}) const;
  // Takes the key and the stored name (without a leading "/") and, when
  // the object has files, their paths, from the path search's result.
  void takeNameAndPaths(const sharedobjects::PathResult& paths, const std::string& name, bool withFiles);

  // Reading a server's message: a big-endian 32-bit value at p; a 16-bit
  // length string of an event body (false when it runs past end); whether
  // a handler name is one a server's send event may not call.
  [[nodiscard]] static std::uint32_t readU32At(const std::uint8_t* p);
  [[nodiscard]] static bool readEventName(VLDataParser& in, std::int32_t end, std::string& out);
  [[nodiscard]] static bool isReservedHandler(const std::string& name);

  // ---- fields ----
  std::string m_key;
  std::string m_name;
  std::string m_remoteUri;
  std::string m_longNameRecord;
  std::string m_legacyFilePath;
  std::string m_filePath;
  std::string m_loadedFilePath;
  std::string m_legacyDomainDirectory;
  std::string m_domainDirectory;
  std::uint32_t m_version = 0;
  std::uint32_t m_reservedWord = 0;
  std::string m_creatorUrl;
  // The creator's context has the exact-domain flag: its file is written at
  // the legacy place.
  bool m_exactDomain = false;
  SharedObject* m_next = nullptr;
  double m_lastSendTime = 0;
  double m_sendInterval = 0;
  std::uint32_t m_serial = 0;
  SharedObjectConnection* m_connection = nullptr;
  bool m_awaitingAck = false;
  std::uint16_t m_flags = 0;
  bool m_awaitingUseSuccess = true;
  bool m_dirty = false;
  bool m_pendingRemoteChanges = false;
  bool m_inDispatch = false;
  bool m_deferredRequest = false;
  // The script closed the object during a dispatch; the manager's next pass
  // closes it.
  bool m_deferredClose = false;
  // The change writer of an update is running.
  bool m_writingUpdate = false;
  // The last encoded image (objects that keep a snapshot), and whether its
  // data section held no pair.
  std::vector<std::uint8_t> m_snapshot;
  bool m_hasSnapshot = false;
  bool m_snapshotEmpty = false;
  // The file is being read or the data encoded.
  bool m_busy = false;
  // The read of the file was left by an error no script may catch: the
  // object holds part of the file, and no save may replace the file with
  // that part (flushToDisk refuses).
  bool m_loadCut = false;
  // The object's own file, whose read stopped on an error before its end:
  // set aside before a write replaces or removes it. Empty otherwise.
  std::string m_partlyReadFile;

 protected:
  // The pending changes, then the release.
  void closeNow();
};

// Marks a record in dispatch for a scope (script errors unwind through it),
// putting back what was there.
class SharedObjectDispatchScope {
 public:
  explicit SharedObjectDispatchScope(SharedObject* record)
      : m_record(record), m_was(record != nullptr && record->m_inDispatch) {
    if (m_record != nullptr) m_record->m_inDispatch = true;
  }
  ~SharedObjectDispatchScope() {
    if (m_record != nullptr) m_record->m_inDispatch = m_was;
  }
  SharedObjectDispatchScope(const SharedObjectDispatchScope&) = delete;
  SharedObjectDispatchScope& operator=(const SharedObjectDispatchScope&) = delete;

 private:
  SharedObject* m_record;
  bool m_was;
};

class SharedObjectManager : public SharedObjectStore {
 public:
  SharedObjectManager();
  ~SharedObjectManager() override;
  SharedObjectManager(const SharedObjectManager&) = delete;
  SharedObjectManager& operator=(const SharedObjectManager&) = delete;

  // Pushes at the head and gives the object its serial number.
  void add(SharedObject* object);
  // Unlinks the object; null when it is not in the list.
  SharedObject* remove(SharedObject* object);
  // A record that goes while the player runs: its remote side is closed
  // (pending changes sent, then the release), its unsaved values are
  // written, and it is unlinked and deleted.
  void destroy(SharedObject* object);
  // Destroys every object without writing: the player saves them all
  // (flushAll) before it drops the manager, and a player torn down without
  // closing has no script left to encode them with.
  void deleteAll();
  // The first object whose key equals key (ASCII case ignored): with a null
  // remoteUri a local object of the same secure flag; else a remote object
  // of that URI (ASCII case ignored), persistence and secure flag.
  [[nodiscard]] SharedObject* find(const std::string& key, const char* remoteUri, bool persistent, bool secure) const;
  // Clears the connection of every object that uses it.
  void detachConnection(SharedObjectConnection* connection);
  // A server's shared-object message of the RTMP type over link: its header
  // names the object (one of those connected through link, name compared
  // exactly); the version and reserved word are stored and the events go to
  // its onSync. Messages naming no such object, or too short for their
  // header, are dropped.
  void onRemoteMessage(SharedObjectConnection* link, std::uint8_t type, const std::uint8_t* bytes, std::uint32_t length);
  // The per-frame pass over the remote objects: closes asked for during a
  // dispatch are done (an object kept on disk saved with them), and each
  // connected object sends its pending changes when its interval allows.
  void serviceRemote();
  void service() override { serviceRemote(); }
  // Saves every object that changed (the player closing).
  void flushAll() override;
  // The player closing: each connected object sends what is pending, then
  // its release (a script error of the newer model's encoders is dropped).
  void closeRemoteObjects() override;
  // The file manager the objects are read and written with.
  [[nodiscard]] CoreFileManager& files();

  [[nodiscard]] SharedObject* head() const { return m_head; }
  // The player's RTMP connections as shared objects use them, made on first
  // use over the set in *setSlot (the player's field).
  RtmpSharedObjects& rtmp(RtmpConnectionSet* const* setSlot);
  // The connection behind a script's connection value (a script value as
  // the script model holds it); installed by the connection classes.
  std::function<SharedObjectConnection*(std::uintptr_t connection)> m_resolveConnection;
  // The security context the player itself runs under (null: none): its
  // own stored data is never measured nor emptied for a domain's. Installed
  // by whoever makes the manager.
  std::function<ScriptSecurityContext*()> m_ownContext;
  // Storage roots of kind 0 and 1 once computed (empty until then).
  std::string m_documentsRoot;
  std::string m_sharedObjectRoot;

 private:
  SharedObject* m_head = nullptr;
  std::uint32_t m_nextSerial = 0;
  std::unique_ptr<CoreFileManager> m_files;
  std::unique_ptr<RtmpSharedObjects> m_rtmp;
};
