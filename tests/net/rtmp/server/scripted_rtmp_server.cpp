// tests/net/rtmp/server/scripted_rtmp_server.cpp: the scripted RTMP server of
// the tests. The wire layer's reader and writer serve the server's side as
// they are: the client's C0, C1 and C2 arrive where a client reads S0, S1
// and S2, and the writer's first block (version and a block of 1536 bytes)
// goes out as S0 and S1, its echo of the peer's first block as S2.
#include "tests/net/rtmp/server/scripted_rtmp_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>

#include "media/message/vl_message.h"
#include "net/rtmp/wire/rtmp_chunk_reader.h"
#include "net/rtmp/wire/rtmp_chunk_stream.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace rtmp_test {

// ---- AMF0 ----

AmfValue AmfValue::null() {
  AmfValue a;
  a.kind = Kind::kNull;
  return a;
}

AmfValue AmfValue::of(double v) {
  AmfValue a;
  a.kind = Kind::kNumber;
  a.number = v;
  return a;
}

AmfValue AmfValue::of(const std::string& v) {
  AmfValue a;
  a.kind = Kind::kString;
  a.text = v;
  return a;
}

AmfValue AmfValue::of(const char* v) { return of(std::string(v)); }

// Names and values are parallel lists: names[i] belongs to values[i], in the order given. Whatever
// adds to one must add to the other, as member() and writeAmf0() walk both with one index.
AmfValue AmfValue::object(const Members& members) {
  AmfValue a;
  a.kind = Kind::kObject;
  for (const auto& [name, value] : members) {
    a.names.push_back(name);
    a.values.push_back(value);
  }
  return a;
}

// A linear search in which the first of several equal names wins. A missing name gives a
// default-constructed value, so a caller checks the kind before it uses a field, as answer() does
// for objectEncoding.
AmfValue AmfValue::member(const std::string& name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return values[i];
  return {};
}

std::string AmfValue::describe() const {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kUndefined:
      return "undefined";
    case Kind::kBoolean:
      return boolean ? "true" : "false";
    case Kind::kNumber:
      // Whole numbers print without decimals: 3.0 gives "3" and 2.5 gives "2.500000". The bound of
      // 1e15 keeps infinity and huge values away from the cast to a 64-bit integer, which could
      // not hold them.
      return number == std::floor(number) && std::fabs(number) < 1e15 ? std::to_string(std::int64_t(number))
                                                                       : std::to_string(number);
    case Kind::kString:
      return text;
    case Kind::kObject:
      return "object";
    case Kind::kUnsupported:
      break;
  }
  return "?";
}

namespace {

// A cursor over borrowed bytes. The reads keep at <= count, and failed stays set once raised, so a
// caller may run several reads and check it once afterwards.
struct AmfReader {
  const std::uint8_t* bytes;
  std::size_t count;
  std::size_t at = 0;
  bool failed = false;

  bool has(std::size_t n) {
    // Subtracting, where at + n would be the obvious form, cannot overflow because at stays within
    // count. Any shortfall marks the whole parse as failed.
    if (count - at < n) failed = true;
    return !failed;
  }
  // A big-endian length of two bytes, then the text: 00 03 'a' 'p' 'p' gives "app" and moves on by
  // five. An empty result can be an empty string or a failure; failed tells them apart.
  std::string shortString() {
    if (!has(2)) return {};
    const std::size_t n = std::size_t(bytes[at]) << 8 | bytes[at + 1];
    at += 2;
    if (!has(n)) return {};
    std::string out(reinterpret_cast<const char*>(bytes + at), n);
    at += n;
    return out;
  }
  // Members up to the end marker (an empty name, then 9).
  void members(AmfValue& object, int depth) {
    while (!failed) {
      std::string name = shortString();
      if (failed) return;
      // An empty name ends the object when 9 follows it; before any other byte it is an ordinary
      // member with an empty name. At the end of the data has(1) raises failed, and the loop stops
      // after this pass.
      if (name.empty() && has(1) && bytes[at] == 9) {
        ++at;
        return;
      }
      AmfValue v = value(depth + 1);
      object.names.push_back(std::move(name));
      object.values.push_back(std::move(v));
    }
  }
  AmfValue value(int depth = 0) {
    AmfValue v;
    // members() and value() call each other, one level deeper for each nested object. The limit
    // bounds the recursion: the top value has depth 0, and a value at depth 33 fails the parse.
    if (depth > 32 || !has(1)) {
      failed = true;
      return v;
    }
    const std::uint8_t marker = bytes[at++];
    switch (marker) {
      case 0: {
        if (!has(8)) return v;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | bytes[at + std::size_t(i)];
        at += 8;
        return AmfValue::of(std::bit_cast<double>(bits));
      }
      case 1:
        if (!has(1)) return v;
        v.kind = AmfValue::Kind::kBoolean;
        v.boolean = bytes[at++] != 0;
        return v;
      case 2:
        return AmfValue::of(shortString());
      case 3:
        v.kind = AmfValue::Kind::kObject;
        members(v, depth);
        return v;
      case 5:
        return AmfValue::null();
      case 6:
        return v;
      case 8:  // an ECMA array: a count, then members as an object's
        if (!has(4)) return v;
        // The count is skipped, not used: members() finds the end by its marker, so an array with
        // an inexact count reads the same.
        at += 4;
        v.kind = AmfValue::Kind::kObject;
        members(v, depth);
        return v;
      default:
        // The length of a value with an unknown marker is unknown too, so there is no way to step
        // over it and the parse ends here.
        failed = true;
        v.kind = AmfValue::Kind::kUnsupported;
        return v;
    }
  }
};

// The counterpart of shortString(). The length field has sixteen bits, so the text has to stay
// below 65536 bytes for length and content to agree.
void writeShortString(std::vector<std::uint8_t>& out, const std::string& text) {
  out.push_back(std::uint8_t(text.size() >> 8));
  out.push_back(std::uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// Returns the values that were read completely before the end or the first failure. A value that
// fails part way, such as an object without its end marker, is dropped whole.
std::vector<AmfValue> readAmf0(const std::uint8_t* bytes, std::size_t count) {
  AmfReader reader{bytes, count};
  std::vector<AmfValue> values;
  while (reader.at < count) {
    AmfValue v = reader.value();
    if (reader.failed) break;
    values.push_back(std::move(v));
  }
  return values;
}

void writeAmf0(std::vector<std::uint8_t>& out, const AmfValue& value) {
  switch (value.kind) {
    case AmfValue::Kind::kNumber: {
      out.push_back(0);
      const auto bits = std::bit_cast<std::uint64_t>(value.number);
      // Highest byte first, in the order AmfReader::value() shifts them back in: 1.0 goes out as
      // 3F F0 and six zero bytes.
      for (int i = 7; i >= 0; --i) out.push_back(std::uint8_t(bits >> (8 * i)));
      return;
    }
    case AmfValue::Kind::kBoolean:
      out.push_back(1);
      out.push_back(value.boolean ? 1 : 0);
      return;
    case AmfValue::Kind::kString:
      out.push_back(2);
      writeShortString(out, value.text);
      return;
    case AmfValue::Kind::kObject:
      out.push_back(3);
      for (std::size_t i = 0; i < value.names.size(); ++i) {
        writeShortString(out, value.names[i]);
        writeAmf0(out, value.values[i]);
      }
      // The empty name and the 9 that members() looks for. An array read with marker 8 is also
      // kept as an object, so it is written back in this form, without its count.
      out.insert(out.end(), {0, 0, 9});
      return;
    case AmfValue::Kind::kNull:
      out.push_back(5);
      return;
    // Undefined and unsupported values both go out as undefined, so the values after them keep
    // their positions.
    default:
      out.push_back(6);
      return;
  }
}

// ---- session helpers ----

void RtmpServerSession::sendCommand(std::uint32_t streamId, const std::string& name, double transaction,
                                    const std::vector<AmfValue>& values) {
  // Type 20 is a command in AMF0, the type handle() accepts from the client. The payload order is
  // the protocol's: name, transaction, then the values, of which the first is by custom the
  // command object or null.
  ServerMessage m{20, streamId, 0, {}};
  writeAmf0(m.payload, AmfValue::of(name));
  writeAmf0(m.payload, AmfValue::of(transaction));
  for (const AmfValue& v : values) writeAmf0(m.payload, v);
  send(m);
}

void RtmpServerSession::sendStatus(std::uint32_t streamId, const std::string& code, const std::string& description) {
  AmfValue::Members info = {{"level", AmfValue::of("status")}, {"code", AmfValue::of(code)}};
  // An empty description leaves the member out altogether; it does not send an empty string.
  if (!description.empty()) info.emplace_back("description", AmfValue::of(description));
  sendCommand(streamId, "onStatus", 0, {AmfValue::null(), AmfValue::object(info)});
}

// ---- one connection ----

struct ScriptedRtmpServer::Listener {
  net_test::LoopbackListener socket;
};

// Serves one accepted socket on the server's thread. Received bytes go through m_input to the
// reader, whose messages reach handle(); answers wait in m_outgoing until the writer fetches them
// through produce(), and its bytes gather in m_output for flush(). Reader, writer and chunk stream
// hold this object's address for their callbacks, so it must stay where it was built.
class ScriptedRtmpServer::Connection final : public RtmpServerSession {
 public:
  Connection(ScriptedRtmpServer& server, int fd) : m_server(server), m_fd(fd) {
    m_reader.setReadFunction(&Connection::read, this);
    m_reader.setEventFunction(&Connection::onEvent, this);
    m_writer.setWriteFunction(&Connection::write, this);
    auto* stream = new RtmpChunkStream;
    stream->setProducer(&Connection::produce, this);
    // This one chunk stream carries everything from m_outgoing, so commands, media and
    // shared-object messages leave in the order they were queued.
    m_writer.addChunkStream(stream, RtmpChunkWriter::kCommandWeight, 2);
  }
  // The connection owns the accepted descriptor, whichever way serve() ends.
  ~Connection() override { ::close(m_fd); }

  // Serves until the peer closes or the server stops.
  void serve() {
    bool chunkSizeSent = false;
    while (!m_server.m_stop.load() && !m_failed) {
      {
        // The lock covers just the handover from the test's thread. m_outgoing belongs to this
        // thread, and flush() runs after the lock is released, so a slow socket does not block the
        // test's calls.
        std::lock_guard<std::mutex> hold(m_server.m_lock);
        for (ServerMessage& m : m_server.m_fromTest) m_outgoing.push_back(std::move(m));
        m_server.m_fromTest.clear();
      }
      flush();
      // Sent once per connection, after the handshake has reached state 3. It is queued behind
      // this pass's flush() and leaves with the next one.
      if (!chunkSizeSent && m_writer.handshakeState() == 3) {
        m_writer.sendSetChunkSize(4096);
        chunkSizeSent = true;
      }
      pollfd wait{m_fd, POLLIN, 0};
      // The short wait bounds how long a quiet client delays the top of the loop, where a stop
      // request and messages from the test are picked up.
      if (::poll(&wait, 1, 10) <= 0) continue;
      std::uint8_t buffer[8192];
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      m_input.insert(m_input.end(), buffer, buffer + n);
      // One recv() may bring several messages or just a part of one. All complete messages are
      // handled now; a partial one waits for the next bytes.
      for (;;) {
        bool more = false;
        VLMessage* message = m_reader.readMessage(&more);
        if (m_reader.error()) return;
        if (message == nullptr) break;
        // The payload is copied out because the message is deleted before handle() runs.
        ServerMessage received{message->type(), message->streamId(), message->timestamp(),
                               std::vector<std::uint8_t>(message->data(), message->data() + message->length())};
        VLMessage::deleteMessage(message);
        handle(received);
      }
    }
  }

  // Queues a copy; nothing reaches the socket until flush(), which serve() calls on each pass and
  // handle() calls after a command.
  void send(const ServerMessage& message) override { m_outgoing.push_back(message); }
  void sendStreamEvent(std::uint16_t event, std::uint32_t streamId) override {
    // Big-endian, two bytes of event and four of stream: event 4 on stream 1 is 00 04 00 00 00 01.
    const std::uint8_t bytes[6] = {std::uint8_t(event >> 8), std::uint8_t(event), std::uint8_t(streamId >> 24),
                                   std::uint8_t(streamId >> 16), std::uint8_t(streamId >> 8), std::uint8_t(streamId)};
    // After what is queued already: user control has a queue of its own.
    flush();
    m_writer.sendUserControl(bytes, 6);
    // Sent at once, so that messages queued after this call cannot overtake the event.
    flush();
  }

 private:
  // Hands over at most count bytes from the front of m_input, and 0 when it is empty. A closed
  // socket is not reported here; serve() sees it from recv().
  static std::int32_t read(void* context, std::uint8_t* destination, std::int32_t count, bool* more) {
    auto& self = *static_cast<Connection*>(context);
    const std::size_t n = std::min<std::size_t>(std::size_t(count), self.m_input.size());
    std::copy_n(self.m_input.begin(), n, destination);
    self.m_input.erase(self.m_input.begin(), self.m_input.begin() + std::ptrdiff_t(n));
    *more = !self.m_input.empty();
    return std::int32_t(n);
  }
  // Takes all bytes, so the writer does not have to deal with partial writes; flush() does that
  // for the socket.
  static std::int32_t write(void* context, const std::uint8_t* source, std::int32_t count) {
    auto& self = *static_cast<Connection*>(context);
    self.m_output.insert(self.m_output.end(), source, source + count);
    return count;
  }
  static bool onEvent(void* context, const RtmpEvent& event) {
    auto& self = *static_cast<Connection*>(context);
    // The client's user control (its buffer length) needs no answer.
    if (event.code == RtmpReaderEvent::kUserControl) return true;
    // The writer has to hear what the reader saw: its echo of the peer's first block, for one,
    // depends on it. A refusal sets m_failed, which also ends the loop in serve().
    if (!self.m_writer.handleEvent(event)) self.m_failed = true;
    return !self.m_failed;
  }
  static VLMessage* produce(void* context, std::int32_t, std::uint32_t* streamId, std::uint32_t* timestamp) {
    auto& self = *static_cast<Connection*>(context);
    // A null result tells the writer that nothing is waiting.
    if (self.m_outgoing.empty()) return nullptr;
    const ServerMessage m = std::move(self.m_outgoing.front());
    self.m_outgoing.pop_front();
    VLMessage* message = VLMessage::create(std::uint32_t(m.payload.size()));
    static_cast<void>(message->append(m.payload.data(), std::uint32_t(m.payload.size())));
    message->setType(m.type);
    message->setTimestamp(m.timestamp);
    message->setStreamId(m.streamId);
    *streamId = m.streamId;
    *timestamp = m.timestamp;
    return message;
  }

  // Writes everything the writer has to the socket.
  void flush() {
    // Steps the writer until it makes no more progress, with produce() feeding it from m_outgoing.
    // The messages that sendStep() hands back are deleted here.
    for (bool progress = true; progress;) VLMessage::deleteMessage(m_writer.sendStep(&progress));
    for (std::size_t at = 0; at < m_output.size();) {
      // send() may take fewer bytes than offered, so the loop goes on from where it stopped.
      // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
      // test process.
      const ssize_t n = ::send(m_fd, m_output.data() + at, m_output.size() - at, MSG_NOSIGNAL);
      if (n <= 0) {
        m_failed = true;
        break;
      }
      at += std::size_t(n);
    }
    m_output.clear();
  }

  void handle(const ServerMessage& message) {
    if (message.type != 20 && message.type != 17) {
      // A handler set by the test goes first and replaces the built-in shared-object service for
      // its type. Types with neither are ignored.
      const auto handler = m_server.m_messageHandlers.find(message.type);
      if (handler != m_server.m_messageHandlers.end()) {
        handler->second(*this, message);
      } else if (m_server.m_script.sharedObjects && (message.type == 16 || message.type == 19)) {
        serveSharedObject(message);
        flush();
      }
      return;
    }
    // Type 17 carries the same AMF0 values behind one leading byte.
    const std::size_t skip = message.type == 17 && !message.payload.empty() ? 1 : 0;
    std::vector<AmfValue> values = readAmf0(message.payload.data() + skip, message.payload.size() - skip);
    if (values.empty() || values[0].kind != AmfValue::Kind::kString) return;
    Command command;
    command.name = values[0].text;
    command.streamId = message.streamId;
    // The values are name, transaction, command object, then arguments. For "play", 0, null,
    // "cam", args becomes {"cam"} while Command::values keeps all but the name: {0, null, "cam"}.
    // That is why the command object is values[1] in answer().
    if (values.size() > 1) command.transaction = values[1].number;
    for (std::size_t i = 3; i < values.size(); ++i) command.args.push_back(values[i].describe());
    command.values.assign(values.begin() + 1, values.end());
    // Recorded before it is answered, so a test woken by nextCommand() may run before the answer
    // is on the wire.
    m_server.record(command);
    const auto handler = m_server.m_commandHandlers.find(command.name);
    // A registered handler takes the place of the built-in answer completely. It runs on the
    // server's thread without m_lock, so it may call the server's locking methods.
    if (handler != m_server.m_commandHandlers.end()) {
      handler->second(*this, command);
    } else {
      answer(command);
    }
    flush();
  }

  static std::uint32_t u32At(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  }

  // A shared-object message of the client: its events applied to the
  // stored object, answered in one message of the same type.
  void serveSharedObject(const ServerMessage& message) {
    const std::vector<std::uint8_t>& p = message.payload;
    // Type 16 has one extra byte before the name, the same byte sharedObjectMessage() writes.
    std::size_t at = message.type == 16 ? 1 : 0;
    if (p.size() < at + 2) return;
    const std::size_t length = std::size_t(p[at]) << 8 | p[at + 1];
    at += 2;
    // Twelve bytes follow the name: the version, the flags and four more. The flags are kept, to
    // be returned in the answer.
    if (p.size() - at < length + 12) return;
    const std::string full(p.begin() + std::ptrdiff_t(at), p.begin() + std::ptrdiff_t(at + length));
    // The stored object's name ends at a query: "room?x=1" and "room" share one object. Without a
    // '?' find() gives npos and the whole name is taken.
    const std::string object = full.substr(0, full.find('?'));
    at += length;
    const std::uint32_t flags = u32At(p.data() + at + 4);
    at += 12;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> answers;
    // Held to the end, since the test's thread reads and changes the objects, the event list and
    // the held answers. The mutex is not recursive, so nothing called below may lock it again.
    std::lock_guard<std::mutex> hold(m_server.m_lock);
    StoredObject& stored = m_server.m_objects[object];
    auto note = [&](std::uint8_t type, const std::string& name) {
      // Notes look like "room:1" for a use and "room:3:score" for a change of "score".
      m_server.m_soEvents.push_back(object + ":" + std::to_string(type) + (name.empty() ? "" : ":" + name));
    };
    // Each event is one byte of type, four of size, then the body. at stays within the payload, so
    // the subtraction cannot wrap.
    while (p.size() - at >= 5) {
      const std::uint8_t type = p[at];
      const std::uint32_t size = u32At(p.data() + at + 1);
      at += 5;
      // An event that claims more than is left ends the loop; the events before it stay applied
      // and are still answered.
      if (size > p.size() - at) break;
      const std::vector<std::uint8_t> body(p.begin() + std::ptrdiff_t(at), p.begin() + std::ptrdiff_t(at + size));
      at += size;
      std::string name;
      std::size_t valueAt = 0;
      // For a change, 00 05 "score" puts the value at offset 7. A body too short for its name
      // leaves the name empty and valueAt at 0.
      if (body.size() >= 2) {
        const std::size_t n = std::size_t(body[0]) << 8 | body[1];
        if (body.size() - 2 >= n) {
          name.assign(body.begin() + 2, body.begin() + std::ptrdiff_t(2 + n));
          valueAt = 2 + n;
        }
      }
      auto found = std::find_if(stored.values.begin(), stored.values.end(),
                                [&](const auto& entry) { return entry.first == name; });
      switch (type) {
        case 1:  // use: success, a clear, then every stored value
          note(type, {});
          answers.push_back({11, {}});
          answers.push_back({8, {}});
          for (const auto& [key, value] : stored.values) {
            std::vector<std::uint8_t> change = shortText(key);
            change.insert(change.end(), value.begin(), value.end());
            answers.push_back({4, change});
          }
          break;
        case 2:
          note(type, {});
          break;
        case 3: {  // a change: stored, a new version, success
          note(type, name);
          // The value is kept as its raw AMF0 bytes, undecoded, so use events and storedValue()
          // give back exactly what the client sent.
          std::vector<std::uint8_t> value(body.begin() + std::ptrdiff_t(valueAt), body.end());
          if (found != stored.values.end()) found->second = std::move(value);
          else stored.values.emplace_back(name, std::move(value));
          ++stored.version;
          answers.push_back({5, shortText(name)});
          break;
        }
        case 10:  // a removal
          note(type, name);
          if (found != stored.values.end()) stored.values.erase(found);
          // The version rises and success is answered even when no such value was stored.
          ++stored.version;
          answers.push_back({5, shortText(name)});
          break;
        case 6: {  // send: the handler's name first, one AMF0 string
          const std::vector<AmfValue> values = readAmf0(body.data(), body.size());
          note(type, values.empty() ? std::string() : values[0].describe());
          answers.push_back({6, body});
          break;
        }
        default:
          note(type, {});
          break;
      }
    }
    if (answers.empty()) return;
    // One message answers all events, with the version after the last of them: two changes raise
    // it by two and are reported once.
    ServerMessage out = sharedObjectMessage(message.type, object, stored.version, answers, flags);
    if (m_server.m_holding) {
      // While the test holds answers they gather here; holdAnswers(false) passes them on.
      m_server.m_held.push_back(std::move(out));
    } else {
      m_outgoing.push_back(std::move(out));
    }
    m_server.m_arrived.notify_all();
  }

  void answer(const Command& command) {
    const Script& script = m_server.m_script;
    if (command.name == "connect") {
      const AmfValue properties = command.values.size() > 1 ? command.values[1] : AmfValue();
      const AmfValue encoding = properties.member("objectEncoding");
      // The client's own encoding is returned to it, or 0 when it named none or gave something
      // other than a number.
      const double objectEncoding = encoding.kind == AmfValue::Kind::kNumber ? encoding.number : 0;
      sendCommand(0, "_result", command.transaction,
                  {AmfValue::object({{"fmsVer", AmfValue::of("FMS/3,5,7,7009")},
                                     {"capabilities", AmfValue::of(script.capabilities)}}),
                   AmfValue::object({{"level", AmfValue::of("status")},
                                     {"code", AmfValue::of("NetConnection.Connect.Success")},
                                     {"description", AmfValue::of("Connection succeeded.")},
                                     {"objectEncoding", AmfValue::of(objectEncoding)}})});
    } else if (command.name == "createStream") {
      // Raised before use, so the streams of a connection are numbered 1, 2, 3.
      sendCommand(0, "_result", command.transaction, {AmfValue::null(), AmfValue::of(double(++m_lastStreamId))});
    } else if (command.name == "play") {
      const std::uint32_t id = command.streamId;
      const std::string name = command.args.empty() ? "" : command.args[0];
      // Stream events flush at once, while the statuses and tags below are queued. The client
      // therefore sees events, reset, start and media in that order.
      sendStreamEvent(0, id);
      if (script.recorded) sendStreamEvent(4, id);
      sendStatus(id, "NetStream.Play.Reset", "Playing and resetting " + name + ".");
      sendStatus(id, "NetStream.Play.Start", "Started playing " + name + ".");
      // Each tag is copied, as its stream is replaced by the playing one; the script's own tags
      // stay unchanged for the next play.
      for (ServerMessage tag : script.playTags) {
        tag.streamId = id;
        send(tag);
      }
    }
  }

  ScriptedRtmpServer& m_server;
  int m_fd;
  RtmpChunkReader m_reader;
  RtmpChunkWriter m_writer;
  // Received bytes that the reader has not asked for yet.
  std::deque<std::uint8_t> m_input;
  std::vector<std::uint8_t> m_output;
  std::deque<ServerMessage> m_outgoing;
  std::uint32_t m_lastStreamId = 0;
  bool m_failed = false;
};

// ---- the server ----

ScriptedRtmpServer::ScriptedRtmpServer(Script script)
    : m_script(std::move(script)), m_listener(std::make_unique<Listener>()) {
  // Started in the body, after the listener exists, because run() uses it at once.
  m_thread = std::thread([this] { run(); });
}

ScriptedRtmpServer::~ScriptedRtmpServer() {
  // The flag comes before the shutdown, so that run() finds it set when accept() wakes.
  m_stop.store(true);
  ::shutdown(m_listener->socket.socket.fd, SHUT_RDWR);
  // Also waits for a connection still in serve(), which sees the flag at its next pass. The
  // members that thread uses must outlive it.
  m_thread.join();
}

std::uint16_t ScriptedRtmpServer::port() const { return m_listener->socket.port; }

std::string ScriptedRtmpServer::url(const std::string& application) const {
  return "rtmp://127.0.0.1:" + std::to_string(port()) + "/" + application;
}

// The server's thread looks handlers up without a lock, so they have to be registered before a
// client connects. A second handler for a name replaces the first.
void ScriptedRtmpServer::onCommand(const std::string& name, CommandHandler handler) {
  m_commandHandlers[name] = std::move(handler);
}

void ScriptedRtmpServer::onMessage(std::uint8_t type, MessageHandler handler) {
  m_messageHandlers[type] = std::move(handler);
}

void ScriptedRtmpServer::run() {
  while (!m_stop.load()) {
    const int fd = m_listener->socket.accept();
    if (fd < 0) return;
    // A client accepted while stopping has no Connection to own its descriptor yet, so it is
    // closed by hand.
    if (m_stop.load()) {
      ::close(fd);
      return;
    }
    // Clients are served one after another. The temporary is destroyed at the end of this
    // statement, which closes the socket before the next accept().
    Connection(*this, fd).serve();
  }
}

void ScriptedRtmpServer::record(Command command) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_commands.push_back(std::move(command));
  }
  m_arrived.notify_all();
}

std::vector<ScriptedRtmpServer::Command> ScriptedRtmpServer::takeCommands() {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<Command> out;
  out.swap(m_commands);
  return out;
}

ScriptedRtmpServer::Command ScriptedRtmpServer::nextCommand(int limitMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  // The condition is tested before any waiting, so a command that is already queued returns at
  // once. Running out of time gives a Command with default fields.
  if (!m_arrived.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return !m_commands.empty(); })) return {};
  Command command = std::move(m_commands.front());
  m_commands.erase(m_commands.begin());
  return command;
}

ScriptedRtmpServer::Command ScriptedRtmpServer::nextCommand(const std::string& name, int limitMs) {
  // One deadline covers all the waits: with a limit of 1000, an unrelated command after 300 ms
  // leaves about 700 for the rest.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    Command command = nextCommand(int(left.count()));
    // An empty name is how the inner call reports a timeout. Commands with other names are taken
    // from the queue and lost to later calls.
    if (command.name.empty() || command.name == name) return command;
  }
}

void ScriptedRtmpServer::sendFromTest(const ServerMessage& message) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Sent by the connection's next pass in serve(). Without a client the message waits for the next
  // one to connect.
  m_fromTest.push_back(message);
}

std::vector<std::string> ScriptedRtmpServer::takeSharedObjectEvents(std::size_t count, int limitMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  // A timeout is no error: the caller gets the events there are, which can be fewer or more than
  // count.
  static_cast<void>(m_arrived.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return m_soEvents.size() >= count; }));
  std::vector<std::string> out;
  out.swap(m_soEvents);
  return out;
}

void ScriptedRtmpServer::holdAnswers(bool hold) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_holding = hold;
  if (hold) return;
  // Goes through m_fromTest because m_outgoing belongs to the server's thread. The held answers
  // keep their order, behind messages already waiting there.
  for (ServerMessage& m : m_held) m_fromTest.push_back(std::move(m));
  m_held.clear();
}

std::vector<std::uint8_t> ScriptedRtmpServer::storedValue(const std::string& object, const std::string& name) {
  std::lock_guard<std::mutex> hold(m_lock);
  const auto it = m_objects.find(object);
  if (it == m_objects.end()) return {};
  for (const auto& [key, value] : it->second.values)
    if (key == name) return value;
  return {};
}

std::vector<std::uint8_t> ScriptedRtmpServer::shortText(const std::string& text) {
  std::vector<std::uint8_t> out;
  writeShortString(out, text);
  return out;
}

// Builds the layout that serveSharedObject() reads: the extra byte for type 16, name, version,
// flags, four zero bytes, then each event as type, size and body.
ServerMessage ScriptedRtmpServer::sharedObjectMessage(
    std::uint8_t type, const std::string& object, std::uint32_t version,
    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& events, std::uint32_t flags) {
  ServerMessage m{type, 0, 0, {}};
  auto u32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) m.payload.push_back(std::uint8_t(v >> shift));
  };
  if (type == 16) m.payload.push_back(0);
  writeShortString(m.payload, object);
  u32(version);
  u32(flags);
  u32(0);
  for (const auto& [kind, body] : events) {
    m.payload.push_back(kind);
    u32(std::uint32_t(body.size()));
    m.payload.insert(m.payload.end(), body.begin(), body.end());
  }
  return m;
}

std::vector<ServerMessage> ScriptedRtmpServer::flvTags(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  std::vector<ServerMessage> tags;
  // An FLV file begins with a header of nine bytes and a four-byte size field, so the first tag is
  // at 13. A file that cannot be opened reads as empty and gives no tags.
  if (b.size() < 13 || b[0] != 'F' || b[1] != 'L' || b[2] != 'V') return tags;
  for (std::size_t at = 13; at + 11 <= b.size();) {
    const std::uint32_t size = std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    // The fourth time byte holds the top eight bits: 00 03 E8 followed by 01 is 0x010003E8, or
    // 16778216 ms.
    const std::uint32_t time =
        std::uint32_t(b[at + 7]) << 24 | std::uint32_t(b[at + 4]) << 16 | std::uint32_t(b[at + 5]) << 8 | b[at + 6];
    // A tag cut off by the end of the file is left out, and those before it are returned.
    if (at + 11 + size > b.size()) break;
    tags.push_back({b[at], 0, time,
                    std::vector<std::uint8_t>(b.begin() + std::ptrdiff_t(at + 11),
                                              b.begin() + std::ptrdiff_t(at + 11 + size))});
    // Past the tag's header of eleven bytes, its data and the four-byte size behind it: data of 5
    // bytes puts the next tag 20 further on.
    at += 11 + size + 4;
  }
  return tags;
}

}  // namespace rtmp_test
