// net/rtmp/stream/stream_file_source.h: how a NetStream owns the file
// source that plays a local or downloaded file into it: the owner side the
// source reports to (status events on the player thread, the play buffer
// its messages go to, the figures of its flow control) and the platform
// file layer the source opens files through.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "net/rtmp/files/file_stream.h"
#include "player/swf/movie_loaders.h"

class NetStream;
class ScriptObjectBase;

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

// A download the stream requested: the player's loader for it hands the
// bytes here, and they go to the stream's file source. Player thread. The
// stream takes only the loader of the request it is waiting for; a new
// play or the stream's end lets that loader go (detached and deleted) and
// closes the URL loads made for the stream's object.
class NetStreamDownload final : public NetStreamDataSink {
 public:
  explicit NetStreamDownload(NetStream& stream) : m_stream(stream) {}
  ~NetStreamDownload() override { cancel(); }
  NetStreamDownload(const NetStreamDownload&) = delete;
  NetStreamDownload& operator=(const NetStreamDownload&) = delete;

  bool createdLoader(const ScriptPlayer& loader) const override { return &loader == m_loader; }
  void adoptAddress(const char* url) override;
  void streamData(const std::uint8_t* bytes, std::int32_t count, std::int32_t bytesTotal) override;
  void streamEnded() override;
  void adoptLoader(NetStreamFileLoader& loader) override;

  // A request for the stream's file is made: its loader is taken. The
  // token lives while the stream waits for that request (a decision that
  // comes later queues the request only while it lives).
  std::weak_ptr<const void> expect() {
    m_expecting = true;
    m_request = std::make_shared<int>(0);
    return m_request;
  }
  void cancel();
  // The stream's download sink when owner is the script object of a stream.
  static NetStreamDataSink* find(ScriptObjectBase* owner);

 private:
  NetStream& m_stream;
  NetStreamFileLoader* m_loader = nullptr;
  bool m_expecting = false;
  std::shared_ptr<const void> m_request;
};
