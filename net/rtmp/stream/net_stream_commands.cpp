// net/rtmp/stream/net_stream_commands.cpp: the commands a script gives a
// stream (play, play2, seek, pause and any other name, sent to the server
// with the play state kept around them), the command messages the stream
// receives (results, status events, a peer's requests and calls of script
// methods), and the script side of the stream's status and data delivery.
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "api/net/amf/script_variable_parser.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/stream/stream_script_values.h"
#include "net/rtmp/wire/stream_clock.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

using stream_values::isBoolean;
using stream_values::isNumber;
using stream_values::isString;
using stream_values::numberOf;
using stream_values::ownMember;
using stream_values::textOf;

// A number truncated to an unsigned millisecond count; negative values and
// NaN give 0, large ones saturate.
std::uint32_t unsignedMillis(double v) {
  // The test is written as a negation so that NaN, which fails every comparison, also returns here
  // before the cast, whose result is undefined for a value out of range.
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : std::uint32_t(v);
}

// The string atom is made for the player's SWF version, and the member name goes through the
// player's constant names. The object must not be null; callers test it first.
void setTextMember(CorePlayer& player, ScriptObjectBase* object, const char* name, const char* text) {
  ScriptAtom value;
  value.setString(player, text, player.getSwfVersion());
  object->setMember(player.names().constant(name), value, 0);
}

// An int is reinterpreted and a number truncated, so -1 gives 4294967295 in either form. Any other
// kind gives 0, which the receiving side takes as no answer wanted.
std::uint32_t transactionIdOf(const ScriptAtom& value) {
  if (value.kind() == ScriptAtom::kInt) return std::uint32_t(value.intValue());
  if (value.kind() != ScriptAtom::kNumber) return 0;
  const double number = value.doubleValue();
  // NaN fails both comparisons and gives 0. Within the bounds the number fits a 64-bit integer,
  // and going through that type makes a negative value wrap in a defined way.
  if (!(number > -2147483649.0 && number < 4294967296.0)) return 0;
  return std::uint32_t(std::int64_t(number));
}

// A command's writer: the leading 0 and type 17 when the stream speaks
// AMF3, else type 20.
struct CommandWriter {
  // Owned by this struct from construction to destruction, so a command is written and sent within
  // its lifetime.
  VLScriptVariableParser* writer;
  std::uint8_t type = 20;
  CommandWriter(CorePlayer& player, NetStream& stream)
      : writer(stream.newCommandWriter()) {
    // The 0 byte has to come before any value, so it is written in the constructor. The receiving
    // side expects and skips the same byte on type 17.
    if (stream.getNetStreamObject() != nullptr && stream.commandEncoding() >= 3) {
      writer->writeU8(0);
      type = 17;
    }
  }
  ~CommandWriter() {
    writer->releaseReferences();
    delete writer;
  }
  // A copy would delete the same writer twice.
  CommandWriter(const CommandWriter&) = delete;
  CommandWriter& operator=(const CommandWriter&) = delete;
  void put(ScriptAtom value) { writer->serialize(value, false); }
  // A value's script ended the scripts while it was written: the command
  // is cut short and must not go.
  [[nodiscard]] bool cutShort() const { return writer->scriptsEnded(); }
};

// Calls name on the object with the values (the player's stack, last
// argument pushed first); the result stays on the stack. False when the
// object has no such method.
bool callWithValues(CorePlayer& player, ScriptObjectBase* object, const char* name, const ScriptAtom* values,
                    std::int32_t count) {
  // On this path nothing was pushed, so the caller has nothing to pop. After true the caller must
  // pop one result, even when it has no use for it.
  if (!hasScriptMethod(player, object, name)) return false;
  // With two values, values[1] is pushed first and values[0] last.
  for (std::int32_t i = count - 1; i >= 0; --i) player.pushScriptArgument(values[i]);
  if (player.callFunctionByName(object, nullptr, name, count)) player.notifyDoActionsManager(true);
  return true;
}

// The play buffer's flush when a play restarts: with paused video held the
// queues stay (a draining flush) and the time resync is no longer kept;
// otherwise a full flush.
void flushForNewPlay(StreamPlayBuffer& buffer) {
  if (buffer.m_pauseHoldVideo) {
    buffer.flush(false, true);
    CriticalSectionScope hold(buffer.m_lock);
    buffer.m_keepResync = false;
  } else {
    buffer.flush(false, false);
  }
}

}  // namespace

// ---- the script side of status and data delivery ----

std::int32_t NetStream::callStatusHandler(const char* code, const char* level, const char* description,
                                          const char* details) {
  // Returns -1 when no handler ran (no object, no player, no info object or no onStatus method), 1
  // when the handler returned the boolean true and 0 for any other result.
  ScriptObjectBase* target = m_scriptObject;
  if (target == nullptr || m_player == nullptr) return -1;
  CorePlayer& player = *m_player;
  // The handler may drop the object: it stays alive for the call.
  target->incrementRef();
  CurrentSecurityContextScope scope(player, target);
  ScriptAtom status;
  status.setNewObject(player);
  ScriptObjectBase* info = status.object();
  std::int32_t answer = -1;
  if (info != nullptr) {
    info->incrementRef();
    setTextMember(player, info, "code", code != nullptr ? code : "");
    setTextMember(player, info, "level", level != nullptr ? level : "status");
    // A null description or details leaves the member unset rather than empty, while code and
    // level are set in every case.
    if (description != nullptr) setTextMember(player, info, "description", description);
    if (details != nullptr) setTextMember(player, info, "details", details);
    if (callWithValues(player, target, "onStatus", &status, 1)) {
      const ScriptAtom result = player.stack().pop();
      // The result is not converted: a handler that returns the number 1 or a string still gives
      // 0.
      answer = isBoolean(result) && result.booleanValue() ? 1 : 0;
    }
    info->decrementRef();
  }
  target->decrementRef();
  return answer;
}

void NetStream::sendStatusObject(ScriptObjectBase* info) {
  // Delivers to the stream's own onStatus first. Without such a method, a status whose level is
  // "error" goes to the connection's system object instead, and any other status is dropped. A
  // null info reaches the handler as null.
  ScriptObjectBase* target = m_scriptObject;
  if (target == nullptr || m_player == nullptr) return;
  CorePlayer& player = *m_player;
  target->incrementRef();
  if (info != nullptr) info->incrementRef();
  // The earlier value is kept because a handler can cause another dispatch; the inner one must not
  // clear the flag while the outer one still runs.
  const bool outer = m_inStatusDispatch;
  m_inStatusDispatch = true;
  {
    // The block ends the security context before the references below are given back.
    CurrentSecurityContextScope scope(player, target);
    ScriptAtom status = ScriptAtom::null();
    if (info != nullptr) status.setObject(info);
    if (callWithValues(player, target, "onStatus", &status, 1)) {
      static_cast<void>(player.stack().pop());
    } else if (info != nullptr && m_connection != nullptr) {
      ScriptAtom level;
      if (player.getMemberByName(info, "level", level, 0, nullptr) && strcasecmp(textOf(level).c_str(), "error") == 0) {
        if (ScriptObjectBase* system = m_connection->getSystemObject()) {
          if (callWithValues(player, system, "onStatus", &status, 1)) static_cast<void>(player.stack().pop());
        }
      }
    }
  }
  // Written before the references are dropped: the script object keeps the stream alive, so no
  // member may be touched after the last decrementRef.
  m_inStatusDispatch = outer;
  if (info != nullptr) info->decrementRef();
  target->decrementRef();
}

VLScriptVariableParser* NetStream::newCommandWriter() {
  // The caller owns the parser and has to release its references and then delete it, as
  // CommandWriter does.
  return new (m_player->m_gc) VLScriptVariableParser(m_player, false);
}

VLScriptVariableParser* NetStream::newCommandReader(const std::uint8_t* bytes, std::int32_t length) {
  return new (m_player->m_gc) VLScriptVariableParser(bytes, length, m_player, false);
}

void NetStream::callDataHandler(const char* name, const std::uint8_t* args, std::uint32_t length) {
  // Decodes the argument bytes into values and passes them to the named method. Values read before
  // a malformed one are still delivered: if the third of three is broken, the method is called
  // with two.
  ScriptObjectBase* target = m_scriptObject;
  if (target == nullptr || m_player == nullptr) return;
  CorePlayer& player = *m_player;
  target->incrementRef();
  CurrentSecurityContextScope scope(player, target);
  std::vector<ScriptAtom> values;
  VLScriptVariableParser* reader = newCommandReader(args, std::int32_t(length));
  // Reading ends at the value limit, at the end of the bytes or at the first error, so the number
  // of arguments stays bounded whatever the length.
  while (values.size() < std::size_t(NetConnection::kMaxCommandValues) && reader->position() < reader->size()) {
    ScriptAtom v;
    reader->serialize(v, false);
    if (reader->error()) break;
    values.push_back(v);
  }
  if (callWithValues(player, target, name, values.data(), std::int32_t(values.size())))
    static_cast<void>(player.stack().pop());
  reader->releaseReferences();
  delete reader;
  target->decrementRef();
}

void NetStream::callPlayStatusComplete() {
  // Builds the completion object and calls onPlayStatus, not onStatus. An object without that
  // method gets nothing, and there is no fallback to the system object.
  ScriptObjectBase* target = m_scriptObject;
  if (target == nullptr || m_player == nullptr) return;
  CorePlayer& player = *m_player;
  target->incrementRef();
  CurrentSecurityContextScope scope(player, target);
  ScriptAtom complete;
  complete.setNewObject(player);
  if (ScriptObjectBase* info = complete.object()) {
    info->incrementRef();
    setTextMember(player, info, "code", "NetStream.Play.Complete");
    setTextMember(player, info, "level", "status");
    if (callWithValues(player, target, "onPlayStatus", &complete, 1)) static_cast<void>(player.stack().pop());
    info->decrementRef();
  }
  target->decrementRef();
}

// ---- appended bytes ----

void NetStream::appendBytes(const std::uint8_t* bytes, std::uint32_t length) {
  if (m_deleteAfterAppend) return;
  m_byteStream.append(bytes, length);
  // The flag is tested again because the append itself can lead to its being set. While the byte
  // stream is busy the deletion is not done here. After this line the stream may be gone, so a
  // caller must not use it without knowing that.
  if (m_deleteAfterAppend && !m_byteStream.m_busy) delete this;
}

// ---- commands of the script (index 202) ----

void NetStream::scriptCommand(NativeCallInfo& call) {
  // The arguments are laid out as receiver, command name, responder, then the command's own
  // arguments from index 3. A call without a name is ignored.
  if (call.argc < 2 || m_player == nullptr || m_connection == nullptr) return;
  // A null connection plays files and appended bytes here, sending nothing.
  if (m_connection->m_isNullConnection) {
    localCommand(call);
    return;
  }
  CorePlayer& player = *m_player;
  ScriptObjectBase* receiver = call.argv[0].unwrapped().object();
  if (receiver == nullptr) return;
  // Script run by the conversions below may drop the receiver.
  receiver->incrementRef();
  CommandWriter command(player, *this);
  // The name is written now and the rest by send(), so a branch may call send() once at most.
  // Branches that build their message elsewhere leave this writer unsent.
  command.put(call.argv[1]);
  const ScriptAtom nameValue = call.argv[1].unwrapped();
  // A name that is not a string becomes empty here and is told apart from a real empty string
  // further down; both are sent as they are.
  const std::string name = isString(nameValue) ? textOf(nameValue) : std::string();
  const char* n = name.c_str();
  // An index past the end gives an undefined value, so the branches can test the type of an
  // optional argument without checking argc first.
  auto arg = [&](std::int32_t i) { return i < call.argc ? call.argv[i].unwrapped() : ScriptAtom(); };
  // Read once under the lock, so one command sees the same mode in all its tests even if the
  // buffer changes meanwhile.
  const bool steady = [&] {
    CriticalSectionScope hold(m_buffer.m_lock);
    return m_buffer.m_steadyMode;
  }();

  // B1: transaction id, null and the arguments; sent unless the stream is
  // a direct publisher.
  auto send = [&] {
    // The id stays 0 without a responder, which asks for no answer. With one, the response is
    // registered before the message goes out, so that an answer finds it under its id.
    std::uint32_t id = 0;
    if (ScriptObjectBase* responder = arg(2).object(); responder != nullptr && m_connection != nullptr) {
      id = m_connection->m_nextTransactionId++;
      m_connection->addResponse(new ResponseObject(player.m_gc, responder, id));
    }
    ScriptAtom value;
    value.setDouble(double(id), player);
    command.put(value);
    command.put(ScriptAtom::null());
    for (std::int32_t i = 3; i < call.argc; ++i) command.put(call.argv[i]);
    // Tested after the values are written, because writing them can run script that detaches the
    // connection or runs out of time.
    if (m_isDirectPublisher || m_connection == nullptr || command.cutShort()) return;
    m_channels[2].send(command.type, command.writer->buffer(), std::uint32_t(command.writer->position()),
                       streamClockMillis());
  };
  // Runs the command again with other arguments after the receiver.
  auto replay = [&](std::vector<ScriptAtom> args) {
    // The original receiver goes in front, so the list given starts with the command name: play,
    // null and a name become argc 4 with the name at index 3. The inner call does the sending, and
    // its result is copied back.
    args.insert(args.begin(), call.argv[0]);
    NativeCallInfo again = call;
    again.argc = std::int32_t(args.size());
    again.argv = args.data();
    scriptCommand(again);
    call.result = again.result;
  };
  auto millisOrDefault = [&](const ScriptAtom& v, double fallback) {
    ScriptAtom out;
    // Converts seconds to milliseconds, 2.5 becoming 2500. The fallback is already in the unit
    // sent and is not multiplied.
    out.setDouble(isNumber(v) ? numberOf(v) * 1000 : fallback, player);
    return out;
  };
  auto playString = [&] {
    ScriptAtom out;
    out.setString(player, "play", player.getSwfVersion());
    return out;
  };

  if (name.empty() && !isString(nameValue)) {
    send();
  } else if (strcasecmp(n, "play2") == 0 && call.argc >= 4 && arg(3).object() != nullptr) {
    // The options are read once here. The reset, append and stop transitions are turned into a
    // plain "play" through replay(), while the others send the play2 command itself with the
    // options object.
    ScriptObjectBase* options = arg(3).object();
    const ScriptAtom streamName = ownMember(player, options, "streamName");
    const ScriptAtom start = ownMember(player, options, "start");
    const ScriptAtom len = ownMember(player, options, "len");
    const ScriptAtom transition = ownMember(player, options, "transition");
    const std::string t = isString(transition) ? textOf(transition) : std::string("reset");
    // "play" with false takes the stopping path of the play branch: the request flag is cleared
    // and the play state is reset.
    auto playFalse = [&] { replay({playString(), ScriptAtom::null(), ScriptAtom(false)}); };
    auto resetForm = [&] {
      if (!isString(streamName)) return playFalse();
      // Arguments are positional, so a length forces a start to be written too: len 10 without
      // start gives -2 and 10000.
      if (isNumber(len)) return replay({playString(), ScriptAtom::null(), streamName, millisOrDefault(start, -2),
                                        millisOrDefault(len, -1)});
      if (isNumber(start)) return replay({playString(), ScriptAtom::null(), streamName, millisOrDefault(start, -2)});
      replay({playString(), ScriptAtom::null(), streamName});
    };
    if (strcasecmp(t.c_str(), "reset") == 0) {
      resetForm();
    } else if (strcasecmp(t.c_str(), "append") == 0) {
      if (!isString(streamName)) playFalse();
      else replay({playString(), ScriptAtom::null(), streamName, millisOrDefault(start, -2), millisOrDefault(len, -1),
                   ScriptAtom(false)});
    } else if (strcasecmp(t.c_str(), "stop") == 0) {
      playFalse();
    } else if (strcasecmp(t.c_str(), "resume") == 0) {
      // With nothing buffered and the position at 0 there is nothing to resume, so it is handled
      // like a fresh play.
      if (getBufferLength() == 0 && playPosition() == 0) {
        resetForm();
      } else {
        std::uint32_t resume;
        {
          CriticalSectionScope hold(m_buffer.m_lock);
          // The resume time is read and the resync kept in one hold of the lock, so another thread
          // cannot change the buffer between the two.
          resume = wireTime(m_buffer.m_resumeTime);
          m_buffer.m_keepResync = true;
        }
        ScriptAtom offset;
        offset.setDouble(double(resume) * 0.001, player);
        // The offset is in seconds, so a resume time of 12500 gives 12.5. It has to be set before
        // send(), which serializes this same object.
        options->setMember(player.names().constant("offset"), offset, 0);
        m_playRequested = true;
        send();
      }
    } else if (strcasecmp(t.c_str(), "switch") == 0) {
      const ScriptAtom offset = ownMember(player, options, "offset");
      bool failed = false;
      if (isNumber(offset)) {
        const double position = playPosition();
        // A negative offset means a point chosen here: the current position plus what is buffered,
        // at most 3 seconds. At position 20 with 8000 ms buffered that is 23, with 1500 ms it is
        // 21.5.
        if (numberOf(offset) < 0) {
          ScriptAtom moved;
          moved.setDouble(position + std::min(getBufferLength() / 1000, 3.0), player);
          options->setMember(player.names().constant("offset"), moved, 0);
        } else if (numberOf(offset) <= position) {
          // An offset equal to the current position fails too. The script gets the error status,
          // and nothing is sent.
          failed = true;
          static_cast<void>(sendStatus("NetStream.Play.Failed", "error",
                                       "Switch offset is earlier than current stream time", nullptr, false));
        }
      }
      if (!failed) {
        m_playRequested = true;
        send();
      }
    } else {
      m_playRequested = true;
      send();
    }
  } else if (strcasecmp(n, "play") == 0) {
    m_playRequested = true;
    if (m_isDirectPublisher) {
      static_cast<void>(sendStatus("NetStream.Play.Failed", "error", nullptr, nullptr, false));
    } else {
      // Mode 1 is publishing and mode 2 playing. A publishing stream is closed before it turns to
      // playing.
      if (m_mode == 1) closeStream();
      bool reset = m_mode != 2;
      const ScriptAtom a3 = arg(3);
      if (isBoolean(a3) && !a3.booleanValue()) {
        // "play" with false stops: no play is requested any more, but the state is still reset and
        // the command still goes out below.
        m_playRequested = false;
        reset = true;
      }
      if (isBoolean(a3)) m_paused = false;
      const bool resetFlag = isBoolean(arg(6)) && arg(6).booleanValue();
      // Besides the explicit cases, a call without the argument at index 6 resets a steady,
      // buffered stream that has no file source. While playing, play(name) therefore resets, and
      // play(name, start, len, false) does not.
      if (reset || resetFlag || (call.argc < 7 && !m_hasFileSource && m_buffer.bufferTime() != 0 && steady)) {
        {
          CriticalSectionScope time(m_lock);
          // The position and the hold queues have separate locks, taken one after the other and
          // not nested.
          m_playPosition = 0;
        }
        {
          CriticalSectionScope hold(m_holdQueues.m_lock);
          m_holdQueues.m_flushed = false;
        }
        reset = true;
      }
      m_mode = 2;
      m_playMode = 0;
      // The buffer time is the one already held; the call is made to pass on the reset.
      setBufferTime(m_bufferTimeMs, reset);
      // The size is tested before the characters, so a short or empty group spec is simply no
      // group.
      const bool isGroup =
          m_groupSpec.size() >= 2 && (m_groupSpec[0] == 'G' || m_groupSpec[0] == 'g') && m_groupSpec[1] == ':';
      if (isGroup) {
        // Group play goes through the connection's RTMFP interface; nothing
        // goes to the server.
        if (isBoolean(a3)) {
          static_cast<void>(playGroup(nullptr));
        } else if (isString(a3)) {
          const std::string name = textOf(a3);
          if (!playGroup(name.c_str())) {
            static_cast<void>(sendStatus("NetStream.Play.Failed", "error", nullptr, nullptr, false));
          } else {
            // The names reset and name in this block hide the outer variables of the same names.
            // The statuses are raised here because no server takes part in group play to send
            // them.
            const std::string reset = "Playing and resetting " + name + ".";
            const std::string start = "Started playing " + name + ".";
            static_cast<void>(sendStatus("NetStream.Play.Reset", "status", reset.c_str(), nullptr, false));
            static_cast<void>(sendStatus("NetStream.Play.Start", "status", start.c_str(), nullptr, false));
            flushForNewPlay(m_buffer);
          }
        }
      } else {
        if (reset) {
          if (!m_hasFileSource && m_buffer.bufferTime() != 0 && m_buffer.m_serverPausePending && m_paused)
            sendServerPause(false);
          // The receive thread reads and clears these at a stream begin.
          CriticalSectionScope hold(m_buffer.m_lock);
          m_buffer.m_pauseHoldVideo = m_buffer.m_unpauseSent = false;
          // The start argument is in milliseconds: 5000 is kept, while a negative value such as
          // the default -2, or a missing one, gives 0.
          m_buffer.m_resumeTime = isNumber(arg(4)) ? unsignedMillis(numberOf(arg(4))) : 0;
        }
        {
          CriticalSectionScope hold(m_buffer.m_lock);
          // Cleared for every play sent to the server, including one that does not reset.
          m_buffer.m_resetMark = kNoTime;
        }
        send();
      }
    }
  } else if (strcasecmp(n, "seek") == 0 && m_mode == 2 && m_buffer.bufferTime() != 0) {
    // A seek while not playing, or with a buffer time of 0, does not come here and is sent
    // unchanged by the last branch.
    const bool hasTarget = call.argc >= 4 && isNumber(arg(3));
    bool served = false;
    if (hasTarget) {
      const std::uint32_t target = unsignedMillis(numberOf(arg(3)));
      m_pauseTime = target;
      // A target within what the stream holds is served from there.
      const double now = playPosition() * 1000;
      bool inBuffer = false;
      // With the position at 10000 and 4000 buffered, 12000 is in the buffer and 14000 is not.
      // Backwards, with 6000 the oldest time held, 6000 is in and 5999 is not. A target equal to
      // the position counts as neither and goes on to the server paths.
      if (double(target) > now) {
        inBuffer = double(target) < now + m_buffer.bufferLength();
      } else if (double(target) < now) {
        const StreamTime oldest = m_buffer.backBufferStart();
        inBuffer = oldest != kNoTime && oldest <= target;
      }
      if (inBuffer) {
        m_mode = 2;
        {
          CriticalSectionScope hold(m_buffer.m_lock);
          m_buffer.m_stepTarget = kNoTime;  // a seek is no step
        }
        // This can still return false, and the seek then goes to the server like one outside the
        // buffer.
        served = inBufferSeek(target, numberOf(arg(3)), double(target) > now, false);
      }
    }
    if (served) {
      // Served from the buffer: the server has heard "seekRaw".
    } else if (steady) {
      {
        CriticalSectionScope hold(m_buffer.m_lock);
        m_buffer.m_pauseHoldVideo = false;
      }
      if (!m_hasFileSource && m_buffer.m_serverPausePending && m_paused) sendServerPause(false);
      m_buffer.flush(true, false);
      if (hasTarget) {
        CriticalSectionScope hold(m_buffer.m_lock);
        // The target becomes the resume time, which a later resume sends to the server.
        m_buffer.m_resumeTime = unsignedMillis(numberOf(arg(3)));
      }
      m_timeResync = true;
      m_playMode = 0;
      m_mode = 2;
      send();
    } else if (hasTarget) {
      // Outside steady mode sendSeek builds the message, so the responder is registered here under
      // its own id, as send() would do.
      std::uint32_t id = 0;
      if (ScriptObjectBase* responder = arg(2).object()) {
        id = m_connection->m_nextTransactionId++;
        m_connection->addResponse(new ResponseObject(player.m_gc, responder, id));
      }
      sendSeek(numberOf(arg(3)), false, id);
    } else {
      send();
    }
  } else if (strcasecmp(n, "pause") == 0 && m_mode == 0) {
    // In mode 0 an explicit false puts the stream into the playing mode; any other argument leaves
    // the mode alone. The command is sent either way.
    if (isBoolean(arg(3)) && !arg(3).booleanValue()) m_mode = 2;
    send();
  } else if (strcasecmp(n, "pause") == 0 && m_mode == 2) {
    // Without a boolean argument the command toggles the pause state; with one it sets it.
    const bool explicitFlag = isBoolean(arg(3));
    const bool want = explicitFlag && arg(3).booleanValue();
    bool clientSide;
    {
      CriticalSectionScope hold(m_holdQueues.m_lock);
      clientSide = m_holdQueues.m_holdActive;
    }
    // The pause is handled on the client side when the hold queues are active, or when there is a
    // buffer time but no steady mode.
    clientSide = clientSide || (m_buffer.bufferTime() != 0 && !steady);
    if (clientSide) {
      // The sound channel's pull stops while m_paused is set.
      if (!explicitFlag) {
        m_paused = !m_paused;
        if (m_paused) m_buffer.flush(true, false);
        else if (m_viaPeer) m_buffer.flush(false, false);
      } else {
        // Only a change of state flushes, so pausing an already paused stream leaves the queues
        // alone.
        if (!m_paused && want) m_buffer.flush(true, false);
        else if (m_paused && !want && m_viaPeer) m_buffer.flush(false, false);
        m_paused = want;
      }
      m_timeResync = true;
      m_playMode = 0;
      send();
    } else {
      const bool old = m_paused;
      bool resumed = false;
      if (!explicitFlag) {
        m_paused = !m_paused;
        if (m_paused) {
          // The clock is read before the flush, so the stored time is that of the pause whatever
          // the flush does to the clock.
          m_pauseTime = std::uint32_t(m_buffer.clock());
          m_buffer.flush(true, true);
        }
      } else if (!old) {
        if (want) {
          m_pauseTime = std::uint32_t(m_buffer.clock());
          m_buffer.flush(true, true);
        } else {
          // An explicit resume on a stream that is not paused: nothing is flushed, but video is
          // held and the resync kept. The resumed flag later keeps this case from setting
          // m_playStartPending.
          CriticalSectionScope hold(m_buffer.m_lock);
          m_buffer.m_pauseHoldVideo = true;
          m_buffer.m_keepResync = true;
          resumed = true;
        }
        m_paused = want;
      } else {
        m_paused = want;
      }
      // Set on the change from running to paused, not on a repeated pause. The pending flag
      // decides on resume which of the two ways below tells the server.
      if (!old && m_paused) {
        CriticalSectionScope hold(m_buffer.m_lock);
        m_buffer.m_pauseHoldVideo = m_buffer.m_serverPausePending = true;
      }
      if (!m_paused || m_hasFileSource) {
        // A seek served while paused left an end of sequence: decoding
        // starts over from the back buffer.
        bool rebuild;
        {
          CriticalSectionScope hold(m_buffer.m_lock);
          // The flag is read under the lock, and the rebuild runs after the lock is released.
          rebuild = m_buffer.m_inBufferSeekPending;
        }
        if (rebuild) static_cast<void>(m_buffer.rebuildFromBackBuffer());
        // Here the command is written afresh instead of using send(), since it must carry an
        // explicit false and the resume time even when the script gave no argument: with a resume
        // time of 12500 the values after the null are false and 12500.
        if (!m_buffer.m_serverPausePending || !steady || m_hasFileSource) {
          std::uint32_t resume;
          {
            CriticalSectionScope hold(m_buffer.m_lock);
            m_buffer.m_unpauseNotifyPending = true;
            if (m_buffer.m_pauseHoldVideo && !resumed) m_buffer.m_playStartPending = true;
            resume = wireTime(m_buffer.m_resumeTime);
            m_buffer.m_keepResync = true;
            m_buffer.m_unpauseSent = true;
          }
          std::uint32_t id = 0;
          if (ScriptObjectBase* responder = arg(2).object()) {
            id = m_connection->m_nextTransactionId++;
            m_connection->addResponse(new ResponseObject(player.m_gc, responder, id));
          }
          CommandWriter own(player, *this);
          own.put(call.argv[1]);
          ScriptAtom value;
          value.setDouble(double(id), player);
          own.put(value);
          own.put(ScriptAtom::null());
          own.put(ScriptAtom(false));
          value.setDouble(double(resume), player);
          own.put(value);
          if (m_connection != nullptr && !own.cutShort())
            m_channels[2].send(own.type, own.writer->buffer(), std::uint32_t(own.writer->position()),
                               streamClockMillis());
        } else {
          flushForNewPlay(m_buffer);
          {
            CriticalSectionScope hold(m_buffer.m_lock);
            // The flags are set before the unpause goes out, so they already stand when the server
            // reacts to it.
            m_buffer.m_unpauseNotifyPending = m_buffer.m_playStartPending = true;
          }
          sendPause(false);
        }
      }
      if (m_paused && !m_hasFileSource) {
        m_buffer.m_pauseNotifyPending = true;
        // The limit is 600000 ms or twice the buffer time, whichever is larger: a buffer time of
        // 400000 gives 800000. Above it the queues are flushed and the script's own pause command
        // is sent instead of sendPause().
        if (m_buffer.bufferLength() > std::max<std::uint32_t>(600000, 2 * m_buffer.bufferTime())) {
          m_buffer.flush(true, false);
          send();
          CriticalSectionScope hold(m_buffer.m_lock);
          // Each count makes onCommandMessage swallow one later NetStream.Pause.Notify while in
          // steady mode.
          ++m_buffer.m_serverPauseCount;
        } else {
          sendPause(true);
        }
      }
    }
  } else if (strcasecmp(n, "publish") == 0) {
    // Taken before publishCommand, which may change the mode. When publishCommand returns false
    // nothing is sent.
    const bool wasPublishing = m_mode == 1;
    if (publishCommand(arg(3))) {
      send();
      // A server that takes only a string for the name (nginx's RTMP
      // module) would keep publishing after "publish" with false: the
      // stream is closed on the server as well.
      if (wasPublishing && m_mode == 0) closeStream();
    }
  } else {
    // Every other name goes to the server as it is.
    send();
  }
  // Every branch ends here. A return added after the incrementRef above would leave the receiver
  // referenced for good.
  receiver->decrementRef();
}

// ---- commands received on the stream ----

void NetStream::onCommandMessage(const VLMessage& message) {
  // Copies of the object and the connection are used below because a handler may change the
  // members; where the current connection matters, m_connection is read again.
  ScriptObjectBase* scriptObject = m_scriptObject;
  NetConnection* connection = m_connection;
  if (scriptObject == nullptr || connection == nullptr || m_player == nullptr) return;
  CorePlayer& player = *m_player;
  const std::uint8_t* payload = message.data();
  std::int32_t length = std::int32_t(message.length());
  if (message.type() == 17) {
    // A type 17 message is dropped when the stream does not speak AMF3, when it is empty or when
    // its first byte is not 0. This comes before the reference is taken, so the return needs no
    // cleanup.
    if (getNetStreamObject() == nullptr || commandEncoding() < 3 || length == 0 || payload[0] != 0) return;
    ++payload;
    --length;
  }
  // The handlers may drop the object or close the stream: the object stays
  // alive (and the stream with it) until the command is done.
  scriptObject->incrementRef();
  CurrentSecurityContextScope scope(player, scriptObject);
  ScriptAtom values[NetConnection::kMaxCommandValues];
  std::int32_t count = 0;
  VLScriptVariableParser* reader = newCommandReader(payload, length);
  while (count < NetConnection::kMaxCommandValues && reader->position() < reader->size()) {
    reader->serialize(values[count], false);
    // The value that failed is not counted, and the ones before it are still used.
    if (reader->error()) break;
    ++count;
  }
  const ScriptAtom first = values[0].unwrapped();
  // When the time limit ended a setter of the values, the message runs no
  // script with what was read: no client method, responder or status
  // handler. What the stream does on its own still happens, as after a
  // handler that ran out of time.
  const bool ended = reader->scriptsEnded();
  // A command needs a name, a transaction id and a third value. The fourth is optional: when it
  // was not sent, its slot stays undefined, which the branches below test for.
  if (count >= 3 && isString(first)) {
    const std::string name = textOf(first);
    const char* n = name.c_str();
    const std::uint32_t id = transactionIdOf(values[1].unwrapped());
    const ScriptAtom value3 = values[3].unwrapped();
    const bool isResult = strcasecmp(n, "_result") == 0;
    if (isResult || strcasecmp(n, "_error") == 0) {
      // An answer with an id no responder waits for is ignored.
      if (ScriptObjectBase* responder = connection->findResponder(id)) {
        responder->incrementRef();
        const bool handled = !ended && connection->dispatchResult(responder, isResult, values[3]);
        // An error the responder did not take goes to the stream's status handler; an untaken
        // result is dropped.
        if (!handled && !isResult && !ended) sendStatusObject(value3.object());
        // The call ends on the connection that held it: the handler may
        // have attached the stream to another one, whose calls are its own.
        static_cast<void>(connection->removeResponse(id));
        responder->decrementRef();
      }
    } else if (strcasecmp(n, "onStatus") == 0) {
      // A status object the time limit cut short says nothing.
      ScriptObjectBase* info = ended && count <= 3 ? nullptr : value3.object();
      const ScriptAtom code = info != nullptr ? ownMember(player, info, "code") : ScriptAtom();
      std::string codeText;
      bool deliver = true;
      if (info != nullptr && !code.isUndefined()) {
        codeText = textOf(code);
        if (m_buffer.bufferTime() != 0 && !m_hasFileSource) {
          CriticalSectionScope hold(m_buffer.m_lock);
          if (m_buffer.m_steadyMode) {
            // With a count of 1 the first pause notice is swallowed and the next one reaches the
            // script. Unpause notices are withheld in steady mode without any count.
            if (codeText == "NetStream.Pause.Notify" && m_buffer.m_serverPauseCount >= 1) {
              --m_buffer.m_serverPauseCount;
              deliver = false;
            } else if (codeText == "NetStream.Unpause.Notify") {
              deliver = false;
            } else if (codeText == "NetStream.Play.Start") {
              m_buffer.m_playStopPending = false;
            } else if (codeText == "NetStream.Play.Stop") {
              m_buffer.m_playStopPending = true;
            }
          }
        }
      }
      // The buffer's lock was released with the block above, so the handler does not run while it
      // is held.
      if (deliver && !ended) sendStatusObject(info);
      if (codeText == "NetStream.Publish.BadName" && m_connection != nullptr) closeStream();
    } else if (strcasecmp(n, "receiveAudio") == 0) {
      if (isBoolean(value3)) {
        const bool was = m_peerReceiveAudio;
        m_peerReceiveAudio = value3.booleanValue();
        // Only the change from receiving to not receiving sends the empty audio message; a
        // repeated false sends nothing.
        if (was && !m_peerReceiveAudio && !connection->m_isNullConnection) {
          VLMessage* silence = VLMessage::create(0);
          silence->setType(8);
          silence->setStreamId(m_streamId);
          silence->setTimestamp(streamClockMillis());
          sendStreamMessage(silence, 0, true);
        }
      }
    } else if (strcasecmp(n, "receiveVideo") == 0) {
      if (isBoolean(value3)) m_peerReceiveVideo = value3.booleanValue();
    } else if (strcasecmp(n, "closeStream") == 0) {
      detachPeer();
    } else if (strcasecmp(n, "pause") == 0 || strcasecmp(n, "pauseRaw") == 0) {
      // A missing flag toggles. A value of another type changes nothing, but the status for the
      // current state is still sent.
      if (isBoolean(value3)) m_peerPaused = value3.booleanValue();
      else if (value3.isUndefined()) m_peerPaused = !m_peerPaused;
      // The first character of the stored name is left out of the text: "xclip" reads "clip", a
      // single character gives an empty text and an empty name gives "NULL".
      const std::string playName =
          m_playName.empty() ? std::string("NULL") : m_playName.size() < 2 ? std::string() : m_playName.substr(1);
      if (!m_peerPaused) {
        sendPeerStatus("status", "NetStream.Unpause.Notify", ("Unpausing " + playName).c_str());
        sendPeerStatus("status", "NetStream.Play.Start", ("Started playing " + playName).c_str());
      } else {
        sendPeerStatus("status", "NetStream.Pause.Notify", ("Pausing " + playName).c_str());
      }
    } else if (strcasecmp(n, "play") == 0) {
      onPeerPlay(values, count);
    } else {
      // The depth before the call shows whether the method left a result. If it did not, a
      // successful call answers with undefined and nothing else is popped from the stack.
      const std::int32_t before = std::int32_t(player.stack().count());
      // The call of a message whose values ran out of time failed.
      const bool success = !ended && !name.empty() &&
                           connection->callMethodByPath(scriptObject, n, values + 3, count - 3);
      ScriptAtom answer;
      if (success && std::int32_t(player.stack().count()) > before) answer = player.stack().pop();
      // An id of 0 asks for no answer. The connection is tested again because the called method
      // may have closed or detached the stream.
      if (id != 0 && m_connection != nullptr) {
        if (!success) {
          answer.setNewObject(player);
          if (ScriptObjectBase* object = answer.object()) {
            setTextMember(player, object, "code", "NetConnection.Call.Failed");
            setTextMember(player, object, "level", "error");
          }
        }
        // The answer object has left the script stack, so it is held by a reference while the
        // reply is written.
        ScriptObjectBase* held = answer.object();
        if (held != nullptr) held->incrementRef();
        CommandWriter reply(player, *this);
        ScriptAtom value;
        value.setString(player, success ? "_result" : "_error", player.getSwfVersion());
        reply.put(value);
        value.setDouble(double(id), player);
        reply.put(value);
        reply.put(ScriptAtom::null());
        reply.put(answer);
        // An answer whose writer the time limit ended is cut short: none goes.
        if (m_connection != nullptr && !reply.cutShort())
          m_channels[2].send(reply.type, reply.writer->buffer(), std::uint32_t(reply.writer->position()),
                             streamClockMillis());
        if (held != nullptr) held->decrementRef();
      }
    }
  }
  // The reader is released before the object, whose last reference may take the stream with it.
  reader->releaseReferences();
  delete reader;
  scriptObject->decrementRef();
}
