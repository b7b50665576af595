// api/files/file_background_work.cpp: File's background operations: the
// hold on the File, the worker's file-system step and the events.
#include "api/files/file_background_work.h"

#include "api/files/file_object.h"
#include "api/net/net_script_support.h"
#include "gc/gc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"

namespace zemplar {

namespace {

// Carries out a File's copies, moves, removals and directory listings on the worker and reports
// each outcome as an event on the main thread. The constructor takes a hold on the File, run
// stores the subclass's perform result in m_errorId, and complete dispatches from that result
// before detach gives the hold back. An id of 0 means success throughout. The perform steps work
// on the item's own strings and fields, leaving script objects to dispatchResult.
constexpr std::int32_t kFileDestinationInSource = 3014;
constexpr std::int32_t kFileDoesNotExist = 3003;
// What a failure reports when the manager recorded no id of its own.
constexpr std::int32_t kGeneralFileError = 2038;

// Never returns 0, which dispatchResult would take for success; call it right after the failed
// operation, while the manager's last error still belongs to it.
std::int32_t failure(CoreFileManager& manager) {
  const std::int32_t id = manager.getLastError();
  return id != 0 ? id : kGeneralFileError;
}

}  // namespace

FileBackgroundWork::FileBackgroundWork(FileObject* file, std::string source)
    : m_source(std::move(source)), m_file(file) {
  // This reference is given back in detach. The root below registers the address of m_file itself,
  // so the field has to stay in place until m_root is reset.
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(file)));
  m_root = std::make_unique<Vxgc::GCRoot>(file->playerCore()->getGC(), &m_file, sizeof m_file);
}

FileBackgroundWork::~FileBackgroundWork() { detach(); }

// Can run more than once for an item, for example from complete and then from the destructor; the
// nulled m_file ends the later call early.
void FileBackgroundWork::detach() {
  FileObject* file = m_file;
  // Pairs with the acquire load in run: an item detached before its turn does no file work, while
  // one detached during perform still finishes that step.
  m_attached.store(false, std::memory_order_release);
  if (file == nullptr) return;
  m_file = nullptr;
  // A collector torn down first has taken the root and the file with it
  // (a manager deleted after its player went destroys the items it kept):
  // the file is not touched then.
  const bool collectorAlive = m_root != nullptr && m_root->getGC() != nullptr;
  m_root.reset();
  if (!collectorAlive) return;
  // After a normal completion this is the second workDetached call for the same item, so the File
  // must accept the repeat.
  file->workDetached(this);
  Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(file)));
}

void FileBackgroundWork::run(BackgroundServices& services) {
  if (!m_attached.load(std::memory_order_acquire)) return;
  CoreFileManager* manager = services.getFileManager();
  if (manager == nullptr) {
    m_errorId = kGeneralFileError;
    return;
  }
  m_errorId = perform(*manager);
}

void FileBackgroundWork::complete(CorePlayer*) {
  FileObject* file = m_file;
  if (file == nullptr) return;
  // The file may start new work from its listeners; the hold lasts until
  // the events were dispatched.
  file->workDetached(this);
  runDelivery(file, [&] { dispatchResult(*file); });
  detach();
}

void FileBackgroundWork::dispatchResult(FileObject& file) {
  PlayerDudCore* core = file.playerCore();
  if (m_errorId != 0) {
    // The event names the source path even when a transfer failed because of its destination.
    file.dispatchFileIOErrorEvent(core->internConstantString("ioError"), false, false, m_errorId, m_source.c_str());
  } else {
    file.dispatchSimpleEvent(core->internConstantString("complete"), false, false);
  }
}

std::int32_t TransferBackgroundWork::perform(CoreFileManager& manager) {
  // Copying /a to /a/b would put the tree inside itself, so this is refused before the manager
  // starts to copy or move anything.
  if (isContainingPath(manager, m_destination, m_source)) return kFileDestinationInSource;
  SpraxFileString from(m_source.c_str()), to(m_destination.c_str());
  const bool done = m_kind == TransferKind::kCopy ? manager.copy(from, to, m_overwrite)
                                                  : manager.move(from, to, m_overwrite);
  return done ? 0 : failure(manager);
}

std::int32_t RemovalBackgroundWork::perform(CoreFileManager& manager) {
  SpraxFileString path(m_source.c_str());
  bool done = false;
  switch (m_kind) {
    case RemovalKind::kTrash:
      done = manager.remove(path);
      break;
    case RemovalKind::kFile:
      done = manager.deleteFile(path);
      break;
    case RemovalKind::kEmptyDirectory:
      done = manager.deleteEmptyDirectory(path, 0);
      break;
    case RemovalKind::kDirectoryTree:
      done = manager.deleteDirectoryTree(path);
      break;
  }
  return done ? 0 : failure(manager);
}

std::int32_t DirectoryListBackgroundWork::perform(CoreFileManager& manager) {
  SpraxFileString path(m_source.c_str());
  // newIterator answers null for an empty directory too, so a missing path has to be told apart
  // before null is taken as an empty listing.
  if (!manager.exists(path)) return kFileDoesNotExist;
  FileIteratorEntry entry;
  IFileIterator* iterator = manager.newIterator(path, entry);
  if (iterator == nullptr) return 0;
  // newIterator has already filled entry with the first item, hence the test at the bottom;
  // continue jumps to that test, so a skipped name still advances the iterator.
  do {
    const char* name = entry.m_name.getUTF8();
    const std::string_view text = name != nullptr ? name : "";
    if (text.empty() || text == "." || text == "..") continue;
    m_names.emplace_back(text);
  } while (manager.iteratorNext(iterator, entry));
  static_cast<void>(manager.deleteIterator(iterator));
  return 0;
}

void DirectoryListBackgroundWork::dispatchResult(FileObject& file) {
  if (errorId() != 0) return FileBackgroundWork::dispatchResult(file);
  PlayerToplevel* toplevel = file.playerToplevel();
  // The array and its File objects are built here, on the main thread, because the worker may not
  // allocate managed memory; perform gathers plain strings for this.
  ArrayObject* list = toplevel->newArray(0);
  // The root already ends in a slash: "/" with "tmp" gives "/tmp", while "/a" with "b" gives
  // "/a/b".
  const std::string prefix = m_source == "/" ? m_source : m_source + "/";
  for (const std::string& name : m_names) {
    FileObject* child =
        FileObject::makeFile(toplevel, files::FilePathState{prefix + name, files::kFilePermissionProgrammatic, 0});
    list->setUintProperty(list->getLength(), child->toAtom());
  }
  PlayerDudCore* core = file.playerCore();
  static_cast<void>(file.dispatchNewEvent<"Sbbo">(nullptr, nullptr, FileObject::kFileListEventClass,
                                                  core->internConstantString("directoryListing"), false, false,
                                                  static_cast<ScriptObject*>(list)));
}

}  // namespace zemplar
