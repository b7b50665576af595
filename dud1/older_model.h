// dud1/older_model.h: Dud1Model, the older script model as the player core
// sees it (OlderScriptModel): it makes the model's plain objects, arrays and
// the objects of timelines, and keeps the timeline objects of a player so a
// clip reference finds the same object again. What the model does for movie
// clips beyond that (clip names, scopes, paths, properties) waits for the
// display list and the clip classes; the player core's defaults answer for now.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "gc/gc_roots.h"

#include "dud1/script_object.h"
#include "player/core/player_script_core.h"

class Dud1Model : public OlderScriptModel {
 public:
  Dud1Model() = default;
  // Drops the references held on timeline objects.
  ~Dud1Model() override;

  ScriptObjectBase* createScriptObject(PlayerScriptCore& player, ScriptObjectBase* prototype) override;
  ScriptObjectBase* createArrayObject(PlayerScriptCore& player) override;
  // Made on first use with the security context and the SWF version of the
  // timeline's movie (no context for a timeline without a movie).
  ScriptObjectBase* clipObject(PlayerScriptCore& player, ScriptThread* thread) override;
  ScriptObjectBase* findClipObject(PlayerScriptCore& player, ScriptThread* thread) override;
  // The timeline is gone: its object stops standing for a clip.
  void forgetThread(PlayerScriptCore& player, ScriptThread* thread) override;

 private:
  void keepReachable(ScriptObjectBase* object);

  std::unordered_map<ScriptThread*, ThreadScriptObject*> m_threadObjects;  // each counted
  // The same objects for the collector's marking (a root over the array).
  std::vector<ScriptObjectBase*> m_reachable;
  std::unique_ptr<Vxgc::GCRoot> m_reachableRoot;
};
