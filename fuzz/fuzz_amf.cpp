// AMF from outside. The first byte picks what reads the rest: readObject of
// a byte array in AMF3 or AMF0 (a value read is written back in the same
// format and read again, which must work), the AMF0 reader of older-model
// values (value after value until the data run out), or an older-model
// message whose values follow marker 0x11, read for an owner whose object
// encoding is 3 or 0. ActionScript errors are expected; a crash, a hang, a
// sanitizer report, an error escaping the message reader or a broken check is
// a finding.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "api/net/amf/script_variable_parser.h"
#include "api/net/byte_array_object.h"
#include "api/net/script_variable_bridge.h"
#include "fuzz/leak_check_pause.h"
#include "player/core/player_script_services.h"
#include "tests/player/core/player_models_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zemplar::Atom;
using AS3Object = zemplar::ScriptObject;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Owners whose object encodings the bridge asks for.
class OwnerEncodings : public PlayerDataServices {
 public:
  bool isXMLDocument(zemplar::PlayerToplevel*, Atom) override { return false; }
  AS3Object* newXMLDocument(zemplar::PlayerToplevel* toplevel, zemplar::String*) override {
    return toplevel->constructWithFormat<"">(toplevel->objectClass());
  }
  std::uint32_t ownerObjectEncoding(zemplar::PlayerToplevel*, AS3Object* owner) override {
    auto found = encodings.find(owner);
    return found != encodings.end() ? found->second : 3;
  }
  std::map<AS3Object*, std::uint32_t> encodings;
};

struct AmfRuntime {
  AmfRuntime() {
    p.core->setDataServices(&services);
    running = std::make_unique<zemplar::CodeContextFrame>(p.core, p.toplevel->ownCodeContext());
    for (const std::uint32_t encoding : {3u, 0u}) {
      AS3Object* owner = p.kept->keep(p.toplevel->constructWithFormat<"">(p.toplevel->objectClass()));
      services.encodings[owner] = encoding;
      owners.push_back(owner);
    }
  }
  Dud1Model model;
  player_models_test::TwoModels models{&model};
  player_vm_test::PlayerCoreInstance& p = models.p;
  OwnerEncodings services;
  std::unique_ptr<zemplar::CodeContextFrame> running;
  std::vector<AS3Object*> owners;
};

AmfRuntime& runtime() {
  static AmfRuntime rt;
  return rt;
}

// Runs f inside an exception frame; true when it raised.
bool raises(zemplar::DudCore* core, const std::function<void()>& f) {
  zemplar::ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
    return false;
  } catch (const zemplar::ThrownException&) {
    frame.beginCatch();
    return true;
  }
}

zemplar::ByteArrayObject* newByteArray(AmfRuntime& rt, const Bytes& bytes, std::uint32_t encoding) {
  zemplar::PlayerToplevel* top = rt.p.toplevel;
  auto* array = static_cast<zemplar::ByteArrayObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::ByteArrayObject::kPlayerClassId)));
  if (!bytes.empty()) array->file().write(bytes.data(), std::uint32_t(bytes.size()));
  array->set_position(0);
  array->file().m_objectEncoding = encoding;
  return array;
}

// readObject; a value read goes back out in the same format and must read.
void readThroughByteArray(AmfRuntime& rt, const Bytes& bytes, std::uint32_t encoding) {
  zemplar::DudCore* core = rt.p.core;
  zemplar::ByteArrayObject* in = newByteArray(rt, bytes, encoding);
  Atom value = zemplar::atom::kUndefined;
  if (raises(core, [&] { value = zemplar::readObject(in->file()); })) return;
  check(in->file().position() <= bytes.size());
  zemplar::ByteArrayObject* out = newByteArray(rt, {}, encoding);
  if (raises(core, [&] { zemplar::writeObject(out->file(), value); })) return;
  out->set_position(0);
  check(!raises(core, [&] { static_cast<void>(zemplar::readObject(out->file())); }));
}

// Older-model values until the data end; the reader never raises.
void readOlderValues(AmfRuntime& rt, const Bytes& bytes) {
  PlayerScriptCore* player = rt.models.player.get();
  auto* reader = new (rt.p.gc) VLScriptVariableParser(bytes.data(), std::int32_t(bytes.size()), player, false);
  for (int budget = 0; budget < 64 && !reader->error() && reader->position() < reader->size(); ++budget) {
    ScriptAtom value;
    const std::int32_t before = reader->position();
    static_cast<void>(reader->serialize(value, false));
    check(reader->position() > before || reader->error());
  }
}

// A message of 0x11 values for an owner: errors inside the values are
// reported, never thrown into the message reader.
void readBridgedValues(AmfRuntime& rt, const Bytes& bytes, AS3Object* owner) {
  PlayerScriptCore* player = rt.models.player.get();
  ScriptVariableParserRef ref;
  ref.createReader(owner, bytes.data(), std::int32_t(bytes.size()), player, false);
  VLScriptVariableParser* reader = ref.parser();
  check(!raises(rt.p.core, [&] {
    for (int budget = 0; budget < 64 && !reader->error() && reader->position() < reader->size(); ++budget) {
      ScriptAtom value;
      const std::int32_t before = reader->position();
      static_cast<void>(reader->serialize(value, false));
      check(reader->position() > before || reader->error());
    }
  }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause noLeakCheck;
  AmfRuntime& rt = runtime();
  const std::uint8_t mode = data[0];
  Bytes rest(data + 1, data + size);
  switch (mode % 5) {
    case 0: readThroughByteArray(rt, rest, 3); break;
    case 1: readThroughByteArray(rt, rest, 0); break;
    case 2: readOlderValues(rt, rest); break;
    default:
      // The 0x11 path, for an owner of each encoding.
      rest.insert(rest.begin(), 0x11);
      readBridgedValues(rt, rest, rt.owners[mode % 5 - 3]);
      break;
  }
  // Console lines of reported errors are not kept.
  rt.p.host.lines.clear();
  rt.p.host.platformLines.clear();
  return 0;
}
