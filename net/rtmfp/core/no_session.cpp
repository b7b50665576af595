// net/rtmfp/core/no_session.cpp: the startup handler's reading and sending.
#include "net/rtmfp/core/no_session.h"

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

namespace {

constexpr int kStartupPriority = 3;

// One queued chunk and where and how it goes.
class NoSessionItem : public RTMFPUtil::Object {
 public:
  // The item is sent in a later write opportunity, so it keeps what it needs until then: the body
  // in its own Data, a copy of the destination and a reference to the owner, whose key and header
  // sendQueued uses.
  NoSessionItem(int type, const std::uint8_t* body, std::uint32_t length, ISession* owner,
                std::uint32_t farSessionId, std::int32_t interfaceHandle, const RTMFPUtil::Sockaddr* destination,
                bool startupForm)
      : owner(owner),
        farSessionId(farSessionId),
        interfaceHandle(interfaceHandle),
        type(type),
        startupForm(startupForm),
        body(body, length) {
    if (owner != nullptr) owner->retain();
    if (destination != nullptr) this->destination.copyFrom(destination);
  }
  ~NoSessionItem() override {
    if (owner != nullptr) owner->release();
  }

  ISession* const owner;
  const std::uint32_t farSessionId;
  const std::int32_t interfaceHandle;
  const int type;
  const bool startupForm;
  RTMFPUtil::Sockaddr destination;
  RTMFPUtil::Data body;
};

// A VLU-prefixed field at `at`: its bytes and length; false when it
// overruns `end`.
bool readField(const std::uint8_t*& at, const std::uint8_t* end, const std::uint8_t** field,
               std::uint32_t* length) {
  // `prefix` is the size of the length prefix itself, and `length` the size of the field after it.
  // For a prefix byte of 5 followed by five bytes, the field starts at `at` + 1 and `at` moves on
  // by 6. On failure `at` stays where it was.
  const std::uint32_t prefix = RTMFPUtil::vluDecodeField(at, length, end);
  if (prefix == 0) return false;
  *field = at + prefix;
  at += prefix + *length;
  return true;
}

}  // namespace

NoSession::NoSession(Instance* instance) : ISession(instance) {}

NoSession::~NoSession() = default;

// Only queues the chunk and asks for a write opportunity; sendQueued builds the packet. A negative
// handle queues one item per interface, so with interfaces 1 and 2 it makes two items, each
// counted against the queue's bound. The recursion goes one level deep, since the handles passed
// on are positive.
void NoSession::queueChunk(int type, const std::uint8_t* body, std::uint32_t length, ISession* owner,
                           std::uint32_t farSessionId, std::int32_t interfaceHandle,
                           const RTMFPUtil::Sockaddr* destination, bool startupForm) {
  if (interfaceHandle < 0) {
    for (std::int32_t handle = instance->nextInterface(0); handle > 0; handle = instance->nextInterface(handle))
      queueChunk(type, body, length, owner, farSessionId, handle, destination, startupForm);
    return;
  }
  // Replies to datagrams anyone can send wait here: past the bound the
  // chunk is dropped, as a lost datagram would be, and repeated by its
  // sender's schedule.
  if (queue_.count() >= kMaxQueuedChunks) return;
  auto* item = new NoSessionItem(type, body, length, owner, farSessionId, interfaceHandle, destination, startupForm);
  queue_.append(item);
  item->release();
  instance->requestInterfaceWrite(this, kStartupPriority, interfaceHandle);
}

// Sends at most one chunk, the oldest queued for this interface. Returns 0 when there was none, 1
// when the queue is now empty and 2 while chunks remain, even if they are for other interfaces.
int NoSession::sendQueued(std::int32_t interfaceHandle, std::int32_t platformInterfaceId, int) {
  NoSessionItem* item = nullptr;
  std::int32_t node = queue_.nextIndex(0);
  while (node > 0) {
    auto* candidate = static_cast<NoSessionItem*>(queue_.objectAt(node));
    // A chunk for an interface that is gone could never be matched and would hold its place in the
    // queue for good. The scan restarts from the head because the removed node can no longer be
    // stepped from.
    if (!instance->hasInterface(candidate->interfaceHandle)) {
      queue_.remove(node);
      node = queue_.nextIndex(0);
      continue;
    }
    if (candidate->interfaceHandle == interfaceHandle) {
      item = candidate;
      break;
    }
    node = queue_.nextIndex(node);
  }
  if (item == nullptr) {
    // The scan may have dropped chunks, so the shutdown check is needed on this path as well.
    instance->checkShutdownComplete();
    return 0;
  }
  // Taken before the removal, since the queue's reference may be the only one.
  item->retain();
  queue_.remove(node);

  ISession* sender = item->owner != nullptr ? item->owner : this;
  // 0 asks for the sending key; Instance::onPacket passes 1 for the receiving one. Chunks without
  // an owner use this handler's own key.
  RTMFPUtil::Object* key = sender->getSessionKey(item->farSessionId, 0);
  instance->startPacket(Instance::kStartupChunkLimit, item->startupForm);
  // The chunk header is written by hand: type, then the length with its high byte first. A body of
  // 300 bytes (0x012C) gives 0x01, 0x2C.
  const std::uint8_t header[3] = {std::uint8_t(item->type), std::uint8_t(item->body.length() >> 8),
                                  std::uint8_t(item->body.length())};
  // The length test comes first because a body of 65536 bytes would be announced as 0.
  // prepareHeader must run before finishPacket, which writes the flags and timestamps in front of
  // the chunks. If a step fails the packet is abandoned and the chunk is lost, as it has already
  // left the queue.
  if (item->body.length() <= 0xFFFF && instance->appendBytes(header, sizeof header) &&
      instance->appendBytes(item->body.bytes(), item->body.length()) && sender->prepareHeader(true) &&
      instance->finishPacket(key, item->farSessionId)) {
    const socklen_t addressLength = item->destination.getSockaddrLength();
    // An address length of 0 means the item was queued without a usable destination; the adapter
    // then gets a null address.
    instance->getPlatformAdapter()->writePacket(instance->datagram(), instance->datagramLength(),
                                                addressLength != 0 ? item->destination.sockaddrPointer() : nullptr,
                                                addressLength, platformInterfaceId);
    instance->noteStartupSend();
  } else {
    instance->abandonPacket();
  }
  item->release();
  const int result = queue_.count() == 0 ? 1 : 2;
  instance->checkShutdownComplete();
  return result;
}

// Reads packets in startup mode only and hands each known chunk to its parser. A parser that
// returns false ends the whole packet, while unknown chunk types are skipped.
void NoSession::onPacketChunks(const RTMFPUtil::Sockaddr* address, std::uint32_t, std::int32_t interfaceHandle) {
  if ((instance->packetFlags() & Instance::kModeMask) != Instance::kModeStartup) return;
  int type = 0;
  std::uint32_t length = 0;
  // The source address of a startup datagram is not proven: one datagram
  // is answered at most once per kind, so it cannot make many replies to
  // whoever it names.
  bool helloAnswered = false;
  bool keyingAnswered = false;
  // Ends when fewer than 3 bytes are left or a chunk claims more than the packet holds. `body`
  // points into the instance's packet buffer, so it is good only until that buffer is reused.
  while (const std::uint8_t* body = instance->readNextChunk(&type, &length)) {
    bool goOn = true;
    switch (type) {
      case kChunkIHello:
        // This break leaves only the switch: the repeated hello is skipped and the loop goes on to
        // the next chunk. The flag is set before parsing, so a malformed hello also uses up the
        // one answer.
        if (helloAnswered) break;
        helloAnswered = true;
        goOn = parseIHello(body, length, address, interfaceHandle);
        break;
      case kChunkIIKeying:
        if (keyingAnswered) break;
        keyingAnswered = true;
        goOn = parseIIKeying(body, length, address, interfaceHandle);
        break;
      case kChunkRHello:
        goOn = parseRHello(body, length, address, interfaceHandle);
        break;
      case kChunkRedirect:
        goOn = parseRedirect(body, length, address);
        break;
      default:
        break;
    }
    if (!goOn) return;
  }
}

// The body is one length-prefixed discriminator; whatever follows it, possibly nothing, is passed
// on unparsed.
bool NoSession::parseIHello(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                            std::int32_t interfaceHandle) {
  const std::uint8_t* at = body;
  const std::uint8_t* end = body + length;
  const std::uint8_t* discriminator = nullptr;
  std::uint32_t discriminatorLength = 0;
  if (!readField(at, end, &discriminator, &discriminatorLength)) return false;
  return instance->onIHello(discriminator, discriminatorLength, at, std::uint32_t(end - at), sender, interfaceHandle,
                            false);
}

// The body is a 4-byte initiator session id, low byte first, then cookie, certificate and
// component, each length-prefixed, and a remainder passed on as it is. Id bytes 01 02 00 00 give
// 513; an id of 0 is refused. onIIKeying also receives the whole body besides the parsed parts.
bool NoSession::parseIIKeying(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                              std::int32_t interfaceHandle) {
  if (length < 4) return false;
  const std::uint32_t initiatorId = std::uint32_t(body[0]) | std::uint32_t(body[1]) << 8 |
                                    std::uint32_t(body[2]) << 16 | std::uint32_t(body[3]) << 24;
  if (initiatorId == 0) return false;
  const std::uint8_t* at = body + 4;
  const std::uint8_t* end = body + length;
  const std::uint8_t* cookie = nullptr;
  const std::uint8_t* certificate = nullptr;
  const std::uint8_t* component = nullptr;
  std::uint32_t cookieLength = 0, certificateLength = 0, componentLength = 0;
  if (!readField(at, end, &cookie, &cookieLength) || !readField(at, end, &certificate, &certificateLength) ||
      !readField(at, end, &component, &componentLength))
    return false;
  return instance->onIIKeying(body, length, initiatorId, cookie, cookieLength, certificate, certificateLength,
                              component, componentLength, at, std::uint32_t(end - at), sender, interfaceHandle);
}

// Tag and cookie are length-prefixed; the rest of the body has no length of its own and runs to
// the end of the chunk.
bool NoSession::parseRHello(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                            std::int32_t interfaceHandle) {
  const std::uint8_t* at = body;
  const std::uint8_t* end = body + length;
  const std::uint8_t* tag = nullptr;
  const std::uint8_t* cookie = nullptr;
  std::uint32_t tagLength = 0, cookieLength = 0;
  if (!readField(at, end, &tag, &tagLength) || !readField(at, end, &cookie, &cookieLength)) return false;
  return instance->onRHello(tag, tagLength, cookie, cookieLength, at, std::uint32_t(end - at), sender,
                            interfaceHandle);
}

// The tag is followed by addresses up to the end of the chunk. One that does not decode rejects
// the whole chunk, so onRedirect never sees a partial list; with nothing after the tag it gets an
// empty one.
bool NoSession::parseRedirect(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender) {
  const std::uint8_t* at = body;
  const std::uint8_t* end = body + length;
  const std::uint8_t* tag = nullptr;
  std::uint32_t tagLength = 0;
  if (!readField(at, end, &tag, &tagLength)) return false;
  RTMFPUtil::List addresses(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  while (at < end) {
    auto* address = new RTMFPUtil::Sockaddr();
    const std::uint32_t used = address->decode(at, end);
    if (used != 0) addresses.append(address);
    // Released before the failure test so that both outcomes drop the creating reference; an
    // appended address lives on through the list.
    address->release();
    // Besides rejecting bad input, this keeps the loop finite, since `at` would not move when
    // nothing was used.
    if (used == 0) return false;
    at += used;
  }
  return instance->onRedirect(tag, tagLength, sender, &addresses);
}

}  // namespace RTMFP
