// tests/api/net/amf_test_support.h: a player core and player object (the
// older model of older/ with the test's fakes of what later parts own: class
// registry, XML documents) with the movie's code running, the AMF fixture
// block (tests/api/net/amf_fixture) loaded as the movie's content, and
// helpers to build values and to encode and decode them through byte arrays.
// The older model's ScriptObject is a global name: files that include this
// take the ActionScript 3 names one by one.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "amffix/amffix_ids.h"
#include "amffix/amffix_tables.h"
#include "api/net/byte_array_object.h"
#include "api/net/data_io.h"
#include "gc/system_alloc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_script_services.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_models_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"

namespace amf_test {

using Bytes = std::vector<std::uint8_t>;
using AS3Object = zemplar::ScriptObject;
using zemplar::Atom;
using zemplar::AtomKind;
using zemplar::PlayerToplevel;
namespace atom = zemplar::atom;

// The compiled methods of the fixture's externalizable class and of the
// guarded setter call these.
struct ExternalHooks {
  std::function<void(AS3Object* self, AS3Object* output)> write;
  std::function<void(AS3Object* self, AS3Object* input)> read;
  // Guarded's setter.
  std::function<void(AS3Object* self, std::int32_t value)> set;
};
inline ExternalHooks& externalHooks() {
  static ExternalHooks hooks;
  return hooks;
}

// The older model (its class registry and XML documents are the real ones).
class AmfModel : public Dud1Model {
 public:
  // The globals stand-in is the one scope of every lookup.
  void buildScopeList(PlayerScriptCore&, ScriptThread*, std::vector<ScriptObjectBase*>& out) override {
    if (globals != nullptr) out.push_back(globals);
  }
  // Records which global class's prototype an object was given.
  void setProtoFromClassName(PlayerScriptCore&, ScriptObjectBase* object, const char* className) override {
    prototypes[object] = className;
  }
  std::map<ScriptObjectBase*, std::string> prototypes;
  ScriptObjectBase* globals = nullptr;
};

// The object encodings of owners, and XMLDocument as a ByteArray of its
// text (whose string form is that text), standing in for the classes later
// parts bring.
class FakeDataServices : public PlayerDataServices {
 public:
  bool isXMLDocument(PlayerToplevel*, Atom value) override {
    return atom::isNonNull(value, AtomKind::Object) && documents.count(atom::pointer<AS3Object>(value)) != 0;
  }
  AS3Object* newXMLDocument(PlayerToplevel* toplevel, zemplar::String* text) override {
    auto* document = static_cast<zemplar::ByteArrayObject*>(
        toplevel->constructWithFormat<"">(toplevel->playerClass(zemplar::ByteArrayObject::kPlayerClassId)));
    document->writeUTFBytes(text);
    documents.insert(document);
    return document;
  }
  std::uint32_t ownerObjectEncoding(PlayerToplevel*, AS3Object* owner) override {
    auto found = encodings.find(owner);
    return found != encodings.end() ? found->second : 3;
  }
  std::map<AS3Object*, std::uint32_t> encodings;
  std::set<AS3Object*> documents;
};

class AmfFixture {

 public:
  AmfFixture() : stub(4, 0) {
    stub.insert(stub.end(), aot::amffix::kDigest, aot::amffix::kDigest + 20);
    records.push_back(&aot::amffix::compiledAbcInfo);
    zemplar::setLoadableRecords(p.core, records.data(), records.size());
    p.core->loadContentAbc(stub.data(), stub.size(), p.movie.get(), false);
    // The movie's code runs: its content's definitions are found.
    auto* context = new (p.gc) zemplar::PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    p.kept->keepPlain(context);
    runningCode = std::make_unique<zemplar::CodeContextFrame>(p.core, context);
  }
  ~AmfFixture() {
    externalHooks() = ExternalHooks();
    runningCode.reset();
    zemplar::setLoadableRecords(p.core, nullptr, 0);
  }
  AmfFixture(const AmfFixture&) = delete;
  AmfFixture& operator=(const AmfFixture&) = delete;

  // ---- values ----
  // An interned copy of the text.
  zemplar::String* str(const char* text) {
    return p.core->internString(p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text), -1));
  }
  Atom strAtom(const char* text) { return p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text), -1)->toAtom(); }
  Atom num(double d) { return p.core->doubleToAtom(d); }
  std::string text(Atom a) { return p.text(p.core->atomToString(a)); }
  AS3Object* newObject() { return p.kept->keep(top->constructWithFormat<"">(top->objectClass())); }
  zemplar::ArrayObject* newArray(const std::vector<Atom>& elements = {}) {
    zemplar::ArrayObject* a = p.kept->keep(top->newArray(0));
    if (!elements.empty()) a->push(elements.data(), std::int32_t(elements.size()));
    return a;
  }
  Atom get(Atom object, const char* name) { return top->getPublicProperty(object, str(name)); }
  void set(Atom object, const char* name, Atom value) { top->setPublicProperty(object, str(name), value); }
  // A class of the fixture block ("Members", "Ext", ...).
  zemplar::ClassClosure* fixtureClass(const char* name) {
    return top->getClassByName(str((std::string("amffix.") + name).c_str()));
  }
  AS3Object* newInstance(const char* className) {
    return p.kept->keep(top->constructWithFormat<"">(fixtureClass(className)));
  }
  zemplar::ClassClosure* playerClass(std::uint32_t id) { return top->playerClass(id); }
  void registerAlias(const char* alias, zemplar::ClassClosure* c) { top->registerClassAlias(str(alias), c); }

  // ---- byte arrays ----
  zemplar::ByteArrayObject* newByteArray(const Bytes& bytes = {}) {
    AS3Object* made = top->constructWithFormat<"">(top->playerClass(zemplar::ByteArrayObject::kPlayerClassId));
    auto* array = p.kept->keep(static_cast<zemplar::ByteArrayObject*>(made));
    if (!bytes.empty()) array->file().write(bytes.data(), std::uint32_t(bytes.size()));
    array->set_position(0);
    return array;
  }
  static Bytes bytesOf(zemplar::ByteArrayObject* array) {
    const std::uint8_t* data = array->file().data();
    return data == nullptr ? Bytes() : Bytes(data, data + array->get_length());
  }
  // writeObject of a byte array with the object encoding.
  Bytes encode(Atom value, std::uint32_t encoding = 3) {
    zemplar::ByteArrayObject* array = newByteArray();
    array->file().m_objectEncoding = encoding;
    zemplar::writeObject(array->file(), value);
    return bytesOf(array);
  }
  // readObject of a byte array over the bytes; unread tells what was left.
  Atom decode(const Bytes& bytes, std::uint32_t encoding = 3, std::uint32_t* unread = nullptr) {
    zemplar::ByteArrayObject* array = newByteArray(bytes);
    array->file().m_objectEncoding = encoding;
    const Atom value = zemplar::readObject(array->file());
    if (unread != nullptr) *unread = array->file().available();
    return value;
  }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return p.thrownBy(f); }

  AmfModel model;
  player_models_test::TwoModels models{&model};
  player_vm_test::PlayerCoreInstance& p = models.p;
  PlayerToplevel* top = p.toplevel;
  player_models_test::ModelPlayer* player = models.player.get();
  std::unique_ptr<zemplar::CodeContextFrame> runningCode;

 private:
  Bytes stub;
  std::vector<const zemplar::CompiledAbcInfo*> records;
};

}  // namespace amf_test
