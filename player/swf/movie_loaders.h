// player/swf/movie_loaders.h: the four loader kinds, movies whose streaming
// machinery serves other loads: a movie's debug information, an
// application's file, a file played by a network stream, and a cross-domain
// policy file. Each overrides the movie's data operations; every one of them
// deletes itself in its swfDataComplete (which then answers false) and must
// not be touched after it. The consumers (the network
// stream, the policy requester) sit above the SWF player and implement the
// interfaces below.
#pragma once

#include <cstdint>
#include <string>

#include "player/swf/script_player.h"

// Takes the debug file of a movie; its completion ends the request.
class DebugInfoLoader : public ScriptPlayer {
 public:
  // Holds a reference to the debugged movie's handle until completion.
  DebugInfoLoader(MovieHost& host, ScriptPlayer& debugged);
  // No debugged movie yet (the factory finds it through the load target).
  explicit DebugInfoLoader(MovieHost& host) : ScriptPlayer(host), m_debugged(nullptr) {}
  ~DebugInfoLoader() override;

  bool isDebugInfoLoader() const override { return true; }
  void streamDone() override {}
  void pushSwfData(const std::uint8_t* bytes, std::int32_t count) override { appendToDataBuffer(bytes, count); }
  // Hands the data to the debugger hooks (none in this player), lets the
  // debugged movie that waited for it go on, releases it, tells the network
  // operation it is done and deletes the loader (false).
  [[nodiscard]] bool swfDataComplete(bool ok, std::int32_t swfVersion) override;

  [[nodiscard]] ScriptPlayerHandle* debuggedMovie() const { return m_debugged; }
  // Takes one more reference on the handle and keeps it (the one held
  // before is released).
  void holdDebuggedMovie(ScriptPlayerHandle* handle);

 private:
  ScriptPlayerHandle* m_debugged;
};

// Collects an application's file in the sniff buffer.
class ApplicationLoader : public ScriptPlayer {
 public:
  using ScriptPlayer::ScriptPlayer;
  // What the application asked to be loaded (the requester's kind byte).
  std::uint8_t m_kind = 0;

  void streamData(const std::uint8_t* bytes, std::int32_t count) override;
  void streamDone() override {}
  void setBytesTotal(std::int32_t count) override { m_bytesTotalHint = count; }
  void pushSwfData(const std::uint8_t*, std::int32_t) override {}
  // Deletes the loader (false).
  [[nodiscard]] bool swfDataComplete(bool, std::int32_t) override {
    delete this;
    return false;
  }
};

class NetStreamFileLoader;
class ScriptObjectBase;

// The stream object of the network API that plays a file loaded by a
// NetStreamFileLoader.
class NetStreamDataSink {
 public:
  virtual ~NetStreamDataSink() = default;
  // The stream made this loader itself (it knows its address and context).
  [[nodiscard]] virtual bool createdLoader(const ScriptPlayer& loader) const = 0;
  // Takes the loader's address, and the security context the player's table
  // finds or makes for it, on the stream's script object.
  virtual void adoptAddress(const char* url) = 0;
  virtual void streamData(const std::uint8_t* bytes, std::int32_t count, std::int32_t bytesTotal) = 0;
  // The loader is about to go: the stream forgets it before it answers.
  virtual void streamEnded() = 0;
  // A loader made for the stream's request; it reports to the stream until
  // it ends or the stream detaches it (NetStreamFileLoader::detachStream).
  virtual void adoptLoader(NetStreamFileLoader&) {}

  // The sink of a load's owner object (a stream's script object), or null.
  // The layer of network streams installs the lookup; until then no
  // object has one.
  using Finder = NetStreamDataSink* (*)(ScriptObjectBase* owner);
  static void setFinder(Finder finder);
  [[nodiscard]] static NetStreamDataSink* find(ScriptObjectBase* owner);
};

class NetStreamFileLoader : public ScriptPlayer {
 public:
  // stream is null when the loader's owner is not a stream with a native
  // stream: the data then goes nowhere.
  NetStreamFileLoader(MovieHost& host, NetStreamDataSink* stream) : ScriptPlayer(host), m_stream(stream) {}

  bool isNetStreamLoader() const override { return true; }
  // The file's bytes go to the stream as they come, whatever they are.
  void streamData(const std::uint8_t* bytes, std::int32_t count) override { pushSwfData(bytes, count); }
  void streamDone() override {}
  void pushSwfData(const std::uint8_t* bytes, std::int32_t count) override;
  // Tells the stream the data ended; deletes the loader (false).
  [[nodiscard]] bool swfDataComplete(bool ok, std::int32_t swfVersion) override;
  // The stream no longer takes this load (a new play, or the stream goes):
  // what still arrives goes nowhere.
  void detachStream() { m_stream = nullptr; }
  [[nodiscard]] NetStreamDataSink* stream() const { return m_stream; }

 private:
  NetStreamDataSink* m_stream;
  bool m_sawData = false;
};

// Who asked for a policy file.
class PolicyRequester {
 public:
  virtual ~PolicyRequester() = default;
  virtual void policyFileLoaded(const std::string& requestUrl, const std::string& finalUrl, bool succeeded,
                                const char* text, const ResponseHeaders* headers) = 0;
};

class PolicyFileLoader : public ScriptPlayer {
 public:
  PolicyFileLoader(MovieHost& host, PolicyRequester* requester) : ScriptPlayer(host), m_requester(requester) {
    m_isPolicyFileLoad = true;
  }

  // Nothing after a failed allocation; otherwise appends to the data buffer.
  void streamData(const std::uint8_t* bytes, std::int32_t count) override;
  void streamDone() override {}
  void pushSwfData(const std::uint8_t*, std::int32_t) override {}
  // Hands the policy text (NUL-terminated) to the requester with the load's
  // outcome, then deletes the loader (false).
  [[nodiscard]] bool swfDataComplete(bool ok, std::int32_t swfVersion) override;

 private:
  PolicyRequester* m_requester;
};
