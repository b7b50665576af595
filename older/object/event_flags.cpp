// older/object/event_flags.cpp: the event-handler bits of an object (one bit
// per clip-event handler name it holds) and their inheritance through
// prototypes while the player's inherited-handler mode is on. The display
// list, event dispatch and timelines read the bits instead of searching
// properties.
#include <cstring>
#include <iterator>

#include "older/object/name_rules.h"
#include "older/object/script_object.h"
#include "player/core/player_script_core.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

// Bit i for the name at entry i; entries 17 and 19 on give no bit.
constexpr const char* kHandlerNames[] = {
    "onLoad",       "onEnterFrame",     "onUnload",    "onMouseMove", "onMouseDown", "onMouseUp",
    "onKeyDown",    "onKeyUp",          "onData",      "onInitialize", "onPress",     "onRelease",
    "onReleaseOutside", "onRollOver",   "onRollOut",   "onDragOver",  "onDragOut",   "",
    "onConstruct",
};
constexpr std::int32_t kNoBit = 17;

// Case-insensitive comparison of ASCII handler names with the name's units.
bool sameHandlerName(const char16_t* units, std::int32_t length, const char* handler) {
  if (std::int32_t(std::strlen(handler)) != length) return false;
  for (std::int32_t i = 0; i < length; ++i) {
    char16_t a = units[i];
    char16_t b = char16_t(static_cast<unsigned char>(handler[i]));
    if (a >= 'A' && a <= 'Z') a = char16_t(a + 32);
    if (b >= 'A' && b <= 'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Masks by the character type of a timeline's own display object: movie
// clips (and the root movie) keep every bit, buttons keep the key bits.
std::uint32_t maskForCharacterType(std::int32_t type, std::uint32_t bits) {
  if (type == 6 || type == 97 || type == 98) return bits;
  if (type == 2) return bits & ~0x4033Fu;
  return bits & ~0x403FFu;
}

}  // namespace

std::int32_t olderEventFlagIndex(StringRep16* name, StringRep16Host& host) {
  if (name == nullptr || name->length() == 0) return -1;
  // Names are compared by their folded twins, as the case-insensitive rule
  // does: a non-ASCII letter that folds to an ASCII one still matches.
  name = olderNames::twinOf(name, host);
  if (name->length() < 6) return -1;
  const char16_t* units = name->getBuffer();
  if ((units[0] | 0x20) != 'o' || (units[1] | 0x20) != 'n') return -1;
  for (std::int32_t i = 0; i < std::int32_t(std::size(kHandlerNames)); ++i)
    if (i != kNoBit && sameHandlerName(units, name->length(), kHandlerNames[i])) return i;
  return -1;
}

void ScriptObject::noteEventHandler(const ScriptAtom& name, bool present) {
  const std::int32_t bit = olderEventFlagIndex(name.unwrapped().stringRep(), player()->names());
  if (bit < 0) return;
  if (present) {
    m_eventFlags |= 1u << bit;
    player()->m_inheritedEventFlags = true;
  } else {
    m_eventFlags &= ~(1u << bit);
  }
}

std::uint32_t ScriptObject::getEventFlags() {
  return player()->m_inheritedEventFlags ? computeEventFlags() : m_eventFlags;
}

std::uint32_t ScriptObject::computeEventFlags() {
  PlayerScriptCore* core = player();
  ScriptThread* thread = getThread();
  std::uint32_t bits = m_eventFlags;
  if (thread != nullptr) {
    OlderScriptModel* model = core->model();
    ScriptObjectBase* own = model != nullptr ? model->findClipObject(*core, thread) : nullptr;
    if (own != nullptr && own->getSecurityContext() == nullptr) return 0;
    if (threadSwfVersion() != 0 && threadSwfVersion() <= 5) return 0;
  }
  std::int32_t levels = 0;
  for (ScriptObjectBase* proto = getPrototypeObject(); proto != nullptr; proto = proto->getPrototypeObject()) {
    if (auto* object = dynamic_cast<ScriptObject*>(proto)) bits |= object->m_eventFlags;
    if (++levels == PlayerScriptCore::kMaxPrototypeSteps) {
      // A chain this long is a runaway: scripts stop.
      core->m_scriptsAborted = true;
      break;
    }
  }
  SObject* root = thread != nullptr ? thread->rootObject() : nullptr;
  if (root == nullptr || root->m_character == nullptr) return bits;
  return maskForCharacterType(root->m_characterType, bits);
}

std::uint32_t ScriptObject::refreshEventFlags() {
  m_eventFlags = computeEventFlags();
  return m_eventFlags;
}
