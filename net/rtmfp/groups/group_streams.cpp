// net/rtmfp/groups/group_streams.cpp: a group's multicast streams by
// identifier: publishing under a fresh random identifier, receive streams
// made from a neighbour's announced options and offered to the
// application, and the streams' part in neighbours coming and going.
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;

// Creates streams and keeps them in streams_ under their identifiers. Send streams enter through
// registerStream; receive streams enter through openReceiveStream, which hands back a stream
// already known instead of a second one. A new receive stream is stored first and then offered to
// the adapter, which may close it; the default here does.
void IGroupAPIAdapter::onNewStream(PeerGroup*, void*, RecvCast* stream) { stream->close(); }

CastStream* PeerGroup::streamForId(const Data* id) const {
  return id != nullptr ? static_cast<CastStream*>(streams_.valueForKey(id)) : nullptr;
}

bool PeerGroup::registerStream(CastStream* stream, Data* id) {
  if (closed_ || streamForId(id) != nullptr || streams_.count() >= kMaxStreams) return false;
  // The stream takes its identifier before it enters the map; if either step fails the caller
  // still owns the stream and must release it.
  return stream->setStreamId(id) && streams_.setValueForKey(stream, id);
}

void PeerGroup::removeStream(const Data* id, CastStream* stream) {
  // The comparison protects the registered stream: another one with the same identifier, such as
  // the duplicate openReceiveStream discards, cannot take it out.
  if (streamForId(id) == stream) streams_.removeValueForKey(id);
}

SendCast* PeerGroup::publish(const std::uint8_t* metadata, std::uint32_t length) {
  if (closed_) return nullptr;
  // The reference made here passes to the caller on success and is released on failure.
  auto* stream = new SendCast(this);
  if (metadata != nullptr && !stream->setMetadata(metadata, length)) {
    stream->release();
    return nullptr;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint8_t bytes[32];
    if (!getInstance()->getCryptoAdapter()->randomBytes(bytes, sizeof bytes)) break;
    Data id(bytes, sizeof bytes);
    // Only an identifier already in use leads to another draw, up to eight in all. Later failures,
    // such as a full stream table, would not be cured by a new identifier.
    if (streamForId(&id) != nullptr) continue;
    auto* kept = new Data(bytes, sizeof bytes);
    const bool registered = registerStream(stream, kept);
    kept->release();
    if (registered) return stream;
    break;
  }
  stream->release();
  return nullptr;
}

SendCast* PeerGroup::publishNamed(const std::uint8_t* name, std::uint32_t length, const std::uint8_t* metadata,
                                   std::uint32_t metadataLength) {
  if (closed_ || name == nullptr || length == 0) return nullptr;
  auto* stream = new SendCast(this);
  auto* id = new Data(name, length);
  // A name already in use fails here, with no second try.
  const bool ok = (metadata == nullptr || stream->setMetadata(metadata, metadataLength)) && registerStream(stream, id);
  id->release();
  if (ok) return stream;
  stream->release();
  return nullptr;
}

RecvCast* PeerGroup::receiveStreamForName(const std::uint8_t* name, std::uint32_t length,
                                          RTMFPUtil::PartyAccount* opener, std::int32_t maxOpened) {
  if (name == nullptr || length == 0) return nullptr;
  Data options;
  const std::uint8_t type = 0x21;
  if (!options.appendBytes(&type, 1) || !RTMFPUtil::appendOption(1, name, length, &options)) return nullptr;
  CastStream* stream = openReceiveStream(options.bytes(), options.length(), opener, maxOpened);
  // The name may belong to a stream this group publishes, so the result is converted through
  // asRecvCast, not cast.
  return stream != nullptr ? stream->asRecvCast() : nullptr;
}

CastStream* PeerGroup::openReceiveStream(const std::uint8_t* bytes, std::uint32_t length,
                                         RTMFPUtil::PartyAccount* opener, std::int32_t maxOpened) {
  if (bytes == nullptr || closed_) return nullptr;
  RTMFPUtil::ReleasePool pool;
  // The pool drops the creation reference on return, so the caller does not own the result, unlike
  // that of publish.
  auto* stream = pool.add(new RecvCast(this));
  if (!stream->initFromOptions(bytes, length)) {
    stream->close();
    stream->remove();
    return nullptr;
  }
  // The identifier is known only once the options are parsed, so a stream is built even when it
  // turns out to be a duplicate.
  if (CastStream* known = streamForId(stream->streamId())) {
    stream->remove();
    return known;
  }
  // The limits are tested before the opener is charged, and the charge comes before storing. With
  // maxOpened 4, an opener whose streamsOpened is 4 is refused; without an opener that limit does
  // not apply.
  auto* id = pool.add(new Data(stream->streamId()->bytes(), stream->streamId()->length()));
  // The identifier is already the stream's own: register it directly.
  if (streams_.count() >= kMaxStreams || (opener != nullptr && opener->streamsOpened >= maxOpened) ||
      !stream->chargeOpener(opener) || !streams_.setValueForKey(stream, id)) {
    stream->remove();
    return nullptr;
  }
  if (apiAdapter_ != nullptr)
    apiAdapter_->onNewStream(this, apiContext_, stream);
  else
    stream->close();
  // The application may have closed the stream during the call; it is then returned without a
  // timer or push requests.
  if (stream->isOpen()) {
    stream->armIdleTimer();
    stream->startPushRequests();
  }
  return stream;
}

RecvCast* PeerGroup::receiveStreamFor(const std::uint8_t* bytes, std::uint32_t length) {
  CastStream* stream = openReceiveStream(bytes, length);
  return stream != nullptr ? stream->asRecvCast() : nullptr;
}

RecvCast* PeerGroup::receiveStreamForId(const std::uint8_t* id, std::uint32_t length) const {
  const Data key(id, length);
  CastStream* stream = streamForId(&key);
  return stream != nullptr ? stream->asRecvCast() : nullptr;
}

void PeerGroup::forEachStream(void (*visit)(CastStream*, Neighbor*), Neighbor* neighbor) {
  // Visits run over a retained copy, because a visit such as the remove in closeStreams may change
  // streams_ during the walk.
  RTMFPUtil::List all(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  streams_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        static_cast<RTMFPUtil::List*>(context)->append(value);
        return true;
      },
      &all);
  for (std::int32_t node = all.nextIndex(0); node > 0; node = all.nextIndex(node))
    visit(static_cast<CastStream*>(all.objectAt(node)), neighbor);
}

void PeerGroup::closeStreams() {
  forEachStream([](CastStream* stream, Neighbor*) { stream->remove(); }, nullptr);
  // Clears whatever entries the removals left behind.
  streams_.removeAll();
}

}  // namespace RTMFP
