// api/media/sound_url_stream.h: SoundURLStream, the network stream of one
// Sound.load. It hands what the transport reports to its Sound: the bytes
// (appended to the Sound's buffer, which the mixer's decoder reads while
// they arrive), the announced length, the final URL after redirects, the
// end and the failures, each turned into the Sound's events.
//
// Ownership: the stream is an operation of the player's asynchronous-
// operation manager, which deletes it once closed. While attached it keeps
// its Sound alive (counted and rooted): a Sound nobody else references
// still hears its download to the end. Either side detaches (the Sound's
// close or a new load, the stream's end, its destruction, the player
// going), which clears both links; a detached stream leaves the Sound
// alone. Security decisions find the stream by its operation id, never by
// pointer. Player thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/transport/url/url_stream_base.h"

class CorePlayer;

namespace zemplar {

class SoundObject;

class SoundURLStream final : public URLStreamBase {
 public:
  SoundURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network, SoundObject* sound,
                 CorePlayer* corePlayer);
  ~SoundURLStream() override;

  // The decisions ran before the stream was queued: the start opens the
  // load at once. A request that forms no connection fails the load.
  void start() override;
  bool notifyOpen() override;
  // bytesTotal of the Sound: the length, 0 when unknown.
  void notifyTotalLength(std::int64_t length) override;
  void notifyData(const std::uint8_t* bytes, std::int32_t length) override;
  void notifyComplete() override;
  // "ioError" 2032 with the request URL, unless the player stops or its
  // content is corrupt.
  void notifyError() override;
  // Records the final URL on the Sound (the request's query kept, an
  // "mhtml:" archive address cut at its "!"), then the base's checks of the
  // final URL, which fail the load of a local file by network content.
  bool checkFinalURL(const char* url) override;
  // A redirect whose request headers may not go along: "securityError"
  // 2170, and the Sound is let go.
  void notifyLoadDenied(const char* requesterURL, const char* name) override;
  // The Sound asks its own decisions before queueing.
  void onSecurityDecision(SecurityCallbackData*, bool) override {}
  void onPlayerGone() override;

  // Marks the stream closed and ends its transfer; the Sound is let go.
  void cancelLoad();
  // Lets go of the Sound (clearing its stream link) without ending the
  // transfer. soundDying: the Sound is being destroyed, its count is not
  // touched.
  void releaseSound(bool soundDying = false);
  [[nodiscard]] SoundObject* sound() const;
  [[nodiscard]] bool opened() const { return m_opened; }
  // The request URL text ("" when none).
  [[nodiscard]] std::string requestURLText() const;

 private:
  struct Hold;
  [[nodiscard]] bool playerStopping() const;

  std::unique_ptr<Hold> m_hold;
  bool m_opened = false;
};

}  // namespace zemplar
