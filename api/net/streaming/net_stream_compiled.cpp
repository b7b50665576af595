// api/net/streaming/net_stream_compiled.cpp: the compiled half of
// sprax.net.NetStream. Each member forwards to the core stream through the
// bridge's invoke with the operation's number; remote calls on the stream
// go out as index 202 with the stream, the command and the responder in
// front of their arguments. Times cross to the server in milliseconds
// (seconds x 1000, not rounded).
#include <vector>

#include "api/events/event_object.h"
#include "api/net/responder_object.h"
#include "api/net/streaming/net_connection_object.h"
#include "api/net/streaming/net_stream_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace stream_forwarding {

namespace atom = zemplar::atom;
using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::NetStreamObject;
using zemplar::ScriptObject;
using zemplar::String;
using ConnectionArg = zemplar::NetConnectionObject*;
using ResponderArg = zemplar::ResponderObject*;

// Turns the members of a stream into numbered operations, converting arguments to atoms and
// answers back to native types. Each member opens a CompiledFrame before doing its work. Local
// operations go through forward or directly through invoke, while playback commands meant for the
// server go through remoteCall. Where a script subclass must be able to step in, as with time and
// dispatchEvent, the code looks the member up by public name instead. Opening a stream takes two
// steps: the stream is tied to its connection, then requestStream asks the server for it and the
// answer comes back to onResult or onStatus.
constexpr std::uint32_t kResponderClass = 88;
constexpr std::uint32_t kNetStatusEventClass = 270;

// These numbers belong to the stream and differ from those of NetConnectionObject: closing is 0
// here and 1 there, a call is 202 here and 2 there. They are passed to invoke unchanged, so a
// value cannot be altered here alone.
enum Operation : std::uint32_t {
  kClose = 0,
  kAttachAudio = 1,
  kAttachVideo = 2,
  kSend = 3,
  kSetBufferTime = 4,
  kCall = 202,
  kGetTime = 300,
  kGetCurrentFps = 301,
  kGetBufferTime = 302,
  kGetBufferLength = 303,
  kGetLiveDelay = 304,
  kGetBytesLoaded = 305,
  kGetBytesTotal = 306,
  kGetTotalFrames = 307,
  kGetVideoCodecID = 311,
  kGetAudioCodecID = 313,
  kAttach = 345,
  kGetMaxPauseBufferTime = 400,
  kSetMaxPauseBufferTime = 401,
  kGetBufferTimeMax = 410,
  kSetBufferTimeMax = 411,
  kGetBackBufferTime = 450,
  kSetBackBufferTime = 451,
  kGetBackBufferLength = 452,
  kStep = 453,
  kGetInBufferSeek = 454,
  kSetInBufferSeek = 455,
};

// Raises the script's null reference error for a null receiver, and hands self back so that the
// check can sit inside an expression.
NetStreamObject* checked(MethodEnv* env, NetStreamObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// Null has a separate atom for objects and for strings, so each pointer type needs its own helper;
// calling toAtom on a null pointer is not an option.
Atom streamObjectAtom(ScriptObject* o) { return o != nullptr ? o->toAtom() : atom::kNullObject; }
Atom streamStringAtom(String* s) { return s != nullptr ? s->toAtom() : atom::kNullString; }

// The argument list lives until the full call expression ends, so invoke may read it in place. An
// empty list passes a count of 0.
Atom forward(MethodEnv* env, NetStreamObject* self, std::uint32_t index, std::initializer_list<Atom> args = {}) {
  return checked(env, self)->invoke(index, args.begin(), std::int32_t(args.size()));
}
// Converts by the script's number rules, so an undefined answer becomes NaN.
double forwardNumber(MethodEnv* env, NetStreamObject* self, std::uint32_t index) {
  return env->core()->toNumber(forward(env, self, index));
}
// An undefined answer becomes 0 here, where forwardNumber would give NaN.
std::uint32_t forwardUint(MethodEnv* env, NetStreamObject* self, std::uint32_t index) {
  return env->core()->toUint32(forward(env, self, index));
}
// The value goes over as given and the operation's answer is dropped.
void forwardSet(MethodEnv* env, NetStreamObject* self, std::uint32_t index, double value) {
  static_cast<void>(forward(env, self, index, {env->core()->doubleToAtom(value)}));
}

// The stream's call(this, command, null, args...): index 202.
void remoteCall(MethodEnv* env, NetStreamObject* self, const char* command, std::initializer_list<Atom> args) {
  // checked runs while the first slot is filled, which lets the later use of self go without a
  // test. The null in the third slot means that no responder awaits an answer.
  std::vector<Atom> argv = {checked(env, self)->toAtom(), zemplar::compiled::text(env, command)->toAtom(),
                            atom::kNullObject};
  // The command's own arguments begin at slot 3: pausing at 1.5 seconds sends the stream, "pause",
  // null, true and 1500, five in all.
  argv.insert(argv.end(), args.begin(), args.end());
  static_cast<void>(self->invoke(kCall, argv.data(), std::int32_t(argv.size())));
}

// time x 1000 as the script reads time (a subclass may answer it).
Atom timeInMillis(MethodEnv* env, NetStreamObject* self) {
  const double seconds = env->core()->toNumber(zemplar::compiled::getPublic(env, self->toAtom(), "time"));
  // The product stays a double, so fractions survive: 1.0625 seconds becomes 1062.5.
  return env->core()->doubleToAtom(seconds * 1000);
}

// connection.call("createStream", new Responder(this.onResult, this.onStatus)).
void requestStream(MethodEnv* env, NetStreamObject* self, ScriptObject* connection) {
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The handlers are bound to this stream, so they run with it as their receiver when the
  // responder calls them later.
  ScriptObject* result = zemplar::PlayerScriptObject::getBoundMethod(self, "onResult");
  ScriptObject* status = zemplar::PlayerScriptObject::getBoundMethod(self, "onStatus");
  ScriptObject* responder =
      top->constructWithFormat<"oo">(top->playerClass(kResponderClass), result, status);
  const Atom argv[2] = {zemplar::compiled::text(env, "createStream")->toAtom(), streamObjectAtom(responder)};
  // Looked up by public name, so a script override of call on the connection is honoured. The
  // return value is dropped because the outcome arrives through the responder.
  static_cast<void>(zemplar::compiled::callPublic(env, streamObjectAtom(connection), "call", 2, argv));
}

}  // namespace stream_forwarding

using namespace stream_forwarding;

// The order is fixed: the null check, the base constructor, ctor with the connection, and only
// then a possible request on that connection.
void sprax_net_NetStream::iinit(MethodEnv* env, NetStreamObject* self, ConnectionArg connection, String* peerID) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  // Holds just the receiver; the connection and the peer ID are not passed to the base constructor
  // but to ctor below.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor(connection, peerID);
  // Only this exact peer ID sends createStream from here. Null is tested first because
  // equalsLatin1 is called on the string itself.
  if (peerID != nullptr && peerID->equalsLatin1("connectToQMS")) requestStream(env, self, connection);
}

// Wraps the info value in a "netStatus" event with both flags false. The format letters describe
// the arguments in order: a string, two booleans and an arbitrary atom, so they must change
// together with the list.
void sprax_net_NetStream::p_onStatus(MethodEnv* env, NetStreamObject* self, Atom info) {
  const zemplar::CompiledFrame frame(env);
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  ScriptObject* event = top->constructWithFormat<"Sbba">(top->playerClass(kNetStatusEventClass),
                                                          zemplar::compiled::text(env, "netStatus"), false, false, info);
  const Atom argv[1] = {streamObjectAtom(event)};
  // Dispatched by public name, so a subclass that overrides dispatchEvent sees status events too.
  static_cast<void>(zemplar::compiled::callPublic(env, checked(env, self)->toAtom(), "dispatchEvent", 1, argv));
}

// self performs the operation while stream is merely the first argument, so the two may differ. A
// null command travels as the null string and a null responder as the null object, which keeps the
// script's arguments starting at slot 3.
void sprax_net_NetStream::p_call(MethodEnv* env, NetStreamObject* self, NetStreamObject* stream, String* command,
                                 ResponderArg responder, ArrayObject* rest) {
  const zemplar::CompiledFrame frame(env);
  std::vector<Atom> argv = {streamObjectAtom(stream), streamStringAtom(command), streamObjectAtom(responder)};
  // A null rest array counts as no extra arguments.
  for (std::uint32_t i = 0, n = rest != nullptr ? rest->getLength() : 0; i < n; ++i)
    argv.push_back(rest->getUintProperty(i));
  static_cast<void>(checked(env, self)->invoke(kCall, argv.data(), std::int32_t(argv.size())));
}

// The stream is tied to the connection before createStream is sent on it. The stream appears twice
// in the first step, as the receiver and as the first argument of the operation.
void sprax_net_NetStream::attach(MethodEnv* env, NetStreamObject* self, ConnectionArg connection) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(forward(env, self, kAttach, {self->toAtom(), streamObjectAtom(connection)}));
  requestStream(env, self, connection);
}

void sprax_net_NetStream::close(MethodEnv* env, NetStreamObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(forward(env, self, kClose));
}

void sprax_net_NetStream::attachAudio(MethodEnv* env, NetStreamObject* self, zemplar::EventDispatcherObject* microphone) {
  const zemplar::CompiledFrame frame(env);
  // A null microphone is still sent, as the null object, so the core sees one argument in either
  // case.
  static_cast<void>(forward(env, self, kAttachAudio, {streamObjectAtom(microphone)}));
}

// The snapshot time is already in milliseconds and goes over unscaled.
void sprax_net_NetStream::attachCamera(MethodEnv* env, NetStreamObject* self, zemplar::EventDispatcherObject* camera,
                                       std::int32_t snapshotMilliseconds) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(forward(env, self, kAttachVideo, {streamObjectAtom(camera), env->core()->intToAtom(snapshotMilliseconds)}));
}

// Uses its own operation and not kCall, so there are no stream, command and responder slots in
// front: the handler name is slot 0 and the arguments follow from slot 1.
void sprax_net_NetStream::send(MethodEnv* env, NetStreamObject* self, String* handlerName, ArrayObject* rest) {
  const zemplar::CompiledFrame frame(env);
  std::vector<Atom> argv = {streamStringAtom(handlerName)};
  for (std::uint32_t i = 0, n = rest != nullptr ? rest->getLength() : 0; i < n; ++i)
    argv.push_back(rest->getUintProperty(i));
  static_cast<void>(checked(env, self)->invoke(kSend, argv.data(), std::int32_t(argv.size())));
}

// Defines a getter and setter pair over two operation numbers. Values stay in the script's unit: a
// bufferTime of 0.5 reaches the core as 0.5, unlike the positions in seek and pause, which are
// multiplied by 1000.
#define NUMBER_PROPERTY(name, getIndex, setIndex)                                            \
  double sprax_net_NetStream::get_##name(MethodEnv* env, NetStreamObject* self) {            \
    const zemplar::CompiledFrame frame(env);                                                  \
    return forwardNumber(env, self, getIndex);                                                \
  }                                                                                           \
  void sprax_net_NetStream::set_##name(MethodEnv* env, NetStreamObject* self, double value) { \
    const zemplar::CompiledFrame frame(env);                                                  \
    forwardSet(env, self, setIndex, value);                                                   \
  }
// The getter's number comes first, then the setter's. Both have the same type, so the compiler
// would not notice a swapped pair.
NUMBER_PROPERTY(bufferTime, kGetBufferTime, kSetBufferTime)
NUMBER_PROPERTY(maxPauseBufferTime, kGetMaxPauseBufferTime, kSetMaxPauseBufferTime)
NUMBER_PROPERTY(bufferTimeMax, kGetBufferTimeMax, kSetBufferTimeMax)
NUMBER_PROPERTY(backBufferTime, kGetBackBufferTime, kSetBackBufferTime)
#undef NUMBER_PROPERTY

bool sprax_net_NetStream::get_inBufferSeek(MethodEnv* env, NetStreamObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The answer is converted by the script's truth rules, so it need not be a boolean atom.
  return env->core()->toBoolean(forward(env, self, kGetInBufferSeek));
}

void sprax_net_NetStream::set_inBufferSeek(MethodEnv* env, NetStreamObject* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(forward(env, self, kSetInBufferSeek, {value ? atom::kTrue : atom::kFalse}));
}

// The read-only counterpart: it takes one operation number and defines no setter.
#define NUMBER_GETTER(name, index)                                                \
  double sprax_net_NetStream::get_##name(MethodEnv* env, NetStreamObject* self) { \
    const zemplar::CompiledFrame frame(env);                                       \
    return forwardNumber(env, self, index);                                        \
  }
// The time getter defined here asks the core directly; timeInMillis reads the public property
// instead and reaches this code only if no subclass has replaced it.
NUMBER_GETTER(backBufferLength, kGetBackBufferLength)
NUMBER_GETTER(time, kGetTime)
NUMBER_GETTER(currentFPS, kGetCurrentFps)
NUMBER_GETTER(bufferLength, kGetBufferLength)
NUMBER_GETTER(liveDelay, kGetLiveDelay)
#undef NUMBER_GETTER

#define UINT_GETTER(name, index)                                                         \
  std::uint32_t sprax_net_NetStream::get_##name(MethodEnv* env, NetStreamObject* self) { \
    const zemplar::CompiledFrame frame(env);                                              \
    return forwardUint(env, self, index);                                                 \
  }
UINT_GETTER(bytesLoaded, kGetBytesLoaded)
UINT_GETTER(bytesTotal, kGetBytesTotal)
UINT_GETTER(decodedFrames, kGetTotalFrames)
UINT_GETTER(videoCodec, kGetVideoCodecID)
UINT_GETTER(audioCodec, kGetAudioCodecID)
#undef UINT_GETTER

void sprax_net_NetStream::step(MethodEnv* env, NetStreamObject* self, std::int32_t frames) {
  const zemplar::CompiledFrame frame(env);
  // The arguments are laid out like those of a remote call, with the stream, the command and a
  // null responder in front, but they go to kStep. remoteCall cannot be used because it always
  // sends kCall. A step of 2 puts the integer 2 in slot 3.
  static_cast<void>(forward(env, self, kStep,
                            {self->toAtom(), zemplar::compiled::text(env, "step")->toAtom(), atom::kNullObject,
                             env->core()->intToAtom(frames)}));
}

void sprax_net_NetStream::receiveAudio(MethodEnv* env, NetStreamObject* self, bool flag) {
  const zemplar::CompiledFrame frame(env);
  // A boolean argument, so that false asks for the sound to stop and true for it to resume.
  remoteCall(env, self, "receiveAudio", {flag ? atom::kTrue : atom::kFalse});
}

void sprax_net_NetStream::receiveVideo(MethodEnv* env, NetStreamObject* self, bool flag) {
  const zemplar::CompiledFrame frame(env);
  remoteCall(env, self, "receiveVideo", {flag ? atom::kTrue : atom::kFalse});
}

void sprax_net_NetStream::receiveVideoFPS(MethodEnv* env, NetStreamObject* self, double FPS) {
  const zemplar::CompiledFrame frame(env);
  // Sends the same command name as receiveVideo. Only the argument's type tells them apart: a
  // number here, a boolean there.
  remoteCall(env, self, "receiveVideo", {env->core()->doubleToAtom(FPS)});
}

// pause, resume and togglePause all send the command "pause"; the first argument tells them apart:
// true, false or undefined. The second is the current position in milliseconds.
void sprax_net_NetStream::pause(MethodEnv* env, NetStreamObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The argument list is evaluated before remoteCall starts, so its own null check would come too
  // late for timeInMillis; hence the check here.
  remoteCall(env, self, "pause", {atom::kTrue, timeInMillis(env, checked(env, self))});
}

void sprax_net_NetStream::resume(MethodEnv* env, NetStreamObject* self) {
  const zemplar::CompiledFrame frame(env);
  remoteCall(env, self, "pause", {atom::kFalse, timeInMillis(env, checked(env, self))});
}

void sprax_net_NetStream::togglePause(MethodEnv* env, NetStreamObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Undefined leaves the choice between pausing and resuming to the receiver; false would mean
  // resume.
  remoteCall(env, self, "pause", {atom::kUndefined, timeInMillis(env, checked(env, self))});
}

// The offset is in seconds: 12.5 is sent as 12500. No range check happens at this level.
void sprax_net_NetStream::seek(MethodEnv* env, NetStreamObject* self, double offset) {
  const zemplar::CompiledFrame frame(env);
  remoteCall(env, self, "seek", {env->core()->doubleToAtom(offset * 1000)});
}

void sprax_net_NetStream::publish(MethodEnv* env, NetStreamObject* self, String* name, String* type) {
  const zemplar::CompiledFrame frame(env);
  // A null or empty type is left out entirely and not sent as an empty argument, so the command
  // has one argument or two. A null name is still sent, as the null string.
  if (type != nullptr && type->length() > 0) remoteCall(env, self, "publish", {streamStringAtom(name), type->toAtom()});
  else remoteCall(env, self, "publish", {streamStringAtom(name)});
}

// Answers true for any peer; the second stream is left unnamed because the answer does not depend
// on it.
bool sprax_net_NetStream::onPeerConnect(MethodEnv* env, NetStreamObject* self, NetStreamObject*) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  return true;
}

// Builds a plain object with the two public properties level and code. It takes the class and not
// a stream, so the result carries nothing about a particular instance, and each call makes a new
// object that the caller may change.
Atom sprax_net_NetStream::s_p_createOnPlayStatusCompleteObject(MethodEnv* env, zemplar::NetStreamClass*) {
  const zemplar::CompiledFrame frame(env);
  ScriptObject* object = env->toplevel()->objectClass()->createPlainInstance();
  zemplar::compiled::setPublic(env, object->toAtom(), "level", zemplar::compiled::text(env, "status")->toAtom());
  zemplar::compiled::setPublic(env, object->toAtom(), "code",
                               zemplar::compiled::text(env, "NetStream.Play.Complete")->toAtom());
  return object->toAtom();
}

}  // namespace aot::player
