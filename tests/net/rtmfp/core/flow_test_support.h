// tests/net/rtmfp/core/flow_test_support.h: what the flow tests share: a
// metadata codec of their own (a flow's metadata is a text), an application
// adapter that accepts new flows as told and records every message and flow
// event, and two instances on the virtual switch with flows between them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "tests/net/rtmfp/core/session_test_support.h"

namespace rtmfp_test {

// Metadata is a NUL-terminated text; decoding makes a std::string.
class TextMetadata : public RTMFP::IMetadataAdapter {
 public:
  bool encode(void* metadata, std::uint8_t** bytes, std::uint32_t* length) override {
    *bytes = nullptr;
    *length = 0;
    if (metadata == nullptr) return true;
    const auto* text = static_cast<const char*>(metadata);
    *length = std::uint32_t(std::strlen(text));
    *bytes = static_cast<std::uint8_t*>(rtmfpMalloc(*length));
    std::memcpy(*bytes, text, *length);
    return true;
  }
  bool decode(const std::uint8_t* bytes, std::uint32_t length, void** metadata) override {
    *metadata = new std::string(reinterpret_cast<const char*>(bytes), length);
    ++live;
    return true;
  }
  void release(void* metadata) override {
    delete static_cast<std::string*>(metadata);
    --live;
  }
  // With groupMarks set, texts that begin "GR" mark flows of the group layer.
  bool queryId(void* metadata, std::uint64_t* value) override {
    *value = 0;
    return groupMarks && static_cast<std::string*>(metadata)->rfind("GR", 0) == 0;
  }
  int live = 0;
  bool groupMarks = false;
};

struct Message {
  RTMFP::RecvFlow* flow;
  std::uint64_t sequence;
  std::uint32_t fragments;
  Bytes bytes;
};

class RecordingApi : public RTMFP::IAPIAdapter {
 public:
  void onRecvFlow(RTMFP::RecvFlow* flow) override {
    offered.push_back(flow);
    if (accept) flow->accept(capacity, this, mode);
  }
  void onMessage(RTMFP::RecvFlow* flow, void*, const std::uint8_t* bytes, std::uint32_t length,
                 std::uint64_t sequence, std::uint32_t fragments) override {
    messages.push_back({flow, sequence, fragments, Bytes(bytes, bytes + length)});
    if (onEachMessage) onEachMessage(flow);
  }
  void onRecvFlowClosed(RTMFP::RecvFlow*, void*, int sessionClosed) override { recvClosed.push_back(sessionClosed); }
  bool onSendFlowWritable(RTMFP::SendFlow* flow, void*) override {
    ++writableCalls;
    if (insideNotify) ++callsInsideNotify;
    return writable ? writable(flow) : false;
  }
  void onSendFlowClosed(RTMFP::SendFlow*, void*, std::uint64_t code) override { sendClosed.push_back(code); }
  void onRecvFlowAddressChanged(RTMFP::RecvFlow*, void*) override { ++recvAddressChanges; }
  void onSendFlowAddressChanged(RTMFP::SendFlow*, void*) override { ++sendAddressChanges; }

  bool accept = true;
  std::uint32_t capacity = 130048;
  std::int32_t mode = RTMFP::RecvFlow::kInOrder;
  std::vector<RTMFP::RecvFlow*> offered;
  std::vector<Message> messages;
  std::vector<int> recvClosed;
  std::vector<std::uint64_t> sendClosed;
  std::function<bool(RTMFP::SendFlow*)> writable;
  std::function<void(RTMFP::RecvFlow*)> onEachMessage;
  int writableCalls = 0;
  int recvAddressChanges = 0;
  int sendAddressChanges = 0;
  bool insideNotify = false;
  int callsInsideNotify = 0;
};

// Hosts a (0) and b (1) on one switch with recording adapters.
struct FlowPair {
  RecordingApi apiA;
  RecordingApi apiB;
  RTMFP::BasicCryptoAdapter cryptoA{true, nullptr, nullptr};
  RTMFP::BasicCryptoAdapter cryptoB{true, nullptr, nullptr};
  TextMetadata metadata;
  VirtualNetwork net;
  VirtualHost* a;
  VirtualHost* b;

  explicit FlowPair(std::uint64_t seed = 1, VirtualNetwork::Conditions conditions = {})
      : net(seed, conditions), a(net.addHost()), b(net.addHost()) {
    a->start(&apiA, &cryptoA, &metadata);
    b->start(&apiB, &cryptoB, &metadata);
  }

  // A send flow from a to b (opening the session when needed), retained
  // for the test; the caller releases it.
  RTMFP::SendFlow* openFlow(const char* meta = "flow", std::uint32_t capacity = 1 << 20, std::int32_t priority = 3) {
    const Bytes wanted = discriminatorOf(&cryptoB);
    const sockaddr_in to = b->address();
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
    RTMFP::SendFlow* flow =
        a->instance()->openFlowToDiscriminator(addresses, 1, 500, wanted.data(), std::uint32_t(wanted.size()),
                                               const_cast<char*>(meta), nullptr, capacity, priority);
    if (flow != nullptr) flow->retain();
    return flow;
  }

  // The receiving flow b made for the first message, once one arrived.
  RTMFP::RecvFlow* firstRecvFlow() const { return apiB.offered.empty() ? nullptr : apiB.offered.front(); }

  // Runs until `done` holds or `limit` ms of virtual time passed.
  bool runUntil(const std::function<bool()>& done, std::uint32_t limit, std::uint32_t step = 50) {
    for (std::uint32_t waited = 0; waited < limit; waited += step) {
      if (done()) return true;
      net.runFor(step);
    }
    return done();
  }
};

}  // namespace rtmfp_test
