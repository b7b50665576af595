// tests/net/rtmp/server/scripted_rtmp_server.h: a small RTMP server on
// loopback for the tests that need what no Debian server does (server
// capability 64, or answers written by the test). It speaks the server's
// side of the handshake and the chunk stream through the wire layer's own
// reader and writer, answers "connect" with the capabilities its script
// gives, "createStream" with stream ids from 1 up, and "play" with stream
// begin, "NetStream.Play.Reset" and "NetStream.Play.Start" and then the
// script's tags on that stream. It records every command it receives; a
// test adds handlers for further commands or message types. With
// sharedObjects set it keeps remote shared objects as a server does:
// "use" is answered with use-success, a clear and the stored values,
// change and removal requests are stored and answered with success (a
// new version each), "send" goes back to the users, "release" ends the
// use; AMF0 messages (type 19) and AMF3 ones (type 16, values as sent)
// alike. A test can hold the answers back, and send messages of its own.
// One connection at a time, served on the server's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtmp_test {

// An AMF0 value as the server reads and writes it. An object's members are
// the names and values at the same places.
struct AmfValue {
  enum class Kind { kUndefined, kNull, kBoolean, kNumber, kString, kObject, kUnsupported };
  using Members = std::vector<std::pair<std::string, AmfValue>>;
  Kind kind = Kind::kUndefined;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<std::string> names;
  std::vector<AmfValue> values;

  static AmfValue null();
  static AmfValue of(double v);
  static AmfValue of(const std::string& v);
  static AmfValue of(const char* v);
  static AmfValue object(const Members& members);
  // A member of an object; undefined when there is none.
  [[nodiscard]] AmfValue member(const std::string& name) const;
  // "null", "undefined", "true", a number without a fraction as an
  // integer, a string as itself, "object".
  [[nodiscard]] std::string describe() const;
};

// Reads AMF0 values until the bytes end or one cannot be read.
std::vector<AmfValue> readAmf0(const std::uint8_t* bytes, std::size_t count);
void writeAmf0(std::vector<std::uint8_t>& out, const AmfValue& value);

// A message the server received or sends.
struct ServerMessage {
  std::uint8_t type = 0;
  std::uint32_t streamId = 0;
  std::uint32_t timestamp = 0;
  std::vector<std::uint8_t> payload;
};

class ScriptedRtmpServer;

// The connection being served, as handlers see it (server thread only).
class RtmpServerSession {
 public:
  virtual ~RtmpServerSession() = default;
  virtual void send(const ServerMessage& message) = 0;
  // A command (type 20) on the stream: name, transaction, then values.
  void sendCommand(std::uint32_t streamId, const std::string& name, double transaction,
                   const std::vector<AmfValue>& values);
  // An "onStatus" of the stream with code and level "status".
  void sendStatus(std::uint32_t streamId, const std::string& code, const std::string& description = "");
  // A user control message (type 4): event and stream id.
  virtual void sendStreamEvent(std::uint16_t event, std::uint32_t streamId) = 0;
};

class ScriptedRtmpServer {
 public:
  struct Script {
    // The "capabilities" member of the connect answer.
    double capabilities = 31;
    // What "play" sends after its status messages, on the stream played.
    std::vector<ServerMessage> playTags;
    // With it, "play" also announces a recorded stream (user control 4).
    bool recorded = true;
    // Serve shared-object messages (types 16 and 19).
    bool sharedObjects = false;
  };
  // A command received: its name and arguments (after the transaction and
  // the command object) described; its stream id and transaction.
  struct Command {
    std::string name;
    std::vector<std::string> args;
    std::uint32_t streamId = 0;
    double transaction = 0;
    std::vector<AmfValue> values;  // every value after the name
  };
  // Answers a command itself (the default answers are not given).
  using CommandHandler = std::function<void(RtmpServerSession&, const Command&)>;
  // Takes received messages of a type other than commands.
  using MessageHandler = std::function<void(RtmpServerSession&, const ServerMessage&)>;

  explicit ScriptedRtmpServer(Script script);
  ~ScriptedRtmpServer();
  ScriptedRtmpServer(const ScriptedRtmpServer&) = delete;
  ScriptedRtmpServer& operator=(const ScriptedRtmpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] std::string url(const std::string& application) const;
  // Set before the client connects.
  void onCommand(const std::string& name, CommandHandler handler);
  void onMessage(std::uint8_t type, MessageHandler handler);

  // The commands received so far, taken.
  [[nodiscard]] std::vector<Command> takeCommands();
  // The next command received (waiting up to the limit); an empty name
  // when none came.
  [[nodiscard]] Command nextCommand(int limitMs = 5000);
  // The next command of that name, those before it passed over.
  [[nodiscard]] Command nextCommand(const std::string& name, int limitMs = 5000);

  // Reads the tags of an FLV file as messages of stream 0 (play gives them
  // the stream played); empty when it is no FLV.
  static std::vector<ServerMessage> flvTags(const std::string& path);

  // ---- shared objects ----
  // Sent on the connection being served at its next turn (any thread).
  void sendFromTest(const ServerMessage& message);
  // The shared-object events received, as "object:type" or
  // "object:type:name" (3 change, 10 removal, 6 the handler's name,
  // 1 use, 2 release), taken; waiting up to the limit for at least count.
  [[nodiscard]] std::vector<std::string> takeSharedObjectEvents(std::size_t count = 0, int limitMs = 5000);
  // While held, answers to requests wait; releasing sends them in order.
  void holdAnswers(bool hold);
  // A stored value's bytes as the client sent them (AMF3 values with their
  // marker); empty when none.
  [[nodiscard]] std::vector<std::uint8_t> storedValue(const std::string& object, const std::string& name);
  // A shared-object message: the header (a leading 0 for type 16), then
  // the events, each type, length and body.
  static ServerMessage sharedObjectMessage(std::uint8_t type, const std::string& object, std::uint32_t version,
                                           const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& events,
                                           std::uint32_t flags = 0);
  // A name as a 16-bit length and bytes.
  static std::vector<std::uint8_t> shortText(const std::string& text);

 private:
  class Connection;
  void run();
  void record(Command command);

  Script m_script;
  struct Listener;
  std::unique_ptr<Listener> m_listener;
  std::map<std::string, CommandHandler> m_commandHandlers;
  std::map<std::uint8_t, MessageHandler> m_messageHandlers;
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<Command> m_commands;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  // Shared objects: the stored values and versions, what was received,
  // what the test queued, and answers held back (all under m_lock).
  struct StoredObject {
    std::uint32_t version = 0;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> values;
  };
  std::map<std::string, StoredObject> m_objects;
  std::vector<std::string> m_soEvents;
  std::vector<ServerMessage> m_fromTest;
  std::vector<ServerMessage> m_held;
  bool m_holding = false;
};

}  // namespace rtmp_test
