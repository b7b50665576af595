// api/files/file_iterators.h: the listings the file manager hands out.
// OSXFileIterator lists one directory, flat: every entry but "." and "..",
// hidden names included, in the system's order, each name in form C and
// marked a directory when it is one (links followed). TrivialVolumeIterator
// is the volume list after its one entry, "/", which the manager gives
// itself. Made by newIterator and newVolumeIterator, destroyed by
// deleteIterator; one thread at a time.
#pragma once
#include <string>

#include <dirent.h>

#include "api/files/core_file_manager.h"

class OSXFileIterator final : public IFileIterator {
 public:
  // The listing of the directory, or null when it cannot be opened.
  [[nodiscard]] static OSXFileIterator* open(const std::string& directory);
  ~OSXFileIterator() override;
  OSXFileIterator(const OSXFileIterator&) = delete;
  OSXFileIterator& operator=(const OSXFileIterator&) = delete;

  bool next(FileIteratorEntry& entry) override;

 private:
  OSXFileIterator(DIR* enumerator, int directoryFd) : m_enumerator(enumerator), m_directoryFd(directoryFd) {}

  DIR* m_enumerator;
  int m_directoryFd;  // the stream's own descriptor: entries are looked up relative to it
};

class TrivialVolumeIterator final : public IFileIterator {
 public:
  bool next(FileIteratorEntry& entry) override { return false; }
};
