// tests/api/files/sharedobjects/shared_object_fixture.h: sprax.net.SharedObject
// driven from a page of a remote web site, with the player's storage in a
// temporary directory: calls by name, property access and the error id a
// body throws.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/files/sharedobjects/shared_object_object.h"
#include "platform/host/host_settings.h"
#include "player/core/core_player.h"
#include "tests/api/events/events_test_support.h"
#include "tests/api/files/file_test_support.h"
#include "tests/api/files/web_code_frame.h"

namespace shared_object_test {

using namespace zemplar;

class SharedObjectClassTest : public ::testing::Test {
 protected:
  SharedObjectClassTest() {
    settings.userDataDirectory = dir.path;
    settings.applicationDirectoryName = "app";
    installed.emplace(settings);
    web.enter(f);
  }
  ~SharedObjectClassTest() override {
    f.player().m_sharedObjects.reset();
    web.leave();
  }

  ScriptObject* classObject() { return f.top->playerClass(SharedObjectObject::kPlayerClassId); }
  Atom call(ScriptObject* object, const char* method, std::vector<Atom> args = {}) {
    ScriptObject* closure = PlayerScriptObject::getMethodClosure(object, method);
    args.insert(args.begin(), object->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  SharedObjectObject* getLocal(const char* name, Atom localPath = atom::kNullString, bool secure = false) {
    const Atom made = call(classObject(), "getLocal", {s(name), localPath, atom::fromBoolean(secure)});
    return dynamic_cast<SharedObjectObject*>(atom::pointer<ScriptObject>(made));
  }
  Atom get(Atom o, const char* name) { return f.top->getPublicProperty(o, f.str(name)); }
  void set(Atom o, const char* name, Atom v) { f.top->setPublicProperty(o, f.str(name), v); }
  std::string text(Atom a) { return f.text(f.p.core->atomToString(a)); }
  // A copy of the text (names made at run time do not outlive the call).
  Atom s(const char* value) { return f.p.core->internStringLatin1(value)->toAtom(); }
  Atom i(std::int32_t value) { return f.p.core->intToAtom(value); }
  std::int32_t thrownId(const std::function<void()>& body) {
    auto thrown = f.thrownBy(body);
    return thrown.thrown ? thrown.id : 0;
  }
  // The file of a local object of the example movie.
  std::string fileOf(const std::string& name) {
    const std::string root = files_test::output("ls -d '" + dir.path + "/app/#SharedObjects/'*");
    return root.substr(0, root.size() - 1) + "/www.example.com/games/g.swf/" + name + ".sol";
  }

  TempDirectory dir;
  HostSettings settings;
  std::optional<ScopedHostSettings> installed;
  events_test::EventsFixture f;
  files_test::WebCodeFrame web;
};

}  // namespace shared_object_test
