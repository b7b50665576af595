// tests/older/older_fixture.h: a player with the older model, a stage and a
// root movie written by swfwriter at a chosen SWF version (5 to 10), for
// tests of the model's natives. callNative runs a method of a native class
// through the native table; recorders are native function objects over C++
// functions that log each call (receiver, method, arguments) and may then
// run a body of the test's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "older/object/native_table.h"
#include "older/object/script_object.h"
#include "older/older_model.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace older_fixture {

struct RecordedCall {
  ScriptObjectBase* self;
  std::int32_t recorder;  // the recorder's number
  std::vector<ScriptAtom> args;
  bool construct;
};

class OlderFixture {
 public:
  explicit OlderFixture(std::uint8_t swfVersion = 8) : OlderFixture(swfVersion, emptyMovie()) {}
  // A root movie of the given tags (ending with its end tag).
  OlderFixture(std::uint8_t swfVersion, const swfw::TagStream& tags)
      : m_model(std::make_unique<Dud1Model>()), m_stage(true, m_model.get()) {
    swfw::MovieHeader header;
    header.version = swfVersion;
    m_stage.load(swfw::writeSwf(header, tags));
    player().m_rootSwfVersion = swfVersion;
    player().setCurrentSecurityContext(&m_world);
    current() = this;
  }
  ~OlderFixture() {
    current() = nullptr;
    player().setCurrentSecurityContext(nullptr);
    m_stage.timeline.reset();
    delete m_stage.stage;
    m_stage.stage = nullptr;
    m_stage.movies.reset();
    delete m_stage.player;
    m_stage.player = nullptr;
    m_model.reset();
  }
  OlderFixture(const OlderFixture&) = delete;
  OlderFixture& operator=(const OlderFixture&) = delete;

  [[nodiscard]] CorePlayer& player() { return *m_stage.player; }
  [[nodiscard]] ScriptPlayer& rootMovie() { return m_stage.movie(); }
  [[nodiscard]] timeline_test::PlaybackFixture& stage() { return m_stage; }
  [[nodiscard]] Dud1Model& model() { return *m_model; }

  // ---- values ----
  [[nodiscard]] ScriptObject* object() { return static_cast<ScriptObject*>(player().newScriptObject(nullptr)); }
  [[nodiscard]] ScriptObject* array(const std::vector<ScriptAtom>& elements) {
    auto* a = static_cast<ScriptObject*>(player().newArrayObject());
    for (const ScriptAtom& e : elements) a->appendElement(e);
    return a;
  }
  [[nodiscard]] ScriptAtom name(const char* text) { return player().names().constant(text); }
  [[nodiscard]] ScriptAtom integer(std::int32_t v) {
    ScriptAtom a;
    a.setInt(v, player());
    return a;
  }
  [[nodiscard]] ScriptAtom number(double v) {
    ScriptAtom a;
    a.setDouble(v, player());
    return a;
  }
  [[nodiscard]] ScriptAtom string(const char* text) {
    ScriptAtom a;
    a.setString(player(), text, player().getSwfVersion());
    return a;
  }
  [[nodiscard]] static ScriptAtom value(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  // A value's text (through the player's string conversion).
  [[nodiscard]] std::string text(const ScriptAtom& v) {
    char* t = player().toStringValue(v);
    std::string out(t);
    Vxgc::systemFree(t);
    return out;
  }

  // ---- natives ----
  // A native function object whose calls are logged under its number (the
  // order recorders were made, from 0), then run body when given.
  ScriptAtom recorder(std::function<void(NativeCallInfo&)> body = {}) {
    m_bodies.push_back(std::move(body));
    ScriptObjectBase* f = player().newScriptObject(nullptr);
    f->setNativeFunction(&recordingHandler, std::int32_t(m_bodies.size() - 1));
    return value(f);
  }
  // Method index of native class classId, called through the table with
  // the receiver and arguments; the call record is left in record.
  ScriptAtom callNative(std::uint32_t classId, std::int32_t index, ScriptObjectBase* self,
                        std::vector<ScriptAtom> args = {}, bool construct = false, NativeCallInfo* record = nullptr) {
    ScriptNativeHandler dispatcher = findNativeDispatcher(classId);
    EXPECT_NE(dispatcher, nullptr) << classId;
    NativeCallInfo info{&player(), nullptr, std::int32_t(args.size()), args.data(), std::uint8_t(construct ? 1 : 0),
                        ScriptAtom(), self, index};
    if (dispatcher != nullptr) dispatcher(info);
    if (record != nullptr) *record = info;
    return info.result;
  }

  std::vector<RecordedCall> calls;

 private:
  static swfw::TagStream emptyMovie() {
    swfw::TagStream tags;
    tags.add(swfw::showFrame()).add(swfw::endTag());
    return tags;
  }
  static OlderFixture*& current() {
    static OlderFixture* fixture = nullptr;
    return fixture;
  }
  static void recordingHandler(NativeCallInfo& info) {
    OlderFixture* f = current();
    if (f == nullptr) return;
    f->calls.push_back({info.thisObject, info.methodIndex, {info.argv, info.argv + info.argc}, info.isConstruct != 0});
    const std::size_t number = std::size_t(info.methodIndex);
    if (number < f->m_bodies.size() && f->m_bodies[number]) f->m_bodies[number](info);
  }

  std::unique_ptr<Dud1Model> m_model;
  timeline_test::PlaybackFixture m_stage;
  script_core_test::TestSecurityContext m_world;
  std::vector<std::function<void(NativeCallInfo&)>> m_bodies;
};

}  // namespace older_fixture
