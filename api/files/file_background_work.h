// api/files/file_background_work.h: the asynchronous operations of File as
// items of the process's background work manager. An item copies the
// file's path when it is made and keeps the File alive (counted and
// rooted) until it completes or is detached; the worker only performs the
// file-system change with its own manager and records the error id; the
// main thread dispatches "complete", "ioError" or "directoryListing".
//
// Threads: the File and the item's reference to it change on the main
// thread only; the worker reads whether the item is still attached, and
// writes only the error id and the listing's names before its completion
// is posted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/files/background_work_manager.h"
#include "gc/gc_roots.h"

namespace zemplar {

class FileObject;

class FileBackgroundWork : public BackgroundWork {
 public:
  FileBackgroundWork(FileObject* file, std::string source);
  ~FileBackgroundWork() override;

  void run(BackgroundServices& services) final;
  void complete(CorePlayer* player) override;
  void abandon() override { detach(); }
  // Lets go of the file (main thread): no event, and a run that has not
  // begun does nothing.
  void detach();

  [[nodiscard]] std::int32_t errorId() const { return m_errorId; }

 protected:
  // On the worker: the operation; answers the error id (0: success).
  virtual std::int32_t perform(CoreFileManager& manager) = 0;
  // On the main thread, in the file's code context: the events of the
  // outcome ("ioError" with the error id, else "complete").
  virtual void dispatchResult(FileObject& file);

  std::string m_source;

 private:
  std::int32_t m_errorId = 0;
  FileObject* m_file;
  std::atomic<bool> m_attached{true};
  std::unique_ptr<Vxgc::GCRoot> m_root;  // over m_file while attached
};

enum class TransferKind { kCopy, kMove };

class TransferBackgroundWork final : public FileBackgroundWork {
 public:
  TransferBackgroundWork(FileObject* file, std::string source, std::string destination, bool overwrite,
                         TransferKind kind)
      : FileBackgroundWork(file, std::move(source)),
        m_destination(std::move(destination)),
        m_overwrite(overwrite),
        m_kind(kind) {}

 protected:
  std::int32_t perform(CoreFileManager& manager) override;

 private:
  std::string m_destination;
  bool m_overwrite;
  TransferKind m_kind;
};

enum class RemovalKind { kTrash, kFile, kEmptyDirectory, kDirectoryTree };

class RemovalBackgroundWork final : public FileBackgroundWork {
 public:
  RemovalBackgroundWork(FileObject* file, std::string source, RemovalKind kind)
      : FileBackgroundWork(file, std::move(source)), m_kind(kind) {}

 protected:
  std::int32_t perform(CoreFileManager& manager) override;

 private:
  RemovalKind m_kind;
};

class DirectoryListBackgroundWork final : public FileBackgroundWork {
 public:
  using FileBackgroundWork::FileBackgroundWork;

 protected:
  std::int32_t perform(CoreFileManager& manager) override;
  // A new File for each name (flags 8, no root) in a "directoryListing"
  // event.
  void dispatchResult(FileObject& file) override;

 private:
  std::vector<std::string> m_names;
};

}  // namespace zemplar
