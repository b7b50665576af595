// older/older_model.h: Dud1Model, the older script model as the player core
// sees it (OlderScriptModel): it makes the model's plain objects, arrays and
// the objects of timelines, and keeps the timeline objects of a player so a
// clip reference finds the same object again. Target paths, the global object
// of each domain and bound text fields come from the player's routines over
// the display tree; clip names, scopes and properties wait for the clip
// classes, and the player core's defaults answer for them.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gc/gc_roots.h"

#include "older/object/script_object.h"
#include "player/core/player_script_core.h"

class BitmapSurfaceHost;
class CorePlayer;
class OlderBitmapSurfaceHost;

class Dud1Model : public OlderScriptModel {
 public:
  Dud1Model();
  // Drops the references held on timeline objects.
  ~Dud1Model() override;

  ScriptObjectBase* createScriptObject(PlayerScriptCore& player, ScriptObjectBase* prototype) override;
  ScriptObjectBase* createArrayObject(PlayerScriptCore& player) override;
  // Made on first use with the security context and the SWF version of the
  // timeline's movie (no context for a timeline without a movie).
  ScriptObjectBase* clipObject(PlayerScriptCore& player, ScriptThread* thread) override;
  ScriptObjectBase* findClipObject(PlayerScriptCore& player, ScriptThread* thread) override;
  // The movie's object (made with the movie, before its header) takes the
  // movie's security context and SWF version.
  void movieIdentityKnown(PlayerScriptCore& player, ScriptThread* movie) override;
  // The timeline is gone: its object stops standing for a clip.
  void forgetThread(PlayerScriptCore& player, ScriptThread* thread) override;

  // ---- paths, globals and bound text (the player's display-tree routines) ----
  bool clipTargetPath(PlayerScriptCore& player, ScriptThread* clip, char separator, std::string& out) override;
  // A path from a scope object under the running code's rules.
  ScriptObjectBase* resolvePathFrom(PlayerScriptCore& player, ScriptObjectBase* start, const char* path,
                                    ScriptThread* thread) override;
  // A slash path from the timeline ("/menu/item", "../x").
  ScriptThread* resolveThreadPath(PlayerScriptCore& player, ScriptThread* thread, const char* path) override;
  void refreshBoundTextFields(PlayerScriptCore& player) override;
  void bindScriptClass(PlayerScriptCore& player, ScriptThread* timeline) override;
  // A clip's class construction copies the clip's pending initialisation
  // object onto it before the constructor runs (clip_init_object.h).
  void prepareClipConstruction(PlayerScriptCore& player, ScriptThread* thread, ScriptObjectBase* object) override;
  void copyInitObject(PlayerScriptCore& player, ScriptThread* thread, ScriptObjectBase* init) override;
  // Method `index` of a class of the native table (native_table.h).
  ScriptObjectBase* nativeFunction(PlayerScriptCore& player, std::int32_t classId, std::int32_t index) override;
  ScriptNativeHandler nativeDispatcher(std::uint32_t classId) override;
  // The class registry the object natives fill (registerClass): the name a
  // constructor is registered under, and the constructor of a name.
  const char* registeredClassName(ScriptObjectBase* constructor) override;
  ScriptObjectBase* findRegisteredClass(PlayerScriptCore& player, const char* name) override;
  // XML documents for the AMF0 codec: a document's text, and an object made
  // a document over parsed text (xml/xml_node.h).
  char* xmlDocumentText(PlayerScriptCore& player, ScriptObjectBase* document) override;
  void attachXMLDocument(PlayerScriptCore& player, ScriptObjectBase* object, const char* text) override;
  // The domain's global object with its fixed members (older_globals.cpp).
  void buildGlobalObject(PlayerScriptCore& player) override;
  // A loading sound file's bytes for its sound object (sound_natives.h).
  void processSoundId3(PlayerScriptCore& player, ScriptObjectBase* sound, const std::uint8_t* bytes,
                       std::int32_t length, std::int32_t mode) override;
  void setSoundEventPeer(PlayerScriptCore& player, ScriptObjectBase* sound, SoundEventPeer* peer) override;
  // The pixel-store host of the player's bitmap objects when its newer
  // model has none (older_bitmap_host.h), made on first use.
  BitmapSurfaceHost& bitmapSurfaceHost(CorePlayer& player);
  // Sound levels handed to loads whose security decision still waits: no
  // movie holds them yet, so the level numbering asks here (one entry per
  // waiting decision).
  std::unordered_multiset<std::int32_t>& waitingSoundLevels() { return m_waitingSoundLevels; }

 private:
  void keepReachable(ScriptObjectBase* object);

  std::unordered_map<ScriptThread*, ThreadScriptObject*> m_threadObjects;  // each counted
  // The same objects for the collector's marking (a root over the array),
  // and each one's place in it, so that one leaves in constant time.
  std::vector<ScriptObjectBase*> m_reachable;
  std::unordered_map<ScriptObjectBase*, std::size_t> m_reachableIndex;
  std::unique_ptr<Vxgc::GCRoot> m_reachableRoot;
  std::unique_ptr<OlderBitmapSurfaceHost> m_bitmapHost;
  std::unordered_multiset<std::int32_t> m_waitingSoundLevels;
};
