// tests/api/net/net_test_support.h: a player core with code running (the
// movie's code context) for the data classes: byte arrays made through their
// class, their bytes as vectors, calls of script methods by name, and the
// errors they raise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/net/byte_array_object.h"
#include "api/net/dictionary.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/string.h"

namespace net_test {

using namespace zemplar;
using Bytes = std::vector<std::uint8_t>;

class NetFixture {
 public:
  NetFixture() : runningCode(std::make_unique<CodeContextFrame>(p.core, top->ownCodeContext())) {}
  ~NetFixture() { runningCode.reset(); }
  NetFixture(const NetFixture&) = delete;
  NetFixture& operator=(const NetFixture&) = delete;

  String* str(const char* text) { return p.core->internConstantString(text); }
  std::string text(String* s) { return vm_test::text(s); }
  std::string text(Atom a) { return vm_test::text(p.core->atomToString(a)); }

  // A new ByteArray (the script constructor runs), kept, holding the bytes
  // with its position at 0.
  ByteArrayObject* newByteArray(const Bytes& bytes = {}) {
    ScriptObject* made = top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId));
    auto* array = p.kept->keep(static_cast<ByteArrayObject*>(made));
    if (!bytes.empty()) array->file().write(bytes.data(), std::uint32_t(bytes.size()));
    array->set_position(0);
    return array;
  }
  static Bytes bytesOf(ByteArrayObject* array) {
    const std::uint8_t* data = array->file().data();
    return data == nullptr ? Bytes() : Bytes(data, data + array->get_length());
  }
  // A public method of the object called by name with the arguments.
  Atom call(ScriptObject* object, const char* method, std::vector<Atom> args = {}) {
    ScriptObject* closure = PlayerScriptObject::getMethodClosure(object, method);
    args.insert(args.begin(), object->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return p.thrownBy(f); }

  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  std::unique_ptr<CodeContextFrame> runningCode;
};

}  // namespace net_test
