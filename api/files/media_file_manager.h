// api/files/media_file_manager.h: ZRMediaFileManager, the platform file
// manager as file playback's byte sources use it (net/rtmp/files): local
// files opened for reading and temporary files for downloads, through a
// ZRFileManager of its own. Positions and sizes of the handles pass as
// signed 64-bit numbers; one beyond that range is refused. A temporary
// file keeps a manager of its own and may outlive the one that made it.
#pragma once
#include "api/files/zr_file_manager.h"
#include "net/rtmp/files/byte_sources.h"

class ZRMediaFileManager final : public MediaFileManager {
 public:
  bool exists(const char* path) override;
  MediaFile* openForRead(const char* path) override;
  MediaFile* createTempFile() override;

 private:
  ZRFileManager manager;
};
