// net/rtmfp/player/rtmfp_entry_ops.cpp: the operations NetGroup and group
// NetStreams call on their connection's RTMFP interface. The player thread
// hands each its work as a closure that the loop thread runs while the
// caller waits (or, for the posted ones, later and in order); the group
// layer is only ever touched there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/app/simple_turn_client.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmfp/util/sockaddr.h"
#include "platform/host/network_configuration.h"

namespace {

// Runs f() on the loop thread while the caller waits; false when the
// interface did not run it.
template <typename F>
bool onLoop(RTMFPInterface* self, F&& f) {
  using Fn = std::remove_reference_t<F>;
  // The closure is passed by address, not copied, and the closures here capture the caller's
  // locals by reference. Both depend on callOnLoopThread not returning while the closure can still
  // run. The inner lambda captures nothing, so it converts to a plain function pointer and gets
  // its closure back through the argument.
  return self->callOnLoopThread([](void* argument) { (*static_cast<Fn*>(argument))(); }, &f);
}

// Queues f for the loop thread; false when the interface takes no more.
template <typename F>
bool postToLoop(RTMFPInterface* self, F f) {
  // The caller does not wait, so its stack frame may be gone when the closure runs. The closure is
  // moved to the heap, and callers must capture by value, never by reference to a local.
  auto* boxed = new F(std::move(f));
  const bool posted = self->postCallback(
      [](void* argument) {
        F* fn = static_cast<F*>(argument);
        (*fn)();
        delete fn;
      },
      boxed);
  // A refused closure does not reach the lambda that would free it, so it is freed here. An
  // accepted one belongs to the loop thread and must not be touched again.
  if (!posted) delete boxed;
  return posted;
}

// Maps a send result of the group layer to the text handed to the caller: 0 and 1 both count as
// sent, -1 means no route, and any other value, such as 2 or -2, is an error.
std::string sendResultText(int result) {
  if (result == 0 || result == 1) return "sent";
  if (result == -1) return "no route";
  return "error";
}

// Keeps at most the first 64 bytes, so a 70-byte name loses its last 6. strnlen stops at 64, so
// nothing beyond that is read. A null name becomes an empty string; callers that must tell the two
// apart test the pointer themselves.
std::string cut64(const char* name) {
  if (name == nullptr) return std::string();
  return std::string(name, strnlen(name, 64));
}

}  // namespace

// Ends one membership, on the loop thread. Erasing from members_ comes first and decides the rest:
// a second call for the same member finds nothing and returns, so close and release run once per
// join. The release gives back the reference taken when the member was inserted, and follows close
// because it may free the member.
void RTMFPInterface::dropMember(RTMFP::SpraxGroup* member) {
  if (members_.erase(member) == 0) return;
  member->close();
  member->release();
}

// Joins on the loop thread while the caller waits, and posts the outcome as a connection status
// too. The returned pointer stays valid through the reference held with its members_ entry, until
// leaveNetGroup drops it. If the loop does not run the closure, the result is null and no status
// is posted.
RTMFP::SpraxGroup* RTMFPInterface::joinNetGroup(const char* specifier, RtmfpGroupTarget* target) {
  if (specifier == nullptr || target == nullptr) return nullptr;
  RTMFP::SpraxGroup* joined = nullptr;
  onLoop(this, [&] {
    if (groupsController_ != nullptr)
      joined = groupsController_->joinGroup(specifier, target, &netGroupAdapter_);
    if (joined != nullptr) {
      // This reference belongs to the members_ entry; dropMember releases it. Inserting without
      // retaining would unbalance that release.
      joined->retain();
      members_.insert(joined);
    }
    // Without a host the join still stands and only the event is left out. With one, both outcomes
    // are reported, including a failure because there is no groups controller.
    if (host_ == nullptr) return;
    auto* record = new PostedEvent();
    record->kind = PostedEvent::kConnectionStatus;
    record->group = target;
    record->code = joined != nullptr ? "NetGroup.Connect.Success" : "NetGroup.Connect.Failed";
    record->level = joined != nullptr ? "status" : "error";
    host_->postRecord(record);
  });
  return joined;
}

// The target is forgotten after the wait, not inside the closure, so an event queued for it while
// the member closes is caught as well.
void RTMFPInterface::leaveNetGroup(RTMFP::SpraxGroup* member, RtmfpGroupTarget* target) {
  onLoop(this, [&] {
    if (isMember(member)) dropMember(member);
  });
  // Also when the loop has ended: nothing queued for the target is
  // delivered after it left.
  if (target != nullptr && host_ != nullptr) host_->forgetGroupTarget(target);
}

bool RTMFPInterface::netGroupPost(RTMFP::SpraxGroup* member, const std::uint8_t* bytes, std::uint32_t length) {
  if (member == nullptr) return false;
  bool posted = false;
  // Membership is asked on the loop thread, where members_ changes; asked earlier, the answer
  // could be out of date by the time the closure runs. The && keeps post from being called on a
  // member that has left. The other group operations follow the same pattern.
  onLoop(this, [&] { posted = isMember(member) && member->post(bytes, length); });
  return posted;
}

// An empty optional means that no send was tried: the member is null, has left, or the loop did
// not run the closure. A text, even "error" or "no route", is the answer to a real attempt.
std::optional<std::string> RTMFPInterface::netGroupSendToNearest(RTMFP::SpraxGroup* member,
                                                                 const std::uint8_t* bytes, std::uint32_t length,
                                                                 const char* address, const char* rangeFrom,
                                                                 const char* rangeTo) {
  if (member == nullptr) return std::nullopt;
  std::optional<std::string> result;
  onLoop(this, [&] {
    if (isMember(member))
      result = sendResultText(member->sendToNearest(bytes, length, address, rangeFrom, rangeTo));
  });
  return result;
}

std::optional<std::string> RTMFPInterface::netGroupSendToNeighbor(RTMFP::SpraxGroup* member,
                                                                  const std::uint8_t* bytes, std::uint32_t length,
                                                                  const char* mode) {
  if (member == nullptr) return std::nullopt;
  // -1 marks a null or unknown mode. It is not passed on to sendToNeighbors: a current member then
  // gets "error" without a send, while a member that has left still gets the empty optional.
  int code = -1;
  if (mode != nullptr) {
    if (std::strcmp(mode, "nextIncreasing") == 0) code = 0;
    else if (std::strcmp(mode, "nextDecreasing") == 0) code = 1;
    else if (std::strcmp(mode, "allNeighbors") == 0) code = 2;
  }
  std::optional<std::string> result;
  onLoop(this, [&] {
    if (!isMember(member)) return;
    result = code < 0 ? std::string("error") : sendResultText(member->sendToNeighbors(bytes, length, code));
  });
  return result;
}

std::optional<std::string> RTMFPInterface::netGroupGetReceiveMode(RTMFP::SpraxGroup* member) {
  if (member == nullptr) return std::nullopt;
  std::optional<std::string> result;
  onLoop(this, [&] {
    // Any mode other than kReceiveExact is reported as "nearest".
    if (isMember(member))
      result = member->manager()->group()->getReceiveMode() == RTMFP::PeerGroup::kReceiveExact ? "exact"
                                                                                              : "nearest";
  });
  return result;
}

void RTMFPInterface::netGroupSetReceiveMode(RTMFP::SpraxGroup* member, const char* mode) {
  if (member == nullptr || mode == nullptr) return;
  // -1 stands for an unknown mode, which leaves the group's setting as it was. The test below
  // needs both mode constants to be non-negative.
  std::int32_t value = -1;
  if (std::strcmp(mode, "exact") == 0) value = RTMFP::PeerGroup::kReceiveExact;
  else if (std::strcmp(mode, "nearest") == 0) value = RTMFP::PeerGroup::kReceiveNearest;
  if (value < 0) return;
  onLoop(this, [&] {
    if (isMember(member)) member->manager()->group()->setReceiveMode(value);
  });
}

double RTMFPInterface::netGroupEstimatedMemberCount(RTMFP::SpraxGroup* member) {
  double result = 0;
  if (member == nullptr) return result;
  onLoop(this, [&] {
    if (isMember(member)) result = member->manager()->group()->estimatedMemberCount();
  });
  return result;
}

double RTMFPInterface::netGroupNeighborCount(RTMFP::SpraxGroup* member) {
  double result = 0;
  if (member == nullptr) return result;
  onLoop(this, [&] {
    if (isMember(member)) result = double(member->manager()->group()->getNeighborCount());
  });
  return result;
}

std::string RTMFPInterface::netGroupLocalCoverageFrom(RTMFP::SpraxGroup* member) {
  std::string result;
  if (member == nullptr) return result;
  onLoop(this, [&] {
    if (isMember(member)) result = member->manager()->coverageFrom();
  });
  return result;
}

std::string RTMFPInterface::netGroupLocalCoverageTo(RTMFP::SpraxGroup* member) {
  std::string result;
  if (member == nullptr) return result;
  onLoop(this, [&] {
    if (isMember(member)) result = member->manager()->coverageTo();
  });
  return result;
}

std::string RTMFPInterface::netGroupGetReplicationStrategy(RTMFP::SpraxGroup* member) {
  std::string result = "error";
  if (member == nullptr) return result;
  onLoop(this, [&] {
    if (!isMember(member)) return;
    const std::int32_t strategy = member->manager()->group()->getReplicationStrategy();
    // Only 0 and 2 have names, and they must match the numbers netGroupSetReplicationStrategy
    // stores. Any other value reads as "error", the same text a null or departed member gives.
    result = strategy == 0 ? "lowestFirst" : strategy == 2 ? "rarestFirst" : "error";
  });
  return result;
}

void RTMFPInterface::netGroupSetReplicationStrategy(RTMFP::SpraxGroup* member, const char* strategy) {
  if (member == nullptr || strategy == nullptr) return;
  // An unrecognised name keeps -1 and changes nothing, without a trip to the loop thread.
  std::int32_t value = -1;
  if (std::strcmp(strategy, "rarestFirst") == 0) value = 2;
  else if (std::strcmp(strategy, "lowestFirst") == 0) value = 0;
  if (value < 0) return;
  onLoop(this, [&] {
    if (isMember(member)) member->manager()->group()->setReplicationStrategy(value);
  });
}

void RTMFPInterface::netGroupUpdateHaveObjects(RTMFP::SpraxGroup* member, std::uint64_t start, std::uint64_t end,
                                               bool add) {
  if (member == nullptr) return;
  onLoop(this, [&] {
    if (isMember(member)) member->manager()->group()->updateHave(start, end, add);
  });
}

void RTMFPInterface::netGroupUpdateWantObjects(RTMFP::SpraxGroup* member, std::uint64_t start, std::uint64_t end,
                                               bool add) {
  if (member == nullptr) return;
  onLoop(this, [&] {
    if (isMember(member)) member->manager()->group()->updateWant(start, end, add);
  });
}

// The request is named by its id, not by a pointer, so the player thread holds no object of the
// group layer while it prepares the answer. netGroupDenyRequestedObject is the refusing
// counterpart and uses the same id.
void RTMFPInterface::netGroupWriteRequestedObject(RTMFP::SpraxGroup* member, std::int32_t requestId,
                                                  const std::uint8_t* bytes, std::uint32_t length) {
  if (member == nullptr) return;
  onLoop(this, [&] {
    if (isMember(member)) member->manager()->group()->writeRequestedObject(requestId, bytes, length);
  });
}

void RTMFPInterface::netGroupDenyRequestedObject(RTMFP::SpraxGroup* member, std::int32_t requestId) {
  if (member == nullptr) return;
  onLoop(this, [&] {
    if (isMember(member)) member->manager()->group()->denyRequest(requestId);
  });
}

bool RTMFPInterface::netGroupAddNeighbor(RTMFP::SpraxGroup* member, const char* peerId, std::int32_t kind) {
  bool added = false;
  if (member == nullptr) return added;
  onLoop(this, [&] { added = isMember(member) && member->addNeighbor(peerId, kind); });
  return added;
}

bool RTMFPInterface::netGroupAddMemberHint(RTMFP::SpraxGroup* member, const char* peerId) {
  return netGroupAddNeighbor(member, peerId, RTMFP::PeerGroup::kHintOnly);
}

// Fills eight rates in a fixed order: posting data and control sent, the same two received, then
// routed and replication traffic, each sent before received. For a null or departed member out is
// left untouched, so the caller must set it beforehand.
void RTMFPInterface::netGroupInfo(RTMFP::SpraxGroup* member, double out[8]) {
  if (member == nullptr || out == nullptr) return;
  onLoop(this, [&] {
    if (!isMember(member)) return;
    const RTMFP::PeerGroup* group = member->manager()->group();
    out[0] = group->postingDataSendRate();
    out[1] = group->postingControlSendRate();
    out[2] = group->postingDataReceiveRate();
    out[3] = group->postingControlReceiveRate();
    out[4] = group->routedSendRate();
    out[5] = group->routedReceiveRate();
    out[6] = group->replicationSendRate();
    out[7] = group->replicationReceiveRate();
  });
}

std::optional<std::string> RTMFPInterface::convertPeerIDToGroupAddress(RTMFP::SpraxGroup* member,
                                                                       const char* peerId) {
  if (member == nullptr) return std::nullopt;
  std::optional<std::string> result;
  onLoop(this, [&] {
    if (!isMember(member)) return;
    std::uint8_t address[32];
    // Three outcomes stay distinct: no value when the member is gone, an empty string when no
    // address can be had for peerId, and otherwise the 32-byte address as hex.
    result = member->getGroupAddressOfPeer(peerId, address) ? hexEncode(address, sizeof address) : std::string();
  });
  return result;
}

// ---- group streams ----

RTMFP::SpraxGroup* RTMFPInterface::joinStreamGroup(RtmfpStream* stream) {
  // Runs on the loop thread already, so it does not wait for it. A stream that has a group also
  // gets null here, so null does not prove that the stream is without one; rejoinStreamGroup
  // therefore looks at stream->group afterwards.
  if (groupsController_ == nullptr || stream == nullptr || stream->group.load() != nullptr) return nullptr;
  RTMFP::SpraxGroup* member = groupsController_->joinGroup(stream->target.c_str(), stream, &netStreamGroupAdapter_);
  if (member == nullptr) return nullptr;
  member->retain();
  members_.insert(member);
  // The member is stored on the stream only once it is retained and listed, because the player
  // thread reads stream->group without waiting for the loop.
  stream->group.store(member);
  stream->holderClosed.store(false);
  return member;
}

// Gives an existing stream a group. When the stream already has one, its target stays unchanged
// and the result is false. After a failed join the new target remains, so rejoinStreamGroup can
// try it again.
bool RTMFPInterface::openGroupStream(RtmfpStream* stream, const char* specifier) {
  if (stream == nullptr || specifier == nullptr) return false;
  bool opened = false;
  onLoop(this, [&] {
    if (stream->group.load() != nullptr) return;
    stream->target = specifier;
    opened = joinStreamGroup(stream) != nullptr;
  });
  return opened;
}

// Creates the record, fills it while no other thread knows it, then lists it on the loop thread.
// The target picks the kind: empty is a stream of the server, a group specifier sets neither flag,
// and any other text is a peer. producers must have RtmfpStream::kProducers entries, which are
// copied.
RtmfpStream* RTMFPInterface::openStream(std::uint32_t streamId, const std::string& target,
                                        const void* const producers[RtmfpStream::kProducers]) {
  auto* stream = new RtmfpStream();
  stream->streamId = streamId;
  stream->target = target;
  stream->isPeer = !target.empty() && !isGroupSpecifierString(target);
  stream->server = target.empty();
  for (std::int32_t i = 0; i < RtmfpStream::kProducers; ++i) stream->producers[i] = producers[i];
  // Decides who owns the record. Once the closure has run, flows_ lists it and it must go through
  // releaseStream; if it has not, nothing else knows the record and it is deleted below.
  bool registered = false;
  onLoop(this, [&] {
    flows_.addStream(stream);
    registered = true;
    // A peer stream's flows open with its first message (or come from the
    // peer, attachPeerStream); a group stream joins now.
    if (!isGroupSpecifierString(target)) return;
    RTMFP::SendFlow* flow = nullptr;
    RTMFP::SpraxGroup* group = nullptr;
    // The result is dropped on purpose: a stream whose group could not be joined is still
    // returned, registered but without a group.
    static_cast<void>(flows_.openFlow(streamId, 2, stream, nullptr, &flow, &group));
  });
  if (!registered) {
    delete stream;
    return nullptr;
  }
  return stream;
}

void RTMFPInterface::releaseStream(RtmfpStream* stream) {
  if (stream == nullptr) return;
  // The mark is set before the closure is queued, so the record carries it even if the closure is
  // refused.
  stream->released.store(true);
  wakeSender();
  const bool posted = postToLoop(this, [this, stream] {
    // Closing comes first because it still uses the record and its flows. The record then leaves
    // the list before it is deleted, so the list does not keep a pointer to freed memory.
    closeStreamOnLoop(stream);
    flows_.removeStream(stream);
    delete stream;
  });
  // A closed interface runs nothing more, yet its loop's last pass may still
  // read the record: it stays listed, marked released, and the destructor
  // of the flows frees it. Touching the list here would race that pass.
  static_cast<void>(posted);
}

// The nonces are written on the loop thread in attachPeerStream, so they are copied there too. If
// the loop does not run the closure, both output strings keep their old contents.
void RTMFPInterface::streamNonces(RtmfpStream* stream, std::string* nearNonce, std::string* farNonce) {
  if (stream == nullptr) return;
  onLoop(this, [&] {
    *nearNonce = stream->nearNonce;
    *farNonce = stream->farNonce;
  });
}

std::int32_t RTMFPInterface::netStreamPlayGroup(RtmfpStream* stream, const char* name) {
  // This first look at the group only spares a needless wait. The closure reads it again, since
  // the stream may be closed in between.
  if (stream == nullptr || stream->group.load() == nullptr) return 1;
  const std::string cut = cut64(name);
  std::int32_t result = 1;
  onLoop(this, [&] {
    RTMFP::SpraxGroup* member = stream->group.load();
    // A null name is passed on as null and so stays distinct from an empty one. The shortened copy
    // lives in the waiting caller's frame, which outlasts the closure.
    if (isMember(member) && member->play(name != nullptr ? cut.c_str() : nullptr)) result = 0;
  });
  return result;
}

std::int32_t RTMFPInterface::netStreamPublishGroup(RtmfpStream* stream, const char* name) {
  if (stream == nullptr || stream->group.load() == nullptr) return 1;
  RTMFP::SpraxGroup* member = stream->group.load();
  std::string cut = cut64(name);
  // 0 means that the publish was queued, not that it succeeded. The closure owns its copy of the
  // name and checks the member again, so a group left in the meantime is skipped. Unlike in
  // netStreamPlayGroup, a null name is published as an empty string.
  return postToLoop(this, [this, member, cut] {
           if (isMember(member)) member->publish(cut.c_str());
         })
             ? 0
             : 1;
}

void RTMFPInterface::netStreamStopPublishingGroup(RtmfpStream* stream) {
  if (stream == nullptr) return;
  // The closure holds a bare pointer to the record. That works because posted closures run in
  // order and releaseStream deletes the record through one queued later; nothing may be posted for
  // a stream after its release.
  postToLoop(this, [this, stream] {
    RTMFP::SpraxGroup* member = stream->group.load();
    if (isMember(member)) member->stopPublishing();
  });
}

bool RTMFPInterface::netStreamGetMulticastInfo(RtmfpStream* stream, RTMFP::MulticastInfo* info) {
  if (stream == nullptr || info == nullptr || stream->group.load() == nullptr) return false;
  bool result = false;
  onLoop(this, [&] {
    RTMFP::SpraxGroup* member = stream->group.load();
    result = isMember(member) && member->getMulticastInfo(info);
  });
  return result;
}

double RTMFPInterface::netStreamGetMulticastProperty(RtmfpStream* stream, std::int32_t index) {
  double result = 0;
  if (stream == nullptr || stream->group.load() == nullptr) return result;
  onLoop(this, [&] {
    RTMFP::SpraxGroup* member = stream->group.load();
    if (!isMember(member)) return;
    // Indexes 1 to 4 are durations the group keeps in thousandths of the unit used by the caller,
    // so a stored 1500 is returned as 1.5. Index 0 is returned unscaled, and index 5 is a flag
    // given as 1 or 0. An unknown index gives 0.
    switch (index) {
      case 0: result = double(member->multicastPushNeighborLimit()); break;
      case 1: result = double(member->multicastWindowDuration()) / 1000.0; break;
      case 2: result = double(member->multicastRelayMarginDuration()) / 1000.0; break;
      case 3: result = double(member->multicastAvailabilityUpdatePeriod()) / 1000.0; break;
      case 4: result = double(member->multicastFetchPeriod()) / 1000.0; break;
      case 5: result = member->multicastAvailabilitySendToAll() ? 1 : 0; break;
      default: break;
    }
  });
  return result;
}

// The inverse of the scaling in netStreamGetMulticastProperty. With index 1, 2.5 becomes 2500;
// with index 0 it is not scaled and the fraction is cut, giving 2.
std::uint32_t RTMFPInterface::storedMulticastValue(std::int32_t index, double value) {
  if (index >= 1 && index <= 4) value *= 1000.0;
  // NaN stores 0, as a value below the range does.
  if (!(value >= 0)) return 0;
  // Converting a double beyond the 32-bit range is undefined in C++, so it is capped first:
  // 5000000 at index 1 scales to 5000000000 and is stored as 4294967295.
  if (value > 4294967295.0) return 4294967295u;
  return std::uint32_t(value);
}

void RTMFPInterface::netStreamSetMulticastProperty(RtmfpStream* stream, std::int32_t index, double value) {
  if (stream == nullptr || index < 0 || index > 5) return;
  postToLoop(this, [this, stream, index, value] {
    RTMFP::SpraxGroup* member = stream->group.load();
    if (!isMember(member)) return;
    const std::uint32_t stored = storedMulticastValue(index, value);
    switch (index) {
      case 0: member->setMulticastPushNeighborLimit(stored); break;
      case 1: member->setMulticastWindowDuration(stored); break;
      case 2: member->setMulticastRelayMarginDuration(stored); break;
      case 3: member->setMulticastAvailabilityUpdatePeriod(stored); break;
      case 4: member->setMulticastFetchPeriod(stored); break;
      // The flag tests the caller's value, not the stored one: 0.5 turns it on although it would
      // be stored as 0, and so does -1.
      case 5: member->setMulticastAvailabilitySendToAll(value != 0); break;
      default: break;
    }
  });
}

// The common close, run on the loop thread by closeStream, postCloseStream, rejoinStreamGroup and
// releaseStream. It detaches the group and closes the flows but leaves the record itself alive and
// listed.
void RTMFPInterface::closeStreamOnLoop(RtmfpStream* stream) {
  RtmfpFlows::dropSync(stream);
  // The exchange takes the pointer off the stream in one step, so a repeated close finds null and
  // does not drop the member again.
  RTMFP::SpraxGroup* member = stream->group.exchange(nullptr);
  if (member != nullptr) {
    // Set before the member closes, so that code reached from its close already sees the holder as
    // closed. A later join clears it.
    stream->holderClosed.store(true);
    dropMember(member);
  }
  flows_.closeStreamFlows(stream);
}

void RTMFPInterface::closeStream(RtmfpStream* stream) {
  if (stream == nullptr) return;
  wakeSender();
  onLoop(this, [&] { closeStreamOnLoop(stream); });
}

// Counts a close and queues it without waiting. The count lets rejoinStreamGroup take over closes
// that have not run yet, so that they do not hit the group joined afterwards.
void RTMFPInterface::postCloseStream(RtmfpStream* stream) {
  if (stream == nullptr) return;
  wakeSender();
  // The record outlives the closure: releaseStream frees it by a closure
  // queued after this one. What the stream wrote before it closed (its
  // "closeStream" to a peer) goes out first, or it would open new flows.
  stream->closesPosted.fetch_add(1);
  postToLoop(this, [this, stream] {
    // A rejoin of the stream's group did this close already.
    std::int32_t pending = stream->closesPosted.load();
    // Takes one close off the count without going below zero; a failed exchange reloads pending
    // and the loop tests it again. For example, after two posted closes the count is 2. If a
    // rejoin sets it to 0 and closes once itself, both closures find 0 and do nothing.
    while (pending > 0 && !stream->closesPosted.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending <= 0) return;
    flows_.flushOutgoing();
    closeStreamOnLoop(stream);
  });
}

bool RTMFPInterface::rejoinStreamGroup(RtmfpStream* stream) {
  if (stream == nullptr) return false;
  bool joined = false;
  onLoop(this, [&] {
    // Works in either order: if the queued close has already run, the count is 0 and this step is
    // skipped; otherwise the close is done here, before the new join, and its closure finds
    // nothing left.
    if (stream->closesPosted.exchange(0) > 0) {
      flows_.flushOutgoing();
      closeStreamOnLoop(stream);
    }
    if (stream->group.load() == nullptr && isGroupSpecifierString(stream->target)) joinStreamGroup(stream);
    // The group is read back instead of using joinStreamGroup's result, so a stream that still had
    // its group counts as joined.
    joined = stream->group.load() != nullptr;
  });
  return joined;
}

void RTMFPInterface::openStreamFlowSync(RtmfpStream* stream) {
  if (stream == nullptr) return;
  // On return the attempt to open the flow has been made, but its outcome is not reported.
  onLoop(this, [&] {
    RTMFP::SendFlow* flow = nullptr;
    static_cast<void>(flows_.openFlow(stream->streamId, 2, stream, nullptr, &flow));
  });
}

void RTMFPInterface::closeContextFlow(RtmfpFlowContext* context) {
  if (context == nullptr) return;
  wakeSender();
  onLoop(this, [&] { flows_.closeContextFlow(context); });
}

// Answers a waiting peer flow. A null stream refuses it and closes it; otherwise the flow is bound
// to the stream under streamId. A flow that is no longer queued, or comes from a different peer
// than the stream's target, is left as it is.
void RTMFPInterface::attachPeerStream(RtmfpStream* stream, RTMFP::RecvFlow* flow, std::uint32_t streamId) {
  if (flow == nullptr) return;
  // The caller waits: the count is up before it looks at it again.
  onLoop(this, [&] {
    // A flow that closed while it waited has left the queue and may be gone.
    if (!flows_.isUnclaimed(flow)) return;
    // A stream made for a peer takes only that peer's flow; a flow of
    // another peer (one that came in where a closed one was) stays for the
    // stream of its own request.
    if (stream != nullptr && stream->isPeer && !stream->target.empty()) {
      RTMFP::BasicCryptoIdentity far;
      const char* peerId = far.setFromFlow(flow) ? far.getPeerIdText() : nullptr;
      // Peer ids are compared without regard to case. A flow whose peer cannot be identified is
      // treated as a mismatch and stays queued.
      if (peerId == nullptr || strcasecmp(peerId, stream->target.c_str()) != 0) return;
    }
    // From here the flow has left the queue, and both branches below end in the release. The early
    // returns above skip that release because the flow is not claimed there.
    static_cast<void>(flows_.claimUnclaimed(flow));
    if (stream != nullptr) {
      // A stream is counted once, however many flows it is given over time, and also when the flow
      // turns out to be closed already.
      if (!stream->countedPeer) {
        stream->countedPeer = true;
        peerStreamCount_.fetch_add(1);
      }
      stream->streamId = streamId;
      stream->slots[2].stream = stream;
    }
    if (stream == nullptr || !flow->isOpen()) {
      flow->close();
    } else {
      stream->recvFlows.push_back(flow);
      stream->peerFlow = flow;
      stream->isPeer = true;
      // The context points into the stream's own record, so it is valid only as long as that
      // record lives. The slot's back pointer, set above, leads from the flow to its stream.
      flow->setContext(&stream->slots[2]);
      const auto* metadata = static_cast<const RTMFP::RTMPMetadata*>(flow->getMetadata());
      // The delivery mode comes from the opener's metadata; a flow without metadata is delivered
      // in order.
      flow->setDeliveryMode(metadata != nullptr ? std::int32_t(metadata->flag()) : RTMFP::RecvFlow::kInOrder);
      stream->nearNonce = flowNonceText(flow, true);
      stream->farNonce = flowNonceText(flow, false);
    }
    flow->release();
  });
}

std::string RTMFPInterface::flowNonceText(RTMFP::Flow* flow, bool near) {
  if (flow == nullptr || flow->getSession() == nullptr) return std::string();
  std::uint8_t nonce[64];
  const std::uint32_t n = near ? flow->getNearNonce(nonce, sizeof nonce) : flow->getFarNonce(nonce, sizeof nonce);
  // At most the first 32 bytes are encoded, even if the nonce is longer: 20 bytes give 40 hex
  // digits, 64 bytes give 64. A flow without a session gives an empty text.
  return hexEncode(nonce, std::min<std::uint32_t>(n, 32));
}

void RTMFPInterface::reannounce() {
  onLoop(this, [&] {
    if (instance_ != nullptr) instance_->pingOpenSessions();
  });
}

// Lists the addresses under which this side may be reached: each usable local IPv4 address with
// the direct socket's port, then the relayed address last, if there is one.
std::vector<std::string> RTMFPInterface::peerInfoAddresses() {
  std::vector<std::string> texts;
  // The direct socket and the TURN client belong to the loop thread, which
  // closes them at teardown: both are read there, and a closed interface
  // names no address.
  std::int32_t port = -1;
  std::string relayedText;
  onLoop(this, [&] {
    // port stays -1 when the socket is closed, which leaves out the local addresses; a relayed
    // address can still be returned.
    if (udpSocket_.isOpen()) port = udpSocket_.getLocalPort();
    if (turnClient_ == nullptr) return;
    sockaddr_storage storage{};
    std::uint32_t length = sizeof storage;
    if (!turnClient_->getRelayedAddress(reinterpret_cast<sockaddr*>(&storage), &length)) return;
    RTMFPUtil::Sockaddr relayed;
    char buffer[RTMFPUtil::Sockaddr::kMaxTextLength + 1];
    if (relayed.setSockaddr(reinterpret_cast<const sockaddr*>(&storage)) && relayed.toText(buffer, false) > 0)
      relayedText = buffer;
  });
  if (port >= 0) {
    const auto addresses = HostNetworkConfiguration::shared().copyAddresses(AF_INET);
    if (addresses) {
      for (const std::string& text : *addresses) {
        in_addr ip{};
        if (inet_pton(AF_INET, text.c_str(), &ip) != 1) continue;
        const std::uint32_t host = ntohl(ip.s_addr);
        // Loopback and link-local addresses reach no other machine.
        if ((host >> 24) == 127 || (host >> 16) == 0xA9FE) continue;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = ip;
        address.sin_port = htons(std::uint16_t(port));
        RTMFPUtil::Sockaddr s;
        s.setSockaddr(reinterpret_cast<const sockaddr*>(&address));
        char buffer[RTMFPUtil::Sockaddr::kMaxTextLength + 1];
        if (s.toText(buffer, false) > 0) texts.emplace_back(buffer);
      }
    }
  }
  if (!relayedText.empty()) texts.push_back(relayedText);
  return texts;
}
