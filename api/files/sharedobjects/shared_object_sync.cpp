// api/files/sharedobjects/shared_object_sync.cpp: the remote half of
// AS3SharedObject: the change requests its updates carry, and the events of
// the server's messages applied to its data object with the per-property
// marks (bit 0 changed, bit 1 sent), reported as one SyncEvent per message.
#include <string>
#include <vector>

#include "api/files/sharedobjects/shared_object_image_io.h"
#include "api/files/sharedobjects/shared_object_object.h"
#include "api/net/object_io.h"
#include "api/net/script_variable_bridge.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

std::string sharedObjectName(String* s) {
  const TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

}  // namespace

// ---- the change table the message writer walks ----

std::uint32_t AS3SharedObject::changeCount() {
  m_changeNames.clear();
  ScriptObject* table = m_object != nullptr ? m_object->marks() : nullptr;
  if (table == nullptr) return 0;
  DudCore* core = m_object->playerCore();
  for (std::int32_t i = 0; (i = table->nextNameIndex(i)) != 0;) {
    m_changeNames.push_back(core->internString(core->atomToString(table->nextName(i))));
  }
  return std::uint32_t(m_changeNames.size());
}

String* AS3SharedObject::changeName(std::uint32_t index) {
  return index < m_changeNames.size() ? m_changeNames[index] : nullptr;
}

std::uint8_t AS3SharedObject::changeFlags(std::uint32_t index) {
  if (m_object == nullptr || index >= m_changeNames.size()) return 0;
  return std::uint8_t(m_object->propertyMark(m_changeNames[index]));
}

void AS3SharedObject::setChangeFlags(std::uint32_t index, std::uint8_t flags) {
  if (m_object != nullptr && index < m_changeNames.size()) m_object->setPropertyMark(m_changeNames[index], flags);
}

bool AS3SharedObject::writeChangeEvents(std::vector<std::uint8_t>& events, bool& amf3) {
  SharedObjectObject* object = m_object;
  CorePlayer* player = object != nullptr ? object->getCorePlayer() : nullptr;
  if (player == nullptr) return false;
  amf3 = getOwnerObjectEncoding(object->playerToplevel(), object) >= 3;
  ScriptVariableParserRef writer;
  writer.createWriter(object, player, false);
  const bool wrote = writer.parser()->serializeSharedObjectData(*this, true);
  m_changeNames.clear();
  const VLDataParser& out = *writer.parser();
  events.insert(events.end(), out.buffer(), out.buffer() + out.position());
  return wrote;
}

void AS3SharedObject::detachFromConnection() {
  SharedObject::detachFromConnection();
  remarkSent();
}

void AS3SharedObject::remarkSent() {
  if (m_object == nullptr) return;
  const std::uint32_t count = changeCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t mark = changeFlags(i);
    if ((mark & kSent) == 0) continue;
    setChangeFlags(i, kChanged);
    m_pendingRemoteChanges = true;
  }
  m_changeNames.clear();
}

// ---- the server's events ----

void AS3SharedObject::onSync(std::uint8_t messageType, const std::uint8_t* events, std::uint32_t length) {
  SharedObjectObject* object = m_object;
  if (object == nullptr || events == nullptr) return;
  PlayerDudCore* core = object->playerCore();
  // Once the time limit has ended the scripts, no message runs any.
  if (core->scriptsTerminated()) return;
  // The message's setters, handlers and listeners are one entry into
  // script: the time limit starts here unless a running script armed it.
  const PlayerDudCore::ScriptEntryScope scriptEntry(core);
  // Handlers run by the events may drop the message the bytes live in.
  const std::vector<std::uint8_t> bytes(events, events + length);
  // Script run by the message (handlers, listeners of the SyncEvent) that
  // closes the object has the close wait for the dispatch's end.
  const SharedObjectDispatchScope dispatching(this);
  PlayerToplevel* toplevel = object->playerToplevel();
  ArrayObject* changes = toplevel->newArray(0);
  bool forced = false;
  auto entry = [&](const char* code, String* name, const Atom* oldValue) {
    ScriptObject* item = toplevel->objectClass()->newInstance();
    toplevel->setPublicProperty(item->toAtom(), core->internConstantString("code"),
                                core->internConstantString(code)->toAtom());
    if (name != nullptr) toplevel->setPublicProperty(item->toAtom(), core->internConstantString("name"), name->toAtom());
    if (oldValue != nullptr) toplevel->setPublicProperty(item->toAtom(), core->internConstantString("oldValue"), *oldValue);
    Atom value = item->toAtom();
    static_cast<void>(changes->push(&value, 1));
  };
  auto hasProperty = [&](String* name) {
    ScriptObject* data = object->dataObject();
    return data != nullptr && data->hasAtomProperty(name->toAtom());
  };

  std::uint32_t at = 0;
  while (bytes.size() - at >= 5) {
    const std::uint8_t kind = bytes[at];
    const std::uint32_t size = SharedObject::readU32At(bytes.data() + at + 1);
    at += 5;
    // An event longer than what is left ends the message.
    if (size > bytes.size() - at) break;
    const std::uint8_t* body = bytes.data() + at;
    VLDataParser in(body, std::int32_t(size));
    const auto end = std::int32_t(size);
    at += size;
    if (m_awaitingUseSuccess) {
      if (kind == kUseSuccess) {
        m_awaitingUseSuccess = false;
        m_awaitingAck = false;
        forced = true;
      }
      continue;
    }
    // A handler may have closed the object: the rest is not for it; and
    // once one ran out of time for good, no later event runs script.
    if (m_connection == nullptr || core->scriptsTerminated()) break;
    // A damaged event is dropped; the ones after it still count.
    static_cast<void>(tryScript(
        core,
        [&] {
          switch (kind) {
            case kChange: {
              std::string text;
              if (!SharedObject::readEventName(in, end, text)) return;
              String* name = core->internString(core->newStringUTF8(
                  reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size())));
              ImageInput reader(in, end, toplevel);
              Atom value = atom::kUndefined;
              // AMF3 after its marker when the object and the message speak
              // it; otherwise AMF0, a marker before it skipped.
              const bool marked = in.position() < end && body[in.position()] == 0x11;
              if (marked) static_cast<void>(in.readU8());
              if (marked && object->effectiveEncoding() >= 3 && (messageType == 15 || messageType == kAmf3Message)) {
                value = reader.ZemplarObjectInput::readAtom();
              } else {
                value = reader.ClassicObjectInput::readAtom();
              }
              ScriptObject* data = object->dataObject();
              if (data == nullptr) return;
              const std::uint32_t mark = object->propertyMark(name);
              if (hasProperty(name)) {
                const Atom oldValue = toplevel->getPublicProperty(data->toAtom(), name);
                entry(mark == 0 ? "change" : "reject", name, &oldValue);
                if ((mark & kSent) != 0) m_awaitingAck = false;
              } else {
                entry("change", name, nullptr);
              }
              object->setPropertyMark(name, 0);
              toplevel->setPublicProperty(data->toAtom(), name, value);
              m_dirty = true;
              break;
            }
            case kSuccess: {
              if (end == 0) forced = true;
              std::string text;
              while (in.position() < end && SharedObject::readEventName(in, end, text)) {
                String* name = core->internString(core->newStringUTF8(
                    reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size())));
                const std::uint32_t mark = object->propertyMark(name);
                if (mark == kSent) {
                  entry("success", name, nullptr);
                  ScriptObject* data = object->dataObject();
                  const Atom value =
                      data != nullptr ? toplevel->getPublicProperty(data->toAtom(), name) : atom::kUndefined;
                  if (atom::isNullOrUndefined(value) && data != nullptr)
                    static_cast<void>(data->deleteAtomProperty(name->toAtom()));
                  object->setPropertyMark(name, 0);
                } else if (mark == (kChanged | kSent)) {
                  object->setPropertyMark(name, kChanged);
                  m_pendingRemoteChanges = true;
                }
              }
              m_dirty = true;
              m_awaitingAck = false;
              break;
            }
            case kSendMessage: {
              // The handler's name, then its arguments, each one AMF0 value.
              ImageInput reader(in, end, toplevel);
              const Atom called = reader.ClassicObjectInput::readAtom();
              if (!atom::isNonNull(called, AtomKind::String)) return;
              const std::string handler = sharedObjectName(atom::pointer<String>(called));
              if (SharedObject::isReservedHandler(handler)) return;
              ArrayObject* args = toplevel->newArray(0);
              while (in.position() < end) {
                Atom value = reader.ClassicObjectInput::readAtom();
                static_cast<void>(args->push(&value, 1));
              }
              object->callClientHandler(handler.c_str(), args);
              break;
            }
            case kStatus: {
              std::string code;
              std::string level;
              if (!SharedObject::readEventName(in, end, code) || !SharedObject::readEventName(in, end, level)) return;
              m_awaitingAck = false;
              object->dispatchStatus(code.c_str(), level.c_str());
              break;
            }
            case kClear:
              object->replaceData();
              object->clearMarks();
              entry("clear", nullptr, nullptr);
              m_dirty = true;
              m_awaitingAck = false;
              forced = true;
              break;
            case kRemove: {
              std::string text;
              if (!SharedObject::readEventName(in, end, text)) return;
              String* name = core->internString(core->newStringUTF8(
                  reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size())));
              if (hasProperty(name)) {
                static_cast<void>(object->dataObject()->deleteAtomProperty(name->toAtom()));
                entry("delete", name, nullptr);
                if ((object->propertyMark(name) & kSent) != 0) m_awaitingAck = false;
              }
              m_dirty = true;
              break;
            }
            default:
              break;
          }
        },
        [](Exception*) {}));
  }
  if (changes->getLength() == 0 && !forced) return;
  if ((m_flags & kPersistLocal) != 0) m_dirty = true;
  // A listener's error is reported like any other uncaught one.
  static_cast<void>(tryScript(
      core,
      [&] {
        static_cast<void>(object->dispatchSyncEvent(core->internConstantString("sync"), false, false, changes));
      },
      [&](Exception* e) { core->handleUncaughtException(e, nullptr, toplevel); }));
}

}  // namespace zemplar
