// net/rtmfp/core/instance_flows.cpp: the instance's flow operations:
// opening send flows toward a peer or back on a receive flow's session,
// attaching metadata, and the set of send flows waiting for a session.
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/release_pool.h"

namespace RTMFP {

using RTMFPUtil::Object;

// The encoder hands over a buffer that this method must free, and it does so whether or not the
// flow takes the option. False means a null flow, a failed encode, or an option that is too long
// or refused; each opener then drops the flow.
bool Instance::attachMetadata(void* metadata, SendFlow* flow) {
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (flow == nullptr || !metadataAdapter_->encode(metadata, &bytes, &length)) return false;
  bool attached = true;
  // An encoder that succeeds without giving bytes leaves the flow with no metadata option, and
  // that still counts as attached.
  if (bytes != nullptr) {
    // The limit is inclusive: 512 bytes pass, while 513 fail before addOption is reached.
    attached = length <= kMaxMetadataLength && flow->addOption(SendFlow::kOptionMetadata, bytes, length);
    rtmfpFree(bytes);
  }
  return attached;
}

namespace {

// Opens `flow` (held by the caller) as a waiting flow; null when refused.
SendFlow* startWaitingFlow(Instance* instance, SendFlow* flow, void* metadata, const sockaddr* const* addresses,
                           std::uint32_t count, std::int32_t step, RTMFPUtil::Set* waiting) {
  // Metadata goes on first, so a flow whose metadata is refused never enters the set. The flow
  // must be in the set before open(), because the set's own reference is what can keep it once the
  // caller's pool lets go.
  if (!instance->attachMetadata(metadata, flow) || !waiting->add(flow)) return nullptr;
  flow->open(addresses, count, 0, step);
  // The flow lives on in the waiting set or its session, or has failed.
  return flow->isOpen() ? flow : nullptr;
}

}  // namespace

// The identity is turned into discriminator bytes by the crypto adapter, and from there the path
// is the same as in openFlowToDiscriminator. The pointer given back carries no reference for the
// caller.
SendFlow* Instance::openFlowToIdentity(const sockaddr* const* addresses, std::uint32_t addressCount,
                                       std::int32_t delayStep, Object* identity, void* metadata, void* context,
                                       std::uint32_t bufferCapacity, std::int32_t priority) {
  checkThread();
  if (shuttingDown_ || (addressCount != 0 && addresses == nullptr)) return nullptr;
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  // A failed encode refuses the flow, but a successful one with no bytes does not: the flow is
  // then opened with a null discriminator.
  if (!cryptoAdapter_->encodeIdentity(identity, &bytes, &length)) return nullptr;
  RTMFPUtil::ReleasePool hold;
  RTMFPUtil::Data* discriminator = nullptr;
  if (bytes != nullptr && length != 0) discriminator = hold.add(new RTMFPUtil::Data(bytes, length));
  rtmfpFree(bytes);
  auto* flow = hold.add(new SendFlow(this, context, discriminator, nullptr, bufferCapacity, priority));
  return startWaitingFlow(this, flow, metadata, addresses, addressCount, delayStep, &waitingSendFlows_);
}

SendFlow* Instance::openFlowToDiscriminator(const sockaddr* const* addresses, std::uint32_t addressCount,
                                            std::int32_t delayStep, const std::uint8_t* discriminatorBytes,
                                            std::uint32_t discriminatorLength, void* metadata, void* context,
                                            std::uint32_t bufferCapacity, std::int32_t priority) {
  checkThread();
  // Only a null pointer is refused here; a non-null discriminator of length 0 goes through.
  if (shuttingDown_ || (addressCount != 0 && addresses == nullptr) || discriminatorBytes == nullptr) return nullptr;
  RTMFPUtil::ReleasePool hold;
  auto* discriminator = hold.add(new RTMFPUtil::Data(discriminatorBytes, discriminatorLength));
  auto* flow = hold.add(new SendFlow(this, context, discriminator, nullptr, bufferCapacity, priority));
  return startWaitingFlow(this, flow, metadata, addresses, addressCount, delayStep, &waitingSendFlows_);
}

// This flow skips the waiting set and startWaitingFlow, since its session is already known; it
// therefore needs neither addresses nor a discriminator.
SendFlow* Instance::openReturnFlow(RecvFlow* recvFlow, void* metadata, void* context, std::uint32_t bufferCapacity,
                                   std::int32_t priority) {
  checkThread();
  // A receive flow of another instance is refused, as its session lives in that instance's tables.
  if (shuttingDown_ || recvFlow == nullptr || recvFlow->getInstance() != this) return nullptr;
  Session* session = recvFlow->getSession();
  if (session == nullptr || session->state() != Session::S_OPEN) return nullptr;
  RTMFPUtil::ReleasePool hold;
  auto* flow = hold.add(new SendFlow(this, context, nullptr, nullptr, bufferCapacity, priority));
  if (!attachMetadata(metadata, flow)) return nullptr;
  // bindToSession reports nothing, so a session on the flow afterwards is the sign of success.
  // Without one, null is returned and the pool drops its reference.
  flow->bindToSession(session);
  return flow->getSession() != nullptr ? flow : nullptr;
}

namespace {

// Carries the arguments of one walk over the waiting flows through the set's untyped context
// pointer. `failed` picks the notification; a failure walk uses only `session` and leaves the
// other pointers null.
struct FlowWalk {
  Session* session;
  Session* other;
  const RTMFPUtil::Data* identity;
  const RTMFPUtil::Sockaddr* address;
  bool failed;

  static bool visit(Object* object, void* context) {
    auto* self = static_cast<FlowWalk*>(context);
    auto* flow = static_cast<SendFlow*>(object);
    if (self->failed)
      flow->onCandidateSessionFailed(self->session);
    else
      flow->onSessionStateChanged(self->session, self->other, self->identity, self->address);
    return true;
  }
};

}  // namespace

void Instance::offerSessionToWaitingFlows(Session* session, Session* other, const RTMFPUtil::Data* identity,
                                          const RTMFPUtil::Sockaddr* address) {
  FlowWalk walk{session, other, identity, address, false};
  // A flow's handler may take the flow out of waitingSendFlows_, which gives up the set's
  // reference, so the walk is passed retain and release functions for the flows it visits.
  waitingSendFlows_.enumerateSafely(&FlowWalk::visit, &walk, &Object::retainIfNotNull, &Object::releaseIfNotNull);
}

void Instance::reportSessionClosedToWaitingFlows(Session* session) {
  RTMFPUtil::ReleasePool hold;
  // The session is closing, and a handler may drop the last other reference to it. This one keeps
  // the pointer in `walk` valid until the walk is over. The session must not be null.
  hold.add(session->retain());
  FlowWalk walk{session, nullptr, nullptr, nullptr, true};
  waitingSendFlows_.enumerateSafely(&FlowWalk::visit, &walk, &Object::retainIfNotNull, &Object::releaseIfNotNull);
}

}  // namespace RTMFP
