// player/core/member_lookup.cpp: member and variable lookup of the older
// script model: the prototype walk with version-hidden members, getters
// (with a recursion bound), clip names, text-field scroll values and the
// "__resolve" fallback; variables through the scope of running code and
// slash target paths; clip properties by index.
#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"

namespace {

// Answers reads of members, variables and clip properties for the older script model. getVariable
// turns a name into scope objects and a member name, then hands each scope to getMember, which
// walks the prototype chain and may run script through a getter or "__resolve". findPlainMember
// walks the same chain but runs no getter, and gives up where getMember has a special answer. The
// walks share slotVisible, which hides slots by the version of the running code, while case
// sensitivity follows the player's SWF version.
ScriptAtom memberLookupObjectAtom(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

}  // namespace

bool PlayerScriptCore::slotVisible(const ScriptSlot& slot) const {
  const std::uint32_t a = slot.m_attributes;
  // With no running code, or code without a version, only slots meant for SWF 5 and below are
  // hidden; the "and up" flags are ignored.
  if (m_currentActionContext == nullptr || m_currentActionContext->m_swfVersion == 0) return (a & kSlotSwf5Down) == 0;
  const std::int32_t v = m_currentActionContext->m_swfVersion;
  // Each flag can only hide, so a slot with several flags must pass all of them. A slot marked for
  // SWF 6 up and SWF 8 up is hidden from version 7 code by the second test.
  if ((a & kSlotSwf6Up) && v < 6) return false;
  if ((a & kSlotSwf5Down) && v > 5) return false;
  if ((a & kSlotSwf7Up) && v < 7) return false;
  if ((a & kSlotSwf8Up) && v < 8) return false;
  if ((a & kSlotSwf9Up) && v < 9) return false;
  if ((a & kSlotSwf10Up) && v < 10) return false;
  return true;
}

bool PlayerScriptCore::getMember(ScriptObjectBase* object, const ScriptAtom& name, ScriptAtom& out,
                                 std::uint32_t lookupFlags, ScriptObjectBase** owner) {
  out = ScriptAtom();
  if (object == nullptr) return false;
  const bool hasContext = m_currentActionContext != nullptr && m_currentActionContext->m_swfVersion != 0;
  const std::int32_t version = hasContext ? m_currentActionContext->m_swfVersion : 0;
  const bool swf6 = !hasContext || version >= 6;
  const bool swf7 = !hasContext || version >= 7;
  // This asks the player's version, not the running code's, so the version tests above and the
  // case rule can differ within one lookup.
  const bool caseSensitive = getSwfVersion() >= 7;
  const bool plain = m_currentActionContext != nullptr && m_currentActionContext->m_plainLookup;
  StringRep16* nameText = name.stringRep();
  // Compares with a built-in name: identity first, then the folded twins when case is ignored. A
  // name that is not a string can match by identity alone.
  auto sameName = [&](const ScriptAtom& constant) {
    if (name.unwrapped() == constant) return true;
    if (caseSensitive || nameText == nullptr) return false;
    return nameText->internFolded(m_names) == constant.stringRep()->internFolded(m_names);
  };

  // Forwarding: n steps through stand-ins start the walk n prototypes up.
  ScriptObjectBase* start = object;
  std::int32_t forwarded = 0;
  while (ScriptObjectBase* target = start->forwardingObject()) {
    start = target;
    if (++forwarded > kMaxPrototypeSteps) return false;
  }
  for (std::int32_t i = 0; i < forwarded; ++i) {
    start = start->getPrototypeObject();
    if (start == nullptr) return false;
  }

  ScriptObjectBase* resolveFunction = nullptr;
  std::int32_t steps = 0;
  for (ScriptObjectBase* o = start; o != nullptr;) {
    const bool access = canReadObject(o);
    if (access) {
      ScriptSlot* slot = o->findSlot(name, caseSensitive);
      if (slot != nullptr && slotVisible(*slot)) {
        // The owner is written only when the slot was found on an object other than the one asked;
        // otherwise the caller's variable keeps its old value.
        if ((lookupFlags & kLookupReportOwner) && o != object && owner != nullptr) *owner = o;
        ScriptAccessor* accessor = slot->m_accessor.get();
        ScriptObjectBase* getter = accessor != nullptr ? accessor->m_getter.get().referencedObject() : nullptr;
        // When getters are suppressed, or this one is already running too deep, the slot's stored
        // value is returned instead of calling it again.
        if (getter != nullptr && m_getterSuppressed == 0 && accessor->m_busy == 0 &&
            accessor->m_recursionCount <= kMaxGetterRecursion) {
          // From SWF 7 on a getter may nest until its count passes the bound; older code gets a
          // single busy flag, so a getter reading its own member sees the stored value. swf7 is
          // fixed for the whole lookup, so the undo after the call matches this step.
          if (swf7)
            ++accessor->m_recursionCount;
          else
            accessor->m_busy = 1;
          // The getter runs on the object first asked, not on the prototype that holds the slot.
          // Its result is left on the stack and must be popped.
          static_cast<void>(callFunction(object, nullptr, nullptr, 0, false, getter, 0));
          if (swf7)
            --accessor->m_recursionCount;
          else
            accessor->m_busy = 0;
          out = stack().pop();
        } else {
          out = slot->m_value.get();
        }
        return true;
      }
    }
    // Clips get here only after their own slots failed, so a slot set by script hides a built-in
    // clip member of the same name.
    if (!plain && o->getThread() != nullptr) {
      if (swf6 && sameName(m_name.global)) {
        out = ScriptAtom();
        if (ScriptObjectBase* global = getGlobalObject(true)) out = memberLookupObjectAtom(global);
        return true;
      }
      // The model is told whether access was granted, because this runs before the refusal further
      // down.
      if (m_model != nullptr && m_model->clipMember(*this, o, name, access, out)) return true;
    }
    if (StringRep16* variable = o->m_textFieldVariable.get();
        variable != nullptr && (sameName(m_name.scroll) || sameName(m_name.maxscroll))) {
      std::int32_t value = 0;
      if (!access) {
        out = ScriptAtom();
        return false;
      }
      if (m_model != nullptr && m_model->textFieldScroll(*this, variable, sameName(m_name.maxscroll), value)) {
        // The model's scroll value counts from 0 and scripts count from 1: a field at its top
        // gives 0 here and 1 to the script.
        out.setInt(value + 1, *this);
        return true;
      }
    }
    // Plain lookup ends at the starting object: no prototypes and no "__resolve".
    if (plain) break;
    // An unreadable object ends the walk instead of being skipped, so nothing behind it can be
    // reached through it. The result is cleared because clipMember may have written to it.
    if (!access) {
      out = ScriptAtom();
      return false;
    }
    // The nearest "__resolve" holding an object is remembered but not called yet, since a real
    // member further up the chain still wins.
    if ((lookupFlags & kLookupResolve) && resolveFunction == nullptr && o->m_hasResolve) {
      if (ScriptSlot* slot = o->findSlot(m_name.resolve, caseSensitive)) resolveFunction = slot->m_value.get().referencedObject();
    }
    ScriptObjectBase* proto = o->getPrototypeObject();
    // A clip without a prototype gets the MovieClip one at its first lookup that comes this far.
    if (proto == nullptr && o->getThread() != nullptr && m_model != nullptr) {
      m_model->setProtoFromClassName(*this, o, "MovieClip");
      proto = o->getPrototypeObject();
    }
    if (proto == nullptr) break;
    // Tested after the object's slots and its prototype are known, so a visible slot named
    // "__proto__" wins, and an object without a prototype falls through to "__resolve".
    if (swf6 && sameName(m_name.proto)) {
      out = memberLookupObjectAtom(proto);
      return true;
    }
    // A chain this long is taken as endless, and the running scripts are aborted rather than just
    // this lookup.
    if (++steps >= kMaxPrototypeSteps) {
      abortScripts();
      out = ScriptAtom();
      return false;
    }
    o = proto;
  }

  if (resolveFunction != nullptr) {
    // The missing name is the one argument of "__resolve"; the count of 1 passed below must match
    // this push.
    stack().push(name);
    static_cast<void>(callFunction(object, nullptr, nullptr, 1, false, resolveFunction, 0));
    out = stack().pop();
    return true;
  }
  return false;
}

// True means the answer is settled, even if it is undefined because the chain ended without the
// name. False means that getMember has to be asked, not that the member is missing.
bool PlayerScriptCore::findPlainMember(ScriptObjectBase* object, const ScriptAtom& name, ScriptAtom& out) {
  out = ScriptAtom();
  StringRep16* nameText = name.stringRep();
  if (object == nullptr || nameText == nullptr || object->forwardingObject() != nullptr) return false;
  if (m_currentActionContext != nullptr && m_currentActionContext->m_plainLookup) return false;
  const bool caseSensitive = getSwfVersion() >= 7;
  // "__proto__" is answered by the walk itself, not by a member.
  if (nameText->internFolded(m_names) == m_name.proto.stringRep()->internFolded(m_names)) return false;
  std::int32_t steps = 0;
  for (ScriptObjectBase* o = object; o != nullptr; o = o->getPrototypeObject()) {
    if (!canReadObject(o)) return false;
    if (ScriptSlot* slot = o->findSlot(name, caseSensitive); slot != nullptr && slotVisible(*slot)) {
      const ScriptAccessor* accessor = slot->m_accessor.get();
      // Calling a getter would run script, so the slot is left to getMember.
      if (accessor != nullptr && accessor->m_getter.get().referencedObject() != nullptr) return false;
      out = slot->m_value.get();
      return true;
    }
    // Clips and text fields have members that are not slots, so a missing slot proves nothing
    // here.
    if (o->getThread() != nullptr || o->m_textFieldVariable.get() != nullptr) return false;
    if (++steps >= kMaxPrototypeSteps) return false;
  }
  return true;
}

bool PlayerScriptCore::getMemberByName(ScriptObjectBase* object, const char* name, ScriptAtom& out,
                                       std::uint32_t lookupFlags, ScriptObjectBase** owner) {
  ScriptAtom atom;
  newStringAtom(atom, name);
  return getMember(object, atom, out, lookupFlags, owner);
}

bool PlayerScriptCore::getVariable(ScriptThread* thread, const ScriptAtom& name, ScriptAtom& out,
                                   ScriptObjectBase** owner, std::uint32_t lookupFlags) {
  out = ScriptAtom();
  StringRep16* nameText = name.stringRep();
  if (nameText == nullptr || m_model == nullptr) return false;
  char* utf8 = nameText->toUTF8();
  const std::string text = utf8 != nullptr ? utf8 : "";
  Vxgc::systemFreeIfSet(utf8);
  const bool plain = m_currentActionContext != nullptr && m_currentActionContext->m_plainLookup;

  // A name with a slash and neither ":" nor "." is wholly a target path: "/a/b" gives the clip
  // itself. If the path leads nowhere the lookup fails without trying the scopes.
  if (!plain && text.find('/') != std::string::npos && text.find_first_of(":.") == std::string::npos) {
    ScriptThread* target = m_model->resolveThreadPath(*this, thread, text.c_str());
    ScriptObjectBase* object = target != nullptr ? m_model->clipObject(*this, target) : nullptr;
    if (object == nullptr) return false;
    out = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object->getStrongHandle()) | ScriptAtom::kTagClip);
    return true;
  }

  std::vector<ScriptObjectBase*> scopes;
  m_model->buildScopeList(*this, thread, scopes);
  std::string path;
  ScriptAtom variable = name;
  // The last separator splits path from variable: "/a/b:x" gives "/a/b" and "x", "a.b.c" gives
  // "a.b" and "c". With ":x" the path is empty and x is looked up in the scopes themselves.
  const std::size_t separator = text.find_last_of(":.");
  if (separator != std::string::npos) {
    path = text.substr(0, separator);
    newStringAtom(variable, text.c_str() + separator + 1);
  }
  for (ScriptObjectBase* scope : scopes) {
    ScriptObjectBase* target = scope;
    if (!path.empty()) {
      target = m_model->resolvePathFrom(*this, scope, path.c_str(), thread);
      if (target == nullptr) continue;
    }
    // Set before the lookup, so after a failure it names the last target tried. It is the scope's
    // target even when a prototype holds the member.
    if (owner != nullptr) *owner = target;
    if (getMember(target, variable, out, lookupFlags, nullptr)) return true;
  }
  return false;
}

bool PlayerScriptCore::getProperty(ScriptThread* thread, std::int32_t index, ScriptAtom& out) {
  out = ScriptAtom();
  // Valid property indices are 0 to 21.
  if (thread == nullptr || index < 0 || index >= 22 || m_model == nullptr) return false;
  return m_model->clipProperty(*this, thread, index, out);
}
