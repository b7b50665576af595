// tests/net/rtmfp/core/core_test_support.h: stand-ins around one RTMFP
// instance: a platform adapter on a hand-set clock that records what the
// core asks of it, a packet handler with scripted answers that records the
// chunks it reads, and a crypto profile whose packet protection can be
// switched to plain copying so tests write plaintexts directly.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/core/session_interface.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"

namespace rtmfp_test {

using Bytes = std::vector<std::uint8_t>;

// A datagram whose scrambled id reads back as `id` with the plaintext
// behind it (the plain crypto mode copies it unchanged).
inline Bytes datagramFor(std::uint32_t id, const Bytes& plaintext) {
  Bytes out(4);
  out.insert(out.end(), plaintext.begin(), plaintext.end());
  Bytes padded = out;
  padded.resize(12, 0);
  for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(id >> (8 * i)) ^ padded[4 + i] ^ padded[8 + i];
  return out;
}

struct WorkItem {
  int type;
  RTMFPUtil::Object* item;
  std::uintptr_t argument;
};

class RecordingPlatform : public RTMFP::IPlatformAdapter {
 public:
  std::uint32_t getCurrentTime() override { return now; }
  void onTimerScheduleChanged() override { ++scheduleChanges; }
  void postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) override {
    work.push_back({type, item, argument});
  }
  void setWakeFlag(std::int32_t id) override { wakeFlags.push_back(id); }
  void writePacket(const std::uint8_t* bytes, std::uint32_t length, const void*, std::uint32_t,
                   std::int32_t) override {
    written.emplace_back(bytes, bytes + length);
  }
  void stop() override { ++stops; }

  std::uint32_t now = 0;
  int scheduleChanges = 0;
  int stops = 0;
  std::vector<WorkItem> work;
  std::vector<std::int32_t> wakeFlags;
  std::vector<std::vector<std::uint8_t>> written;
};

class NullMetadata : public RTMFP::IMetadataAdapter {
 public:
  bool encode(void*, std::uint8_t** bytes, std::uint32_t* length) override {
    *bytes = nullptr;
    *length = 0;
    return true;
  }
  bool decode(const std::uint8_t*, std::uint32_t, void**) override { return false; }
  void release(void*) override {}
};

// Plain mode copies packets unchanged (the plaintext is the datagram after
// its id), so tests can lay out headers and chunks byte by byte.
class SwitchableCrypto : public RTMFP::BasicCryptoAdapter {
 public:
  SwitchableCrypto() : BasicCryptoAdapter(true, nullptr, nullptr) {}
  bool encryptPacket(RTMFPUtil::Object* key, std::uint8_t* plaintext, std::uint32_t length, std::uint8_t* out,
                     std::uint32_t* outLength) override {
    if (!plain) return BasicCryptoAdapter::encryptPacket(key, plaintext, length, out, outLength);
    if (length > *outLength) return false;
    std::memcpy(out, plaintext, length);
    *outLength = length;
    return true;
  }
  bool decryptPacket(RTMFPUtil::Object* key, const std::uint8_t* ciphertext, std::uint32_t length, std::uint8_t* out,
                     std::uint32_t* outLength) override {
    ++decryptions;
    lastCiphertextLength = length;
    if (!plain) return BasicCryptoAdapter::decryptPacket(key, ciphertext, length, out, outLength);
    if (length > *outLength) return false;
    if (length != 0) std::memcpy(out, ciphertext, length);
    *outLength = length;
    return true;
  }

  // Fixed random bytes: every draw gives the same zeros.
  bool randomBytes(void* buffer, std::uint32_t length) override {
    if (!fixedRandom) return BasicCryptoAdapter::randomBytes(buffer, length);
    std::memset(buffer, 0, length);
    return true;
  }

  // Identities of other endpoints' certificates cannot be derived.
  bool encodeCertificateIdentity(RTMFPUtil::Object* certificate, std::uint8_t** bytes,
                                 std::uint32_t* length) override {
    if (failForeignIdentity && certificate != nullptr && compareWithOwnCertificate(certificate) != 0) return false;
    return BasicCryptoAdapter::encodeCertificateIdentity(certificate, bytes, length);
  }

  bool plain = true;
  bool fixedRandom = false;
  bool failForeignIdentity = false;
  int decryptions = 0;
  std::uint32_t lastCiphertextLength = 0;
};

struct ReadChunk {
  int type;
  std::vector<std::uint8_t> body;
};

// A packet handler: records every packet's chunks (and how the reader
// ended), answers write opportunities from a script (0 when it runs out).
class RecordingSession : public RTMFP::ISession {
 public:
  explicit RecordingSession(RTMFP::Instance* instance, const char* name = "") : ISession(instance), name(name) {}

  int sendQueued(std::int32_t, std::int32_t, int) override {
    ++asked;
    if (log != nullptr) log->push_back(name);
    if (answers.empty()) return 0;
    const int answer = answers.front();
    if (!repeat) answers.pop_front();
    return answer;
  }
  RTMFPUtil::Object* getSessionKey(std::uint32_t, int) override { return key; }
  void onPacketChunks(const RTMFPUtil::Sockaddr*, std::uint32_t sessionId, std::int32_t) override {
    ++packets;
    lastSessionId = sessionId;
    chunks.clear();
    int type = 0;
    std::uint32_t length = 0;
    while (const std::uint8_t* body = instance->readNextChunk(&type, &length)) chunks.push_back({type, {body, body + length}});
    endType = type;
  }
  void onUndecryptablePacket(const RTMFPUtil::Sockaddr*, std::int32_t, const std::uint8_t*,
                             std::uint32_t) override {
    ++undecryptable;
  }

  const char* name;
  std::deque<int> answers;
  bool repeat = false;
  std::vector<const char*>* log = nullptr;
  RTMFPUtil::Object* key = nullptr;
  int asked = 0;
  int packets = 0;
  int undecryptable = 0;
  std::uint32_t lastSessionId = 0;
  std::vector<ReadChunk> chunks;
  int endType = -1;
};

// An instance with recording adapters, made on the test's thread.
struct InstanceFixture {
  RecordingPlatform platform;
  RTMFP::IAPIAdapter api;
  SwitchableCrypto crypto;
  NullMetadata metadata;
  RTMFP::Instance* instance = new RTMFP::Instance(&platform, &api, &crypto, &metadata);

  InstanceFixture() = default;
  InstanceFixture(const InstanceFixture&) = delete;
  InstanceFixture& operator=(const InstanceFixture&) = delete;
  ~InstanceFixture() { instance->release(); }
};

}  // namespace rtmfp_test
