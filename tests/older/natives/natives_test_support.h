// tests/older/natives/natives_test_support.h: helpers of the value class
// tests of the older model: arrays built from numbers and texts, their
// elements read back as text, string wrappers, and calls of a class's
// method through the native table with the root movie as calling thread.
#pragma once

#include <string>
#include <vector>

#include "older/natives/native_arguments.h"
#include "tests/older/older_fixture.h"

namespace natives_test {

using older_fixture::OlderFixture;

inline constexpr std::uint32_t kArrayClass = 252;
inline constexpr std::uint32_t kStringClass = 251;
inline constexpr std::uint32_t kDateClass = 103;

// The elements 0 .. length - 1 joined by '|' ("-" for a missing one).
inline std::string elements(OlderFixture& f, ScriptObjectBase* object) {
  auto* o = static_cast<ScriptObject*>(object);
  std::string out;
  for (std::int32_t i = 0; i < o->getLength(); ++i) {
    if (i > 0) out += '|';
    ScriptAtom name;
    f.player().names().indexName(name, i);
    ScriptSlot* slot = o->findSlot(name);
    out += slot != nullptr ? f.text(slot->m_value.get()) : "-";
  }
  return out;
}

inline ScriptObject* numbers(OlderFixture& f, const std::vector<double>& values) {
  std::vector<ScriptAtom> atoms;
  for (const double v : values) atoms.push_back(f.number(v));
  return f.array(atoms);
}

inline ScriptObject* texts(OlderFixture& f, const std::vector<const char*>& values) {
  std::vector<ScriptAtom> atoms;
  for (const char* v : values) atoms.push_back(f.string(v));
  return f.array(atoms);
}

inline double numberOf(OlderFixture& f, const ScriptAtom& v) { return older_natives::numberArgument(f.player(), v); }

// A method call with the root movie as the calling timeline.
inline ScriptAtom callFromMovie(OlderFixture& f, std::uint32_t classId, std::int32_t index, ScriptObjectBase* self,
                                std::vector<ScriptAtom> args = {}, bool construct = false) {
  NativeCallInfo info{&f.player(), &f.rootMovie(), std::int32_t(args.size()), args.data(),
                      std::uint8_t(construct ? 1 : 0), ScriptAtom(), self, index};
  findNativeDispatcher(classId)(info);
  return info.result;
}

// A string object (constructed by the string class) holding the text.
inline ScriptObject* stringObject(OlderFixture& f, const char* text) {
  ScriptObject* o = f.object();
  static_cast<void>(f.callNative(kStringClass, 0, o, {f.string(text)}, true));
  return o;
}

}  // namespace natives_test
