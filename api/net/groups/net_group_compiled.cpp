// api/net/groups/net_group_compiled.cpp: the compiled half of
// sprax.net.NetGroup. Each member forwards to the core group through the
// bridge's invoke with the operation's number and converts the answer (a
// string getter gives null, a number NaN and a Boolean false when there
// is no core group to answer). The have/want ranges are checked here.
#include <initializer_list>

#include "api/net/groups/net_group_object.h"
#include "api/net/streaming/net_connection_object.h"
#include "net/rtmp/connection/net_group.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace group_forwarding {

namespace atom = zemplar::atom;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::NetGroupObject;
using zemplar::ScriptObject;
using zemplar::String;

// Class number that p_onStatus hands to playerClass() to find the class of the event it
// constructs.
constexpr std::uint32_t kNetStatusEventClass = 270;
// Indexes beyond 2^53 are not whole numbers any more.
constexpr double kMaxObjectIndex = 9007199254740992.0;

// The core object's method indices, as the script class passes them.
using enum ::NetGroup::Method;

// Raises the script's null reference error for a null receiver. Callers use the result at once, as
// in checked(env, self)->toAtom(), so this relies on aotThrowNullReference not returning.
NetGroupObject* checked(MethodEnv* env, NetGroupObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// A null String* has no toAtom() to call, so it is mapped to the null string atom here. The
// setters and the send methods can therefore pass a script null straight through to the core.
Atom stringAtom(String* s) { return s != nullptr ? s->toAtom() : atom::kNullString; }

// The argument atoms sit in the array behind the initializer list, which lives until the caller's
// full expression ends. That covers the invoke call but no longer, so the pointer must not be kept
// afterwards. With no arguments the count is 0.
Atom forward(MethodEnv* env, NetGroupObject* self, std::uint32_t index, std::initializer_list<Atom> args = {}) {
  return checked(env, self)->invoke(index, args.begin(), std::int32_t(args.size()));
}

// Undefined and null are caught before the conversion, so that a missing answer reaches the script
// as a null String* and not as converted text. Any other value, a number for instance, goes
// through atomToString.
String* asString(MethodEnv* env, Atom value) {
  if (value == atom::kUndefined || atom::isNull(value)) return nullptr;
  return env->core()->atomToString(value);
}

// Shared path of the members that return a String: null check, call by number, then the conversion
// of asString.
String* forwardString(MethodEnv* env, NetGroupObject* self, std::uint32_t index,
                      std::initializer_list<Atom> args = {}) {
  return asString(env, forward(env, self, index, args));
}

// RangeError 2006 for an index below 0 or above 2^53; NaN passes, and so
// does a start above the end.
void checkRange(MethodEnv* env, double startIndex, double endIndex) {
  // Comparisons with NaN are false, which is why NaN gets through. Both limits are allowed values:
  // 0 and 9007199254740992 pass, while -1, infinity and 9007199254740994, the next double after
  // the limit, raise the error.
  if (startIndex < 0 || startIndex > kMaxObjectIndex || endIndex < 0 || endIndex > kMaxObjectIndex) {
    auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
    top->playerCore()->throwPlayerError(top->rangeErrorClass(), 2006);
  }
}

// Common body of the four have/want members. The operation number picks the set, and the add flag,
// sent as the first argument, tells adding from removing.
void updateRange(MethodEnv* env, NetGroupObject* self, std::uint32_t index, bool add, double startIndex,
                 double endIndex) {
  // The receiver is tested before the range, so a call on null with a bad index raises the null
  // reference error and not RangeError 2006. The second test inside forward then has nothing left
  // to find.
  checked(env, self);
  checkRange(env, startIndex, endIndex);
  zemplar::DudCore* core = env->core();
  // The indexes travel as number atoms made from doubles, because values up to 2^53 do not fit a
  // 32-bit integer. The core's answer is dropped.
  static_cast<void>(
      forward(env, self, index, {atom::fromBoolean(add), core->doubleToAtom(startIndex), core->doubleToAtom(endIndex)}));
}

}  // namespace group_forwarding

using namespace group_forwarding;

void sprax_net_NetGroup::iinit(MethodEnv* env, NetGroupObject* self, zemplar::NetConnectionObject* connection,
                               String* groupspec) {
  const zemplar::CompiledFrame frame(env);
  // The receiver is the single entry of the array, so the superclass constructor gets no arguments
  // of its own.
  Atom superArgs[1] = {checked(env, self)->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // Runs after the superclass part is constructed. It raises script errors for a null or
  // unconnected connection, so construction can still fail here.
  self->ctor(connection, groupspec);
}

void sprax_net_NetGroup::close(MethodEnv* env, NetGroupObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(forward(env, self, kClose));
}

String* sprax_net_NetGroup::get_replicationStrategy(MethodEnv* env, NetGroupObject* self) {
  const zemplar::CompiledFrame frame(env);
  return forwardString(env, self, kGetReplicationStrategy);
}

void sprax_net_NetGroup::set_replicationStrategy(MethodEnv* env, NetGroupObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // A null value is sent on as a null string; judging whether the text is acceptable is left to
  // the core operation.
  static_cast<void>(forward(env, self, kSetReplicationStrategy, {stringAtom(value)}));
}

String* sprax_net_NetGroup::get_receiveMode(MethodEnv* env, NetGroupObject* self) {
  const zemplar::CompiledFrame frame(env);
  return forwardString(env, self, kGetReceiveMode);
}

void sprax_net_NetGroup::set_receiveMode(MethodEnv* env, NetGroupObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(forward(env, self, kSetReceiveMode, {stringAtom(value)}));
}

double sprax_net_NetGroup::get_estimatedMemberCount(MethodEnv* env, NetGroupObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The conversion is the script language's ToNumber: undefined becomes NaN, but a null answer
  // would become 0.
  return env->core()->toNumber(forward(env, self, kGetEstimatedMemberCount));
}

double sprax_net_NetGroup::get_neighborCount(MethodEnv* env, NetGroupObject* self) {
  const zemplar::CompiledFrame frame(env);
  return env->core()->toNumber(forward(env, self, kGetNeighborCount));
}

void sprax_net_NetGroup::addHaveObjects(MethodEnv* env, NetGroupObject* self, double startIndex, double endIndex) {
  const zemplar::CompiledFrame frame(env);
  // Adding and removing share one operation. addHaveObjects(0, 9) sends true, 0, 9, and
  // removeHaveObjects(0, 9) sends false, 0, 9.
  updateRange(env, self, kUpdateHaveBlocks, true, startIndex, endIndex);
}

void sprax_net_NetGroup::removeHaveObjects(MethodEnv* env, NetGroupObject* self, double startIndex,
                                           double endIndex) {
  const zemplar::CompiledFrame frame(env);
  updateRange(env, self, kUpdateHaveBlocks, false, startIndex, endIndex);
}

void sprax_net_NetGroup::addWantObjects(MethodEnv* env, NetGroupObject* self, double startIndex, double endIndex) {
  const zemplar::CompiledFrame frame(env);
  // Same checks and argument layout as the have members; the operation number is what differs.
  updateRange(env, self, kUpdateWantBlocks, true, startIndex, endIndex);
}

void sprax_net_NetGroup::removeWantObjects(MethodEnv* env, NetGroupObject* self, double startIndex,
                                           double endIndex) {
  const zemplar::CompiledFrame frame(env);
  updateRange(env, self, kUpdateWantBlocks, false, startIndex, endIndex);
}

void sprax_net_NetGroup::writeRequestedObject(MethodEnv* env, NetGroupObject* self, std::int32_t requestID,
                                              Atom object) {
  const zemplar::CompiledFrame frame(env);
  // The object atom is passed on as it came, with no conversion or null test; the request number
  // goes first.
  static_cast<void>(forward(env, self, kWriteRequestedBlock, {env->core()->intToAtom(requestID), object}));
}

void sprax_net_NetGroup::denyRequestedObject(MethodEnv* env, NetGroupObject* self, std::int32_t requestID) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(forward(env, self, kDenyRequestedBlock, {env->core()->intToAtom(requestID)}));
}

String* sprax_net_NetGroup::post(MethodEnv* env, NetGroupObject* self, Atom message) {
  const zemplar::CompiledFrame frame(env);
  return forwardString(env, self, kPost, {message});
}

String* sprax_net_NetGroup::sendToNearest(MethodEnv* env, NetGroupObject* self, Atom message, String* groupAddress) {
  const zemplar::CompiledFrame frame(env);
  // The operation is called with four arguments. The script method has values for the first two,
  // and the last two are filled with null objects.
  return forwardString(env, self, kSendToNearest, {message, stringAtom(groupAddress), atom::kNullObject,
                                                   atom::kNullObject});
}

String* sprax_net_NetGroup::sendToNeighbor(MethodEnv* env, NetGroupObject* self, Atom message, String* sendMode) {
  const zemplar::CompiledFrame frame(env);
  return forwardString(env, self, kSendToNeighbor, {message, stringAtom(sendMode)});
}

String* sprax_net_NetGroup::sendToAllNeighbors(MethodEnv* env, NetGroupObject* self, Atom message) {
  const zemplar::CompiledFrame frame(env);
  // Uses the same core operation as sendToNeighbor with the mode fixed to "allNeighbors", so a
  // change to the arguments of kSendToNeighbor must be made in both members.
  return forwardString(env, self, kSendToNeighbor, {message, zemplar::compiled::text(env, "allNeighbors")->toAtom()});
}

bool sprax_net_NetGroup::addNeighbor(MethodEnv* env, NetGroupObject* self, String* peerID) {
  const zemplar::CompiledFrame frame(env);
  // toBoolean turns an undefined or null answer into false, so false can mean a refusal as well as
  // no answer.
  return env->core()->toBoolean(forward(env, self, kAddNeighbor, {stringAtom(peerID)}));
}

bool sprax_net_NetGroup::addMemberHint(MethodEnv* env, NetGroupObject* self, String* peerID) {
  const zemplar::CompiledFrame frame(env);
  return env->core()->toBoolean(forward(env, self, kAddMemberHint, {stringAtom(peerID)}));
}

void sprax_net_NetGroup::p_onStatus(MethodEnv* env, NetGroupObject* self, Atom info) {
  const zemplar::CompiledFrame frame(env);
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The format letters describe the constructor arguments in order: the type string, two Booleans
  // and the info atom. Letters and arguments must be changed together.
  ScriptObject* event = top->constructWithFormat<"Sbba">(top->playerClass(kNetStatusEventClass),
                                                          zemplar::compiled::text(env, "status"), false, false, info);
  // Construction may give null, and calling toAtom() on it would dereference a null pointer, so a
  // null object atom is passed instead.
  const Atom argv[1] = {event != nullptr ? event->toAtom() : atom::kNullObject};
  // dispatchEvent is called by its public name on the script object. The receiver is first tested
  // here, after the event has been made.
  static_cast<void>(zemplar::compiled::callPublic(env, checked(env, self)->toAtom(), "dispatchEvent", 1, argv));
}

}  // namespace aot::player
