// player/core/script_value_conversion.cpp: values between the ActionScript 3
// model and the older model. An object met for the first time is made at
// once and recorded in the visited table (so cycles and shared references
// end there), and its properties are filled later from a work list: the
// depth of a graph costs list entries, never machine stack.
#include "player/core/script_value_conversion.h"

#include <cmath>
#include <vector>

#include "gc/vmpi_clock.h"
#include "player/core/core_player.h"
#include "player/core/dud_bridge.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_script_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/string_rep16.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/math_utils.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Each direction has its own class of the same shape: run converts the root value, then drains a
// list of objects whose properties are still to be copied, and fill calls convert again for each
// property, which may add to that list. The visited table maps a source object to its result and
// gets its entry before the properties are read, so a reference back finds the unfinished copy.
// Going to the older model, a null table switches from copying to wrapping; the way back needs a
// table. A value that has no counterpart arrives as undefined.
constexpr std::uint32_t kSpriteClass = 411;
// The bridged classes whose objects cross as their older-model object.
constexpr std::uint32_t kBridgedClasses[] = {341, 343, 345, 348};  // NetConnection, NetStream,
                                                                    // ProductManager, SharedObject
constexpr double kMaxDateTime = 8.64e15;

// Tags a bare address as an Object atom so that the table can store it. Older-model objects get
// the same tag although they are no ScriptObject, so such an atom must be unpacked with the
// pointer type that went in.
Atom objectKey(const void* object) { return atom::fromPointer(object, AtomKind::Object); }

// A Sprite's timeline as a clip value; false when it has none.
bool spriteAsClip(ScriptAtom& out, PlayerToplevel* toplevel, PlayerScriptCore& player, ScriptObject* object) {
  if (!toplevel->isPlayerClassInstance(object->toAtom(), kSpriteClass)) return false;
  ScriptThread* timeline = toplevel->playerCore()->displayServices().timelineOf(object);
  // On false, out is untouched and the caller goes on to treat the Sprite like any other object.
  if (timeline == nullptr) return false;
  // The timeline's object is made on first use.
  if (OlderScriptModel* model = player.model()) static_cast<void>(model->clipObject(player, timeline));
  out.setClip(timeline, player);
  return true;
}

// Null means either that no listed class matches or that the matching object has no older-model
// object to offer; convertShallow answers both with a holder.
ScriptObjectBase* bridgedObject(PlayerToplevel* toplevel, ScriptObject* object) {
  for (std::uint32_t id : kBridgedClasses) {
    if (!toplevel->isPlayerClassInstance(object->toAtom(), id)) continue;
    // The class test says nothing about the C++ type, hence the checked cast.
    auto* carrier = dynamic_cast<DudBridgeCarrier*>(object);
    return carrier != nullptr ? carrier->dudBridge().coreObject() : nullptr;
  }
  return nullptr;
}

// ---- ActionScript 3 to the older model ----

class ToScriptConversion {
 public:
  ToScriptConversion(PlayerToplevel* toplevel, PlayerScriptCore& player, HeapHashtable* visited)
      : m_toplevel(toplevel), m_player(player), m_visited(visited) {}

  // For {b: {c: 1}}, convert makes an empty outer copy and lists it; its fill makes an empty copy
  // for b, attaches it and lists that; the next fill stores c. The reference in out stays valid
  // throughout because copies are filled in place.
  void run(ScriptAtom& out, Atom value) {
    convert(out, value);
    while (!m_pending.empty()) {
      // Taken by value: fill may push to the vector, which can move its elements.
      const Pending next = m_pending.back();
      m_pending.pop_back();
      fill(next.source, next.target);
    }
  }

 private:
  struct Pending {
    ScriptObject* source;       // reached from the converted value
    ScriptObjectBase* target;   // kept by the visited table
  };

  void convert(ScriptAtom& out, Atom value) {
    out = ScriptAtom();
    // Tested before the kinds, because the object and string cases below use the pointer they
    // unpack.
    if (atom::isNull(value)) {
      out = ScriptAtom::null();
      return;
    }
    DudCore* core = m_toplevel->core();
    switch (atom::kind(value)) {
      case AtomKind::Object: convertObject(out, atom::pointer<ScriptObject>(value)); return;
      case AtomKind::String:
        out.setStringRep(StringRep16::newFromString(m_player.names(), atom::pointer<String>(value)));
        return;
      case AtomKind::Boolean: out = ScriptAtom(value == atom::kTrue); return;
      // Integers travel as doubles, which hold every 32-bit value exactly.
      case AtomKind::Integer: out.setDouble(double(core->toInt32(value)), m_player); return;
      case AtomKind::Double: out.setDouble(atom::doubleValue(value), m_player); return;
      default: return;  // namespaces, undefined
    }
  }

  void convertObject(ScriptAtom& out, ScriptObject* object) {
    // Comes before the table lookup, so a Sprite with a timeline becomes a clip with or without a
    // table and is never copied or recorded.
    if (spriteAsClip(out, m_toplevel, m_player, object)) return;
    if (m_visited == nullptr) {
      convertShallow(out, object);
      return;
    }
    const Atom known = m_visited->get(objectKey(object));
    if (atom::isNonNull(known, AtomKind::Object)) {
      out.setObject(atom::pointer<ScriptObjectBase>(known));
      return;
    }
    ScriptObjectBase* copy = m_player.newScriptObject(nullptr);
    // Without a new object, out keeps the undefined that convert put there, and nothing is
    // recorded or listed.
    if (copy == nullptr) return;
    // Recorded before any property is read. With o.self = o, filling o meets o again, finds this
    // entry and makes the copy its own member instead of copying forever.
    m_visited->add(objectKey(object), objectKey(copy));
    m_pending.push_back({object, copy});
    out.setObject(copy);
  }

  void convertShallow(ScriptAtom& out, ScriptObject* object) {
    if (ScriptObjectBase* bridged = bridgedObject(m_toplevel, object)) {
      out.setObject(bridged);
      return;
    }
    ScriptObjectBase* holder = m_player.newScriptObject(nullptr);
    if (holder == nullptr) return;
    // FromScriptConversion tests this kind before it reads the held atom, so kind and atom must be
    // set together.
    holder->m_nativeKind = ScriptObjectBase::kKindHolder;
    holder->setHeldAtom(object->toAtom());
    out.setObject(holder);
  }

  // Copies the dynamic properties in enumeration order.
  void fill(ScriptObject* source, ScriptObjectBase* target) {
    DudCore* core = m_toplevel->core();
    // Index 0 starts the enumeration, and a result of 0 or less ends it.
    for (std::int32_t i = source->nextNameIndex(0); i > 0; i = source->nextNameIndex(i)) {
      const TempUtf8String name(core->atomToString(source->nextName(i)));
      ScriptAtom value;
      // A nested object comes back still empty and listed for later, so this call never leads into
      // another fill.
      convert(value, source->nextValue(i));
      ScriptAtom key;
      m_player.newStringAtom(key, name.c_str());
      target->setMember(key, value, 0);
    }
  }

  PlayerToplevel* m_toplevel;
  PlayerScriptCore& m_player;
  HeapHashtable* m_visited;
  std::vector<Pending> m_pending;
};

// ---- the older model to ActionScript 3 ----

double dateTimeOf(const ScriptObjectBase* date) {
  // A date that yields no value takes the present time. A value that is not finite or lies beyond
  // the limit gives NaN, while the limit itself is accepted on both sides.
  double time;
  if (!date->dateValue(time)) time = vmpiGetDate();
  if (std::isnan(time) || std::isinf(time) || time < -kMaxDateTime || time > kMaxDateTime) return NAN;
  // Adding 0.0 turns a negative zero into a positive one and changes no other value.
  return MathUtils::toInteger(time) + 0.0;
}

class FromScriptConversion {
 public:
  FromScriptConversion(PlayerToplevel* toplevel, HeapHashtable* visited)
      : m_toplevel(toplevel), m_core(toplevel->playerCore()), m_visited(visited) {}

  Atom run(const ScriptAtom& value) {
    const Atom result = convert(value);
    while (!m_pending.empty()) {
      const Pending next = m_pending.back();
      m_pending.pop_back();
      fill(next.source, next.target);
    }
    // The atom was taken before the filling, but it refers to the same object, which is complete
    // by now.
    return result;
  }

 private:
  struct Pending {
    ScriptObjectBase* source;  // reached from the converted value
    ScriptObject* target;      // kept by the visited table
  };

  Atom convert(const ScriptAtom& raw) {
    const ScriptAtom value = raw.unwrapped();
    switch (value.kind()) {
      // Integers and numbers share one route, so 5 and 5.0 give the same atom.
      case ScriptAtom::kInt: return m_core->doubleToAtom(double(value.intValue()));
      case ScriptAtom::kNumber: return m_core->doubleToAtom(value.doubleValue());
      case ScriptAtom::kString:
      case ScriptAtom::kInternedString: {
        String* s = m_core->newStringFromRep(value.stringRep());
        return s != nullptr ? s->toAtom() : atom::kNullString;
      }
      case ScriptAtom::kObject: return convertObject(value.object());
      case ScriptAtom::kNull: return atom::kNullObject;
      case ScriptAtom::kBoolean: return atom::fromBoolean(value.booleanValue());
      // A Sprite sent over as a clip therefore does not return as a Sprite.
      default: return atom::kUndefined;  // undefined, clips, anything else
    }
  }

  Atom convertObject(ScriptObjectBase* object) {
    if (object == nullptr) return atom::kUndefined;
    const Atom known = m_visited->get(objectKey(object));
    // Undefined is the table's answer for an unknown object. The table is used without a null
    // test, which is why callers must supply one.
    if (known != atom::kUndefined) return known;
    switch (object->m_nativeKind) {
      case ScriptObjectBase::kKindDate: {
        auto* dateClass = static_cast<DateClass*>(m_toplevel->dateClass());
        const Atom date = dateClass->newDate(DateValue(dateTimeOf(object)))->toAtom();
        // Dates are recorded too, so two references to one date yield one Date. They are not
        // listed for filling: only the time crosses, not properties added to the date.
        m_visited->add(objectKey(object), date);
        return date;
      }
      case ScriptObjectBase::kKindHolder: {
        // The held atom is returned as it is, without a copy, which preserves the object's
        // identity over a round trip.
        const Atom held = object->heldAtom();
        m_visited->add(objectKey(object), held);
        return held;
      }
      default: break;
    }
    // Arrays start with length 0 and grow as fill stores their elements. Every kind without a case
    // here becomes a plain object.
    ScriptObject* copy = object->m_nativeKind == ScriptObjectBase::kKindArray
                             ? static_cast<ScriptObject*>(m_toplevel->newArray(0))
                             : m_toplevel->objectClass()->createPlainInstance();
    m_visited->add(objectKey(object), copy->toAtom());
    m_pending.push_back({object, copy});
    return copy->toAtom();
  }

  // Copies the slots in their order, except those marked don't-enumerate
  // and native functions; array elements are slots named by their index.
  void fill(ScriptObjectBase* source, ScriptObject* target) {
    // Positions may be vacant, so a null slot is passed over and does not end the loop.
    for (std::int32_t i = 0; i < source->ownSlotCount(); ++i) {
      const ScriptSlot* slot = source->ownSlotAt(i);
      if (slot == nullptr || (slot->m_attributes & kSlotDontEnum) != 0) continue;
      const ScriptAtom value = slot->m_value.get();
      // Only objects with a native handler are left out; any other object in a slot goes through
      // convert.
      if (const ScriptObjectBase* function = value.object(); function != nullptr && function->nativeHandler() != nullptr)
        continue;
      String* name = m_core->newStringFromRep(slot->m_name.get().stringRep());
      if (name == nullptr) continue;
      const Atom converted = convert(value);
      m_toplevel->setPublicProperty(target->toAtom(), m_core->internString(name), converted);
    }
  }

  PlayerToplevel* m_toplevel;
  PlayerDudCore* m_core;
  HeapHashtable* m_visited;
  std::vector<Pending> m_pending;
};

}  // namespace

PlayerScriptCore* scriptPlayerOf(PlayerToplevel* toplevel) { return toplevel->playerCore()->corePlayer(); }

// Allocated in the collector, so a caller may delete it once done or leave it to be collected.
HeapHashtable* newVisitedTable(PlayerToplevel* toplevel) {
  Vxgc::GC* gc = toplevel->core()->getGC();
  return new (gc) HeapHashtable(gc, 2);
}

void atomToScriptAtom(ScriptAtom& out, PlayerToplevel* toplevel, Atom value, HeapHashtable* visited) {
  // Cleared before the player is looked up, so a missing player yields undefined and not the
  // caller's earlier value.
  out = ScriptAtom();
  PlayerScriptCore* player = scriptPlayerOf(toplevel);
  if (player == nullptr) return;
  ToScriptConversion(toplevel, *player, visited).run(out, value);
}

// The list of objects to fill belongs to one call, but the table may serve several: an object met
// in two calls then gives the same result, already filled by the first.
Atom convertScriptAtom(PlayerToplevel* toplevel, const ScriptAtom* value, HeapHashtable* visited) {
  return FromScriptConversion(toplevel, visited).run(*value);
}

Atom scriptAtomToAtom(PlayerToplevel* toplevel, const ScriptAtom* value) {
  HeapHashtable* visited = newVisitedTable(toplevel);
  const Atom result = convertScriptAtom(toplevel, value, visited);
  // Freed at once, not left for the collector.
  delete visited;
  return result;
}

}  // namespace zemplar
