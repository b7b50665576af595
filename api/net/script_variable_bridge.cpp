// api/net/script_variable_bridge.cpp: ActionScript 3 values inside
// older-model AMF0 messages.
#include "api/net/script_variable_bridge.h"

#include <cassert>

#include "player/core/player_dud_core.h"
#include "player/core/player_script_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_object_base.h"
#include "player/core/script_try.h"
#include "player/core/script_value_conversion.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kNetConnectionClass = 341;
constexpr std::uint32_t kNetStreamClass = 343;
constexpr std::uint32_t kSharedObjectClass = 348;

// Runs the transfer of one ActionScript 3 value; an error goes to the
// uncaught-error report and leaves the value undefined. What no script may
// catch (the end of scripts that ran out of time) is not reported: it ends
// the whole message, whose parser takes the error flag and the mark that
// its scripts were ended: no later value's setters or writers run, no
// method of the client runs with the values read so far, and no message
// whose values were cut short is sent. A script that called the native
// transferring the values (NetConnection.call, NetStream.send) meets the
// end at its next stack check.
// *complete, when given, tells whether the body ran to its end.
template <typename Body>
void guardValue(PlayerToplevel* toplevel, PlayerScriptCore* player, VLScriptVariableParser& parser,
                ScriptAtom& value, Body&& body, bool* complete = nullptr) {
  PlayerDudCore* core = toplevel->playerCore();
  if (core->scriptsTerminated()) {
    value = ScriptAtom();
    parser.endScripts();
    core->keepEndOfScriptsForScriptBelow();
    if (complete != nullptr) *complete = false;
    return;
  }
  const bool ran = tryScript(core, body, [&](Exception* e) {
    value = ScriptAtom();
    if ((e->flags() & Exception::kNotCatchable) != 0) {
      parser.endScripts();
      core->keepEndOfScriptsForScriptBelow();
      return;
    }
    core->handleUncaughtException(e, player->m_currentSecurityContext, toplevel);
  });
  if (complete != nullptr) *complete = ran;
}

}  // namespace

std::uint32_t getOwnerObjectEncoding(PlayerToplevel* toplevel, ScriptObject* owner) {
  if (owner == nullptr) return DataIOBase::kAmf3;
  if (PlayerDataServices* services = toplevel->playerCore()->dataServices())
    return services->ownerObjectEncoding(toplevel, owner);
  for (const std::uint32_t id : {kNetConnectionClass, kNetStreamClass, kSharedObjectClass}) {
    if (!toplevel->isPlayerClassInstance(owner->toAtom(), id)) continue;
    DudCore* core = toplevel->core();
    return core->toUint32(toplevel->getPublicProperty(owner->toAtom(), core->internConstantString("objectEncoding")));
  }
  return DataIOBase::kAmf3;
}

// ---- reading ----

ScriptVariableInput::ScriptVariableInput(const std::uint8_t* bytes, std::int32_t length, PlayerScriptCore* player,
                                         bool denseArrays, ScriptObject* owner)
    : VLScriptVariableParser(bytes, length, player, denseArrays),
      ZemplarObjectInput(player->collector()),
      ClassicObjectInput(player->collector()),
      m_owner(owner) {}

Toplevel* ScriptVariableInput::toplevel() { return m_owner->toplevel(); }

std::uint32_t ScriptVariableInput::available() {
  const std::int32_t left = size() - position();
  return left > 0 ? std::uint32_t(left) : 0;
}

void ScriptVariableInput::read(void* buffer, std::uint32_t count) {
  ZemplarObjectInput::checkAvailable(count);
  static_cast<void>(VLDataParser::readBytes(buffer, std::int32_t(count)));
}

void ScriptVariableInput::serializeAS3Value(ScriptAtom& value) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  const bool amf0 = getOwnerObjectEncoding(top, m_owner) < DataIOBase::kAmf3;
  guardValue(top, player(), *this, value, [&] {
    const Atom read = amf0 ? ClassicObjectInput::readAtom() : ZemplarObjectInput::readAtom();
    atomToScriptAtom(value, top, read, nullptr);
  });
}

void ScriptVariableInput::serializeTypedObject(ScriptAtom& value) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  guardValue(top, player(), *this, value, [&] {
    atomToScriptAtom(value, top, readObjectBody(amf0::kTypedObject), nullptr);
  });
}

void ScriptVariableInput::serializeXML(ScriptAtom& value) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  guardValue(top, player(), *this, value, [&] { atomToScriptAtom(value, top, readXMLDocument(), nullptr); });
}

// ---- writing ----

ScriptVariableOutput::ScriptVariableOutput(PlayerScriptCore* player, bool denseArrays, ScriptObject* owner)
    : VLScriptVariableParser(player, denseArrays),
      ZemplarObjectOutput(player->collector()),
      ClassicObjectOutput(player->collector()),
      m_owner(owner) {}

Toplevel* ScriptVariableOutput::toplevel() { return m_owner->toplevel(); }

void ScriptVariableOutput::write(const void* buffer, std::uint32_t count) {
  if (count > 0 && (count > std::uint32_t(kMaxPosition) || VLDataParser::writeBytes(buffer, std::int32_t(count)) == 0))
    throwOutOfMemory(toplevel());
}

void ScriptVariableOutput::writeValue(Atom value) {
  if (getOwnerObjectEncoding(static_cast<PlayerToplevel*>(toplevel()), m_owner) < DataIOBase::kAmf3) {
    ClassicObjectOutput::writeAtom(value);
    return;
  }
  static_cast<void>(VLDataParser::writeU8(kAmf3Value));
  ZemplarObjectOutput::writeAtom(value);
}

void ScriptVariableOutput::serializeAS3Value(ScriptAtom& value) {
  ScriptObjectBase* holder = value.unwrapped().object();
  if (holder == nullptr) return;
  const Atom held = holder->heldAtom();
  guardValue(static_cast<PlayerToplevel*>(toplevel()), player(), *this, value, [&] { writeValue(held); });
}

bool ScriptVariableOutput::serializeSharedObjectData(SharedObjectRecord& shared, bool releaseAfterEach) {
  ScriptObject* data = shared.dataObject();
  if (data == nullptr) return false;
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  DudCore* core = top->core();
  bool wrote = false;
  const std::uint32_t count = shared.changeCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t flags = shared.changeFlags(i);
    if ((flags & SharedObjectRecord::kChanged) == 0) continue;
    String* name = shared.changeName(i);
    if (name == nullptr) continue;
    const Atom value = top->getPublicProperty(data->toAtom(), name);
    if (isFunctionValue(core, value)) continue;
    shared.setChangeFlags(i, SharedObjectRecord::kSent);
    const bool removal = atom::isNullOrUndefined(value);
    const std::int32_t start = position();
    static_cast<void>(VLDataParser::writeU8(removal ? kRemovalRequest : kChangeRequest));
    const std::int32_t lengthField = position();
    static_cast<void>(VLDataParser::writeU32(0));
    ScriptAtom unused;
    bool complete = true;
    guardValue(top, player(), *this, unused, [&] {
      ClassicObjectOutput::writeUTF(name);
      if (!removal) writeValue(value);
    }, &complete);
    if (releaseAfterEach) releaseReferences();
    if (!complete) {
      // A value cut short by a script error (writeExternal, a getter) would
      // reach the server as damaged data: the event is dropped whole, and
      // the property keeps its mark for a later update.
      truncate(start);
      shared.setChangeFlags(i, flags);
      continue;
    }
    if (position() >= lengthField + 4) patchU32(lengthField, std::uint32_t(position() - lengthField - 4));
    wrote = true;
  }
  return wrote;
}

}  // namespace zemplar

// ---- the holder ----

void ScriptVariableParserRef::hold(VLScriptVariableParser* parser, Vxgc::GC* gc) {
  assert((m_gc == nullptr || m_gc == gc) && "one holder serves one player");
  m_parser = parser;
  m_gc = gc;
  if (m_root == nullptr) m_root = std::make_unique<Vxgc::GCRoot>(gc, &m_parser, sizeof(m_parser));
}

void ScriptVariableParserRef::createReader(zemplar::ScriptObject* owner, const std::uint8_t* bytes,
                                           std::int32_t length, PlayerScriptCore* player, bool flag) {
  Vxgc::GC* gc = player->collector();
  if (owner != nullptr) {
    hold(new (gc) zemplar::ScriptVariableInput(bytes, length, player, flag, owner), gc);
  } else {
    hold(new (gc) VLScriptVariableParser(bytes, length, player, flag), gc);
  }
}

void ScriptVariableParserRef::createWriter(zemplar::ScriptObject* owner, PlayerScriptCore* player,
                                           bool denseArrays) {
  Vxgc::GC* gc = player->collector();
  if (owner != nullptr) {
    hold(new (gc) zemplar::ScriptVariableOutput(player, denseArrays, owner), gc);
  } else {
    hold(new (gc) VLScriptVariableParser(player, denseArrays), gc);
  }
}

void ScriptVariableParserRef::reset() {
  if (m_parser == nullptr) return;
  delete m_parser;
  m_parser = nullptr;
}
