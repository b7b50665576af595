// api/files/zr_file_manager.h: ZRFileManager, the file manager that is
// made (per use and per thread): the POSIX operations of OSXFileManager,
// the opener behind every handle, temporary files and the special
// directories of this platform:
//
//   documents, getDocumentsPath   the application's data directory:
//                                 $XDG_DATA_HOME/sprax/<application>, else
//                                 $HOME/.local/share/sprax/<application>
//                                 (hostApplicationDataDirectory; the home
//                                 directory when neither variable is set)
//   application support           <documents>/Application Support
//   desktop                       <documents>/Desktop
//   home, user                    $HOME (host::homeDirectory)
//   current                       the current directory, home for "/"
//   temporary                     $TMPDIR when absolute, else /tmp
//   product temporary             <temporary>/.quarn/Sprax_Player
//   makeTempFilePath              <temporary>/temp.XXXXXX
//
// Directories are not made by asking for them. Paths the system gives are
// stored in form C, the temporary ones as they are. One thread at a time.
#pragma once
#include <cstdint>

#include "api/files/file_wrapper.h"
#include "api/files/osx_file_manager.h"

class ZRFileManager final : public OSXFileManager {
 public:
  ZRFileManager() = default;

  // The opener: a handle for the mode bits (core_file_manager.h), or null.
  // An invalid mode gives null without a code. The temporary bit ignores
  // the path and opens a new file from makeTempFilePath, keeping the
  // descriptor that made it. Only regular files open: a directory or any
  // other kind of item stores 3006, and nothing waits on a fifo. Other
  // failures store their errno's code (3003 missing, 3001 refused, ...).
  [[nodiscard]] static FILEWrapper* openFile(ZRFileManager& manager, SpraxFileString& path, std::int32_t mode);
  // The "/" form of a colon-separated path (files::colonPathToPosix): true
  // with the converted path; a path that is not colon-separated is copied
  // unchanged with true; one that cannot be converted is copied unchanged
  // with false.
  static bool convertColonPath(SpraxFileString& path, SpraxFileString& converted);
  // The main bundle's directory; always true.
  static bool getBundlePath(SpraxFileString& path);

  ISpraxFileReadWriteTemp* createTempFile() override;
  ISpraxFileAppendOnly* openForAppend(SpraxFileString& path, std::int32_t truncate) override;
  ISpraxFileReadOnly* openForRead(SpraxFileString& path) override;
  ISpraxFileReadWriteTemp* open(SpraxFileString& path, std::int32_t mode) override;

  bool getDocumentsDirectory(SpraxFileString& path) override;
  bool getProductTempDirectory(SpraxFileString& path) override;
  bool getCurrentDirectory(SpraxFileString& path) override;
  bool getHomeDirectory(SpraxFileString& path) override;
  bool getUserDirectory(SpraxFileString& path) override { return getHomeDirectory(path); }
  bool getDesktopDirectory(SpraxFileString& path) override;
  bool getDocumentsPath(SpraxFileString& path) override { return getDocumentsDirectory(path); }
  bool getApplicationSupportDirectory(SpraxFileString& path) override;
  bool createTempFileName(SpraxFileString& path) override;
  bool createTempDirectoryName(SpraxFileString& path) override;
  // Closes the descriptor of the file it made; false (with the code) when
  // none could be made.
  bool makeTempFilePath(SpraxFileString& path) override;
  bool getTempDirectory(SpraxFileString& path) override;

 private:
  // A new unique file from the template; its descriptor, or -1 (code
  // stored).
  int makeTempFile(SpraxFileString& path);
};
