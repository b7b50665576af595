// Early binding over every builtin class: for each public member of each
// class object and of its instances, and for each form of access (a read, a
// call that fits the member's signature, the same call as callpropvoid, a
// call with one argument too many, a construction and a write), the form
// the verifier reports (slot index, method dispatch id, getter or setter,
// conversion, late-bound) and the type it gives are those of the binding
// the late-bound path finds through the vtable of the real class object or
// instance.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/vm/core/verifier_test_support.h"
#include "vm/core/class_closure.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/verifier_rules.h"
#include "vm/core/vtable.h"

namespace {

using namespace zemplar;

// Records each writer call by the code offset of its instruction, in order.
class OffsetWriter : public CodeWriter {
 public:
  static constexpr std::uint32_t kNip = 0x1000;        // emitNip
  static constexpr std::uint32_t kInterface = 0x2000;  // emitInterfaceCall (or-ed with the opcode)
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
  void emitInterfaceCall(FrameState*, const std::uint8_t* pc, std::uint32_t opcode, std::uintptr_t, std::int32_t argc,
                         Traits* t) override {
    put(pc, {opcode | kInterface, argc, t});
  }
  void emitNip(FrameState*, const std::uint8_t* pc) override { put(pc, {kNip, 0, nullptr}); }
  std::map<std::int32_t, std::vector<Event>> events;

 private:
  void put(const std::uint8_t* pc, Event e) { events[std::int32_t(pc - m_start)].push_back(e); }
  const std::uint8_t* m_start = nullptr;
};

enum class Access { Read, Call, CallVoid, CallOver, Construct, Write };
constexpr Access kAccesses[] = {Access::Read,     Access::Call,      Access::CallVoid,
                                Access::CallOver, Access::Construct, Access::Write};
const char* accessName(Access a) {
  static const char* const kNames[] = {"read", "call", "callpropvoid", "call with one argument too many", "construct",
                                       "write"};
  return kNames[int(a)];
}

// A name bound in a type: its namespace's URI ("" for the public
// namespace) and its local name.
using MemberName = std::pair<std::string, std::string>;

struct Member {
  std::uint32_t classIndex;  // into the list of classes
  bool instanceSide;
  MemberName name;
  Access access;
  std::int32_t argc;
  std::int32_t offset = 0;  // of the instruction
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

// The names bound in a type and its bases under namespaces of public kind
// (the public namespace and URI namespaces such as the builtin methods').
std::set<MemberName> publicMembers(Traits* t) {
  std::set<MemberName> names;
  for (TraitsBindings* b = t->getTraitsBindings(); b != nullptr; b = b->base()) {
    const MultinameHashtable& table = b->table();
    for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = table.entryAt(i - 1);
      if (e.ns != nullptr && e.ns->getKind() == Namespace::kPublic) names.insert({utf8(e.ns->getURI()), utf8(e.name)});
    }
  }
  return names;
}

// The binding of a member name, the most derived first.
Binding bindingOf(Traits* t, const MemberName& name) {
  for (TraitsBindings* b = t->getTraitsBindings(); b != nullptr; b = b->base()) {
    const MultinameHashtable& table = b->table();
    for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
      const MultinameHashtable::Entry& e = table.entryAt(i - 1);
      if (e.ns != nullptr && e.ns->getKind() == Namespace::kPublic && utf8(e.name) == name.second &&
          utf8(e.ns->getURI()) == name.first)
        return e.value;
    }
  }
  return 0;
}

bool takesAnyCount(const MethodInfo* m) {
  return (m->flags() & (MethodInfo::kNeedArguments | MethodInfo::kNeedRest | MethodInfo::kIgnoreRest)) != 0;
}

class EarlyBindingFixture : public ::testing::Test, public vm_test::ToplevelFixture {
 protected:
  // The argument count an access passes: a method's required count (one
  // more for CallOver), one for a slot (a call of a class held there),
  // none otherwise; a write passes its value.
  std::int32_t argcFor(VTable* vtable, const MemberName& name, Access access) {
    if (access == Access::Read || access == Access::Construct) return 0;
    if (access == Access::Write) return 1;
    const Binding b = bindingOf(vtable->traits(), name);
    std::int32_t argc = 0;
    if (binding::isMethod(b)) {
      argc = vtable->methodEnv(binding::index(b))->method()->getMethodSignature(toplevel)->requiredCount();
    } else if (binding::isSlot(b)) {
      argc = 1;
    }
    return access == Access::CallOver ? argc + 1 : argc;
  }

  // Checks the events of one access against the late-bound binding b.
  void expectAccess(const Member& m, VTable* vtable, Binding b, const std::vector<OffsetWriter::Event>& ev,
                    const std::string& what) {
    Traits* receiver = vtable->traits();
    TraitsBindings* tb = receiver->getTraitsBindings();
    const std::uint32_t id = binding::index(b);
    const auto methodAt = [&](std::uint32_t i) { return vtable->methodEnv(i)->method(); };
    const auto returnOf = [&](MethodInfo* method) { return method->getMethodSignature(toplevel)->returnTraits(); };
    ASSERT_FALSE(ev.empty()) << what;
    const std::uint8_t opcode = m.access == Access::Read        ? op::kGetProperty
                                : m.access == Access::Call      ? op::kCallProperty
                                : m.access == Access::CallVoid  ? op::kCallPropVoid
                                : m.access == Access::CallOver  ? op::kCallPropLex
                                : m.access == Access::Construct ? op::kConstructProp
                                                                : op::kSetProperty;
    const auto lateBound = [&](Traits* type) {
      EXPECT_EQ(ev[0].opcode, opcode) << what << " stays late-bound";
      EXPECT_EQ(ev[0].type, type) << what;
    };
    // What a binding types (the verifier's bindingType, from the vtable).
    Traits* bound = nullptr;
    if (binding::isSlot(b)) bound = tb->slotType(id);
    if (binding::hasGetter(b)) bound = returnOf(methodAt(id));

    switch (m.access) {
      case Access::Read:
        if (binding::isSlot(b)) {
          EXPECT_EQ(ev[0].opcode, op::kGetSlot) << what;
          EXPECT_EQ(ev[0].a, std::int32_t(id)) << what;
          EXPECT_EQ(ev[0].type, bound) << what;
        } else {
          lateBound(binding::hasGetter(b) ? bound : nullptr);
        }
        break;
      case Access::Call:
      case Access::CallVoid:
      case Access::CallOver: {
        if (binding::isMethod(b)) {
          MethodInfo* method = methodAt(id);
          MethodSignature* sig = method->getMethodSignature(toplevel);
          const bool fits = m.argc >= sig->requiredCount() && (m.argc <= sig->paramCount() || takesAnyCount(method));
          if (!fits) {
            lateBound(nullptr);
            break;
          }
          EXPECT_EQ(ev[0].opcode, op::kCallMethod) << what;
          MethodInfo* called = method;
          if (ev[0].a != std::int32_t(id)) {
            // Math and String calls may take the "_" twin of the method.
            const bool specialises = receiver == core->builtinTypes().classType(BuiltinType::Math) ||
                                     receiver == core->builtinTraits(BuiltinType::String);
            String* twin = core->internStringLatin1(("_" + m.name.second).c_str());
            EXPECT_TRUE(specialises) << what;
            EXPECT_EQ(binding::index(tb->lookupBindingByName(twin)), std::uint32_t(ev[0].a)) << what;
            called = methodAt(std::uint32_t(ev[0].a));
          }
          EXPECT_EQ(ev[0].type, returnOf(called)) << what;
          if (m.access == Access::CallVoid) {
            ASSERT_EQ(ev.size(), 2u) << what;
            EXPECT_EQ(ev[1].opcode, op::kPop) << what;
          }
          break;
        }
        // A slot holding a class: its call converts or coerces the argument.
        Traits* converting = nullptr;
        std::uint8_t conversion = 0;
        if (binding::isSlot(b) && m.argc == 1 && bound != nullptr) {
          const struct {
            BuiltinType type;
            std::uint8_t opcode;
          } kConversions[] = {{BuiltinType::Int, op::kConvertI},     {BuiltinType::Uint, op::kConvertU},
                              {BuiltinType::Number, op::kConvertD},  {BuiltinType::Boolean, op::kConvertB},
                              {BuiltinType::String, op::kConvertS}};
          for (const auto& c : kConversions) {
            if (bound == core->builtinTypes().classType(c.type)) conversion = c.opcode;
          }
          if (conversion == 0 && bound->itraits() != nullptr && bound->creator() == nullptr &&
              bound->base() == core->builtinTraits(BuiltinType::Class)) {
            conversion = op::kCoerce;
            converting = bound->itraits();
          }
        }
        if (conversion == 0) {
          lateBound(nullptr);
          break;
        }
        EXPECT_EQ(ev[0].opcode, conversion) << what;
        if (converting != nullptr) {
          EXPECT_EQ(ev[0].type, converting) << what;
        }
        ASSERT_GE(ev.size(), 2u) << what;
        EXPECT_EQ(ev[1].opcode, m.access == Access::CallVoid ? std::uint32_t(op::kPop) : OffsetWriter::kNip) << what;
        break;
      }
      case Access::Construct:
        lateBound(bound);
        break;
      case Access::Write:
        if (binding::hasSetter(b)) {
          EXPECT_EQ(ev[0].opcode, op::kSetProperty) << what;
          EXPECT_EQ(ev[0].type, returnOf(methodAt(binding::hasGetter(b) ? id + 1 : id))) << what;
        } else if (binding::kind(b) == binding::kVariable) {
          EXPECT_EQ(ev[0].opcode, op::kSetSlot) << what;
          EXPECT_EQ(ev[0].a, std::int32_t(id)) << what;
          EXPECT_EQ(ev[0].type, bound) << what;
        } else {
          // A constant written outside its initialiser, a method, a getter
          // alone or no binding.
          lateBound(bound);
        }
        break;
    }
  }
};

TEST_F(EarlyBindingFixture, EveryAccessOfEveryPublicMemberMatchesTheLateBoundBinding) {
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

  // One body per class: every access of every member of both sides.
  std::vector<Member> members;
  for (std::uint32_t k = 0; k < classes.size(); ++k) {
    ClassClosure* cc = classes[k].second;
    for (int side = 0; side < 2; ++side) {
      VTable* vtable = side == 0 ? cc->vtable() : cc->ivtable();
      for (const MemberName& n : publicMembers(vtable->traits())) {
        for (Access a : kAccesses) members.push_back({k, side == 1, n, a, argcFor(vtable, n, a)});
      }
    }
  }
  vm_test::VerifierBlock block;
  for (std::uint32_t k = 0; k < classes.size(); ++k) {
    const abc::Multiname className = classes[k].first;
    vm_test::BodySpec spec;
    spec.maxStack = 40;
    spec.code = [&members, k, className, pub](vm_test::BodyAsm& a) {
      a.op(op::kGetLocal0).op(op::kPushScope);
      for (Member& m : members) {
        if (m.classIndex != k) continue;
        a.op(op::kGetLex).mn(className);
        if (m.instanceSide) a.op(op::kConstruct).u30(0);
        for (std::int32_t i = 0; i < m.argc; ++i) a.op(op::kPushNull);
        m.offset = a.here();
        const abc::Multiname name =
            abc::qname(m.name.first.empty() ? pub : abc::Ns{abc::NsKind::Namespace, m.name.first}, m.name.second);
        switch (m.access) {
          case Access::Read: a.op(op::kGetProperty).mn(name).op(op::kPop); break;
          case Access::Call: a.op(op::kCallProperty).mn(name).u30(std::uint32_t(m.argc)).op(op::kPop); break;
          case Access::CallVoid: a.op(op::kCallPropVoid).mn(name).u30(std::uint32_t(m.argc)); break;
          case Access::CallOver: a.op(op::kCallPropLex).mn(name).u30(std::uint32_t(m.argc)).op(op::kPop); break;
          case Access::Construct: a.op(op::kConstructProp).mn(name).u30(0).op(op::kPop); break;
          case Access::Write: a.op(op::kSetProperty).mn(name); break;
        }
        m.nameIndex = u30At(a.code, std::size_t(m.offset) + 1);
      }
      a.op(op::kReturnVoid);
    };
    block.add(spec);
  }
  PoolObject* pool = block.load(*this);

  std::size_t checked = 0;
  std::map<Access, std::size_t> bound;  // accesses reported early-bound, by form
  for (std::uint32_t k = 0; k < classes.size(); ++k) {
    OffsetWriter writer;
    const vm_test::ThrownError e = vm_test::thrownBy(core, [&] {
      Verifier v(block.method(k), toplevel, nullptr);
      v.verify(&writer);
    });
    ASSERT_FALSE(e.thrown) << *classes[k].first.name << ": " << e.message;
    ClassClosure* cc = classes[k].second;
    for (const Member& m : members) {
      if (m.classIndex != k) continue;
      VTable* vtable = m.instanceSide ? cc->ivtable() : cc->vtable();
      // The name as the block's code names it (the late-bound path of
      // compiled code reads the same pool entry).
      Multiname name;
      pool->parseMultinameIndex(m.nameIndex, name);
      const Binding b = toplevel->getBinding(vtable->traits(), &name);
      const std::string what = *classes[k].first.name + (m.instanceSide ? "#" : ".") +
                               (m.name.first.empty() ? "" : m.name.first + "::") + m.name.second + " (" +
                               accessName(m.access) + ", " + std::to_string(m.argc) + " arguments)";
      const auto it = writer.events.find(m.offset);
      ASSERT_NE(it, writer.events.end()) << what;
      expectAccess(m, vtable, b, it->second, what);
      if (it->second[0].opcode != op::kGetProperty && it->second[0].opcode != op::kCallProperty &&
          it->second[0].opcode != op::kCallPropVoid && it->second[0].opcode != op::kCallPropLex &&
          it->second[0].opcode != op::kConstructProp && it->second[0].opcode != op::kSetProperty)
        ++bound[m.access];
      ++checked;
    }
  }
  EXPECT_EQ(checked, members.size());
  EXPECT_GT(checked, 3000u);
  // Every form but construction has members it binds early.
  EXPECT_GT(bound[Access::Read], 50u);
  EXPECT_GT(bound[Access::Call], 300u);
  EXPECT_GT(bound[Access::CallVoid], 300u);
  EXPECT_GT(bound[Access::CallOver], 100u);
  EXPECT_GT(bound[Access::Write], 10u);
}

// The twin of a Math or String method is found by the text "_" + name
// without building that string when the name is short and 8-bit. For names
// of every kind (the classes' own members, which have twins or not, random
// 8-bit texts with and without NUL units, 16-bit and long texts), the twin
// found agrees with the one the built string names: the same string when it
// is interned already, and no binding of String or Math when it is not.
TEST_F(EarlyBindingFixture, TwinNamesAgreeWithTheBuiltNames) {
  Traits* string = core->builtinTraits(BuiltinType::String);
  Traits* math = core->builtinTypes().classType(BuiltinType::Math);
  std::vector<String*> names;
  for (Traits* t : {string, math}) {
    for (const MemberName& n : publicMembers(t)) names.push_back(core->internStringLatin1(n.second.c_str()));
  }
  std::mt19937 random(46);
  for (int i = 0; i < 400; ++i) {
    std::string text(random() % (i % 4 == 0 ? 90 : 12), 'a');
    for (char& c : text) c = char(i % 8 == 1 ? random() % 4 : 'a' + random() % 26);
    names.push_back(core->internString(core->newStringLatin1(text.data(), std::int32_t(text.size()))));
    if (i % 5 == 0) static_cast<void>(core->internString(core->newStringLatin1(("_" + text).data(), std::int32_t(text.size() + 1))));
  }
  const char16_t wide[] = {u'c', u'h', 0x4E2D, u'r'};
  names.push_back(core->internStringUTF16(wide, 4));
  ASSERT_GT(names.size(), 400u);
  for (String* name : names) {
    String* found = findTwinName(core, name);
    String* built = core->internString(core->concatStrings(core->internStringLatin1("_"), name));
    if (found != nullptr) {
      EXPECT_EQ(found, built) << utf8(name);
      continue;
    }
    for (Traits* t : {string, math})
      EXPECT_EQ(t->getTraitsBindings()->lookupBindingByName(built), binding::kNone) << utf8(name);
  }
}

}  // namespace
