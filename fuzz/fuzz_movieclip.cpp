// MovieClip timeline control on outside bytes, in one player kept for the
// process. Each input builds a clip's timeline: a frame count, scenes and
// labels for a DefineSceneAndFrameLabelData tag (or, with bit 0 of the
// mode, the rest of a raw tag body, malformed ones included), FrameLabel
// tags among the ShowFrames (bit 1). The clip is placed on the stage with
// its MovieClip, then a program from the bytes runs gotos with integer,
// numeric-string, label and odd string frames and named, unknown or null
// scenes, the frame and scene steps, the label and scene getters, frame
// scripts that go to frames themselves, and frame steps; script errors are
// expected. The clip is removed at the end. A crash, a sanitizer report or
// a hang is a finding.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/display/movie_clip_object.h"
#include "fuzz/leak_check_pause.h"
#include "fuzz/script_stage_run.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "tests/support/player_events_runtime.h"
#include "vm/core/multiname.h"

namespace {

using namespace zemplar;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // A short name from a small alphabet, so names and labels meet.
  std::string name() {
    static constexpr char kLetters[] = "ab1 +.x";
    const std::uint8_t length = byte() % 4;
    std::string out;
    for (std::uint8_t i = 0; i < length; ++i) out += kLetters[byte() % (sizeof kLetters - 1)];
    return out;
  }
};

constexpr std::uint16_t kClipCharacter = 5;

// The shared player with a timeline and frame scripts, an empty movie and a
// clip character whose timeline each input gives.
class MovieClipRun : public ScriptStageRun {
 public:
  MovieClipRun() : ScriptStageRun({.timeline = true, .frameScripts = true}) { ready = play({}); }

  // The clip character's timeline becomes the body (a DefineSprite body
  // after its id), placed at depth 1 with its MovieClip; null when none was
  // made.
  MovieClipObject* placeClip(std::vector<std::uint8_t> body) {
    m_spriteBody = std::move(body);
    SCharacter* c = movies().rootPlayer().findCharacter(kClipCharacter);
    if (c == nullptr) c = movies().rootPlayer().createCharacter(kClipCharacter);
    if (c == nullptr) return nullptr;
    c->type = kCharSprite;
    c->typeData.sprite = SpriteCharacterData{};
    c->typeData.sprite.frameCount = std::uint16_t(m_spriteBody[0] | m_spriteBody[1] << 8);
    c->data = m_spriteBody.data() + 2;
    c->dataLength = std::int32_t(m_spriteBody.size() - 2);
    c->typeData.sprite.byteCount = c->dataLength;
    c->streamPosition = 0;
    PlaceInfo info;
    info.character = c;
    info.depth = 1;
    matrixSetIdentity(info.matrix, true);
    info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix;
    info.timeline = &movies().rootPlayer();
    info.swfVersion = 10;
    SObject* node = DisplayList::placeObject(player(), stage->root(), info);
    if (node == nullptr) return nullptr;
    return dynamic_cast<MovieClipObject*>(static_cast<ScriptObject*>(core->createDisplayObjectFor(node, false)));
  }
  void removeClip() { static_cast<void>(DisplayList::removeObject(player(), stage->root(), 1, nullptr)); }
  void step() {
    movies().advanceTimelines(nullptr);
    core->executeQueued();
  }
  Atom call(ScriptObject* receiver, const char* name, std::vector<Atom> args = {}) {
    const Multiname m(core->findPublicNamespace(), core->internConstantString(name));
    std::vector<Atom> argv{receiver->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return top->callProperty(receiver->toAtom(), &m, std::int32_t(args.size()), argv.data(),
                             top->toVTable(receiver->toAtom()));
  }
  Atom get(ScriptObject* receiver, const char* name) {
    return top->getPublicProperty(receiver->toAtom(), core->internConstantString(name));
  }
  Atom string(const std::string& text) {
    return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()))->toAtom();
  }

 private:
  std::vector<std::uint8_t> m_spriteBody;
};

MovieClipRun& run() {
  static MovieClipRun* instance = new MovieClipRun();
  return *instance;
}

// The clip's timeline from the input: its DefineSprite body after the id.
std::vector<std::uint8_t> timelineOf(Input& in, std::vector<std::string>& names) {
  const std::uint8_t mode = in.byte();
  const std::uint16_t frames = std::uint16_t(1 + in.byte() % 24);
  swfw::TagStream tags;
  std::vector<swfw::FrameLabelEntry> labels;
  const std::uint8_t labelCount = in.byte() % 6;
  for (std::uint8_t i = 0; i < labelCount; ++i) {
    labels.push_back({std::uint32_t(in.byte() % 32), in.name()});
    names.push_back(labels.back().name);
  }
  if (mode & 1) {
    // A raw scene tag body: whatever the rest of a length byte holds.
    std::vector<std::uint8_t> body;
    const std::uint8_t length = in.byte();
    for (std::uint8_t i = 0; i < length && in.more(); ++i) body.push_back(in.byte());
    tags.add(swfw::kDefineSceneAndFrameLabelData, body);
  } else if (mode & 4) {
    std::vector<swfw::SceneEntry> scenes;
    const std::uint8_t sceneCount = in.byte() % 4;
    for (std::uint8_t i = 0; i < sceneCount; ++i) {
      scenes.push_back({std::uint32_t(in.byte() % 32), in.name()});
      names.push_back(scenes.back().name);
    }
    tags.add(swfw::defineSceneAndFrameLabelData(scenes, labels));
  }
  for (std::uint16_t f = 0; f < frames; ++f) {
    if (mode & 2) {
      for (const swfw::FrameLabelEntry& label : labels) {
        if (label.frame == f) tags.add(swfw::frameLabel(label.name));
      }
    }
    tags.add(swfw::showFrame());
  }
  const swfw::Tag sprite = swfw::defineSprite(kClipCharacter, tags);
  return std::vector<std::uint8_t>(sprite.body.begin() + 2, sprite.body.end());
}

// A frame argument: an integer, a string of digits with blanks and signs,
// a label or scene name, or another string.
Atom frameArgument(MovieClipRun& r, Input& in, const std::vector<std::string>& names) {
  const std::uint8_t kind = in.byte();
  switch (kind % 5) {
    case 0: return atom::fromInteger(std::int32_t(in.byte()) - 40);
    case 1: return r.core->doubleToAtom(double(std::int32_t(in.byte()) - 100) * 1e7);
    case 2: {
      static const char* const kForms[] = {" 7 ", "+3", "-1", "7.0", "7a", "0x7", "", "+", "\t12\n", "99999999999"};
      return r.string(kForms[in.byte() % 10]);
    }
    case 3: return names.empty() ? atom::kNullObject : r.string(names[in.byte() % names.size()]);
    default: return r.string(in.name());
  }
}

Atom sceneArgument(MovieClipRun& r, Input& in, const std::vector<std::string>& names) {
  const std::uint8_t kind = in.byte() % 3;
  if (kind == 0 || names.empty()) return atom::kNullObject;
  if (kind == 1) return r.string(names[in.byte() % names.size()]);
  return r.string(in.name());
}

void runProgram(MovieClipRun& r, MovieClipObject* clip, Input& in, const std::vector<std::string>& names) {
  static const char* const kGetters[] = {"currentFrame", "totalFrames", "framesLoaded", "currentLabel",
                                         "currentFrameLabel", "currentScene", "scenes", "currentLabels"};
  static const char* const kSteps[] = {"play", "stop", "nextFrame", "prevFrame", "nextScene", "prevScene"};
  for (int ops = 0; ops < 64 && in.more(); ++ops) {
    const std::uint8_t op = in.byte();
    static_cast<void>(tryScript(
        r.core,
        [&] {
          switch (op % 6) {
            case 0:
            case 1: {
              const Atom frame = frameArgument(r, in, names);
              const Atom scene = sceneArgument(r, in, names);
              static_cast<void>(r.call(clip, op % 2 == 0 ? "gotoAndStop" : "gotoAndPlay", {frame, scene}));
              break;
            }
            case 2: static_cast<void>(r.call(clip, kSteps[in.byte() % 6])); break;
            case 3: static_cast<void>(r.get(clip, kGetters[in.byte() % 8])); break;
            case 4: {
              // A frame script that goes to a frame of its own clip.
              const std::uint8_t target = in.byte();
              const int id = int(target);
              events_support::g_listenerHook = [&r, clip, target](int, EventObject*) {
                static_cast<void>(r.call(clip, target & 1 ? "gotoAndPlay" : "gotoAndStop",
                                         {atom::fromInteger(std::int32_t(target >> 1) - 20)}));
              };
              FunctionObject* script = events_support::newHookedListener(r.top, id);
              static_cast<void>(r.call(clip, "addFrameScript",
                                       {atom::fromInteger(std::int32_t(in.byte() % 30) - 2), script->toAtom()}));
              break;
            }
            default: r.step(); break;
          }
        },
        [&](Exception*) {}));
  }
  static_cast<void>(tryScript(r.core, [&] { r.step(); }, [&](Exception*) {}));
  events_support::g_listenerHook = nullptr;
  events_support::g_listenerIds.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause noLeakCheck;
  MovieClipRun& r = run();
  if (!r.ready) return 0;
  Input in{data, size};
  std::vector<std::string> names;
  std::vector<std::uint8_t> body = timelineOf(in, names);
  MovieClipObject* clip = r.placeClip(std::move(body));
  if (clip != nullptr) runProgram(r, clip, in, names);
  r.removeClip();
  return 0;
}
