// api/net/net_stream_play_options.cpp: NetStreamPlayOptions instances and
// their conversion for the older model's stream.
#include "api/net/net_stream_play_options.h"

#include "player/core/player_script_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_value_conversion.h"
#include "vm/core/dud_core.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/multiname_hashtable.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

// Copies a play-options object, with all that its values refer to, into older-model values.
// playOptionsToScriptAtom makes an empty target, enters source and target in a visited table, then
// adds declared variables by walking the traits chain and dynamic properties by enumeration. Each
// value is converted with that same table and stored through setMember. The finished object
// reaches out only at the end; the early exits leave null or undefined there.
ScriptObject* NetStreamPlayOptionsClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(NetStreamPlayOptionsObject)))
      NetStreamPlayOptionsObject(ivtable, prototype);
}

namespace {

// The visited table's key and value form of an object (that of the
// conversion layer).
Atom objectKey(const void* object) { return atom::fromPointer(object, AtomKind::Object); }

void setMember(PlayerScriptCore& player, ScriptObjectBase* target, DudCore* core, String* name,
               const ScriptAtom& value) {
  const TempUtf8String text(name);
  ScriptAtom key;
  player.newStringAtom(key, text.c_str());
  target->setMember(key, value, 0);
}

// Accepts the plain public namespace at once, and a versioned public one only if the entry's
// apiMask shares a bit with the core's API. If getAPI() gives 2, a mask of 6 passes (6 & 2 = 2)
// and a mask of 4 fails.
bool isPublicName(DudCore* core, const MultinameHashtable::Entry& e) {
  const Namespace* ns = e.ns;
  if (ns == nullptr || ns->getKind() != Namespace::kPublic) return false;
  if (ns->isPublic()) return true;
  return core->isVersionedPublicURI(ns->getKind(), ns->getURI()) && (e.apiMask & core->getAPI()) != 0;
}

}  // namespace

void playOptionsToScriptAtom(ScriptAtom& out, ScriptObject* self, Atom options) {
  out = ScriptAtom();
  if (atom::isNull(options)) {
    out = ScriptAtom::null();
    return;
  }
  if (!atom::is(options, AtomKind::Object)) return;
  auto* toplevel = static_cast<PlayerToplevel*>(self->toplevel());
  PlayerScriptCore* player = scriptPlayerOf(toplevel);
  if (player == nullptr) return;
  DudCore* core = toplevel->core();
  ScriptObject* object = atom::pointer<ScriptObject>(options);
  ScriptObjectBase* copy = player->newScriptObject(nullptr);
  if (copy == nullptr) return;
  ScriptAtom result;
  result.setObject(copy);
  HeapHashtable* visited = newVisitedTable(toplevel);
  // Entered before any property is converted, so a value that refers back to the options finds
  // this copy and the conversion doesn't recurse without end.
  visited->add(objectKey(object), objectKey(copy));
  // Declared variables: the class's own, then each base's; a name met
  // again keeps its most derived binding.
  Vxgc::GCHashtable seen;
  for (TraitsBindings* table = object->traits()->getTraitsBindings(); table != nullptr; table = table->base()) {
    const MultinameHashtable& names = table->table();
    // next returns the entry's index plus one and 0 at the end, hence i - 1 in the lookup.
    for (std::uint32_t i = 0; (i = names.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = names.entryAt(i - 1);
      if (!isPublicName(core, e) || seen.get(e.name) != nullptr) continue;
      // Noted before the kind test, so a derived class's accessor or method also hides a base
      // variable of the same name.
      seen.put(e.name, e.name);
      if (e.value == binding::kAmbiguous || binding::kind(e.value) != binding::kVariable) continue;
      ScriptAtom value;
      atomToScriptAtom(value, toplevel, toplevel->getPublicProperty(options, e.name), visited);
      setMember(*player, copy, core, e.name, value);
    }
  }
  // Index 0 both starts and ends the enumeration; each other index is fed back in to get the next.
  for (std::int32_t i = 0; (i = object->nextNameIndex(i)) != 0;) {
    String* name = core->atomToString(object->nextName(i));
    ScriptAtom value;
    atomToScriptAtom(value, toplevel, object->nextValue(i), visited);
    setMember(*player, copy, core, name, value);
  }
  delete visited;
  out = result;
}

}  // namespace zemplar
