// net/rtmfp/core/flow.h: what sending and receiving flows share: the owning
// instance, the session the flow is bound to (retained from binding until
// the flow goes), the application's kind code, context and callback
// adapter, and the flow's statistics: a byte-rate estimator over a rolling
// window and a delivery ratio of delivered against abandoned fragments.
// The application reads a few properties of the session through it.
#pragma once
#include <cstdint>

#include "net/rtmfp/crypto/far_certificate_source.h"
#include "net/rtmfp/util/object.h"

namespace RTMFP {

class IAPIAdapter;
class Instance;
class Session;

class Flow : public RTMFPUtil::Object, public IFarCertificateSource {
 public:
  // Bytes per second over a window: the current window's bytes blend with
  // the previous window's rate as the window fills; a window that ran out
  // fades to 0 over one more window.
  class RateCalculator : public RTMFPUtil::Object {
   public:
    static constexpr std::uint32_t kDefaultWindow = 5000;
    explicit RateCalculator(std::uint32_t time) : windowStart_(time) {}

    void addBytes(std::uint64_t bytes, std::uint32_t time);
    [[nodiscard]] double getRateAt(std::uint32_t time) const;
    void setWindow(std::uint32_t ms) { window_ = ms != 0 ? ms : 1; }
    [[nodiscard]] std::uint32_t window() const { return window_; }
    // Elapsed time since the window began; 1 instead of 0.
    [[nodiscard]] std::uint32_t elapsed(std::uint32_t time) const {
      const std::uint32_t e = time - windowStart_;
      return e != 0 ? e : 1;
    }

   private:
    std::uint32_t window_ = kDefaultWindow;
    std::uint32_t windowStart_;
    std::uint64_t bytesInWindow_ = 0;
    double previousRate_ = 0.0;
  };

  explicit Flow(Instance* instance);
  ~Flow() override;

  [[nodiscard]] virtual bool isOpen() const { return false; }
  virtual void close() {}
  // The delivery ratio reported after two windows without any transfer.
  [[nodiscard]] virtual double idleDeliveryRatio() const { return 1.0; }
  // The session's far address changed: tell the adapter when open.
  virtual void onFarAddressChanged() = 0;

  [[nodiscard]] std::int32_t getKind() const { return kind_; }
  void setKind(std::int32_t kind) { kind_ = kind; }
  [[nodiscard]] void* getContext() const { return context_; }
  void setContext(void* context) { context_ = context; }
  [[nodiscard]] IAPIAdapter* getAPIAdapter() const { return apiAdapter_; }
  // False for null (the old adapter stays).
  bool setAPIAdapter(IAPIAdapter* adapter);
  [[nodiscard]] Instance* getInstance() const { return instance_; }
  [[nodiscard]] Session* getSession() const { return session_; }

  // The session's far address as a socket structure; false without a
  // session or address, or when `length` is too small (nothing copied).
  bool getFarAddress(void* buffer, std::uint32_t* length) const;
  void setSessionKeepalive(std::uint32_t ms);
  void setSessionRetransmitLimit(std::uint32_t ms);
  [[nodiscard]] std::uint32_t getSessionSmoothedRTT() const;
  [[nodiscard]] std::uint32_t getSessionRTO() const;
  // A copy the caller gives back through the crypto adapter; null without
  // a session or certificate.
  [[nodiscard]] RTMFPUtil::Object* copyFarCertificate() const override;
  [[nodiscard]] ICryptoAdapter* certificateAdapter() const override;
  std::uint32_t getNearNonce(std::uint8_t* buffer, std::uint32_t size) const;
  std::uint32_t getFarNonce(std::uint8_t* buffer, std::uint32_t size) const;

  void setRateWindow(std::uint32_t ms) { rateCalculator_.setWindow(ms); }
  [[nodiscard]] double getByteRate() const;
  [[nodiscard]] double getDeliveryRatio() const;
  [[nodiscard]] double getDeliveryRatioAt(std::uint32_t time) const;
  [[nodiscard]] std::uint64_t totalBytes() const { return totalBytes_; }

 protected:
  void noteTransfer(std::uint64_t bytes, std::uint64_t delivered, std::uint64_t abandoned, std::uint32_t time);
  // Binds the session (retained); the caller counts its use separately.
  void setSession(Session* session);

  Instance* const instance_;
  Session* session_ = nullptr;
  std::uint64_t abandonedInWindow_ = 0;

 private:
  std::int32_t kind_ = 0;
  void* context_ = nullptr;
  IAPIAdapter* apiAdapter_;
  RateCalculator rateCalculator_;
  std::uint64_t deliveredInWindow_ = 0;
  double previousRatio_ = 1.0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace RTMFP
