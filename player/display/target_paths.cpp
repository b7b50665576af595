// player/display/target_paths.cpp: target paths of movie clips.
#include "player/display/target_paths.h"

#include <vector>

#include "gc/gc.h"
#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/script_object_base.h"
#include "player/core/string_rep16.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace {

// Turns places in the display tree into path text and back into script objects, mostly by climbing
// parent() links. playerGetTargetPath names a clip and keeps the text in the clip's own cache,
// while playerAbsoluteVariablePath applies a written path to a clip's position without looking up
// its target. Two more functions find the script object of a clip's parent or root.
// playerReleaseClipVariables empties the variables of a departing subtree and drops its cached
// paths. The object limit bounds both the climbs that build paths and the number of names kept.
constexpr std::int32_t kMaxPathObjects = 256;
constexpr std::size_t kMaxComponentLength = 126;

// The root of the object's display tree (the stage's root), or null.
SObject* displayTreeRoot(const SObject& object) {
  DisplayList* stage = object.getDisplayList();
  return stage != nullptr ? stage->root() : nullptr;
}

bool isMovieRoot(const SObject& object) { return object.m_characterType == kCharRootClip; }

// The object roots a level: it is the stage's root, or sits directly under
// it (the holder of the levels).
bool isLevelRoot(const SObject& object) {
  // An object without a stage has a null tree root, so neither test can succeed for it.
  SObject* treeRoot = displayTreeRoot(object);
  if (object.parent() == nullptr) return treeRoot == &object;
  return treeRoot != nullptr && object.parent() == treeRoot;
}

// The UTF-8 text of a string value; false for other values.
bool atomText(const ScriptAtom& value, std::string& out) {
  StringRep16* text = value.stringRep();
  if (text == nullptr) return false;
  // The converted text is a separate allocation: it is copied into out and then freed here. A
  // failed conversion counts as an empty string, not as a missing name.
  char* utf8 = text->toUTF8();
  out = utf8 != nullptr ? utf8 : "";
  Vxgc::systemFreeIfSet(utf8);
  return true;
}

bool namesEqual(const std::string& a, const char* b, bool caseSensitive) {
  return caseSensitive ? a == b : equalsIgnoreCase(a.c_str(), b);
}

// Splits path text into components: '/' ends one; ':' ends one unless a '/'
// follows (then it stays), and is skipped at a component's start; with dot
// separators '.' ends one, except that ".." stays in its component. Empty
// components are dropped; long ones are cut.
std::vector<std::string> splitVariablePath(const char* text, bool dots) {
  // "/a/b:c" gives a, b, c, and "a:/b" gives "a:" and "b". With dots on, "a.b" gives a and b,
  // while "../x" gives ".." and x.
  std::vector<std::string> components;
  std::string current;
  auto finish = [&] {
    if (current.size() > kMaxComponentLength) current.resize(kMaxComponentLength);
    if (!current.empty()) components.push_back(current);
    current.clear();
  };
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '/') {
      finish();
    } else if (*p == ':') {
      if (p[1] == '/')
        current += ':';
      else if (!current.empty())
        finish();
    } else if (*p == '.' && dots) {
      if (p[1] == '.') {
        current += "..";
        ++p;
      } else {
        finish();
      }
    } else {
      current += *p;
    }
  }
  finish();
  return components;
}

}  // namespace

bool playerGetTargetPath(CorePlayer& player, std::string& out, ScriptThread* clip, char separator, bool uncached) {
  out.clear();
  if (clip == nullptr) return false;
  const std::int32_t level = clip->m_level;
  // A clip with no display object still has a level, so the path is the level's alone and the call
  // succeeds.
  SObject* start = clip->rootObject();
  if (start == nullptr) {
    if (separator == '/' && level == 0)
      out = "/";
    else
      CorePlayer::appendLevelName(out, level);
    return true;
  }
  // Slash and dot paths differ in text, so each has its own slot. An uncached call neither reads
  // nor fills them, since it may stop the climb at a different object.
  std::optional<std::string>& cache = clip->m_targetPathCache[separator == '.' ? 1 : 0];
  if (cache && !uncached) {
    out = *cache;
    return !out.empty();
  }

  std::vector<SObject*> walked;
  SObject* stopped = nullptr;
  SObject* treeRoot = displayTreeRoot(*start);
  // The object that ends the climb is not named itself; it only decides the prefix. If the limit
  // of 256 ends the climb, stopped stays null and no level name is written.
  for (SObject* o = start; o != nullptr; o = o->parent()) {
    if (o == treeRoot || o->m_character == nullptr || isMovieRoot(*o) ||
        (uncached && (o->m_flags & SObject::kPlacedDisplay) != 0)) {
      stopped = o;
      break;
    }
    walked.push_back(o);
    if (std::int32_t(walked.size()) == kMaxPathObjects) break;
  }

  // For b inside a on level 0, the slash form has no prefix and becomes "/a/b", while the dot form
  // starts with the level name. If the climb ended at a movie root inside another clip, the dot
  // form starts with "_root" instead.
  if (stopped != nullptr && isLevelRoot(*stopped) && (separator == '.' || level != 0))
    CorePlayer::appendLevelName(out, level);
  else if (separator == '.')
    out = "_root";
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
    out += separator;
    std::string name;
    out += atomText((*it)->name(), name) ? name : "?";
  }
  if (out.empty()) out = separator == '.' ? "_root" : "/";
  if (!uncached) cache = out;
  return true;
}

std::string playerAbsoluteVariablePath(CorePlayer& player, ScriptThread* clip, const char* path) {
  // The base: the clip's level and the names from its movie's root down.
  std::int32_t level = clip != nullptr ? clip->m_level : 0;
  std::vector<std::string> components;
  SObject* object = clip != nullptr ? clip->rootObject() : nullptr;
  if (object != nullptr && !isMovieRoot(*object)) {
    std::vector<std::string> upward;
    SObject* o = object;
    for (; o != nullptr && !isMovieRoot(*o) && std::int32_t(upward.size()) < kMaxPathObjects; o = o->parent()) {
      std::string name;
      // An object without a string name still adds an empty entry, so that each ".." in the path
      // removes exactly one object.
      upward.push_back(atomText(o->name(), name) ? name : std::string());
    }
    // No movie root above: level 0 (a tree loaded movies never make).
    level = o != nullptr && o->m_thread != nullptr ? o->m_thread->m_level : 0;
    components.assign(upward.rbegin(), upward.rend());
  }

  const ActionContext* context = player.m_currentActionContext;
  // In dot mode "_root" and "_parent" get no special treatment below and stay in the result as
  // ordinary names.
  const bool dots = context == nullptr || !context->m_plainLookup;
  const bool globalAllowed = context == nullptr || context->m_swfVersion >= 6;
  const bool caseSensitive = player.getSwfVersion() >= 7;
  const char* text = path != nullptr ? path : "";
  const bool absolute = text[0] == '/';
  // A leading slash drops the names of the base but keeps its level, so the path starts at the
  // root of the clip's own level.
  if (absolute) components.clear();

  bool first = true;
  for (const std::string& component : splitVariablePath(text, dots)) {
    // A level name counts only as the first component of a relative path; further on, or after a
    // leading slash, it is an ordinary name.
    const bool levelAllowed = first && !absolute;
    first = false;
    const std::int32_t named = levelAllowed ? player.levelNumberFromName(component.c_str(), false) : -1;
    if (named >= 0) {
      level = named;
      components.clear();
    } else if (!dots && namesEqual(component, "_root", caseSensitive)) {
      components.clear();
    } else if (globalAllowed && namesEqual(component, "_global", caseSensitive)) {
      level = CorePlayer::kGlobalLevel;
      components.clear();
    } else if (component == ".." || (!dots && namesEqual(component, "_parent", caseSensitive))) {
      // Going up from the root has no effect.
      if (!components.empty()) components.pop_back();
    } else if (std::int32_t(components.size()) < kMaxPathObjects) {
      components.push_back(component);
    }
  }

  std::string out;
  CorePlayer::appendLevelName(out, level);
  for (std::size_t i = 0; i < components.size(); ++i) {
    // The last component is set off by ':' as the variable, the others by '/'. From clip b in a,
    // "../x" removes b and adds x, which gives the level name followed by "/a:x".
    out += i + 1 == components.size() ? ':' : '/';
    out += components[i];
  }
  return out;
}

bool playerGetParentObject(CorePlayer& player, SObject* clip, bool wanted, SObject* stop, ScriptAtom& out) {
  out = ScriptAtom();
  if (!wanted) return false;
  // The result says only whether a parent was asked for. When clip is null, is the stop object or
  // has no parent with a timeline, the call still returns true and out stays empty.
  SObject* parent = clip != nullptr && clip != stop ? clip->parent() : nullptr;
  ScriptThread* timeline = parent != nullptr ? parent->m_thread : nullptr;
  OlderScriptModel* model = player.model();
  if (timeline != nullptr && model != nullptr) out.setObject(model->clipObject(player, timeline));
  return true;
}

void playerGetRootObject(CorePlayer& player, SObject* clip, SObject* stop, bool ignoreLockroot, ScriptAtom& out) {
  out = ScriptAtom();
  if (clip == nullptr) return;
  SObject* reached = clip;
  for (SObject* o = clip; o != nullptr; o = o->parent()) {
    // Recorded before the tests, so the object that ends the climb, be it stop or a clip with a
    // locked root, is the one used. The lock counts only if that clip's own movie is version 7 or
    // later.
    reached = o;
    if (o == stop) break;
    const ScriptThread* timeline = o->m_thread;
    if (!ignoreLockroot && timeline != nullptr && timeline->m_lockRoot && timeline->m_player != nullptr &&
        timeline->m_player->swfVersion() >= 7)
      break;
  }
  ScriptThread* timeline = reached->m_thread;
  // The answer is the movie that the reached timeline belongs to, not the timeline itself.
  ScriptPlayer* movie = timeline != nullptr ? timeline->m_player : nullptr;
  OlderScriptModel* model = player.model();
  if (movie != nullptr && model != nullptr) out.setObject(model->clipObject(player, movie));
}

void playerReleaseClipVariables(CorePlayer& player, SObject* object) {
  if (object == nullptr) return;
  // Children before their parent, without recursion: trees may be deep.
  std::vector<SObject*> order;
  // The stack yields parents first, so the list is read backwards below: for a with children b and
  // c, order is a, c, b and the clips are released as b, c, a.
  std::vector<SObject*> pending{object};
  while (!pending.empty()) {
    SObject* o = pending.back();
    pending.pop_back();
    order.push_back(o);
    for (SObject* child = o->firstChild(); child != nullptr; child = child->nextSibling()) pending.push_back(child);
  }
  OlderScriptModel* model = player.model();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    ScriptThread* clip = (*it)->m_thread;
    // Only the object that is its thread's root releases the thread's variables.
    if (clip == nullptr || clip->rootObject() != *it) continue;
    if (ScriptObjectBase* clipObject = model != nullptr ? model->findClipObject(player, clip) : nullptr) {
      // Written directly: setters and watches of a departing clip must not run.
      Vxgc::GC* gc = Vxgc::GC::getGC(clipObject);
      const std::int32_t count = clipObject->ownSlotCount();
      for (std::int32_t i = 0; i < count; ++i) {
        ScriptSlot* slot = clipObject->ownSlotAt(i);
        // The slots stay in place and just their values are emptied, so count remains valid during
        // the loop. The barrier needs the start of the allocation that holds the slot, because the
        // slot may lie inside it.
        if (slot != nullptr) RCScriptAtom::writeBarrier(gc, gc->findObjectStart(slot), &slot->m_value, ScriptAtom());
      }
    }
    // Both paths contain names of parents the clip is leaving, so they are dropped even if it has
    // no script object.
    clip->m_targetPathCache[0].reset();
    clip->m_targetPathCache[1].reset();
  }
}
