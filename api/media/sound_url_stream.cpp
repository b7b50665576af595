// api/media/sound_url_stream.cpp: the network callbacks of a Sound's
// download.
#include "api/media/sound_url_stream.h"

#include "api/media/sound_object.h"
#include "gc/gc_roots.h"
#include "net/transport/url/url_stream_security.h"
#include "player/core/script_security_context.h"

namespace zemplar {

// The Sound, counted (a reap of zero-count objects spares it) and rooted
// (marking finds it).
struct SoundURLStream::Hold {
  Hold(SoundObject* s) : sound(s), root(s->core()->getGC(), &sound, sizeof sound) {
    static_cast<Vxgc::RCObject*>(sound)->incrementRef();
  }
  // countless: the Sound is being destroyed, or the collector has gone.
  void release(bool countless) {
    if (!countless && root.getGC() != nullptr) static_cast<Vxgc::RCObject*>(sound)->decrementRef();
    sound = nullptr;
  }
  SoundObject* sound;
  Vxgc::GCRoot root;
};

SoundURLStream::SoundURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network,
                               SoundObject* sound, CorePlayer* corePlayer)
    : URLStreamBase(manager, player, network), m_hold(std::make_unique<Hold>(sound)) {
  m_corePlayer = corePlayer;
}

SoundURLStream::~SoundURLStream() {
  releaseSound();
  if (!isClosed()) closeOperation();
}

SoundObject* SoundURLStream::sound() const { return m_hold != nullptr ? m_hold->sound : nullptr; }

void SoundURLStream::releaseSound(bool soundDying) {
  if (m_hold == nullptr) return;
  SoundObject* owner = m_hold->sound;
  if (owner != nullptr && owner->stream() == this) owner->forgetStream();
  m_hold->release(soundDying);
  m_hold.reset();
}

void SoundURLStream::cancelLoad() {
  releaseSound();
  if (!isClosed()) closeOperation();
}

void SoundURLStream::onPlayerGone() {
  // The player's collector may go before this stream is deleted.
  if (m_hold != nullptr) {
    SoundObject* owner = m_hold->sound;
    if (owner != nullptr && owner->stream() == this) owner->forgetStream();
    m_hold->release(true);
    m_hold.reset();
  }
  URLStreamBase::onPlayerGone();
}

std::string SoundURLStream::requestURLText() const {
  const char* text = m_requestURL.m_url.text();
  return text != nullptr ? text : "";
}

bool SoundURLStream::playerStopping() const {
  ASyncOwner* player = m_player.load();
  return player != nullptr && (player->isShuttingDown() || player->hasCorruptContent());
}

void SoundURLStream::start() {
  if (isClosed() || sound() == nullptr) return;
  // The open event may close the load; a request that forms no connection
  // reports nothing itself.
  if (!startRequest(true) && !isClosed() && sound() != nullptr) notifyError();
}

bool SoundURLStream::notifyOpen() {
  SoundObject* owner = sound();
  if (isClosed() || owner == nullptr) return false;
  m_opened = true;
  owner->dispatchStreamOpen();
  return !isClosed() && sound() != nullptr;
}

void SoundURLStream::notifyTotalLength(std::int64_t length) {
  SoundObject* owner = sound();
  if (isClosed() || owner == nullptr) return;
  // An unknown length (-1) counts as 0; the property is 32-bit.
  const std::int64_t total = length < 0 ? 0 : std::min<std::int64_t>(length, 0x7FFFFFFF);
  owner->setBytesTotal(std::int32_t(total));
}

void SoundURLStream::notifyData(const std::uint8_t* bytes, std::int32_t length) {
  SoundObject* owner = sound();
  if (isClosed() || owner == nullptr || length <= 0) return;
  // A download too large to keep fails as a transfer error would.
  if (!owner->appendStreamData(bytes, length)) {
    notifyError();
    return;
  }
  // An "id3" listener may have closed the load.
  if (sound() != owner) return;
  owner->addBytesLoaded(length);
}

void SoundURLStream::notifyComplete() {
  SoundObject* owner = sound();
  if (isClosed() || owner == nullptr) return;
  m_completed = true;
  // The Sound has all its data whatever its listeners do: the stream is
  // done with it before the events go out.
  releaseSound();
  owner->completeStream();
  if (!isClosed()) closeOperation();
}

void SoundURLStream::notifyError() {
  if (isClosed()) return;
  SoundObject* owner = sound();
  const std::string url = requestURLText();
  releaseSound();
  closeOperation();
  if (owner != nullptr && !playerStopping()) owner->dispatchStreamIOError(url);
}

bool SoundURLStream::checkFinalURL(const char* url) {
  SoundObject* owner = sound();
  if (isClosed() || owner == nullptr) return true;
  owner->recordFinalURL(url != nullptr ? url : "", requestURLText());
  return URLStreamBase::checkFinalURL(url);
}

void SoundURLStream::notifyLoadDenied(const char* requesterURL, const char* name) {
  SoundObject* owner = sound();
  if (isClosed() || owner == nullptr) return;
  ScriptSecurityContext* context = m_security != nullptr ? m_security->context() : nullptr;
  const std::string from = context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  releaseSound();
  owner->dispatchStreamSecurityError(2170, from, name != nullptr ? name : "");
}

}  // namespace zemplar
