// api/files/filereference/file_reference.h: FileReference, the player's
// record of one chosen file: its path, name and type, what was chosen it for
// (m_fileState), the one operation that may run on it (m_operation), the
// fields of an upload, and the load and save that move its data in chunks
// of 524,288 bytes through a reader of its manager's and a writer thread of
// its own. The script object that owns it (either script model) is a
// FileReferenceOwner: the record reports its events to the owner and keeps
// it alive while an operation runs. What the record needs of the player
// (the network thread, the security decision of an upload) comes through
// FileReferenceHost.
//
// Everything but the reader and the writer runs on the player's thread.
// Each shares with the player's thread only its hand-over field or block,
// its state and its counters, in the job it holds a share of: a load's as
// atomics (load_reader.h), a save's under its lock (SaveJob). A save's
// writer waits for the dialog's answer by polling that state, never on a
// lock the player's thread holds, so stopping a save never waits on the
// player's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/worker_thread.h"

class CoreFileManager;
class CurlNetworkThread;
class PlatformHttpConnection;

namespace filereference {

class FileReference;
class FileReferenceManager;
struct LoadJob;
struct SaveJob;

// The bytes a load fills and a save empties (the script's byte array). A
// load hands over the file's bytes whole at its end, in a block its reader
// filled, so the bytes are copied once (from the file into that block).
class FileDataBuffer {
 public:
  virtual ~FileDataBuffer() = default;
  // False when the length cannot be given (out of memory).
  virtual bool setLength(std::uint32_t length) = 0;
  // Asked when a load opens its file: false when the buffer can never take
  // a block of length bytes (the load fails).
  [[nodiscard]] virtual bool canTake(std::uint32_t length) { return true; }
  // A load's bytes: block (from Vxgc::systemAlloc; null when length is 0)
  // becomes the buffer's, replacing what it held, with the position at 0.
  // The buffer frees the block in every case. This default copies the
  // bytes in through setLength and writeBytes; false when setLength fails.
  virtual bool takeBlock(std::uint8_t* block, std::uint32_t length);
  [[nodiscard]] virtual std::uint32_t length() = 0;
  [[nodiscard]] virtual std::uint32_t position() = 0;
  virtual void setPosition(std::uint32_t position) = 0;
  // At the position, which advances.
  virtual void writeBytes(const std::uint8_t* bytes, std::uint32_t count) = 0;
  virtual void readBytes(std::uint8_t* bytes, std::uint32_t count) = 0;
};

// How an upload ended, as the poll saw it.
struct UploadOutcome {
  bool failed = false;
  std::int32_t status = 0;  // the HTTP status; 0 when none came
  std::string response;     // the answer's body
  std::string headers;      // the answer's header lines
  std::string url;          // the upload's URL
};

// Load and save events of the newer model.
enum class DataEventKind { kOpen, kProgress, kComplete, kIOError };

// The script object behind a record.
class FileReferenceOwner {
 public:
  virtual ~FileReferenceOwner() = default;
  // The older model's owner gets "onSelect"-style broadcasts.
  [[nodiscard]] virtual bool isLegacy() const = 0;
  // The event of a kind and code: 0 select, 1 cancel, 2 select (a target
  // chosen; the operation goes on), 3 open, 4 failure of a download, 5
  // complete, 6 open of an upload, 7 failure of an upload's start, 8 complete
  // (older model only); codes -6 security, -7 I/O.
  virtual void fileEvent(FileReference& ref, std::int32_t kind, std::int32_t code) = 0;
  virtual void fileProgress(FileReference& ref, double loaded, double total) = 0;
  // The end of an upload (the record has ended the operation for a newer
  // owner before this; the owner's events follow the outcome).
  virtual void uploadEnded(FileReference& ref, const UploadOutcome& outcome) = 0;
  // Load and save.
  virtual void dataEvent(FileReference& ref, DataEventKind kind, double loaded, double total) = 0;
  // Kept alive from the start of an operation until releaseOperationHold.
  virtual void holdForOperation() {}
  virtual void releaseOperationHold() {}
  // The manager went first: an owner that deletes its record still does;
  // any other owner forgets it, as the manager deletes it next.
  virtual void managerGone(FileReference&) {}
};

// The player's side.
class FileReferenceHost {
 public:
  virtual ~FileReferenceHost() = default;
  [[nodiscard]] virtual CurlNetworkThread& network() = 0;
  // The security decision of an upload to the URL for the record's caller;
  // done hears it (true: send), now or on a later tick.
  virtual void decideUpload(FileReference& ref, const std::string& url, std::function<void(bool)> done) = 0;
  // The milliseconds clock that seeds the boundary.
  [[nodiscard]] virtual std::int64_t clock();
  // A non-fatal alert of the application.
  virtual void showAlert(const char* title, const char* message) {}
};

class FileReference {
 public:
  static constexpr std::uint32_t kChunkSize = 524288;
  // A load's reader reads this much at a time (eight chunks, reported
  // while it reads the next piece): fewer, larger reads move the bytes
  // faster, and a cancel is still seen between them.
  static constexpr std::uint32_t kLoadReadSize = 8 * kChunkSize;
  // m_operation.
  static constexpr std::int32_t kNoOperation = 0;
  static constexpr std::int32_t kDownload = 1;
  static constexpr std::int32_t kBrowseOrUpload = 2;
  static constexpr std::int32_t kLoad = 3;
  static constexpr std::int32_t kSave = 4;
  // m_fileState.
  static constexpr std::int32_t kNoFile = 0;
  static constexpr std::int32_t kDirectoryChosen = 1;
  static constexpr std::int32_t kChosenForReading = 3;
  static constexpr std::int32_t kChosenAsTarget = 4;
  // Load and save states.
  static constexpr std::int32_t kIdle = 0;
  static constexpr std::int32_t kRunning = 1;
  static constexpr std::int32_t kDone = 2;
  static constexpr std::int32_t kFailed = 3;

  // One of a worker's two buffers of kChunkSize bytes.
  struct ChunkBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t length = 0;
  };

  FileReference(FileReferenceManager& manager, FileReferenceHost& host);
  // Stops the transfer, cancels the load and stops the save (waiting up to
  // 5 s for its writer; one still running after that keeps only its job).
  ~FileReference();
  FileReference(const FileReference&) = delete;
  FileReference& operator=(const FileReference&) = delete;

  [[nodiscard]] FileReferenceManager& manager() const { return m_manager; }
  [[nodiscard]] FileReferenceHost& host() const { return m_host; }

  // ---- owner ----
  [[nodiscard]] FileReferenceOwner* owner() const { return m_owner; }
  void setOwner(FileReferenceOwner* owner) { m_owner = owner; }
  void holdOwner();
  void releaseOwner();
  [[nodiscard]] bool ownerHeld() const { return m_ownerHeld; }
  // A save holds its owner from its dialog to its end, apart from the
  // dialog's own hold.
  void holdSaveOwner();
  void releaseSaveOwner();

  // ---- the chosen file ----
  void setPath(const std::string& path);
  void clearFile();
  [[nodiscard]] bool hasPath() const { return !m_path.empty(); }
  [[nodiscard]] const std::string& path() const { return m_path; }
  [[nodiscard]] const std::string& name() const { return m_name; }
  // The name's text from its last '.', the dot included; empty without one.
  [[nodiscard]] std::string type() const { return typeOfName(m_name); }
  // The text behind a path's last '/' or ':'; a name's type as above.
  [[nodiscard]] static std::string nameOfPath(const std::string& path);
  [[nodiscard]] static std::string typeOfName(const std::string& name);
  // The 32-bit size; false when it cannot be read or does not fit.
  bool getSize(std::uint32_t& out) const;

  // ---- the operation ----
  bool beginOperation(std::int32_t kind);
  void endOperation() { m_operation = kNoOperation; }
  [[nodiscard]] std::int32_t operation() const { return m_operation; }

  // The dispatch table (see FileReferenceOwner::fileEvent): kinds 0, 1, 4,
  // 5 and 7 end the operation first for a newer-model owner, and kind 2
  // ends a browse.
  void dispatchEvent(std::int32_t kind, std::int32_t code);
  void dispatchProgress();

  // ---- upload ----
  // Holds the owner, takes a new id and asks the host's decision, which
  // reaches the record by that id (nothing happens when it is gone).
  void startUploadCheck();
  // Allowed starts the upload and makes the record active; refused releases
  // the owner, ends the operation and reports kind 7 with -6.
  void onUploadDecision(bool allowed);
  // Builds and sends the request (see file_reference_upload.cpp).
  bool startUpload();
  // Reports open, progress and the end of a running upload.
  void pollTransfer();
  void cancelUpload();
  [[nodiscard]] bool uploading() const { return m_connection != nullptr; }

  // ---- load and save ----
  bool startLoad(std::shared_ptr<FileDataBuffer> data);
  // The loaded data once complete, else null.
  [[nodiscard]] std::shared_ptr<FileDataBuffer> loadedData();
  [[nodiscard]] std::int32_t loadState();
  // The data from its position to its end goes to the save dialog's target.
  bool startSave(std::shared_ptr<FileDataBuffer> data);
  // The dialog's answer: confirmed with the target path.
  void answerSave(bool confirmed);
  void stopLoad();
  void stopSave();
  // One hand-over each way and the events it makes.
  void pollLoadSave();

  // ---- fields the natives and dialogs fill ----
  std::int32_t m_fileState = kNoFile;
  bool m_cancelled = false;
  std::int32_t m_id = 0;
  std::string m_url;
  std::string m_method;         // empty: "POST"
  std::string m_contentType;    // the request's content type
  std::string m_requestHeaders;  // "Name: value" lines, CR LF separated
  std::string m_uploadFieldName = "Filedata";
  std::string m_postData;
  bool m_testUpload = false;
  bool m_unencoded = false;
  // Upload progress.
  std::uint32_t m_bytesTotal = 0;
  std::uint32_t m_bytesLoaded = 0;
  // The caller's security context (the player's; opaque here).
  void* m_securityContext = nullptr;
  // Test seam: the boundary's seed, when set, replaces the clock's.
  std::int64_t m_boundarySeed = -1;
  // The last boundary an upload used.
  std::string m_lastBoundary;

  // The owner deletes the record (newer model).
  bool m_ownedByOwner = false;
  // Links of the manager's lists.
  FileReference* m_nextInManager = nullptr;
  FileReference* m_prevInManager = nullptr;
  FileReference* m_nextActive = nullptr;

 private:
  friend class FileReferenceManager;
  static void saveWorker(void* job);
  void failUpload();

  FileReferenceManager& m_manager;
  FileReferenceHost& m_host;
  FileReferenceOwner* m_owner = nullptr;
  bool m_ownerHeld = false;
  bool m_saveHeld = false;
  std::string m_path;
  std::string m_name;
  std::int32_t m_operation = kNoOperation;

  // Upload.
  std::unique_ptr<PlatformHttpConnection> m_connection;
  bool m_openPending = false;
  bool m_transferDone = false;
  bool m_transferFailed = false;

  // Load: the job the manager's reader runs (see load_reader.h). The poll
  // that reports open answers the job's size with its block; each poll
  // reports the chunks the reader has read since the last, and the one that
  // reports the last chunk hands the block to the buffer. Stopping cancels the job and drops it
  // without waiting: the reader ends it on its own, touching nothing of the
  // record.
  std::shared_ptr<LoadJob> m_load;
  std::shared_ptr<FileDataBuffer> m_loadData;
  std::int32_t m_loadState = kIdle;  // kIdle, kRunning or kDone
  std::uint32_t m_loadCount = 0;     // bytes reported (whole chunks, or the whole file)
  bool m_loadOpened = false;         // open was reported
  // Bumped by each start and stop (player's thread only): a poll stops
  // dispatching the events it took once a listener cancels or restarts.
  std::uint32_t m_loadRun = 0;

  // Save: the job the writer thread runs, shared by the record and the
  // writer, so a writer still inside a write when the record stops waiting
  // for it and goes touches nothing of the record. The writer waits for the
  // dialog's answer, then asks for chunks through the job's chunk; it writes
  // a temporary file beside the target and renames it over the target at
  // the end. The writer thread is made by the first save: most records (a
  // File's) never save, and a directory listing makes thousands of them.
  std::unique_ptr<TSafeThread> m_saveThread;
  std::shared_ptr<SaveJob> m_save;
  std::shared_ptr<FileDataBuffer> m_saveData;
  bool m_saveOpened = false;
  std::uint32_t m_saveRun = 0;  // as m_loadRun, for the save
};

}  // namespace filereference
