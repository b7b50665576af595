// player/display/s_object_queries.cpp: questions the script engines ask of a
// display-list node: which timeline a script addresses through it, and which
// child carries a name.
#include "player/display/s_object.h"

#include <string>

#include "platform/host/utf_text.h"
#include "player/core/string_rep16.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"

namespace {

// The timeline of the display object a timeline's root object stands for.
ScriptThread* rootTimelineOf(const ScriptThread* timeline) {
  if (timeline == nullptr || timeline->rootObject() == nullptr) return nullptr;
  return timeline->rootObject()->thread();
}

}  // namespace

ScriptThread* SObject::getOwnerThread() const {
  if (swfVersion() < 6) return rootTimelineOf(m_thread);
  for (const SObject* o = this; o != nullptr; o = o->parent()) {
    if (o->m_characterType == kCharButton || o->m_characterType == kCharEditText) continue;
    if (ScriptThread* owner = rootTimelineOf(o->thread())) return owner;
  }
  return nullptr;
}

SObject* SObject::findChildByName(const char* name) const {
  if (name == nullptr) return nullptr;
  const std::u16string wanted = host::utf8ToUtf16(name);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    StringRep16* rep = child->name().stringRep();
    if (rep == nullptr || std::size_t(rep->length()) != wanted.size()) continue;
    if (std::char_traits<char16_t>::compare(rep->getBuffer(), wanted.data(), wanted.size()) == 0) return child;
  }
  return nullptr;
}
