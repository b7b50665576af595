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
// arbitrary double. A crash, a hang, a read outside a text, a leak or an
// argument stack left unbalanced is a finding; run it with a time-out and an
// RSS limit (replay.sh gives both), which hostile lengths must stay under.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "older/natives/array_natives.h"
#include "older/natives/date_natives.h"
#include "older/natives/string_natives.h"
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

void fuzzNatives(CorePlayer& player, const std::string& bytes, const std::string& text, const std::string& path) {
  Program program{bytes};
  for (std::int32_t steps = 0; steps < 16 && !program.done(); ++steps) {
    switch (program.byte() % 3) {
      case 0: fuzzDate(player, program); break;
      case 1: fuzzString(player, program, text, path); break;
      default: fuzzArray(player, program); break;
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
