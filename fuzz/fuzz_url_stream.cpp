// A script URL stream's load over arbitrary input: response bytes arrive in
// blocks of random sizes, mixed with random reads of the buffer (integers,
// readUTF, readUTFBytes, readMultiByte, readObject in both encodings), a
// response check that holds the buffer back and releases or refuses it, and
// response URLs through the response check. Reads that run short raise
// EOFError and consume nothing: the bytes read plus the bytes still
// available always equal the bytes received. The input as text then goes
// through URLVariables as a query string, as URLLoader's "variables" format
// takes a body: a decode that succeeds gives a toString that decodes again.
// ActionScript errors are expected; a crash, a sanitizer report or a broken
// check is a finding.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/net/data_url_stream.h"
#include "fuzz/leak_check_pause.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

PlayerEventsRuntime& fuzzRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

bool raises(DudCore* core, const std::function<void()>& f) {
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
    return false;
  } catch (const ThrownException&) {
    frame.beginCatch();
    return true;
  }
}

class NullEvents final : public URLStreamEvents {
 public:
  void dispatchOpen() override {}
  void dispatchProgress(std::uint64_t loaded, std::uint64_t) override { lastProgress = loaded; }
  void dispatchHTTPStatus(std::int32_t) override {}
  void dispatchComplete() override { ++completes; }
  void dispatchIOError(const std::string&) override { ++errors; }
  void dispatchSecurityError(std::int32_t, const std::string&, const std::string&) override {}
  void dispatchResponseStatus(std::int32_t, const std::string&, const std::string&) override {}
  std::uint64_t lastProgress = 0;
  int completes = 0;
  int errors = 0;
};

class HeldStream final : public DataURLStream {
 public:
  using DataURLStream::DataURLStream;
  void requestDecision(std::unique_ptr<SecurityCallbackData> request) override {
    pending.push_back(std::move(request));
  }
  std::vector<std::unique_ptr<SecurityCallbackData>> pending;
};

// The player of the loads' stream-security records.
class FuzzPlayer final : public CorePlayer {
 public:
  FuzzPlayer(ASyncManager& async, Vxgc::GC* gc) : CorePlayer(async, gc) {}
  ~FuzzPlayer() override { stopFrameTimerThread(); }
  void requestFrame(TThreadWait*) override {}
  bool startPlatformTimer(std::int32_t, std::int32_t) override { return true; }
  void stopPlatformTimer() override {}
  void handleSXCommand(const char*) override {}
  [[nodiscard]] bool usesTimerThread() const override { return false; }
};

class Context final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

constexpr const char* kCharSets[] = {"utf-8", "us-ascii", "unicode", "unicodeFFFE", "iso-8859-1", "shift_jis"};
constexpr const char* kUrls[] = {
    "http://b.example/a/b", "http://b.example/a/%2e%2e/x", "http://b.example/a/b?%2E%2E", "mhtml:http://c.example/x!y",
    "http://b.example/a/%c0%ae%c0%ae/x", "http://b.example/../../etc", "", "http://b.example/a/%u002e%u002e/x?q",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause noLeakCheck;
  PlayerEventsRuntime& rt = fuzzRuntime();
  static CurlNetworkThread network;
  static ASyncManager playerAsync;
  // A collector root over itself: made with new, kept for the process.
  static FuzzPlayer* player = new FuzzPlayer(playerAsync, rt.gc);
  static ASyncManager manager;
  Context context;
  NullEvents events;
  Input in{data, size};
  {
    URLStreamLoad load(&events);
    auto stream = std::make_unique<HeldStream>(manager, nullptr, network, &load, nullptr);
    stream->m_managed = false;
    load.attachStream(stream.get());
    ScriptURLRequest request;
    request.url = "http://b.example/a/b?q=1";
    static_cast<void>(stream->loadURLRequest(request, 1, &context, player));
    load.connect(rt.toplevel);
    URLStreamBuffer& buffer = *load.m_buffer;

    std::uint64_t received = 0;
    std::uint64_t consumed = 0;
    std::vector<std::uint8_t> sink;
    while (in.more() && !stream->isClosed()) {
      const std::uint8_t op = in.next();
      const std::uint32_t before = buffer.stored();
      switch (op % 12) {
        case 0:
        case 1: {  // a block of response bytes taken from the input
          const std::size_t n = std::min<std::size_t>(in.next() * 4u + 1, size - in.at);
          stream->notifyData(data + in.at, std::int32_t(n));
          in.at += n;
          received += n;
          break;
        }
        case 2: static_cast<void>(raises(rt.core, [&] { static_cast<void>(buffer.readUTF()); })); break;
        case 3:
          static_cast<void>(raises(rt.core, [&] {
            static_cast<void>(buffer.readMultiByte(in.next(), rt.str(kCharSets[in.next() % 6])));
          }));
          break;
        case 4:
          buffer.m_objectEncoding = (in.next() & 1) != 0 ? DataIOBase::kAmf3 : DataIOBase::kAmf0;
          static_cast<void>(raises(rt.core, [&] { static_cast<void>(readObject(buffer)); }));
          break;
        case 5: static_cast<void>(raises(rt.core, [&] { static_cast<void>(buffer.readU32()); })); break;
        case 6: static_cast<void>(raises(rt.core, [&] { static_cast<void>(buffer.readUTFBytes(in.next())); })); break;
        case 7: {  // a response URL: a decision holds the buffer back
          const bool wasBlocked = buffer.m_blocked;
          static_cast<void>(stream->checkFinalURL(kUrls[in.next() % 8]));
          // A response that passes the path test is held for its decision.
          if (!stream->isClosed()) check(buffer.m_blocked || wasBlocked);
          break;
        }
        case 8:  // the held response check answers
          if (!stream->pending.empty()) {
            stream->pending.back()->complete((in.next() & 1) != 0);
            stream->pending.pop_back();
          }
          break;
        case 9: load.block(); break;
        case 10: load.unblock(); break;
        case 11: stream->notifyTotalLength(std::int32_t(in.next()) * 97 - 1); break;
      }
      const std::uint32_t after = buffer.stored();
      if (after < before) consumed += before - after;
      check(consumed + buffer.stored() == received);
      check(buffer.available() == (buffer.m_blocked ? 0 : buffer.stored()));
      check(load.m_bytesLoaded == received);
    }
    if (!stream->isClosed()) stream->notifyComplete();
    load.closeStream();
    check(!load.connected());
  }
  {
    constexpr std::uint32_t kURLVariablesClass = 134;
    PlayerToplevel* top = rt.toplevel;
    ClassClosure* variablesClass = top->playerClass(kURLVariablesClass);
    String* text = rt.core->newStringUTF8(data, std::int32_t(std::min<std::size_t>(size, 4096)));
    ScriptObject* variables = nullptr;
    if (!raises(rt.core, [&] { variables = top->constructWithFormat<"S">(variablesClass, text); })) {
      String* encoded = nullptr;
      check(!raises(rt.core, [&] {
        encoded = rt.core->atomToString(top->callMethodWithFormat<"">(variables->toAtom(), rt.str("toString")));
      }));
      check(!raises(rt.core, [&] { static_cast<void>(top->constructWithFormat<"S">(variablesClass, encoded)); }));
    }
  }
  return 0;
}
