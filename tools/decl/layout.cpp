// tools/decl/layout.cpp: slot numbering and offsets of every side.
#include "tools/decl/layout.h"

#include <set>

#include "tools/decl/model.h"
#include "vm/core/slot_layout.h"

namespace decl {

namespace {

// Assigns ids from firstId and offsets from `start` by the VM's slot layout
// rule (vm/core/slot_layout.h); returns the area size.
std::uint32_t layOut(std::vector<SlotDef>& slots, std::uint32_t firstId, std::uint32_t start, Diagnostics& diag) {
  // The first pass only counts, since the place where pointers and doubles begin depends on how
  // many slots the groups before them hold.
  std::uint32_t c32 = 0, cp = 0, c64 = 0;
  for (SlotDef& s : slots) {
    // A slot that defines a class is laid out as a pointer, whatever its declared type.
    s.group = s.definesClass ? SlotGroup::Pointer : groupOf(s.type);
    if (s.group == SlotGroup::Word32) ++c32;
    if (s.group == SlotGroup::Pointer) ++cp;
    if (s.group == SlotGroup::Double) ++c64;
  }
  const zemplar::SlotAreaPlan plan = zemplar::planSlotArea(c32, cp, c64);
  std::uint32_t word = plan.word32, ptr = plan.pointer, dbl = plan.doubles;
  std::uint32_t id = firstId;
  for (SlotDef& s : slots) {
    // Each group advances its own cursor while ids follow declaration order. For an int, a string,
    // a double and another int from start 0, ids 1 to 4 get offsets 0, 8, 16 and 4, and the size
    // is 24.
    std::uint32_t& cursor = s.group == SlotGroup::Word32 ? word : s.group == SlotGroup::Pointer ? ptr : dbl;
    s.offset = start + cursor;
    cursor += s.group == SlotGroup::Word32 ? 4 : 8;
    s.slotId = id++;
    // A declared id of 0 means none was fixed. A mismatch is only reported; the slot keeps the
    // computed id.
    if (s.declaredSlotId != 0 && static_cast<std::uint32_t>(s.declaredSlotId) != s.slotId)
      diag.error(s.loc, "slot " + s.name + " has id " + std::to_string(s.slotId) + ", not the fixed id " +
                            std::to_string(s.declaredSlotId));
  }
  return plan.size;
}

class Layout {
 public:
  Layout(Block& b, Diagnostics& d) : b_(b), diag_(d) {}

  void run() {
    for (auto& c : b_.classStore) instanceSide(*c);
    for (auto& c : b_.classStore) staticSide(*c);
    for (ScriptDef* s : b_.scripts) s->areaSize = layOut(s->slots, 1, 0, diag_);
    for (MethodDef* m : b_.methods)
      if (m->needsActivation) layOut(m->activationSlots, 1, 0, diag_);
  }

 private:
  // Lays out the base first, because ids and offsets here build on its results. The done_ set lets
  // a class be reached both from the store and through its subclasses without a second layout.
  void instanceSide(ClassDef& c) {
    if (done_.count(&c)) return;
    done_.insert(&c);
    ClassDef* base = const_cast<ClassDef*>(c.base);
    if (base) instanceSide(*base);
    // Ids continue those of the base: after a base with 3 slots, the first one here is 4.
    std::uint32_t firstId = (base ? base->instanceSlotCount : 0) + 1;
    const ClassDef* owner = c.instanceNativeOwner();
    std::uint32_t start = 0;
    // With a native type of its own, the class counts offsets from its embedded m_slots, so start
    // stays 0.
    if (owner == &c) {
      std::string t = qualifyNative(c.native.instanceType);
      c.instanceBaseExpr = c.instanceSlots.empty() ? "sizeof(" + t + ")" : "offsetof(" + t + ", m_slots)";
      // Compiled classes between this native type and the next one above put
      // their slots where this type's own fields would lie.
      for (const ClassDef* b = c.base; b && b != (c.base ? c.base->instanceNativeOwner() : nullptr); b = b->base)
        if (!b->instanceSlots.empty())
          diag_.error(c.loc, "native class " + c.qname + " extends " + b->qname +
                                 ", whose slots follow a native type; the native type of " + c.qname +
                                 " would overlap them");
    } else {
      std::string t = owner ? qualifyNative(owner->native.instanceType) : std::string("zemplar::ScriptObject");
      c.instanceBaseExpr = "sizeof(" + t + ")";
      // The owner's own slots lie inside its sizeof, so only classes below it count. Two with
      // areas of 8 and 16 give a start of 24.
      for (const ClassDef* b = c.base; b && b != owner; b = b->base) start += b->instanceAreaSize;
    }
    c.instanceAreaStart = start;
    c.instanceAreaSize = layOut(c.instanceSlots, firstId, start, diag_);
    c.instanceSlotCount = firstId - 1 + static_cast<std::uint32_t>(c.instanceSlots.size());
  }

  // Static slots are not inherited, so ids begin at 1 for every class.
  void staticSide(ClassDef& c) {
    if (c.hasNativeClassType()) {
      std::string t = qualifyNative(c.native.classType);
      c.staticBaseExpr = c.staticSlots.empty() ? "sizeof(" + t + ")" : "offsetof(" + t + ", m_slots)";
    } else {
      c.staticBaseExpr = "sizeof(zemplar::ClassClosure)";
    }
    c.staticAreaSize = layOut(c.staticSlots, 1, 0, diag_);
  }

  Block& b_;
  Diagnostics& diag_;
  std::set<const ClassDef*> done_;
};

}  // namespace

void layOutBlock(Block& block, Diagnostics& diag) { Layout(block, diag).run(); }

}  // namespace decl
