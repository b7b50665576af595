// api/net/script_variable_bridge.h: older-model AMF0 messages that carry
// ActionScript 3 values. ScriptVariableParserRef is the holder through which
// message codecs make their parser: with an owner (the NetConnection,
// NetStream or SharedObject a message is read or written for) a
// zemplar::ScriptVariableInput or zemplar::ScriptVariableOutput, whose AMF3
// and AMF0 readers or writers of ActionScript 3 values share the parser's
// buffer and position; without one a plain VLScriptVariableParser. The
// owner's object encoding picks the form: 3 sends marker 0x11 and AMF3, 0
// sends AMF0 without the marker.
//
// An error inside an ActionScript 3 value (data that end early included)
// never leaves the message code: it goes to the player core's uncaught-error
// report, the value becomes undefined and the message goes on. Player
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "api/net/amf/script_variable_parser.h"
#include "api/net/amf0.h"
#include "api/net/amf3.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"

namespace zemplar {

class ScriptObject;
class PlayerToplevel;

// The object encoding that governs the ActionScript 3 values of an owner's
// messages: the data services' answer when installed, else the
// objectEncoding of a NetConnection, NetStream or SharedObject; 3 for any
// other owner.
[[nodiscard]] std::uint32_t getOwnerObjectEncoding(PlayerToplevel* toplevel, ScriptObject* owner);

class ScriptVariableInput final : public VLScriptVariableParser, public ZemplarObjectInput, public ClassicObjectInput {
 public:
  // Make with new (gc), the player's collector.
  ScriptVariableInput(const std::uint8_t* bytes, std::int32_t length, PlayerScriptCore* player, bool denseArrays,
                      ScriptObject* owner);

  // The parser's bytes left; EOFError 2030 (nothing taken) when fewer than
  // count are left.
  std::uint32_t available() override;
  void read(void* buffer, std::uint32_t count) override;
  // The owner's.
  Toplevel* toplevel() override;

 protected:
  // After marker 0x11: one AMF3 value (AMF0 when the owner's encoding is 0).
  void serializeAS3Value(ScriptAtom& value) override;
  // Marker 0x10: an instance of the class registered for the alias.
  void serializeTypedObject(ScriptAtom& value) override;
  // Marker 0x0F: an XMLDocument.
  void serializeXML(ScriptAtom& value) override;

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_owner;
};

class ScriptVariableOutput final : public VLScriptVariableParser,
                                   public ZemplarObjectOutput,
                                   public ClassicObjectOutput {
 public:
  // Make with new (gc), the player's collector.
  ScriptVariableOutput(PlayerScriptCore* player, bool denseArrays, ScriptObject* owner);

  // Appends to the parser's buffer; MemoryError 1000 when it cannot grow,
  // so a value too large for a message ends instead of spinning on.
  void write(const void* buffer, std::uint32_t count) override;
  Toplevel* toplevel() override;
  bool useStrictArrays() override { return denseArrays(); }
  // The pending changes of a shared object of ActionScript 3 content: one
  // record per changed member of its change table (a removal for null and
  // undefined); nothing without an ActionScript 3 object. True when it
  // wrote a record.
  bool serializeSharedObjectData(SharedObjectRecord& shared, bool releaseAfterEach) override;

 protected:
  // An older-model holder's ActionScript 3 value: 0x11 and AMF3, or AMF0
  // when the owner's encoding is 0.
  void serializeAS3Value(ScriptAtom& value) override;

 private:
  // One value in the owner's encoding (with its 0x11 for AMF3).
  void writeValue(Atom value);

  Vxgc::WriteBarrierRC<ScriptObject> m_owner;
};

}  // namespace zemplar

// The holder through which message code makes and owns its parser. It keeps
// the parser reachable for the collector wherever the holder itself lives.
class ScriptVariableParserRef {
 public:
  ScriptVariableParserRef() = default;
  ~ScriptVariableParserRef() { reset(); }
  ScriptVariableParserRef(const ScriptVariableParserRef&) = delete;
  ScriptVariableParserRef& operator=(const ScriptVariableParserRef&) = delete;

  // A reader over the bytes: with an owner the ActionScript 3 reader, else a
  // plain one. A parser held before is left to the collector.
  void createReader(zemplar::ScriptObject* owner, const std::uint8_t* bytes, std::int32_t length,
                    PlayerScriptCore* player, bool flag);
  // A writer; the flag is its dense-array flag.
  void createWriter(zemplar::ScriptObject* owner, PlayerScriptCore* player, bool denseArrays);
  // Deletes the parser held (nothing when none).
  void reset();

  [[nodiscard]] VLScriptVariableParser* parser() const { return m_parser; }
  [[nodiscard]] Vxgc::GC* collector() const { return m_gc; }

 private:
  void hold(VLScriptVariableParser* parser, Vxgc::GC* gc);

  VLScriptVariableParser* m_parser = nullptr;
  Vxgc::GC* m_gc = nullptr;
  std::unique_ptr<Vxgc::GCRoot> m_root;  // over m_parser
};
