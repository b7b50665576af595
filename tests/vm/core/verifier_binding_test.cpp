// Early binding over every builtin class: for each public member of each
// class object and of its instances, the form the verifier reports for a
// read (slot index, getter, late-bound) and the type it gives are those of
// the binding the late-bound path finds through the vtable of the real
// class object or instance.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <set>

#include "tests/vm/core/verifier_test_support.h"
#include "vm/core/class_closure.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace {

using namespace zemplar;

// Records each writer call by the code offset of its instruction.
class OffsetWriter : public CodeWriter {
 public:
  struct Event {
    std::uint32_t opcode;
    std::int32_t a;
    Traits* type;
  };
  void beginMethod(FrameState*, const std::uint8_t* codeStart) override { m_start = codeStart; }
  void emitOp(FrameState*, const std::uint8_t* pc, std::uint32_t opcode, Traits* t) override { put(pc, {opcode, 0, t}); }
  void emitOp1(FrameState*, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t a, Traits* t) override {
    put(pc, {opcode, a, t});
  }
  void emitOp2(FrameState*, const std::uint8_t* pc, std::uint32_t opcode, std::int32_t a, std::int32_t, Traits* t) override {
    put(pc, {opcode, a, t});
  }
  std::map<std::int32_t, Event> events;

 private:
  void put(const std::uint8_t* pc, Event e) { events[std::int32_t(pc - m_start)] = e; }
  const std::uint8_t* m_start = nullptr;
};

struct Member {
  std::string className;
  bool instanceSide;
  std::string name;
  std::int32_t offset;  // of its getproperty
  std::uint32_t nameIndex = 0;
};

// The u30 at code[at].
std::uint32_t u30At(const std::vector<std::uint8_t>& code, std::size_t at) {
  std::uint32_t v = 0;
  for (int shift = 0; at < code.size(); shift += 7) {
    v |= std::uint32_t(code[at] & 0x7F) << shift;
    if ((code[at++] & 0x80) == 0) break;
  }
  return v;
}

std::string utf8(String* s) { return vm_test::text(s); }

// The public names bound in a type and its bases.
std::set<std::string> publicMembers(Traits* t) {
  std::set<std::string> names;
  for (TraitsBindings* b = t->getTraitsBindings(); b != nullptr; b = b->base()) {
    const MultinameHashtable& table = b->table();
    for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = table.entryAt(i - 1);
      if (e.ns != nullptr && e.ns->isPublic()) names.insert(utf8(e.name));
    }
  }
  return names;
}

class EarlyBindingFixture : public ::testing::Test, public vm_test::ToplevelFixture {};

TEST_F(EarlyBindingFixture, ReadsOfEveryPublicMemberMatchTheLateBoundBinding) {
  const abc::Ns pub{abc::NsKind::Package, ""};
  // The classes the builtin script defines, by the names it defines them under.
  std::vector<std::pair<abc::Multiname, ClassClosure*>> classes;
  for (std::uint32_t i = 0; i < builtinPool()->classes.length(); ++i) {
    ClassClosure* cc = builtinClass(i);
    Traits* c = builtinPool()->classes.get(i);
    if (cc == nullptr || c->itraits() == nullptr || c->itraits()->isInterface()) continue;
    Namespace* ns = c->itraits()->ns();
    if (ns == nullptr || !ns->isPublic()) continue;
    classes.emplace_back(abc::qname(pub, utf8(c->itraits()->name())), cc);
  }
  ASSERT_GT(classes.size(), 20u);

  std::vector<Member> members;
  vm_test::VerifierBlock block;
  for (auto& entry : classes) {
    const abc::Multiname className = entry.first;
    ClassClosure* cc = entry.second;
    Traits* ctraits = cc->vtable()->traits();
    Traits* itraits = cc->ivtable()->traits();
    const std::set<std::string> cm = publicMembers(ctraits);
    const std::set<std::string> im = publicMembers(itraits);
    const std::string cname = *className.name;
    vm_test::BodySpec spec;
    spec.maxStack = 4;
    spec.code = [&members, cm, im, className, cname](vm_test::BodyAsm& a) {
      a.op(op::kGetLocal0).op(op::kPushScope);
      for (int side = 0; side < 2; ++side) {
        for (const std::string& n : side == 0 ? cm : im) {
          a.op(op::kGetLex).mn(className);
          if (side == 1) a.op(op::kConstruct).u30(0);
          members.push_back({cname, side == 1, n, a.here()});
          a.op(op::kGetProperty).name(n).op(op::kPop);
          members.back().nameIndex = u30At(a.code, std::size_t(members.back().offset) + 1);
        }
      }
      a.op(op::kReturnVoid);
    };
    block.add(spec);
  }
  PoolObject* pool = block.load(*this);
  // The bodies are written twice (names first, then with pool indices):
  // keep the offsets of the second writing.
  ASSERT_EQ(members.size() % 2, 0u);
  members.erase(members.begin(), members.begin() + std::ptrdiff_t(members.size() / 2));

  std::size_t checked = 0;
  std::size_t next = 0;
  for (std::uint32_t k = 0; k < classes.size(); ++k) {
    OffsetWriter writer;
    const vm_test::ThrownError e = vm_test::thrownBy(core, [&] {
      Verifier v(block.method(k), toplevel, nullptr);
      v.verify(&writer);
    });
    ASSERT_FALSE(e.thrown) << *classes[k].first.name << ": " << e.message;
    ClassClosure* cc = classes[k].second;
    for (; next < members.size() && members[next].className == *classes[k].first.name; ++next) {
      const Member& m = members[next];
      VTable* vtable = m.instanceSide ? cc->ivtable() : cc->vtable();
      // The name as the block's code names it (the late-bound path of
      // compiled code reads the same pool entry).
      Multiname name;
      pool->parseMultinameIndex(m.nameIndex, name);
      const Binding b = toplevel->getBinding(vtable->traits(), &name);
      TraitsBindings* tb = vtable->traits()->getTraitsBindings();
      const auto it = writer.events.find(m.offset);
      ASSERT_NE(it, writer.events.end()) << m.className << "." << m.name;
      const OffsetWriter::Event& ev = it->second;
      const std::string what = m.className + (m.instanceSide ? "#" : ".") + m.name;
      switch (binding::kind(b)) {
        case binding::kVariable:
        case binding::kConstant:
          EXPECT_EQ(ev.opcode, op::kGetSlot) << what;
          EXPECT_EQ(ev.a, std::int32_t(binding::index(b))) << what;
          EXPECT_EQ(ev.type, tb->slotType(binding::index(b))) << what;
          break;
        case binding::kGetter:
        case binding::kGetterSetter:
          EXPECT_EQ(ev.opcode, op::kGetProperty) << what;
          EXPECT_EQ(ev.type, vtable->methodEnv(binding::index(b))->method()->getMethodSignature(toplevel)->returnTraits())
              << what;
          break;
        default:
          EXPECT_EQ(ev.opcode, op::kGetProperty) << what << " stays late-bound";
          EXPECT_EQ(ev.type, nullptr) << what;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, members.size());
  EXPECT_GT(checked, 150u);
}

}  // namespace
