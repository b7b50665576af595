// api/display/movie_clip_object.h: zemplar::MovieClipObject, the native half
// of sprax.display.MovieClip, and its class object. A MovieClip is the
// script face of a timeline (the ScriptThread rooted at its node): it reads
// and moves the timeline by 1-based frames within scenes and by labels, and
// keeps the frame scripts addFrameScript registers, which the frame loop
// runs for the queued clips of each frame. A goto asked inside one of the
// clip's own frame scripts is recorded and applied when the script returns;
// after every goto that acts, SWF 10 and later content runs the new frame's
// scripts before the goto returns. A MovieClip made by script has no
// timeline: it shows one empty frame and its gotos do nothing.
#pragma once

#include <cstdint>

#include "api/display/sprite_object.h"
#include "gc/write_barrier.h"

class ScriptThread;
struct SceneLabelTable;

namespace zemplar {

class ArrayObject;
class HeapHashtable;

class MovieClipObject : public SpriteObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 417;
  static constexpr std::uint32_t kSceneClass = 75;
  static constexpr std::uint32_t kFrameLabelClass = 51;

  MovieClipObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                  SCharacter* character);
  ~MovieClipObject() override;

  // The clip's own timeline, or null.
  [[nodiscard]] ScriptThread* timeline() const;

  // ---- natives ----
  void play();
  void stop();
  void nextFrame();
  void prevFrame();
  void nextScene();
  void prevScene();
  // ArgumentError 2108 for a scene name without scene data or with no
  // scene of the name; 2109 for a label the scene lacks (with scene data;
  // without, an absent label is the first frame). Frames are integers,
  // strings of decimal digits (white space around and one sign allowed),
  // or labels.
  void gotoAndPlay(Atom frame, String* scene) { gotoFrame(true, frame, scene); }
  void gotoAndStop(Atom frame, String* scene) { gotoFrame(false, frame, scene); }
  std::int32_t get_currentFrame();
  std::int32_t get_totalFrames();
  std::int32_t get_framesLoaded();
  String* get_currentLabel();
  String* get_currentFrameLabel();
  ScriptObject* get_currentScene();
  ArrayObject* get_scenes();
  // Pairs of (frame, script): ArgumentError 2001 for an odd or too small
  // count, before anything is stored. A later pair for a frame replaces an
  // earlier one; a script that is no object leaves the frame unscripted.
  void addFrameScript(const Atom* argv, std::int32_t argc);
  bool get_enabled() { return getButtonProperty(kEnabled, true); }
  void set_enabled(bool value) { setButtonProperty(kEnabled, value); }
  bool get_trackAsMenu() { return getButtonProperty(kTrackAsMenu, false); }
  void set_trackAsMenu(bool value) { setButtonProperty(kTrackAsMenu, value); }

  // ---- frame scripts ----
  // One table lookup; allocates nothing.
  [[nodiscard]] bool hasFrameScriptForCurrentFrame() override;
  [[nodiscard]] bool hasFrameScript(std::int32_t frame) override;
  // Runs the frame's script with the clip's gotos deferred; a script that
  // throws stops the timeline and is reported as uncaught.
  void runFrameScript(std::int32_t frame) override;
  void applyPendingGotoFrame() override;
  // The frame being deferred (-1: none) and whether it plays.
  [[nodiscard]] std::int32_t pendingFrame() const { return m_pendingFrame; }

 private:
  void gotoFrame(bool play, Atom frame, String* scene);
  // The timeline's scene data (null without any scene).
  [[nodiscard]] const SceneLabelTable* sceneTable() const;
  [[nodiscard]] std::int32_t currentFrameIndex() const;
  [[nodiscard]] std::int32_t currentSceneIndex() const;
  [[nodiscard]] std::int32_t currentSceneStart() const;
  ScriptObject* buildScene(std::int32_t index);
  ArrayObject* buildLabelsFromTags();
  // Seeks the timeline (stopped), plays it again when asked, then the
  // version-10 follow-up.
  void seekTo(std::int32_t target, bool play);
  // Content of SWF 10 and later runs the frame scripts queued meanwhile.
  void runNewFrameScripts();
  // Records a goto asked from the clip's own frame script; false outside one.
  bool deferGoto(std::int32_t target, bool play);
  // The atom keying a frame's script; 0 for frames no timeline reaches.
  [[nodiscard]] static Atom frameKey(std::int32_t frame);

  Vxgc::WriteBarrier<HeapHashtable> m_frameScripts;
  std::int32_t m_pendingFrame = -1;
  bool m_pendingPlay = false;
  bool m_inFrameScript = false;
};

class MovieClipClass final : public InteractiveObjectClassBase {
 public:
  explicit MovieClipClass(VTable* cvtable) : InteractiveObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
