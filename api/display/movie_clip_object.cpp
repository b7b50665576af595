// api/display/movie_clip_object.cpp: MovieClip objects: their timeline's
// frames, scenes and labels, the gotos with their deferral inside the
// clip's own frame scripts, the frame-script table, and the class object.
#include "api/display/movie_clip_object.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "api/display/display_class_objects.h"
#include "api/display/display_nodes.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/scene_label_table.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "vm/core/array_object.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/math_utils.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Frame scripts are kept for frames 0 to this (a timeline has at most
// 65535 frames); the key of frame f is the integer atom of f.
constexpr std::int32_t kHighestScriptedFrame = atom::kIntegerMax;

// The interned String of UTF-8 text from a movie (null for null text).
String* internMovieText(PlayerDudCore* core, const char* text) {
  if (text == nullptr) return nullptr;
  String* made = core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text), -1);
  // A null String from newStringUTF8 is handed on as null, so callers must expect null even for
  // text that was not null.
  return made != nullptr ? core->internString(made) : nullptr;
}

// A scene's frames as a range: its first frame and one past its last
// (empty for a negative count).
struct FrameRange {
  // Both ends are kept in 64 bits, so a first frame near the top of 32 bits plus a count cannot
  // wrap into a false match.
  std::int64_t first;
  std::int64_t end;
  [[nodiscard]] bool contains(std::int64_t frame) const { return frame >= first && frame < end; }
};
// A scene with firstFrame 10 and frameCount 5 gives 10 to 15: frames 10 through 14 are inside, 15
// is not.
FrameRange rangeOf(const SceneLabelTable::Scene& scene) {
  return {std::int64_t(scene.firstFrame), std::int64_t(scene.firstFrame) + scene.frameCount};
}

}  // namespace

MovieClipObject::MovieClipObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                                 SCharacter* character)
    : SpriteObject(ivtable, prototype, securityContext, character) {}

MovieClipObject::~MovieClipObject() { m_frameScripts = nullptr; }

// A node's thread counts only when it is rooted at that very node; a thread rooted at another
// object gives null, so this clip never moves a timeline that is not its own.
ScriptThread* MovieClipObject::timeline() const {
  SObject* own = node();
  if (own == nullptr) return nullptr;
  ScriptThread* thread = own->thread();
  return thread != nullptr && thread->rootObject() == own ? thread : nullptr;
}

// An empty scene list is answered as null, which is why callers that get a table may read
// scenes[0] without checking the size.
const SceneLabelTable* MovieClipObject::sceneTable() const {
  ScriptThread* t = timeline();
  const SceneLabelTable* table = t != nullptr ? t->sceneTable() : nullptr;
  return table != nullptr && !table->scenes.empty() ? table : nullptr;
}

// Before the timeline shows its first frame it counts as on frame 0.
std::int32_t MovieClipObject::currentFrameIndex() const {
  ScriptThread* t = timeline();
  return t != nullptr && t->m_currentFrame > 0 ? t->m_currentFrame : 0;
}

// Finds the last scene that starts at or before the current frame, which relies on the table
// holding scenes in rising order of firstFrame. With scenes starting at 0, 10 and 25, frame 12
// stops the loop at i = 2 and gives 1; frame 30 runs the loop out and gives 2.
std::int32_t MovieClipObject::currentSceneIndex() const {
  const SceneLabelTable* table = sceneTable();
  // 0 also stands for "no scene data", so a caller that indexes the table with the result has to
  // test the table itself.
  if (table == nullptr || table->scenes.size() == 1) return 0;
  const std::int64_t current = currentFrameIndex();
  if (current < std::int64_t(table->scenes[1].firstFrame)) return 0;
  for (std::size_t i = 1; i < table->scenes.size(); ++i) {
    if (std::int64_t(table->scenes[i].firstFrame) > current) return std::int32_t(i - 1);
  }
  return std::int32_t(table->scenes.size() - 1);
}

std::int32_t MovieClipObject::currentSceneStart() const {
  const SceneLabelTable* table = sceneTable();
  return table != nullptr ? std::int32_t(table->scenes[std::size_t(currentSceneIndex())].firstFrame) : 0;
}

// ---- gotos ----

void MovieClipObject::gotoFrame(bool play, Atom frame, String* scene) {
  // Turns the scene and frame arguments into one 0-based frame of the whole timeline, then defers
  // the goto or seeks at once. The arguments are resolved before the timeline is tested, so a bad
  // scene name raises its error even on a clip without a timeline.
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  ScriptThread* t = timeline();
  const SceneLabelTable* table = sceneTable();

  // The scene: named, else the current one.
  const SceneLabelTable::Scene* record = nullptr;
  if (scene != nullptr) {
    String* name = core->internString(scene);
    if (table != nullptr) {
      const TempUtf8String text(name);
      const std::string_view wanted(text.c_str(), std::size_t(text.length()));
      // The match is exact and the first scene of the name wins.
      for (const SceneLabelTable::Scene& candidate : table->scenes) {
        if (candidate.name == wanted) {
          record = &candidate;
          break;
        }
      }
    }
    if (record == nullptr) core->throwPlayerError(toplevel->argumentErrorClass(), 2108, name);
  } else if (table != nullptr) {
    record = &table->scenes[std::size_t(currentSceneIndex())];
  }
  const std::int64_t start = record != nullptr ? std::int64_t(record->firstFrame) : 0;

  // The frame: a number of the scene, or a label.
  std::int32_t target;
  if (atom::is(frame, AtomKind::Integer)) {
    // Script frames are 1-based within the scene: frame 3 of a scene starting at 10 is 3 + 10 - 1
    // = 12. The sum is made in doubles so that it cannot overflow before the conversion. It is not
    // held to the scene's end, so a large number can reach into a later scene.
    target = vmpi::armToInt32(double(atom::toInteger(frame)) + double(start) - 1);
  } else {
    // Any atom that is not an integer goes by its text, tried first as a number and then as a
    // label. A label made only of digits is therefore taken as a frame number.
    String* text = core->atomToString(frame);
    const double number = MathUtils::parseIntDigits(text, 10, true);
    // Only NaN differs from itself, so this tells text that parsed as a number from text to look
    // up as a label.
    if (number == number) {
      target = vmpi::armToInt32(double(start - 1) + MathUtils::toInteger(number));
    } else if (record == nullptr) {
      // Without scene data a label absent from the timeline is the first frame.
      const TempUtf8String label(text);
      // findLabel takes a C string, which ends at the first zero byte. A label with a zero byte
      // inside would be cut short and could match a shorter one, so it counts as absent (-1).
      const bool plain = std::strlen(label.c_str()) == std::size_t(label.length());
      target = t != nullptr && plain ? t->findLabel(label.c_str(), 0, true) : -1;
    } else {
      String* name = core->internString(text);
      const TempUtf8String label(name);
      const std::string_view wanted(label.c_str(), std::size_t(label.length()));
      const FrameRange range = rangeOf(*record);
      bool found = false;
      target = 0;
      // The table cannot be null here, because record only ever points into its scenes. Labels
      // outside the scene's range are passed over, so a name found only in another scene raises
      // the error below.
      for (const SceneLabelTable::Label& entry : table->labels) {
        if (!range.contains(entry.frame) || entry.name != wanted) continue;
        // A label's frame already counts from the start of the timeline, so the scene's start is
        // not added.
        target = std::int32_t(entry.frame);
        found = true;
        break;
      }
      if (!found) {
        String* sceneName = internMovieText(core, record->name.c_str());
        core->throwPlayerError(toplevel->argumentErrorClass(), 2109, name, sceneName);
      }
    }
  }
  // The timeline test comes first, so a clip without one never records a pending goto.
  if (t == nullptr || deferGoto(target, play)) return;
  seekTo(target, play);
}

// There is one slot, so of several gotos asked in the same frame script the last one replaces the
// others.
bool MovieClipObject::deferGoto(std::int32_t target, bool play) {
  if (!m_inFrameScript) return false;
  // A negative frame is the first one, as a goto at once would reach; it
  // must never read as "none" (-1).
  m_pendingFrame = target < 0 ? 0 : target;
  m_pendingPlay = play;
  return true;
}

void MovieClipObject::seekTo(std::int32_t target, bool play) {
  ScriptThread* t = timeline();
  if (t == nullptr) return;
  t->seekFrame(target);
  if (play) t->play(true);
  // This can run scripts that move the clip again, so it stays the last step and nothing read
  // earlier is used after it.
  runNewFrameScripts();
}

void MovieClipObject::runNewFrameScripts() {
  ScriptThread* t = timeline();
  if (t == nullptr || t->m_player == nullptr || t->m_player->swfVersion() < 10) return;
  // The queue belongs to the core, not to this clip, so scripts queued for other clips can run
  // here too.
  playerCore()->executeQueued();
}

// Unlike the gotos, play and stop act at once even inside a frame script. A goto recorded in the
// same script is applied later and then decides whether the timeline plays.
void MovieClipObject::play() {
  if (ScriptThread* t = timeline()) t->play(true);
}

void MovieClipObject::stop() {
  if (ScriptThread* t = timeline()) t->stopPlaying();
}

// The target comes from the frame now shown, not from a pending goto: two calls in one frame
// script on index 4 both record 5, so the clip moves one frame. On the last frame the target is
// one past the end, and seekFrame receives it as it is.
void MovieClipObject::nextFrame() {
  ScriptThread* t = timeline();
  if (t == nullptr) return;
  const std::int32_t target = wrapAdd(currentFrameIndex(), 1);
  if (!deferGoto(target, false)) seekTo(target, false);
}

void MovieClipObject::prevFrame() {
  ScriptThread* t = timeline();
  if (t == nullptr) return;
  // currentFrameIndex is never negative, so the lowest target is -1 and no wrapping subtraction is
  // needed.
  const std::int32_t target = currentFrameIndex() - 1;
  if (!deferGoto(target, false)) seekTo(target, false);
}

// In the last scene the target is that scene's own first frame, so the scene starts over; without
// scene data it is frame 0. With scenes at 0, 10 and 25, a call from the second or the third goes
// to 25. Unlike nextFrame, the clip plays on.
void MovieClipObject::nextScene() {
  if (timeline() == nullptr) return;
  const SceneLabelTable* table = sceneTable();
  std::int32_t target = 0;
  if (table != nullptr) {
    const std::size_t current = std::size_t(currentSceneIndex());
    const std::size_t next = current + 1 < table->scenes.size() ? current + 1 : current;
    target = std::int32_t(table->scenes[next].firstFrame);
  }
  if (!deferGoto(target, true)) seekTo(target, true);
}

void MovieClipObject::prevScene() {
  if (timeline() == nullptr) return;
  const SceneLabelTable* table = sceneTable();
  std::int32_t target = 0;
  if (table != nullptr) {
    const std::size_t current = std::size_t(currentSceneIndex());
    // The test for 0 keeps the unsigned index from wrapping; in the first scene the call restarts
    // that scene.
    target = std::int32_t(table->scenes[current > 0 ? current - 1 : 0].firstFrame);
  }
  if (!deferGoto(target, true)) seekTo(target, true);
}

// ---- frames, labels and scenes ----

// A movie's scene may start anywhere in 32 bits: the count wraps as the
// timeline's numbers do.
std::int32_t MovieClipObject::get_currentFrame() {
  // Index 12 in a scene starting at 10 is reported as 12 - 10 + 1 = 3.
  return wrapAdd(wrapSub(currentFrameIndex(), currentSceneStart()), 1);
}

// A clip without a timeline shows one empty frame.
std::int32_t MovieClipObject::get_totalFrames() {
  ScriptThread* t = timeline();
  return t != nullptr ? t->m_frameCount : 1;
}

std::int32_t MovieClipObject::get_framesLoaded() {
  ScriptThread* t = timeline();
  const std::int32_t total = get_totalFrames();
  // Only a movie timeline is measured against the player's loading; other clips report all their
  // frames as loaded.
  if (t == nullptr || !t->isMovieTimeline()) return total;
  // Added in 64 bits so the largest count cannot overflow. With a total of 10, an m_framesLoaded
  // of 4 gives 5, and 12 gives 13, which is cut to 10.
  const std::int64_t loaded = std::int64_t(t->m_player->m_framesLoaded) + 1;
  return loaded < 0 ? 0 : loaded < total ? std::int32_t(loaded) : total;
}

String* MovieClipObject::get_currentLabel() {
  ScriptThread* t = timeline();
  if (t == nullptr) return nullptr;
  PlayerDudCore* core = playerCore();
  const SceneLabelTable* table = sceneTable();
  if (table == nullptr) return internMovieText(core, t->m_frameLabel);
  const std::int64_t current = currentFrameIndex();
  const SceneLabelTable::Label* last = nullptr;
  // Keeps the last label at or before the current frame, and the early break needs the labels in
  // rising frame order. With labels at 0 and 8, frame 5 answers the one at 0. The search is not
  // limited to the current scene, so a label of an earlier scene can be answered.
  for (const SceneLabelTable::Label& entry : table->labels) {
    if (std::int64_t(entry.frame) > current) break;
    last = &entry;
  }
  return last != nullptr ? internMovieText(core, last->name.c_str()) : nullptr;
}

String* MovieClipObject::get_currentFrameLabel() {
  ScriptThread* t = timeline();
  if (t == nullptr) return nullptr;
  // Asks the timeline for a label on exactly this frame, even when there is scene data; an earlier
  // label does not carry over as it does in get_currentLabel.
  return internMovieText(playerCore(), t->findLabelInFrame(currentFrameIndex()));
}

ScriptObject* MovieClipObject::get_currentScene() { return buildScene(currentSceneIndex()); }

// Builds new Scene and FrameLabel objects on each call. Without scene data the array holds the
// single scene that buildScene makes for index 0.
ArrayObject* MovieClipObject::get_scenes() {
  PlayerToplevel* toplevel = playerToplevel();
  const SceneLabelTable* table = sceneTable();
  const std::size_t count = table != nullptr ? table->scenes.size() : 1;
  ArrayObject* scenes = toplevel->newArray(std::uint32_t(count));
  for (std::size_t i = 0; i < count; ++i) {
    ScriptObject* scene = buildScene(std::int32_t(i));
    // A scene that could not be made is stored as null, which keeps array positions equal to scene
    // indexes.
    const Atom value = scene != nullptr ? scene->toAtom() : atom::kNullObject;
    static_cast<void>(scenes->push(&value, 1));
  }
  return scenes;
}

// With scene data this describes one record of the table; without it, index 0 stands for a single
// scene spanning the whole timeline and other indexes give null. The format letters follow the
// arguments: S for a String, a for an atom, i for an integer.
ScriptObject* MovieClipObject::buildScene(std::int32_t index) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  const SceneLabelTable* table = sceneTable();
  if (table == nullptr) {
    if (index != 0) return nullptr;
    ArrayObject* labels = buildLabelsFromTags();
    return toplevel->constructWithFormat<"Sai">(toplevel->playerClass(kSceneClass), core->internConstantString(""),
                                               labels->toAtom(), get_totalFrames());
  }
  if (index < 0 || std::size_t(index) >= table->scenes.size()) return nullptr;
  const SceneLabelTable::Scene& scene = table->scenes[std::size_t(index)];
  const FrameRange range = rangeOf(scene);
  ArrayObject* labels = toplevel->newArray(0);
  ClassClosure* frameLabelClass = toplevel->playerClass(kFrameLabelClass);
  for (const SceneLabelTable::Label& entry : table->labels) {
    if (!range.contains(entry.frame)) continue;
    // Label frames are given to script 1-based within the scene: a label on frame 12 of a scene
    // starting at 10 becomes 3.
    ScriptObject* label = toplevel->constructWithFormat<"Si">(
        frameLabelClass, internMovieText(core, entry.name.c_str()), std::int32_t(entry.frame - range.first + 1));
    const Atom value = label != nullptr ? label->toAtom() : atom::kNullObject;
    static_cast<void>(labels->push(&value, 1));
  }
  return toplevel->constructWithFormat<"Sai">(toplevel->playerClass(kSceneClass),
                                             internMovieText(core, scene.name.c_str()), labels->toAtom(),
                                             vmpi::armToInt32(double(scene.frameCount)));
}

// The source of labels when there is no scene data. The one scene then starts at frame 0, so
// turning a frame into its script number takes only the added 1.
ArrayObject* MovieClipObject::buildLabelsFromTags() {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  ArrayObject* labels = toplevel->newArray(0);
  ScriptThread* t = timeline();
  if (t == nullptr) return labels;
  std::vector<ScriptThread::FrameLabelRef> found;
  t->collectLabels(found);
  ClassClosure* frameLabelClass = toplevel->playerClass(kFrameLabelClass);
  for (const ScriptThread::FrameLabelRef& entry : found) {
    ScriptObject* label = toplevel->constructWithFormat<"Si">(frameLabelClass, internMovieText(core, entry.text),
                                                              wrapAdd(entry.frame, 1));
    const Atom value = label != nullptr ? label->toAtom() : atom::kNullObject;
    static_cast<void>(labels->push(&value, 1));
  }
  return labels;
}

// ---- frame scripts ----

Atom MovieClipObject::frameKey(std::int32_t frame) {
  // Callers read 0 as "no key". That works because the tag in an integer atom keeps the key of
  // frame 0 from being 0 itself.
  return frame >= 0 && frame <= kHighestScriptedFrame ? atom::fromInteger(frame) : 0;
}

void MovieClipObject::addFrameScript(const Atom* argv, std::int32_t argc) {
  PlayerDudCore* core = playerCore();
  if (argc < 2 || (argc & 1) != 0) {
    core->throwPlayerError(playerToplevel()->argumentErrorClass(), 2001, core->intToString(argc),
                           core->intToString(wrapAdd(argc, 1)));
  }
  // Made on the first valid call, so a null table means that no script was ever added; the readers
  // below test for it.
  if (m_frameScripts.get() == nullptr) m_frameScripts = new (core->getGC()) HeapHashtable(core->getGC(), 2);
  HeapHashtable* table = m_frameScripts;
  for (std::int32_t i = 0; i + 1 < argc; i += 2) {
    // Frames are 0-based here and count from the start of the timeline, not of a scene. A pair
    // whose frame is out of range is skipped without an error.
    const Atom key = frameKey(core->toInt32(argv[i]));
    if (key != 0) table->add(key, argv[i + 1]);
  }
  // The clip may already stand on a frame that was just given a script, so it is queued now rather
  // than waiting for the timeline to come back to that frame.
  if (hasFrameScriptForCurrentFrame()) core->queueFrameScript(node());
}

bool MovieClipObject::hasFrameScriptForCurrentFrame() {
  ScriptThread* t = timeline();
  // Reads the raw frame instead of currentFrameIndex(): a negative frame must stay negative and
  // find no script, where the clamped 0 would find the script of the first frame too early.
  return t != nullptr && hasFrameScript(t->m_currentFrame);
}

bool MovieClipObject::hasFrameScript(std::int32_t frame) {
  HeapHashtable* table = m_frameScripts;
  const Atom key = frameKey(frame);
  // addFrameScript stores values unchecked, so the test for a non-null object is made here and
  // again in runFrameScript; the two must agree.
  return table != nullptr && key != 0 && atom::isNonNull(table->get(key), AtomKind::Object);
}

void MovieClipObject::runFrameScript(std::int32_t frame) {
  HeapHashtable* table = m_frameScripts;
  const Atom key = frameKey(frame);
  if (table == nullptr || key == 0) return;
  const Atom script = table->get(key);
  if (!atom::isNonNull(script, AtomKind::Object)) return;
  PlayerDudCore* core = playerCore();
  // Once the time limit has ended the scripts, no frame script runs again.
  if (core->scriptsTerminated()) return;
  PlayerToplevel* toplevel = playerToplevel();
  // While this is set, the clip's gotos are recorded instead of moving the timeline under the
  // running script.
  m_inFrameScript = true;
  const PlayerDudCore::ScriptEntryScope entry(core);
  static_cast<void>(tryScript(
      core,
      [&] {
        // Slot 0 is the receiver, here the global object, and is not counted as an argument; hence
        // a count of 0 with an array of one.
        Atom argv[1] = {toplevel->global()->toAtom()};
        static_cast<void>(atom::pointer<ScriptObject>(script)->call(0, argv));
      },
      [&](Exception* e) {
        // Stops at once, before the error is reported. A goto recorded before the throw stays
        // pending.
        stop();
        core->handleUncaughtException(e, getSecurityContext(), toplevel);
      }));
  // Reached after a throw as well, since tryScript hands the exception to the handler above. The
  // recorded goto is not applied here but by applyPendingGotoFrame.
  m_inFrameScript = false;
}

void MovieClipObject::applyPendingGotoFrame() {
  if (m_pendingFrame == -1) return;
  const std::int32_t target = m_pendingFrame;
  // Cleared before the seek, because seekTo can run the new frame's scripts and those may record a
  // goto of their own, which clearing afterwards would lose.
  m_pendingFrame = -1;
  seekTo(target, m_pendingPlay);
}

// ---- class object ----

ScriptObject* MovieClipClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  SCharacter* character = nullptr;
  // Only when the core holds no stage character is one looked up: first the sprite symbol tied to
  // the class, then the sprite character shared by script-made clips. Otherwise character stays
  // null.
  if (playerCore()->stageCharacter() == nullptr) {
    auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
    character = toplevel->findSymbolForClass(ivtable->traits(), kCharSprite);
    if (character == nullptr) character = sharedScriptCharacter(toplevel, kScriptSpriteCharacterId, kCharSprite);
  }
  return new (allocScriptObject(ivtable, sizeof(MovieClipObject)))
      MovieClipObject(ivtable, prototype, context, character);
}

}  // namespace zemplar
