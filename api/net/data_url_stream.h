// api/net/data_url_stream.h: one script URL stream's load, below its script
// object: the buffer of received bytes (URLStreamBuffer, the data input the
// read natives use), the load's state with the rules of which event goes
// out when (URLStreamLoad), and the network stream that feeds it
// (DataURLStream, a URLStreamBase).
//
// The script object of sprax.net.URLStream keeps one URLStreamLoad and
// implements its URLStreamEvents by dispatching the script events; tests
// drive the same code with a recording sink.
//
// Ownership: the load owns its buffer. The stream is an operation of the
// player's asynchronous-operation manager, which deletes it once closed;
// load and stream know each other until either side detaches (closeStream,
// the stream's destruction), which clears both links. Security decisions
// hold only weak references to the load, so a decision answering after the
// load is gone is dropped. Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/net/data_io.h"
#include "net/transport/socket/byte_chunk_queue.h"
#include "net/transport/url/url_stream_base.h"

class CorePlayer;
class ScriptSecurityContext;
class SecurityCallbackData;

namespace zemplar {

class DataURLStream;

// The received bytes not yet read. While blocked (a decision about the
// response is pending) bytes are still appended, but nothing is available
// and every read fails.
class URLStreamBuffer final : public DataInput {
 public:
  explicit URLStreamBuffer(Toplevel* toplevel) : m_toplevel(toplevel) {}

  Toplevel* toplevel() override { return m_toplevel; }
  std::uint32_t available() override { return m_blocked ? 0 : m_queue.available(); }
  // EOFError 2030, nothing consumed, while blocked or when fewer bytes are
  // stored.
  void read(void* buffer, std::uint32_t count) override;
  // False when the queue cannot take the bytes (past 4 GiB).
  bool append(const std::uint8_t* bytes, std::uint32_t length) { return m_queue.write(bytes, length); }
  // The expected total length bounds the queue's growth; 0 removes the bound.
  void setExpectedSize(std::uint64_t length) { m_queue.setGrowthLimit(std::int32_t(std::min<std::uint64_t>(length, 0x7fffffffu))); }
  // Drops everything stored without copying.
  void discardAll() { static_cast<void>(m_queue.skip(m_queue.available())); }
  [[nodiscard]] std::uint32_t stored() const { return m_queue.available(); }

  ByteChunkQueue m_queue;
  bool m_blocked = false;

 private:
  Toplevel* m_toplevel;
};

// What the script object dispatches. open, progress, complete and ioError
// are sent only while coreAlive answers true.
class URLStreamEvents {
 public:
  virtual ~URLStreamEvents() = default;
  [[nodiscard]] virtual bool coreAlive() { return true; }
  virtual void dispatchOpen() = 0;
  // Both counts may pass 4 GiB (a stream read as it arrives).
  virtual void dispatchProgress(std::uint64_t loaded, std::uint64_t total) = 0;
  virtual void dispatchHTTPStatus(std::int32_t status) = 0;
  virtual void dispatchComplete() = 0;
  // errorID 2032; url is the request's (empty when the stream is gone).
  virtual void dispatchIOError(const std::string& url) = 0;
  // errorID 2048 or 2170: from cannot load data from (send headers to) to.
  virtual void dispatchSecurityError(std::int32_t errorID, const std::string& from, const std::string& to) = 0;
  // The script's response-status hook (application-sandbox requests).
  virtual void dispatchResponseStatus(std::int32_t status, const std::string& url, const std::string& headers) = 0;
};

class URLStreamLoad {
 public:
  static constexpr std::int32_t kSecurityError = 2048;
  static constexpr std::int32_t kHeaderSecurityError = 2170;

  explicit URLStreamLoad(URLStreamEvents* events) : m_events(events) {}
  // Closes the stream.
  ~URLStreamLoad();
  URLStreamLoad(const URLStreamLoad&) = delete;
  URLStreamLoad& operator=(const URLStreamLoad&) = delete;

  [[nodiscard]] bool connected() const { return m_buffer != nullptr; }
  // A load in progress is detached and unread bytes are discarded, without
  // events.
  void closeStream();
  // The stream of a new load (prepared by the caller; counters reset). The
  // buffer, and with it the connected state, comes with connect().
  void attachStream(DataURLStream* stream);
  void connect(Toplevel* toplevel);

  // ---- from the stream ----
  void onData(const std::uint8_t* bytes, std::uint32_t length);
  // 0 for an unknown length.
  void onContentLength(std::uint64_t length);
  // A start decision that allows starts the transfer; a response check that
  // allows releases the buffer (and never restarts the transfer).
  void onSecurityDecision(bool allowed, bool responseCheck, bool hadHeaders, const std::string& from,
                          const std::string& to);
  void unblock();
  void block() {
    if (m_buffer != nullptr) m_buffer->m_blocked = true;
  }

  void dispatchOpen();
  void dispatchProgress();
  void dispatchHTTPStatus();
  void dispatchComplete();
  void dispatchIOError();
  void dispatchResponseStatus();
  void dispatchSecurityError(std::int32_t errorID, const std::string& from, const std::string& to);

  // A reference that dies with the load.
  [[nodiscard]] std::weak_ptr<URLStreamLoad*> weakRef() const { return m_self; }

  // The load as it runs now. A listener of an event (the status before
  // "complete" or "ioError") may close it or start another; the events
  // that follow belong to the load only while it still runs.
  struct LoadMark {
    const DataURLStream* stream;
    const URLStreamBuffer* buffer;
  };
  [[nodiscard]] LoadMark mark() const { return {m_stream, m_buffer.get()}; }
  [[nodiscard]] bool stillRuns(const LoadMark& mark) const;

  std::unique_ptr<URLStreamBuffer> m_buffer;
  DataURLStream* m_stream = nullptr;
  std::uint32_t m_endian = DataIOBase::kBigEndian;
  std::uint32_t m_objectEncoding = DataIOBase::kAmf3;
  std::uint64_t m_bytesLoaded = 0;
  std::uint64_t m_bytesTotal = 0;
  bool m_completePending = false;

 private:
  URLStreamEvents* m_events;
  std::shared_ptr<URLStreamLoad*> m_self = std::make_shared<URLStreamLoad*>(this);
};

class DataURLStream : public URLStreamBase {
 public:
  DataURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network, URLStreamLoad* owner,
                CorePlayer* corePlayer);
  // Detaches from the owner.
  ~DataURLStream() override;

  // Asks for the decision on the request URL; the transfer starts when it
  // allows.
  void start() override;
  bool notifyOpen() override;
  void notifyTotalLength(std::int64_t length) override;
  void notifyData(const std::uint8_t* bytes, std::int32_t length) override;
  void notifyComplete() override;
  void notifyError() override;
  void notifyHttpStatus() override;
  // The response check: a ".." segment fails the load; otherwise, with a
  // stream-security record, the URL goes to a decision while the owner's
  // buffer is held back.
  bool checkFinalURL(const char* url) override;
  // The transport may not send the request's headers to url.
  void onHeaderSecurityError(const char* url);
  // The transport's notice of a redirect refused because of the request's
  // headers: the header refusal above.
  void notifyLoadDenied(const char* requesterURL, const char* name) override { onHeaderSecurityError(name); }

  // Clears the owner's link to this stream and this stream's to the owner,
  // then closes the transfer.
  void detach();
  [[nodiscard]] URLStreamLoad* owner() const { return m_owner; }
  [[nodiscard]] const std::optional<std::string>& responseURL() const { return m_responseURL; }
  // The request URL text ("" when none).
  [[nodiscard]] std::string requestURLText() const;

  // A digest load: the cached file that replaces the URL (none: the
  // network load ends with nothing available).
  bool m_digestMode = false;
  std::optional<std::string> m_cachedFilePath;
  ScriptSecurityContext* m_securityContext = nullptr;

 protected:
  // Hands the request to the player's access decision (answered now or
  // later).
  virtual void requestDecision(std::unique_ptr<SecurityCallbackData> request);
  // The cached file's bytes could be read.
  virtual bool readCachedFile(const std::string& path);
  // The player is closing or its content is marked corrupt.
  [[nodiscard]] virtual bool playerStopping() const;
  void traceRefusedResponse(const std::string& url);

 private:
  std::unique_ptr<SecurityCallbackData> makeDecision(const std::string& testURL, const std::string& shownURL,
                                                     bool responseCheck);

  URLStreamLoad* m_owner;
  CorePlayer* m_corePlayer;
  std::optional<std::string> m_responseURL;
};

}  // namespace zemplar
