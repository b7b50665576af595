// net/transport/url/download_url_stream.h: DownloadURLStream, the URL stream
// of a file download: the received bytes go into a file through a writer
// of the file machinery, progress and the outcome go to the download's
// owner, and the URL it finally reads waits for an access decision. A
// completion that arrives while that decision is pending is held until the
// decision allows it. The file machinery's side (owner, factory, writer) is
// given as the interfaces below; the stream owns none of them but the
// writer it creates.
//
// Owner notifications (kind, code): (3, 0) opened, (5, 0) completed,
// (4, -7) input/output error, (4, -6) security error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/transport/url/platform_url_stream.h"

class CorePlayer;
class ScriptSecurityContext;
class SecurityCallbackData;

class DownloadFileWriter {
 public:
  virtual ~DownloadFileWriter() = default;
  [[nodiscard]] virtual bool write(const std::uint8_t* bytes, std::int32_t length) = 0;
  virtual void close() = 0;
};

class DownloadFileFactory {
 public:
  virtual ~DownloadFileFactory() = default;
  // A writer for the download's target file; null when none can be made.
  virtual std::unique_ptr<DownloadFileWriter> createWriter(CorePlayer* player, const std::string& targetPath) = 0;
  // Moves the written file into place; false when that failed.
  virtual bool commitDownload(CorePlayer* player, const char* url, const char* contextURL) = 0;
  virtual void cleanUp(CorePlayer* player) {}
};

class DownloadOwner {
 public:
  virtual ~DownloadOwner() = default;
  virtual void notify(std::int32_t kind, std::int32_t code) = 0;
  // Sets the owner's progress flag with the counts (both may pass 2 GiB on
  // large downloads; total is 0 while unknown).
  virtual void setProgress(std::int64_t loaded, std::int64_t total) = 0;
  // Delivers a progress notice the flag holds.
  virtual void deliverPendingProgress() {}
  // The owner forgets what it waits for (a denied download).
  virtual void dropPending() {}
  [[nodiscard]] virtual bool hasReported() const { return false; }
  [[nodiscard]] virtual CorePlayer* player() const = 0;
  // The requesting content's context; null when none.
  [[nodiscard]] virtual ScriptSecurityContext* securityContext() const = 0;
  // The script object of the download (counted); null when none.
  [[nodiscard]] virtual Vxgc::RCObject* scriptObject() const { return nullptr; }
};

class DownloadURLStream : public PlatformURLStream {
 public:
  // Bytes that must have been written before progress reaches the owner.
  static constexpr std::int32_t kProgressThreshold = 11;

  DownloadURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network, DownloadOwner* owner,
                    const char* targetPath, DownloadFileFactory* factory);
  ~DownloadURLStream() override;

  bool notifyOpen() override;
  void notifyTotalLength(std::int64_t length) override;
  void notifyData(const std::uint8_t* bytes, std::int32_t length) override;
  void notifyComplete() override;
  void notifyError() override;
  bool checkFinalURL(const char* url) override;
  // The decision on the final URL (also for a decision made before the
  // asking call returned).
  void onDecision(bool allowed);

  [[nodiscard]] std::int64_t bytesWritten() const { return m_bytesWritten; }
  [[nodiscard]] std::int64_t expectedLength() const { return m_expectedLength; }
  [[nodiscard]] bool awaitingDecision() const { return m_awaitingDecision; }
  [[nodiscard]] const UrlResolution& resolvedURL() const { return m_resolvedURL; }

 protected:
  // Whether the final URL goes to a decision: the owner has a context and
  // a player.
  [[nodiscard]] virtual bool canAskForDecision() const;
  // Hands the request to the player core, which completes it now or later.
  virtual void requestDecision(std::unique_ptr<SecurityCallbackData> request);

 private:
  void finishDownload();

  std::unique_ptr<DownloadFileWriter> m_writer;
  // 64 bits: a download may pass 2 GiB.
  std::int64_t m_bytesWritten = 0;
  std::int64_t m_expectedLength = 0;
  bool m_awaitingDecision = false;
  // A completion arrived while the decision was pending.
  bool m_completionHeld = false;
  bool m_statusKnown = false;
  std::int32_t m_downloadStatus = 0;
  std::string m_targetPath;
  // A counted reference on the owner's script object for content of SWF 10
  // and later, so the object lives as long as its download.
  Vxgc::RCObject* m_scriptObject = nullptr;
  DownloadOwner* m_owner;
  DownloadFileFactory* m_fileFactory;
  UrlResolution m_resolvedURL;
  // Decisions find the stream through this token; it dies with the stream.
  std::shared_ptr<DownloadURLStream*> m_self;
};
