// Path, variable and frame texts of the older script model through the
// target-path resolution, the variable-path split and qualification and the
// frame lookup, from every clip of a small stage (a root movie holding
// "menu", holding "item"; "menu" has a labelled frame), and the same texts as
// values through the conversions to numbers, booleans, text and string
// values. The first byte picks the SWF version of the running code (4 to 10,
// low three bits), the active movie's version (6 or 7, bit 3), the path flags
// (bits 4 and 5) and whether a global object is built (bit 6); the rest is
// split at the first NUL byte into a path text and a value text; a second
// NUL ends the value text and starts a program for the value classes: each
// step takes an operation byte and eight-byte doubles (missing bytes read as
// zero) and makes a date from a double and runs every date method on it
// with further doubles, or cuts the value text with split, substr, slice
// and substring at arbitrary indexes, or runs splice, slice, concat,
// reverse, join and a short sort on an object whose "length" is an
// arbitrary double, or sorts an array of up to 10,000 values (numbers,
// strings, records with fields "a" and "b", plain objects with the built-in
// toString, in order, equal or mixed) with sort and sortOn under any
// options, or with a compare function that answers by the numbers, at
// random, not at all, or aborts scripts part way, or with a compare object
// whose calls run nothing (no native handler, or a script-defined function
// the model cannot run), long arrays included. A crash, a hang, a read outside a text, a leak or an
// argument stack left unbalanced is a finding; run it with a time-out and an
// RSS limit (replay.sh gives both), which hostile lengths must stay under.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "older/natives/array_natives.h"
#include "older/natives/date_natives.h"
#include "older/natives/object_natives.h"
#include "older/natives/string_natives.h"
#include "older/object/script_object.h"
#include "fuzz/older_player_run.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/display/s_object.h"
#include "player/display/script_paths.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

class ValuesFuzzView : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { out = SRECT{0, 0, 0, 0}; }
};

const std::vector<std::uint8_t>& menuMovie() {
  static const std::vector<std::uint8_t> file = [] {
    swfw::TagStream item;
    item.add(swfw::showFrame()).add(swfw::endTag());
    swfw::TagStream menu;
    swfw::PlaceObject placeItem;
    placeItem.characterId = 3;
    placeItem.name = "item";
    menu.add(swfw::placeObject2(placeItem)).add(swfw::showFrame());
    menu.add(swfw::frameLabel("end")).add(swfw::showFrame()).add(swfw::endTag());
    swfw::TagStream tags;
    tags.add(swfw::defineSprite(3, item)).add(swfw::defineSprite(2, menu));
    swfw::PlaceObject placeMenu;
    placeMenu.characterId = 2;
    placeMenu.name = "menu";
    tags.add(swfw::placeObject2(placeMenu)).add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 8;
    return swfw::writeSwf(header, tags);
  }();
  return file;
}

void checkBalanced(CorePlayer& player) {
  if (player.stack().count() != 0) std::abort();
}

void fuzzValue(CorePlayer& player, const std::string& text) {
  ScriptAtom value;
  player.newStringAtom(value, text.c_str());
  static_cast<void>(player.toNumber(value, false));
  static_cast<void>(player.toNumber(value, true));
  static_cast<void>(player.toBoolean(value));
  char* copy = player.toStringValue(value);
  Vxgc::systemFree(copy);
  static_cast<void>(player.toStringAtom(value));
  static_cast<void>(player.toStringRep(value));
  ScriptAtom number;
  number.setDouble(player.toNumber(value, false), player);
  copy = player.toStringValue(number);
  Vxgc::systemFree(copy);
  checkBalanced(player);
}

// Reads the program: bytes past the end are zero.
struct Program {
  const std::string& bytes;
  std::size_t at = 0;
  [[nodiscard]] bool done() const { return at >= bytes.size(); }
  std::uint8_t byte() { return at < bytes.size() ? std::uint8_t(bytes[at++]) : 0; }
  double number() {
    std::uint8_t raw[8];
    for (std::uint8_t& b : raw) b = byte();
    double x;
    std::memcpy(&x, raw, sizeof x);
    return x;
  }
};

ScriptAtom numberValue(CorePlayer& player, double x) {
  ScriptAtom v;
  v.setDouble(x, player);
  return v;
}

ScriptAtom call(CorePlayer& player, ScriptNativeHandler handler, std::int32_t index, ScriptObjectBase* self,
                std::vector<ScriptAtom> args, bool construct = false) {
  NativeCallInfo info{&player, nullptr, std::int32_t(args.size()), args.data(), std::uint8_t(construct ? 1 : 0),
                      ScriptAtom(), self, index};
  handler(info);
  checkBalanced(player);
  return info.result;
}

void fuzzDate(CorePlayer& player, Program& program) {
  ScriptObjectBase* date = player.newScriptObject(nullptr);
  const ScriptAtom held = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(date) | ScriptAtom::kTagObject);
  static_cast<void>(call(player, &dateNative, 256, date, {numberValue(player, program.number())}, true));
  const double a = program.number(), b = program.number();
  for (const std::int32_t base : {0, 128}) {
    for (std::int32_t index = 0; index <= 20; ++index) {
      static_cast<void>(call(player, &dateNative, base + index, date, {numberValue(player, a), numberValue(player, b)}));
      static_cast<void>(call(player, &dateNative, base + index, date, {}));
      static_cast<void>(call(player, &dateNative, 19, date, {}));
    }
  }
  static_cast<void>(call(player, &dateNative, 257, nullptr, {numberValue(player, a), numberValue(player, b)}));
  static_cast<void>(held);
}

void fuzzString(CorePlayer& player, Program& program, const std::string& text, const std::string& separator) {
  ScriptObjectBase* wrapper = player.newScriptObject(nullptr);
  ScriptAtom value, cut;
  player.newStringAtom(value, text.c_str());
  player.newStringAtom(cut, separator.c_str());
  static_cast<void>(call(player, &stringNative, 0, wrapper, {value}, true));
  const ScriptAtom a = numberValue(player, program.number()), b = numberValue(player, program.number());
  static_cast<void>(call(player, &stringNative, 12, wrapper, {cut, a}));
  static_cast<void>(call(player, &stringNative, 12, wrapper, {cut}));
  for (const std::int32_t index : {8, 9, 10, 11, 13}) {
    static_cast<void>(call(player, &stringNative, index, wrapper, {a, b}));
    static_cast<void>(call(player, &stringNative, index, wrapper, {cut, a}));
  }
}

void fuzzArray(CorePlayer& player, Program& program) {
  ScriptObjectBase* object = player.newScriptObject(nullptr);
  const std::uint8_t elements = program.byte() & 15;
  for (std::uint8_t i = 0; i < elements; ++i) {
    ScriptAtom name;
    const double where = program.number();
    player.names().numberName(name, std::isfinite(where) ? std::fabs(std::trunc(where)) : 0.0);
    object->setMember(name, numberValue(player, program.number()), 0);
  }
  object->setMember(player.m_name.length, numberValue(player, program.number()), 0);
  const ScriptAtom a = numberValue(player, program.number()), b = numberValue(player, program.number());
  static_cast<void>(call(player, &arrayNative, 6, object, {a, b}));
  static_cast<void>(call(player, &arrayNative, 3, object, {a}));
  static_cast<void>(call(player, &arrayNative, 7, object, {}));
  static_cast<void>(call(player, &arrayNative, 11, object, {}));
  static_cast<void>(call(player, &arrayNative, 8, object, {a, b, numberValue(player, 1)}));
  static_cast<void>(call(player, &arrayNative, 8, object, {b}));
  // Sorting copies every element: only short lengths are sorted.
  object->setMember(player.m_name.length, numberValue(player, program.byte()), 0);
  static_cast<void>(call(player, &arrayNative, 10, object, {numberValue(player, program.byte())}));
}

// The compare function of a sort: how it answers and, when it aborts
// scripts, at which call.
struct CompareRule {
  CorePlayer* player = nullptr;
  std::uint8_t mode = 0;
  std::uint32_t calls = 0;
  std::uint32_t abortAt = 0;
  std::minstd_rand random;
};
CompareRule g_compare;

void compareNative(NativeCallInfo& call) {
  CompareRule& rule = g_compare;
  ++rule.calls;
  if (rule.player == nullptr || call.argc < 2) return;
  if (rule.abortAt != 0 && rule.calls >= rule.abortAt) {
    rule.player->abortScripts();
    return;
  }
  switch (rule.mode % 4) {
    case 0:
      call.result.setDouble(rule.player->toNumber(call.argv[0], false) - rule.player->toNumber(call.argv[1], false),
                            *rule.player);
      break;
    case 1: call.result.setInt(std::int32_t(rule.random() % 3) - 1, *rule.player); break;
    case 2: break;  // undefined: never greater
    default: call.result.setDouble(std::nan(""), *rule.player); break;
  }
}

void fuzzSort(CorePlayer& player, Program& program) {
  const std::uint8_t shape = program.byte();
  const std::uint8_t how = program.byte();
  const std::uint32_t seed = std::uint32_t(program.byte()) | std::uint32_t(program.byte()) << 8;
  const bool large = (shape & 0x80) != 0;
  const bool withFunction = (how & 3) == 0;
  // A compare object whose calls run nothing: one call, whatever the length.
  const bool runsNothing = (how & 0x80) != 0;
  // A compare function over a long array in order costs n^2/2 calls: long
  // arrays get one only when it aborts scripts early.
  std::uint32_t abortAt = (how & 4) != 0 ? 1 + (seed % 1000) : 0;
  if (large && withFunction && !runsNothing && abortAt == 0) abortAt = 1 + (seed % 1000);
  const std::int32_t count = large ? 10000 : std::int32_t(program.byte() % 64);

  ScriptObjectBase* prototype = nullptr;
  if (ScriptObjectBase* global = player.getGlobalObject(true)) {
    ScriptSlot* objectClass = global->findSlot(player.names().constant("Object"), true);
    ScriptObjectBase* classObject = objectClass != nullptr ? objectClass->m_value.get().object() : nullptr;
    ScriptSlot* slot = classObject != nullptr ? classObject->findSlot(player.m_name.prototype, true) : nullptr;
    prototype = slot != nullptr ? slot->m_value.get().object() : nullptr;
    if (prototype != nullptr && (shape & 0x40) != 0) {
      ScriptObjectBase* toString = player.newScriptObject(nullptr);
      toString->setNativeFunction(&objectNative, 4);
      ScriptAtom value;
      value.setObject(toString);
      prototype->setMember(player.names().constant("toString"), value, 0);
    }
  }
  std::minstd_rand random(seed + 1);
  auto key = [&](std::int32_t i) {
    ScriptAtom v;
    switch ((shape >> 3) & 7) {
      case 0: v.setInt(i, player); break;
      case 1: v.setInt(7, player); break;
      case 2: v.setInt(count - i, player); break;
      case 3: v.setDouble(double(random() % 50) / 4, player); break;
      case 4: player.newStringAtom(v, std::to_string(random() % 100).c_str()); break;
      case 5: v.setObject(player.newScriptObject(prototype)); break;
      case 6: if (random() % 3 != 0) v.setInt(std::int32_t(random() % 10), player); break;
      default: v.setDouble(random() % 2 == 0 ? std::nan("") : double(i), player); break;
    }
    return v;
  };
  ScriptObjectBase* array = player.newArrayObject();
  if (array == nullptr) return;
  const ScriptAtom heldArray = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(array) | ScriptAtom::kTagObject);
  for (std::int32_t i = 0; i < count; ++i) {
    if ((shape & 7) < 4) {
      ScriptObjectBase* record = player.newScriptObject(prototype);
      ScriptAtom value;
      value.setObject(record);
      array->appendElement(value);
      if ((shape & 1) == 0 || random() % 4 != 0) record->setMember(player.names().constant("a"), key(i), 0);
      if ((shape & 2) == 0) record->setMember(player.names().constant("b"), key(count - i), 0);
    } else {
      array->appendElement(key(i));
    }
  }
  const ScriptAtom options = numberValue(player, double(program.byte() & 31));
  if (withFunction) {
    static const std::uint8_t kEmptyBody[] = {0, 0, 0, 0};  // no parameters, no code
    ScriptObjectBase* function = player.newScriptObject(nullptr);
    if (!runsNothing) {
      function->setNativeFunction(&compareNative, 0);
    } else if ((how & 0x40) != 0) {
      static_cast<::ScriptObject*>(function)->setFunctionDefinition({kEmptyBody, sizeof kEmptyBody, false, 7, nullptr},
                                                                    ScriptAtom());
    }
    ScriptAtom value;
    value.setObject(function);
    g_compare.player = &player;
    g_compare.mode = how >> 3;
    g_compare.calls = 0;
    g_compare.abortAt = abortAt;
    g_compare.random.seed(seed);
    static_cast<void>(call(player, &arrayNative, 10, array, {value, options}));
    g_compare.player = nullptr;
  } else if ((how & 3) == 1) {
    static_cast<void>(call(player, &arrayNative, 10, array, {options}));
  } else {
    ScriptAtom a, b;
    player.newStringAtom(a, "a");
    player.newStringAtom(b, "b");
    ScriptObjectBase* names = player.newArrayObject();
    const ScriptAtom heldNames = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(names) | ScriptAtom::kTagObject);
    names->appendElement(a);
    names->appendElement(b);
    ScriptObjectBase* fieldOptions = player.newArrayObject();
    const ScriptAtom heldOptions =
        ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(fieldOptions) | ScriptAtom::kTagObject);
    fieldOptions->appendElement(options);
    fieldOptions->appendElement(numberValue(player, double(program.byte() & 31)));
    if ((how & 3) == 2) {
      static_cast<void>(call(player, &arrayNative, 12, array, {a, options}));
    } else {
      static_cast<void>(call(player, &arrayNative, 12, array, {heldNames, heldOptions}));
    }
  }
  player.m_scriptsAborted = false;
  static_cast<void>(heldArray);
}

void fuzzNatives(CorePlayer& player, const std::string& bytes, const std::string& text, const std::string& path) {
  Program program{bytes};
  for (std::int32_t steps = 0; steps < 16 && !program.done(); ++steps) {
    switch (program.byte() % 4) {
      case 0: fuzzDate(player, program); break;
      case 1: fuzzString(player, program, text, path); break;
      case 2: fuzzArray(player, program); break;
      default: fuzzSort(player, program); break;
    }
  }
}

void fuzzPaths(CorePlayer& player, Dud1Model& model, std::uint32_t flags, const std::string& path) {
  CorePlayerMovies movies(player);
  ValuesFuzzView view;
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setView(&view);
  stage->setRootMovie(&movies.rootPlayer());
  {
    DisplayTimeline timeline(movies, *stage);
    const std::vector<std::uint8_t>& file = menuMovie();
    movies.rootPlayer().pushSwfData(file.data(), std::int32_t(file.size()));
    movies.rootPlayer().processData();
    std::vector<ScriptThread*> clips{&movies.rootPlayer(), nullptr};
    if (SObject* root = movies.rootPlayer().rootObject()) {
      for (SObject* menu = root->firstChild(); menu != nullptr; menu = menu->nextSibling()) {
        clips.push_back(menu->thread());
        for (SObject* item = menu->firstChild(); item != nullptr; item = item->nextSibling())
          clips.push_back(item->thread());
      }
    }
    for (ScriptThread* clip : clips) {
      if (ScriptObjectBase* start = clip != nullptr ? model.clipObject(player, clip) : nullptr)
        static_cast<void>(playerResolveTargetPath(player, start, path.c_str(), flags, nullptr));
      static_cast<void>(playerFindTarget(player, clip, path.c_str(), nullptr));
      ScriptThread* target = nullptr;
      std::string name;
      static_cast<void>(playerSplitVariablePath(player, clip, path.c_str(), target, name));
      static_cast<void>(playerQualifyVariablePath(player, clip, path.c_str()));
      std::string text;
      static_cast<void>(playerGetVariableAsString(player, clip, path.c_str(), text));
      const FrameTarget frame = playerResolveFrame(player, clip, path.c_str());
      if (frame.frame < -1) std::abort();
      checkBalanced(player);
    }
    movies.unloadAllMovies();
  }
  delete stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string path, value, program;
  std::size_t i = 1;
  for (; i < size && data[i] != 0; ++i) path += char(data[i]);
  for (++i; i < size && data[i] != 0; ++i) value += char(data[i]);
  for (++i; i < size; ++i) program += char(data[i]);
  const std::uint8_t mode = data[0];

  runOlderHeadlessPlayer([&](HeadlessPlayer& playerRef, Dud1Model& model, OpenSecurityContext& world) {
    HeadlessPlayer* player = &playerRef;
    player->m_activeMovieVersion = (mode & 8) != 0 ? 7 : 6;
    if ((mode & 0x40) != 0) {
      player->setCurrentSecurityContext(&world);
      static_cast<void>(player->getGlobalObject(true));
    }
    ActionContext code(player->m_gc);
    code.m_swfVersion = std::uint8_t(4 + (mode & 7) % 7);
    player->pushActionContext(&code);
    fuzzValue(*player, value);
    fuzzValue(*player, path);
    if (!program.empty()) {
      player->setCurrentSecurityContext(&world);
      fuzzNatives(*player, program, value, path);
      if ((mode & 0x40) == 0) player->setCurrentSecurityContext(nullptr);
    }
    fuzzPaths(*player, model, (mode >> 4) & 3, path);
    player->popActionContext();
  });
  return 0;
}
