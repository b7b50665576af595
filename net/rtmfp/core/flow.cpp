// net/rtmfp/core/flow.cpp: the flow base: session accessors and transfer
// statistics.
#include "net/rtmfp/core/flow.h"

#include <cstring>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"

namespace RTMFP {

// Measures a flow's byte rate and delivery ratio over a moving window and passes session queries
// and settings through to the session. Both figures blend the current window with the result of
// the one before, so they change gradually. noteTransfer feeds them and must close the ratio's
// window before calling addBytes, because addBytes moves the window start that both share. Without
// a session, the session accessors return 0, null or false, and the setters do nothing.
void Flow::RateCalculator::addBytes(std::uint64_t bytes, std::uint32_t time) {
  const std::uint32_t e = elapsed(time);
  if (e > window_) {
    // Widened to 64 bits so that doubling a large window cannot wrap around.
    if (e > 2 * std::uint64_t(window_)) {
      windowStart_ = time;
      previousRate_ = 0.0;
    } else {
      // Has to come first: getRateAt still needs the old window start and byte count. The start
      // then moves by one whole window, not to `time`, so with a 1000 ms window and 1500 ms
      // elapsed the new window is already 500 ms old.
      previousRate_ = getRateAt(time);
      windowStart_ += window_;
    }
    bytesInWindow_ = 0;
  }
  bytesInWindow_ += bytes;
}

double Flow::RateCalculator::getRateAt(std::uint32_t time) const {
  const double e = elapsed(time);
  const double w = window_;
  if (e > 2 * w) return 0.0;
  // No bytes since the window ended, so its rate fades out linearly. With a 1000 ms window, 500
  // bytes and 1500 ms elapsed: 500 bytes per second times 0.5 gives 250.
  if (e > w) return (double(bytesInWindow_) / w * 1000.0) * ((2 * w - e) / w);
  const double f = e / w;
  return (1 - f) * previousRate_ + (double(bytesInWindow_) / e * 1000.0) * f;
}

Flow::Flow(Instance* instance)
    : instance_(instance), apiAdapter_(instance->getAPIAdapter()), rateCalculator_(instance->getCurrentTime()) {}

Flow::~Flow() {
  if (session_ != nullptr) session_->release();
}

void Flow::setSession(Session* session) {
  // Retained before the old one is released, so setting the same session again cannot free it in
  // between.
  if (session != nullptr) session->retain();
  if (session_ != nullptr) session_->release();
  session_ = session;
}

bool Flow::setAPIAdapter(IAPIAdapter* adapter) {
  if (adapter == nullptr) return false;
  apiAdapter_ = adapter;
  return true;
}

bool Flow::getFarAddress(void* buffer, std::uint32_t* length) const {
  if (session_ == nullptr || buffer == nullptr || length == nullptr) return false;
  const RTMFPUtil::Sockaddr* address = session_->farAddress();
  const std::uint32_t size = address->getSockaddrLength();
  // On entry *length is the buffer's capacity. If it is too small, neither the buffer nor *length
  // is changed.
  if (size == 0 || *length < size) return false;
  std::memcpy(buffer, address->sockaddrPointer(), size);
  *length = size;
  return true;
}

void Flow::setSessionKeepalive(std::uint32_t ms) {
  if (session_ != nullptr) session_->setKeepalivePeriod(ms);
}

void Flow::setSessionRetransmitLimit(std::uint32_t ms) {
  if (session_ != nullptr) session_->setRetransmitLimit(ms);
}

std::uint32_t Flow::getSessionSmoothedRTT() const { return session_ != nullptr ? session_->smoothedRTT() : 0; }

std::uint32_t Flow::getSessionRTO() const { return session_ != nullptr ? session_->computedRTO() : 0; }

RTMFPUtil::Object* Flow::copyFarCertificate() const {
  if (session_ == nullptr || session_->farCertificate() == nullptr) return nullptr;
  return instance_->getCryptoAdapter()->copyCertificate(session_->farCertificate());
}

ICryptoAdapter* Flow::certificateAdapter() const { return instance_->getCryptoAdapter(); }

std::uint32_t Flow::getNearNonce(std::uint8_t* buffer, std::uint32_t size) const {
  if (session_ == nullptr) return 0;
  return instance_->getCryptoAdapter()->getNearNonce(buffer, size, session_->getSessionKey(0, 0));
}

std::uint32_t Flow::getFarNonce(std::uint8_t* buffer, std::uint32_t size) const {
  if (session_ == nullptr) return 0;
  return instance_->getCryptoAdapter()->getFarNonce(buffer, size, session_->getSessionKey(0, 0));
}

double Flow::getByteRate() const { return rateCalculator_.getRateAt(instance_->getCurrentTime()); }

double Flow::getDeliveryRatio() const { return getDeliveryRatioAt(instance_->getCurrentTime()); }

double Flow::getDeliveryRatioAt(std::uint32_t time) const {
  const double e = rateCalculator_.elapsed(time);
  const double w = rateCalculator_.window();
  const double idle = idleDeliveryRatio();
  // Nothing abandoned counts as 1.0, which also avoids dividing 0 by 0 in an empty window. Nine
  // delivered and one abandoned give 0.9.
  const double h = abandonedInWindow_ == 0
                       ? 1.0
                       : double(deliveredInWindow_) / double(deliveredInWindow_ + abandonedInWindow_);
  if (e > 2 * w) return idle;
  if (e > w) {
    const double g = (2 * w - e) / w;
    return (1 - g) * idle + g * h;
  }
  const double g = e / w;
  return (1 - g) * previousRatio_ + g * h;
}

void Flow::noteTransfer(std::uint64_t bytes, std::uint64_t delivered, std::uint64_t abandoned, std::uint32_t time) {
  const std::uint32_t e = rateCalculator_.elapsed(time);
  const std::uint32_t w = rateCalculator_.window();
  if (e > w) {
    previousRatio_ = e > 2 * std::uint64_t(w) ? idleDeliveryRatio() : getDeliveryRatioAt(time);
    deliveredInWindow_ = 0;
    abandonedInWindow_ = 0;
  }
  rateCalculator_.addBytes(bytes, time);
  totalBytes_ += bytes;
  deliveredInWindow_ += delivered;
  abandonedInWindow_ += abandoned;
}

}  // namespace RTMFP
