// net/rtmp/stream/stream_file_source.h: how a NetStream owns the file
// source that plays a local or downloaded file into it: the owner side the
// source reports to (status events on the player thread, the play buffer
// its messages go to, the figures of its flow control) and the platform
// file layer the source opens files through.
#pragma once
#include <cstdint>
#include <functional>

#include "net/rtmp/files/file_stream.h"

class NetStream;

// Makes a file manager for the calling thread (owned by the caller). The
// layer that binds a stream to the platform's files sets one; without it a
// stream opens no local file and keeps downloads in memory.
using MediaFileManagerFactory = std::function<MediaFileManager*()>;

class NetStreamFileOwner final : public FileStreamOwner {
 public:
  explicit NetStreamFileOwner(NetStream& stream) : m_stream(stream) {}

  void sendStatus(const char* code, const char* level, const char* details) override;
  bool isScript3Stream() override;
  MediaFileManager* newFileManager() override;
  void enqueueMediaMessage(VLMessage* message) override;
  void enqueueDataMessage(VLMessage* message) override;
  void markMediaEnd() override;
  void setSeekNotified() override;
  void onFileWriteFailed() override {}
  std::uint32_t bufferTimeMs() override;
  std::int64_t mediaQueueSpanMs() override;
  std::int32_t bufferedMs() override;
  std::uint32_t queueLevel() override;
  std::uint32_t consumerLevel() override { return 0; }
  bool videoBacklogLimited() override { return false; }
  std::uint32_t queuedVideoCount() override;

 private:
  NetStream& m_stream;
};
