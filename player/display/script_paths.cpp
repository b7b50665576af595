// player/display/script_paths.cpp: target paths, variable paths, frames by
// value and bound text fields of the older script model.
#include "player/display/script_paths.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_object_base.h"
#include "player/core/script_security_context.h"
#include "player/core/string_rep16.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "player/display/target_paths.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace {

// Levels from here up belong to the player itself.
constexpr std::int32_t kFirstReservedLevel = 0x7EFFFFFD;

// The rules of the running code for one resolution.
struct PathRules {
  bool slashSyntax;    // "/", ".", ".." (SWF-4 code)
  bool dotSyntax;      // "." separates (SWF 5 and later)
  bool globalName;     // "_global" (SWF 6 and later, or no code)
  bool caseSensitive;  // SWF-7 rules
};

// Forcing slash syntax leaves dotSyntax as the code's version sets it. SWF 8 code with it forced
// gets both: "a/b.c" splits into "a" and "b.c", while "_root" and "_parent" still work.
PathRules rulesOfRunningCode(const CorePlayer& player, bool forceSlash) {
  const bool swf4 = player.runsSwf4Code();
  const ActionContext* context = player.m_currentActionContext;
  PathRules rules{};
  rules.slashSyntax = swf4 || forceSlash;
  rules.dotSyntax = !swf4;
  rules.globalName = context == nullptr || context->m_swfVersion == 0 || context->m_swfVersion >= 6;
  rules.caseSensitive = player.usesSwf7Rules();
  return rules;
}

bool sameName(const char* a, const char* b, bool caseSensitive) {
  return caseSensitive ? std::strcmp(a, b) == 0 : equalsIgnoreCase(a, b);
}

// The UTF-8 text of a clip's name; empty for none.
std::string nameText(const ScriptAtom& name) {
  StringRep16* text = name.stringRep();
  if (text == nullptr) return {};
  char* utf8 = text->toUTF8();
  std::string out = utf8 != nullptr ? utf8 : "";
  Vxgc::systemFreeIfSet(utf8);
  return out;
}

// The object is the display object of its own timeline (a clip).
bool isClip(const SObject* o) { return o != nullptr && o->m_thread != nullptr && o->m_thread->rootObject() == o; }

bool isMovieRoot(const SObject* o) {
  // A movie's ScriptPlayer is itself the timeline of the movie's root clip, so the test is whether
  // the two pointers are the same.
  return isClip(o) && o->m_thread->m_player != nullptr && static_cast<ScriptThread*>(o->m_thread->m_player) == o->m_thread;
}

std::int32_t movieVersion(const SObject* o) {
  const ScriptThread* t = o != nullptr ? o->m_thread : nullptr;
  return t != nullptr && t->m_player != nullptr ? t->m_player->swfVersion() : 0;
}

// The clip stops the climb to the root: its locked-root flag is set and it
// and its parent are content of SWF 7 or later.
bool isLockedRoot(const CorePlayer& player, const SObject* o) {
  if (player.m_ignoreLockRoot || !isClip(o) || !o->m_thread->m_lockRoot) return false;
  const SObject* parent = o->parent();
  // An SWF 8 clip with the flag set inside an SWF 6 parent is not locked, because both versions
  // must reach 7.
  return parent != nullptr && movieVersion(o) >= 7 && movieVersion(parent) >= 7;
}

// The root of the clip's level (or the locked root on the way).
SObject* rootOfClip(const CorePlayer& player, SObject* clip) {
  SObject* o = clip;
  // The clip itself is tested first, so a locked clip is its own root. A clip with no movie root
  // above it gives its topmost ancestor, never null.
  while (!isMovieRoot(o) && !isLockedRoot(player, o)) {
    SObject* parent = o->parent();
    if (parent == nullptr) break;
    o = parent;
  }
  return o;
}

// The parent clip; null above the locked root or for a parent without
// timeline.
SObject* parentClip(const CorePlayer& player, SObject* clip) {
  if (isLockedRoot(player, clip) || isMovieRoot(clip)) return nullptr;
  SObject* parent = clip->parent();
  return isClip(parent) ? parent : nullptr;
}

SObject* childClipNamed(SObject* clip, const char* name, bool caseSensitive) {
  for (SObject* child = clip->firstChild(); child != nullptr; child = child->nextSibling()) {
    const std::uint8_t type = child->m_characterType;
    if (type != kCharScriptSprite && type != kCharSprite && type != kCharButton && type != kCharEditText) continue;
    const std::string childName = nameText(child->name());
    if (!childName.empty() && sameName(childName.c_str(), name, caseSensitive)) return child;
  }
  return nullptr;
}

// The next element of the path from p: its text (cut to the element
// limit); p moves past it and its separator. False at the end.
bool nextElement(const char*& p, const PathRules& rules, std::uint32_t flags, std::string& element) {
  element.clear();
  auto isSeparator = [&](const char* at) {
    if (*at == '/') return rules.slashSyntax;
    if (*at == ':') return (flags & kPathColonIsName) == 0;
    if (*at == '.') {
      // ".." and a lone "." are elements of slash syntax.
      if (rules.slashSyntax) return false;
      return rules.dotSyntax;
    }
    return false;
  };
  while (*p != 0 && isSeparator(p)) ++p;
  // A run of separators counts as one and a trailing one adds nothing: in slash syntax "//a///b/"
  // yields "a" and "b".
  if (*p == 0) return false;
  for (; *p != 0 && !isSeparator(p); ++p) {
    // Characters beyond the limit are dropped while p still moves on to the separator, so an
    // overlong name is cut rather than read as two elements.
    if (element.size() < kMaxPathElement) element += *p;
  }
  return true;
}

// Walks a path one element at a time. Between steps exactly one of m_clip and m_object is set: the
// walk stands on a clip, where child names and "_parent" work, or on a plain script object, where
// names are looked up as members. A step that changes from one to the other must clear the field
// it leaves, since step() and result() look at m_clip first. A failed step ends the walk with null
// and may leave both fields null.
class PathWalk {
 public:
  PathWalk(CorePlayer& player, const PathRules& rules, std::uint32_t flags, ScriptSecurityContext* requester)
      : m_player(player), m_rules(rules), m_flags(flags), m_requester(requester) {}

  ScriptObjectBase* run(ScriptObjectBase* start, const char* path) {
    if (start == nullptr || path == nullptr) return nullptr;
    ScriptThread* timeline = start->getThread();
    m_clip = timeline != nullptr ? timeline->rootObject() : nullptr;
    if (m_clip == nullptr) m_object = start;
    const char* p = path;
    // Only the jump to the root happens here; nextElement then skips the slash itself. A path of
    // "/" alone therefore ends at the root, and an empty path at the start.
    if (*p == '/' && m_rules.slashSyntax && m_clip != nullptr) m_clip = rootOfClip(m_player, m_clip);
    std::string element;
    while (nextElement(p, m_rules, m_flags, element)) {
      if (!step(element)) return nullptr;
    }
    return result();
  }

 private:
  bool is(const std::string& element, const char* name) const {
    return sameName(element.c_str(), name, m_rules.caseSensitive);
  }

  bool step(const std::string& element) {
    // Level names and "_global" are tried first at each element, so they restart the walk wherever
    // they stand in the path and hide a child or member of the same name.
    const std::int32_t level = m_player.levelNumberFromName(element.c_str(), false);
    if (level >= 0) return toLevel(level);
    if (m_rules.globalName && is(element, "_global")) {
      m_object = m_player.getGlobalObject(true);
      m_clip = nullptr;
      return m_object != nullptr;
    }
    if (m_clip != nullptr) return clipStep(element);
    return memberStep(element);
  }

  bool toLevel(std::int32_t level) {
    // Level 0x7EFFFFFC is the last ordinary one; from 0x7EFFFFFD on, a given requester needs the
    // exact-domain flag.
    if (level >= kFirstReservedLevel && m_requester != nullptr && !m_requester->isExactDomainFlagSet()) return false;
    PlayerMovies* movies = m_player.movies();
    ScriptThread* root = movies != nullptr ? movies->levelRoot(level) : nullptr;
    m_clip = root != nullptr ? root->rootObject() : nullptr;
    m_object = nullptr;
    return m_clip != nullptr;
  }

  bool clipStep(const std::string& element) {
    const bool swf4 = !m_rules.dotSyntax;
    if (!swf4 && is(element, "_root")) {
      m_clip = rootOfClip(m_player, m_clip);
      return true;
    }
    if (m_rules.slashSyntax && element == ".") return true;
    if ((m_rules.slashSyntax && element == "..") || (!swf4 && is(element, "_parent"))) {
      // Going up from the movie root or a locked root fails the whole path; the walk does not stay
      // where it is.
      m_clip = parentClip(m_player, m_clip);
      return m_clip != nullptr;
    }
    // A child clip hides a variable of the same name. Without one, the walk moves to the clip's
    // script object and looks for a member, which is how a text field or a variable holding an
    // object is found.
    if (SObject* child = childClipNamed(m_clip, element.c_str(), m_rules.caseSensitive)) {
      // A child without a timeline of its own (a text field) is an object.
      if (isClip(child)) {
        m_clip = child;
        return true;
      }
    }
    OlderScriptModel* model = m_player.model();
    m_object = model != nullptr ? model->clipObject(m_player, m_clip->m_thread) : nullptr;
    m_clip = nullptr;
    return m_object != nullptr && memberStep(element);
  }

  bool memberStep(const std::string& element) {
    if ((m_flags & kPathNoMembers) != 0 || m_object == nullptr) return false;
    ScriptAtom name;
    m_player.newStringAtom(name, element.c_str());
    ScriptAtom value;
    if (!m_player.getMemberByVersion(m_object, name, value)) return false;
    ScriptObjectBase* next = value.object();
    // A value of kind kClip refers to its clip indirectly, so the object has to be asked for
    // separately. A value that yields no object either way ends the path.
    if (next == nullptr && value.kind() == ScriptAtom::kClip) next = value.referencedObject();
    if (next == nullptr) return false;
    ScriptThread* timeline = next->getThread();
    // A member that leads to a clip puts the walk back on that clip, so that later elements see
    // its children. The global object stays a plain object even if it has a timeline.
    if (timeline != nullptr && timeline->rootObject() != nullptr && next != m_player.getGlobalObject(false)) {
      m_clip = timeline->rootObject();
      m_object = nullptr;
      return true;
    }
    m_object = next;
    return true;
  }

  // The access test is made here, on the object the path ends at. It asks about the current
  // security context, not m_requester, which decides only on reserved levels.
  ScriptObjectBase* result() {
    ScriptObjectBase* out = m_object;
    if (m_clip != nullptr) {
      OlderScriptModel* model = m_player.model();
      out = model != nullptr ? model->clipObject(m_player, m_clip->m_thread) : nullptr;
    }
    if (out == nullptr) return nullptr;
    ScriptSecurityContext* current = m_player.m_currentSecurityContext;
    if (current == nullptr || ScriptSecurityContext::sameOrSameDomain(current, out->getSecurityContext()) ||
        m_player.mayAccessObject(out, 0))
      return out;
    return nullptr;
  }

  CorePlayer& m_player;
  PathRules m_rules;
  std::uint32_t m_flags;
  ScriptSecurityContext* m_requester;
  SObject* m_clip = nullptr;
  ScriptObjectBase* m_object = nullptr;
};

ScriptObjectBase* clipObjectOf(CorePlayer& player, ScriptThread* timeline) {
  OlderScriptModel* model = player.model();
  return timeline != nullptr && model != nullptr ? model->clipObject(player, timeline) : nullptr;
}

// The same test as in PathWalk::result. The object must not be null.
bool mayReach(CorePlayer& player, ScriptObjectBase* object) {
  ScriptSecurityContext* current = player.m_currentSecurityContext;
  return current == nullptr || ScriptSecurityContext::sameOrSameDomain(current, object->getSecurityContext()) ||
         player.mayAccessObject(object, 0);
}

// The position of the variable separator in the path; npos for none.
std::size_t variableSeparator(const CorePlayer& player, const std::string& path) {
  // The last separator of either kind counts: "_root.box.x" splits at 9 into "_root.box" and "x".
  if (!player.runsSwf4Code()) return path.find_last_of(":.");
  // The dot does not separate in SWF 4 code, so these two properties are recognised by suffix:
  // "field.scroll" has 12 characters, the suffix 7, and the split falls at 5. A bare ".scroll" has
  // no field before it and is not split here.
  for (const char* suffix : {".scroll", ".maxscroll"}) {
    const std::size_t n = std::strlen(suffix);
    if (path.size() > n && equalsIgnoreCase(path.c_str() + path.size() - n, suffix)) return path.size() - n;
  }
  return path.rfind(':');
}

// A whole decimal number (blanks before it allowed), as a 0-based frame:
// -1 for numbers below 1, which name no frame (and never wrap).
bool decimalFrame(const char* text, std::int32_t& frame) {
  double x = 0;
  if (text == nullptr || !stringToDouble(text, &x, true)) return false;
  // The return value says whether the text is a number, the frame whether it names one: "12" gives
  // true and 11, "0" gives true and -1. Callers need both, so that "0" is not then tried as a
  // label.
  const std::int32_t number = vmpi::armToInt32(x);
  frame = number > 0 ? number - 1 : -1;
  return true;
}

}  // namespace

ScriptObjectBase* playerResolveTargetPath(CorePlayer& player, ScriptObjectBase* start, const char* path,
                                          std::uint32_t flags, ScriptSecurityContext* requester) {
  return PathWalk(player, rulesOfRunningCode(player, false), flags, requester).run(start, path);
}

ScriptObjectBase* playerResolveSlashPath(CorePlayer& player, ScriptObjectBase* start, const char* path) {
  return PathWalk(player, rulesOfRunningCode(player, true), 0, player.m_currentSecurityContext).run(start, path);
}

ScriptThread* playerFindTarget(CorePlayer& player, ScriptThread* start, const char* path,
                               ScriptSecurityContext* context) {
  // An empty path finds nothing here, though the walk itself would end at its start.
  if (path == nullptr || *path == 0) return nullptr;
  if (start == nullptr) start = player.getContextRootClip(true, context);
  ScriptObjectBase* from = clipObjectOf(player, start);
  if (from == nullptr) return nullptr;
  const std::uint32_t flags = player.runsSwf4Code() ? kPathColonIsName : 0;
  ScriptObjectBase* found = playerResolveTargetPath(player, from, path, flags, context);
  // A path that ends at an object without a timeline resolves but is no target, so it gives null.
  return found != nullptr ? found->getThread() : nullptr;
}

ScriptThread* playerFindTargetChecked(CorePlayer& player, ScriptThread* start, const char* path,
                                      ScriptSecurityContext* context) {
  ScriptThread* found = playerFindTarget(player, start, path, context);
  ScriptObjectBase* object = clipObjectOf(player, found);
  return object != nullptr && mayReach(player, object) ? found : nullptr;
}

bool playerSplitVariablePath(CorePlayer& player, ScriptThread* base, const char* path, ScriptThread*& target,
                             std::string& name) {
  target = nullptr;
  name.clear();
  if (path == nullptr) return false;
  if (base == nullptr) base = player.getContextRootClip(true, nullptr);
  const std::string text = path;
  const std::size_t at = variableSeparator(player, text);
  if (at == std::string::npos) {
    target = base;
    name = text;
    return target != nullptr;
  }
  // A leading separator, as in ":x", leaves this part empty and the variable belongs to base. The
  // name is filled in even when the clip is then not found, and is empty for "box:", so callers
  // must test the result first.
  const std::string clipPart = text.substr(0, at);
  name = text.substr(at + 1);
  // The running code's context asks for the clip: the player's reserved
  // levels open only to a context with the exact-domain flag.
  target = clipPart.empty() ? base
                            : playerFindTargetChecked(player, base, clipPart.c_str(), player.m_currentSecurityContext);
  return target != nullptr;
}

// Gives a variable one absolute spelling. For the name "score", the path "/" becomes
// "_level0:score" and "/box" becomes "_level0/box:score"; a path that does not begin with a slash
// is kept as it is.
std::string playerQualifiedVariableName(CorePlayer& player, ScriptThread* clip, const char* name) {
  std::string clipPath;
  playerGetTargetPath(player, clipPath, clip, '/', false);
  if (clipPath == "/")
    clipPath = "_level0";
  else if (!clipPath.empty() && clipPath[0] == '/')
    clipPath = "_level0" + clipPath;
  return clipPath + ":" + (name != nullptr ? name : "");
}

// However the path was written, the result is the spelling under which playerSetVariableByPath
// notes a change. An empty string means that no target was found.
std::string playerQualifyVariablePath(CorePlayer& player, ScriptThread* base, const char* path) {
  ScriptThread* target = nullptr;
  std::string name;
  if (!playerSplitVariablePath(player, base, path, target, name)) return {};
  return playerQualifiedVariableName(player, target, name.c_str());
}

bool playerGetVariableAsString(CorePlayer& player, ScriptThread* base, const char* path, std::string& out) {
  out.clear();
  ScriptThread* target = nullptr;
  std::string name;
  if (!playerSplitVariablePath(player, base, path, target, name)) return false;
  ScriptObjectBase* object = clipObjectOf(player, target);
  if (object == nullptr) return false;
  ScriptAtom key, value;
  player.newStringAtom(key, name.c_str());
  if (!player.getMember(object, key, value, 0, nullptr)) return false;
  char* text = player.toStringValue(value);
  out = text;
  Vxgc::systemFree(text);
  return true;
}

bool playerSetVariableByPath(CorePlayer& player, ScriptThread* base, const char* path, const ScriptAtom& value) {
  ScriptThread* target = nullptr;
  std::string name;
  if (!playerSplitVariablePath(player, base, path, target, name) || name.empty()) return false;
  ScriptObjectBase* object = clipObjectOf(player, target);
  if (object == nullptr || !mayReach(player, object)) return false;
  ScriptAtom key;
  player.newStringAtom(key, name.c_str());
  // The order matters: the value is stored, then the change is noted, then the fields are
  // refreshed, so a field that reads the variable finds the new value. A refused write notes
  // nothing.
  if (!object->setMember(key, value, 0)) return false;
  const std::string qualified = playerQualifyVariablePath(player, target, name.c_str());
  player.noteVariableChange(qualified.c_str());
  player.refreshBoundTextFields();
  return true;
}

FrameTarget playerResolveFrame(CorePlayer& player, ScriptThread* base, const char* text) {
  FrameTarget out;
  if (text == nullptr) return out;
  std::int32_t frame = -1;
  // Numbers come before labels: "5" is frame 4 of base, and "0" returns the empty target without a
  // search for a label "0".
  if (decimalFrame(text, frame)) {
    if (frame >= 0 && base != nullptr) out = FrameTarget{base, frame};
    return out;
  }
  ScriptThread* target = nullptr;
  std::string label;
  if (!playerSplitVariablePath(player, base, text, target, label)) return out;
  ScriptObjectBase* object = clipObjectOf(player, target);
  if (object == nullptr || !mayReach(player, object)) return out;
  // The part after the separator may be a number too: "box:5" is frame 4 of box, "box:start" the
  // frame findLabel gives. A negative frame from either way leaves the empty target.
  if (!decimalFrame(label.c_str(), frame)) frame = target->findLabel(label.c_str(), 0, player.usesSwf7Rules());
  if (frame >= 0) out = FrameTarget{target, frame};
  return out;
}

namespace {

// Calls each field bound to the name once. A call may run script, which may
// bind or unbind fields (and free unbound ones): after a change to the
// table the chain is walked again from its head, skipping the fields called.
template <class Call>
void forEachBoundField(CorePlayer& player, const std::string& name, Call call) {
  EditTextTable& table = player.m_editTextTable;
  std::unordered_set<BoundTextField*> called;
  BoundTextField* field = table.find(name.c_str());
  while (field != nullptr) {
    // Needed after a restart from the head: with fields A, B and C, if calling A changes the
    // table, the walk starts again, passes over A here and goes on with B.
    if (!called.insert(field).second) {
      field = field->m_nextBound;
      continue;
    }
    const std::uint32_t before = table.changes();
    call(static_cast<DisplayTextField*>(field));
    // The call may have freed the field, so its link is read only if the table's change count is
    // the same as before.
    field = table.changes() == before ? field->m_nextBound : table.find(name.c_str());
  }
}

}  // namespace

void playerRefreshBoundTextFields(CorePlayer& player) {
  if (player.changedVariableNames().empty() && player.deletedVariableNames().empty()) return;
  // Copied first: a field taking its text may note further changes, which
  // wait for the next refresh.
  const std::set<std::string> names = player.changedVariableNames();
  const std::set<std::string> deleted = player.deletedVariableNames();
  // Cleared before any field is called, so that changes noted during the calls are not wiped along
  // with the old ones.
  player.clearChangedVariableNames();
  // Deletions come first, so a field whose variable is in both sets ends on refreshFromVariable,
  // not on variableDeleted.
  for (const std::string& name : deleted)
    forEachBoundField(player, name, [](DisplayTextField* field) { field->variableDeleted(); });
  for (const std::string& name : names)
    forEachBoundField(player, name, [](DisplayTextField* field) { field->refreshFromVariable(); });
}
