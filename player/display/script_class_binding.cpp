// player/display/script_class_binding.cpp: the class of a newly constructed
// object of the older script model.
#include "player/display/script_class_binding.h"

#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/core/script_object_base.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace {

// The global class of that name for a named object; null when the object
// has no instance name or the global has no such object member.
ScriptObjectBase* globalClassOf(CorePlayer& player, const SObject& object, const char* className) {
  if (object.name().kind() != ScriptAtom::kInternedString) return nullptr;
  ScriptObjectBase* global = player.getGlobalObject(true);
  ScriptSlot* slot = global != nullptr ? global->findSlot(player.names().constant(className), true) : nullptr;
  return slot != nullptr ? slot->m_value.get().object() : nullptr;
}

// The class registered under the sprite's export name; null without one.
ScriptObjectBase* registeredClassOf(CorePlayer& player, const SObject& object, ScriptThread& timeline) {
  const ScriptPlayer* movie = timeline.m_player;
  if (movie == nullptr) return nullptr;
  auto exported = movie->m_exportNames.find(object.m_character);
  if (exported == movie->m_exportNames.end()) return nullptr;
  return player.findRegisteredClass(exported->second.c_str());
}

bool isSprite(std::uint8_t type) { return type == kCharSprite || type == kCharScriptSprite; }

// A sprite bound to a class whose object handles "onLoad" gets one
// frame-action entry of kind 0 (its load event), unless its own clip actions
// already handle events.
void queueLoadEntry(CorePlayer& player, SObject& object, ScriptThread& timeline, ScriptObjectBase* script) {
  BehaviorList* behaviors = timeline.behaviorList();
  if (behaviors != nullptr && behaviors->allEventFlags() != 0) return;
  if (object.getDisplayList() == nullptr) return;
  ScriptAtom handler;
  if (!player.getMember(script, player.names().constant("onLoad"), handler, 0, nullptr) ||
      handler.object() == nullptr)
    return;
  auto* movies = dynamic_cast<CorePlayerMovies*>(player.movies());
  if (movies == nullptr) return;
  static_cast<void>(movies->queueAction(CorePlayerMovies::kFrameActions, nullptr, 0, &timeline, 0, nullptr));
}

}  // namespace

void playerBindScriptClass(CorePlayer& player, ScriptThread* timeline) {
  OlderScriptModel* model = player.model();
  if (timeline == nullptr || model == nullptr) return;
  SObject* object = timeline->rootObject();
  Vxgc::GCWeakRef* objectAlive =
      object != nullptr && object->initObject() != nullptr ? player.m_gc->getWeakRef(object) : nullptr;
  // A clip made with an initialisation object receives it once bound: a
  // class's construction copies it before the constructor runs; whatever
  // is still pending afterwards (no class, or no constructor ran) follows
  // the construct event.
  const auto applyPending = [objectAlive] {
    if (SObject* live = objectAlive != nullptr ? objectAlive->get<SObject>() : nullptr) live->applyInitObject();
  };
  if (object != nullptr && object->m_character != nullptr) {
    ScriptObjectBase* script = model->clipObject(player, timeline);
    if (script == nullptr) return;
    // The object outlives a constructor that destroys its clip: the clip's
    // death shows as the object no longer naming the timeline.
    script->incrementRef();
    bool bound = false;
    bool alive = true;
    {
      const CurrentSecurityContextScope context(player, script);
      ScriptObjectBase* classObject = nullptr;
      const std::uint8_t type = object->m_characterType;
      if (type == kCharButton)
        classObject = globalClassOf(player, *object, "Button");
      else if (type == kCharEditText)
        classObject = globalClassOf(player, *object, "TextField");
      else if (type == kCharVideo)
        classObject = globalClassOf(player, *object, "Video");
      else if (isSprite(type)) {
        classObject = registeredClassOf(player, *object, *timeline);
        if (classObject == nullptr) player.setProtoFromClassName(script, "MovieClip", false);
      }
      if (classObject != nullptr) {
        bound = true;
        const std::uint32_t queuedBefore = player.m_queuedActionCalls;
        static_cast<void>(player.callFunction(script, timeline, nullptr, 0, true, classObject, 0, true));
        if (player.m_queuedActionCalls != queuedBefore) player.notifyDoActionsManager(true);
        static_cast<void>(player.stack().pop());
        alive = script->getThread() == timeline;
        if (alive && isSprite(type)) queueLoadEntry(player, *object, *timeline, script);
      }
    }
    script->decrementRef();
    if (!alive) return;
    // A class's constructor stands for the construct event.
    if (bound) {
      applyPending();
      return;
    }
  }
  timeline->construct();
  applyPending();
}
