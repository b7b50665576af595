// player/swf/movie_loaders.h: the four loader kinds, movies whose streaming
// machinery serves other loads: a movie's debug information, an
// application's file, a file played by a network stream, and a cross-domain
// policy file. Each overrides the movie's data operations; the loaders that
// end by deleting themselves (application, net-stream file, policy file) must
// not be touched after their swfDataComplete. The consumers (the network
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
  ~DebugInfoLoader() override;

  bool isDebugInfoLoader() const override { return true; }
  void streamDone() override {}
  void pushSwfData(const std::uint8_t* bytes, std::int32_t count) override { appendToDataBuffer(bytes, count); }
  // Hands the data to the debugger hooks (none in this player), releases the
  // debugged movie, frees the data and tells the network operation it is done.
  void swfDataComplete() override;

  [[nodiscard]] ScriptPlayerHandle* debuggedMovie() const { return m_debugged; }

 private:
  ScriptPlayerHandle* m_debugged;
};

// Collects an application's file in the sniff buffer.
class ApplicationLoader : public ScriptPlayer {
 public:
  using ScriptPlayer::ScriptPlayer;

  void streamData(const std::uint8_t* bytes, std::int32_t count) override;
  void streamDone() override {}
  void setBytesTotal(std::int32_t count) override { m_bytesTotalHint = count; }
  void pushSwfData(const std::uint8_t*, std::int32_t) override {}
  // Deletes the loader.
  void swfDataComplete() override { delete this; }

  // The sniff buffer: the first piece sizes it (the announced total when
  // there is one, else the piece); it grows by max(piece, held / 5). A failed
  // allocation drops the piece.
  void appendSniffData(const std::uint8_t* bytes, std::int32_t count);
  [[nodiscard]] const std::uint8_t* sniffData() const { return m_sniff.get(); }
  [[nodiscard]] std::int32_t sniffLength() const { return m_sniffLength; }
  [[nodiscard]] std::int32_t sniffCapacity() const { return m_sniffCapacity; }
  [[nodiscard]] std::int32_t bytesReceived() const { return m_bytesReceived; }

 private:
  std::unique_ptr<std::uint8_t[]> m_sniff;
  std::int32_t m_sniffLength = 0;
  std::int32_t m_sniffCapacity = 0;
  std::int32_t m_bytesReceived = 0;
};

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
  virtual void streamEnded() = 0;
};

class NetStreamFileLoader : public ScriptPlayer {
 public:
  // stream is null when the loader's owner is not a stream with a native
  // stream: the data then goes nowhere.
  NetStreamFileLoader(MovieHost& host, NetStreamDataSink* stream) : ScriptPlayer(host), m_stream(stream) {}

  bool isNetStreamLoader() const override { return true; }
  void streamDone() override {}
  void pushSwfData(const std::uint8_t* bytes, std::int32_t count) override;
  // Tells the stream the data ended; deletes the loader.
  void swfDataComplete() override;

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
  PolicyFileLoader(MovieHost& host, PolicyRequester* requester) : ScriptPlayer(host), m_requester(requester) {}

  void streamData(const std::uint8_t* bytes, std::int32_t count) override;
  void streamDone() override {}
  void pushSwfData(const std::uint8_t*, std::int32_t) override {}
  // Hands the policy text (NUL-terminated) to the requester with the load's
  // outcome, then deletes the loader.
  void swfDataComplete() override;
  void setSucceeded(bool succeeded) { m_succeeded = succeeded; }

 private:
  PolicyRequester* m_requester;
  bool m_succeeded = true;
};
