// tests/api/net/object_framework_test.cpp: the framework under both formats
// and the natives of its script objects: which members of a class travel
// (own first, then each base; variables and read-write accessors only, none
// marked Transient), externalizable classes (their alias is required, a
// mismatched one refused, their hooks read and write through the value's own
// tables), the dynamic-property writer, members a class refuses on reading,
// and the natives of ObjectInput, ObjectOutput, DynamicPropertyOutput and
// ObjectEncoding, including objects kept past their hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "api/net/object_encoding.h"
#include "api/net/object_io.h"
#include "tests/api/net/amf_test_support.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"

namespace object_framework_test {

using namespace amf_test;
using zemplar::DynamicPropertyOutputObject;
using zemplar::ObjectEncodingClass;
using zemplar::ObjectInputObject;
using zemplar::ObjectOutputObject;
using zemplar::TraitsInfo;

// A script function whose calls go to a hook (a Function may add no field:
// the hook is found by the function's address).
inline std::map<const void*, std::function<zemplar::Atom(std::int32_t, zemplar::Atom*)>>& functionHooks() {
  static std::map<const void*, std::function<zemplar::Atom(std::int32_t, zemplar::Atom*)>> hooks;
  return hooks;
}

class HookedFunction : public zemplar::FunctionObject {
 public:
  explicit HookedFunction(zemplar::VTable* vtable) : FunctionObject(vtable, nullptr) {}
  Atom call(std::int32_t argc, Atom* argv) override { return functionHooks()[this](argc, argv); }
  zemplar::CodeContext* getFunctionCodeContext() override {
    return static_cast<PlayerToplevel*>(toplevel())->ownCodeContext();
  }
};

class ObjectFrameworkTest : public ::testing::Test {
 protected:
  ~ObjectFrameworkTest() override { functionHooks().clear(); }

  std::vector<std::string> sealedNames(const char* className) {
    TraitsInfo* info = TraitsInfo::forClass(f.top, f.fixtureClass(className)->itraits());
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < info->sealedCount(); ++i) names.push_back(f.p.text(info->sealedName(i)));
    return names;
  }
  AS3Object* function(std::function<Atom(std::int32_t, Atom*)> body) {
    zemplar::ClassClosure* functionClass = f.top->functionClass();
    zemplar::VTable* vtable = functionClass->ivtable();
    auto* fn = new (zemplar::allocClassObject(vtable, sizeof(HookedFunction))) HookedFunction(vtable);
    fn->setDelegate(functionClass->prototypeObject());
    functionHooks()[fn] = std::move(body);
    return f.p.kept->keep(fn);
  }
  ObjectEncodingClass* encodingClass() {
    return static_cast<ObjectEncodingClass*>(f.playerClass(ObjectEncodingClass::kPlayerClassId));
  }

  AmfFixture f;
};

TEST_F(ObjectFrameworkTest, VariablesAndReadWriteAccessorsTravelOwnNamesFirst) {
  // Not the constant, the read-only, write-only, private, internal or
  // Transient members (a Transient setter counts for its accessor).
  std::vector<std::string> members = sealedNames("Members");
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"readWrite", "variable"}));
  const std::vector<std::string> derived = sealedNames("Derived");
  ASSERT_EQ(derived.size(), 3u);
  EXPECT_EQ(derived[0], "own");
  EXPECT_EQ(std::set<std::string>(derived.begin() + 1, derived.end()),
            (std::set<std::string>{"readWrite", "variable"}));

  // An instance of an aliased class round-trips through its sealed members;
  // without an alias it reads as an Object carrying them.
  AS3Object* instance = f.newInstance("Derived");
  f.set(instance->toAtom(), "variable", atom::fromInteger(3));
  f.set(instance->toAtom(), "readWrite", atom::fromInteger(4));
  f.set(instance->toAtom(), "own", f.strAtom("o"));
  const Atom plain = f.decode(f.encode(instance->toAtom()));
  EXPECT_EQ(atom::pointer<AS3Object>(plain)->traits(), f.top->objectClass()->itraits());
  EXPECT_EQ(f.get(plain, "readWrite"), atom::fromInteger(4));
  f.registerAlias("derived", f.fixtureClass("Derived"));
  for (const std::uint32_t encoding : {0u, 3u}) {
    const Atom back = f.decode(f.encode(instance->toAtom(), encoding), encoding);
    EXPECT_TRUE(f.p.core->istype(back, f.fixtureClass("Derived")->itraits())) << encoding;
    EXPECT_EQ(f.get(back, "variable"), atom::fromInteger(3)) << encoding;
    EXPECT_EQ(f.get(back, "readWrite"), atom::fromInteger(4)) << encoding;
    EXPECT_EQ(f.text(f.get(back, "own")), "o") << encoding;
  }
}

TEST_F(ObjectFrameworkTest, AMemberTheClassRefusesIsReportedAndSkipped) {
  f.registerAlias("pt", f.fixtureClass("Point2"));
  // Sealed names x and zzz; Point2 has no zzz and is not dynamic.
  const Atom back = f.decode({0x0A, 0x23, 0x05, 0x70, 0x74, 0x03, 0x78, 0x07, 0x7A, 0x7A, 0x7A, 0x04, 0x01, 0x04, 0x02});
  EXPECT_EQ(f.p.core->toNumber(f.get(back, "x")), 1);
  EXPECT_TRUE(f.p.consoleHas("zzz"));
}

// An error no script may catch (the script time-out's end) that leaves a
// setter ends the whole read and reaches the caller: the setters of the
// objects after it do not run.
TEST_F(ObjectFrameworkTest, AnUncatchableErrorOfASetterEndsTheRead) {
  f.registerAlias("g", f.fixtureClass("Guarded"));
  int calls = 0;
  externalHooks().set = [&](AS3Object*, std::int32_t) {
    ++calls;
    auto* record = new (f.p.gc) zemplar::Exception(f.p.core, f.str("stopped")->toAtom(), nullptr);
    record->setFlags(zemplar::Exception::kNotCatchable);
    zemplar::throwException(f.p.core, record);
  };
  for (const std::uint32_t encoding : {3u, 0u}) {
    const Bytes bytes = f.encode(f.newArray({f.newInstance("Guarded")->toAtom(), f.newInstance("Guarded")->toAtom(),
                                             f.newInstance("Guarded")->toAtom()})
                                     ->toAtom(),
                                 encoding);
    calls = 0;
    const auto thrown = f.thrownBy([&] { static_cast<void>(f.decode(bytes, encoding)); });
    EXPECT_TRUE(thrown.thrown) << encoding;
    EXPECT_EQ(calls, 1) << encoding;
  }
}

TEST_F(ObjectFrameworkTest, ExternalizableClassesNeedTheirAliasOnBothSides) {
  AS3Object* ext = f.newInstance("Ext");
  const auto unaliased = f.thrownBy([&] { static_cast<void>(f.encode(ext->toAtom())); });
  EXPECT_EQ(unaliased.id, 2004);
  EXPECT_EQ(unaliased.className, "ArgumentError");
  // The bytes say externalizable; the class of the alias is not.
  f.registerAlias("ext", f.fixtureClass("Point2"));
  const auto mismatched = f.thrownBy([&] { static_cast<void>(f.decode({0x0A, 0x07, 0x07, 0x65, 0x78, 0x74})); });
  EXPECT_EQ(mismatched.id, 2173);
  EXPECT_NE(mismatched.message.find("The class ext does not implement"), std::string::npos) << mismatched.message;
}

TEST_F(ObjectFrameworkTest, ExternalHooksShareTheValuesTables) {
  f.registerAlias("ext", f.fixtureClass("Ext"));
  AS3Object* ext = f.newInstance("Ext");
  f.set(ext->toAtom(), "payload", ext->toAtom());
  AS3Object* keptInput = nullptr;
  externalHooks().write = [&](AS3Object* self, AS3Object* output) {
    static_cast<ObjectOutputObject*>(output)->writeObject(f.get(self->toAtom(), "payload"));
  };
  externalHooks().read = [&](AS3Object* self, AS3Object* input) {
    keptInput = input;
    f.set(self->toAtom(), "payload", static_cast<ObjectInputObject*>(input)->readObject());
  };
  // Writing the object from its own hook writes a reference to it.
  const Bytes bytes = f.encode(ext->toAtom());
  EXPECT_EQ(bytes, (Bytes{0x0A, 0x07, 0x07, 0x65, 0x78, 0x74, 0x0A, 0x00}));
  const Atom back = f.decode(bytes);
  EXPECT_EQ(f.get(back, "payload"), back);
  // The hook's object outlives its call but not its stream.
  ASSERT_NE(keptInput, nullptr);
  const auto late = f.thrownBy([&] { static_cast<void>(static_cast<ObjectInputObject*>(keptInput)->readObject()); });
  EXPECT_EQ(late.id, 2037);
  EXPECT_EQ(late.className, "IllegalOperationError");
}

TEST_F(ObjectFrameworkTest, HookStreamsKeepTheValuesByteOrderAndAlwaysUseAMF3) {
  f.registerAlias("ext", f.fixtureClass("Ext"));
  AS3Object* ext = f.newInstance("Ext");
  externalHooks().write = [&](AS3Object*, AS3Object* output) {
    auto* out = static_cast<ObjectOutputObject*>(output);
    const auto refused = f.thrownBy([&] { out->set_objectEncoding(1); });
    EXPECT_EQ(refused.id, 2008);
    out->set_objectEncoding(0);
    out->set_endian(f.str("littleEndian"));
    out->writeObject(f.num(1.5));
    zemplar::ByteArrayObject* three = f.newByteArray({1, 2, 3});
    const auto pastEnd = f.thrownBy([&] { out->writeBytes(three, 4, 0); });
    EXPECT_EQ(pastEnd.id, 2006);
    out->writeBytes(three, 1, 0);
  };
  const Bytes bytes = f.encode(ext->toAtom());
  EXPECT_EQ(bytes, (Bytes{0x0A, 0x07, 0x07, 0x65, 0x78, 0x74, 0x05, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 2, 3}));
  externalHooks().read = [&](AS3Object*, AS3Object* input) {
    auto* in = static_cast<ObjectInputObject*>(input);
    in->set_objectEncoding(0);
    in->set_endian(f.str("littleEndian"));
    EXPECT_EQ(f.p.core->toNumber(in->readObject()), 1.5);
    zemplar::ByteArrayObject* rest = f.newByteArray();
    in->readBytes(rest, 0, 0);
    EXPECT_EQ(AmfFixture::bytesOf(rest), (Bytes{2, 3}));
    EXPECT_EQ(in->get_bytesAvailable(), 0u);
  };
  static_cast<void>(f.decode(bytes));
  // An ObjectInput made by script has no stream.
  auto* made = static_cast<ObjectInputObject*>(f.top->constructWithFormat<"">(f.playerClass(ObjectInputObject::kPlayerClassId)));
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(made->readInt()); }).id, 2037);
}

TEST_F(ObjectFrameworkTest, TheDynamicPropertyWriterChoosesTheDynamicMembers) {
  AS3Object* writer = f.newObject();
  std::int32_t calls = 0;
  bool writeNothing = false;
  f.set(writer->toAtom(), "writeDynamicProperties", function([&](std::int32_t argc, Atom* argv) {
          ++calls;
          EXPECT_EQ(argc, 2);
          auto* output = zemplar::atom::pointer<DynamicPropertyOutputObject>(argv[2]);
          if (!writeNothing) output->writeDynamicProperty(f.str("chosen"), atom::fromInteger(1));
          const auto e = f.thrownBy([&] { output->writeDynamicProperty(nullptr, atom::kNullObject); });
          EXPECT_EQ(e.id, 2007);
          return atom::kUndefined;
        })->toAtom());
  encodingClass()->set_dynamicPropertyWriter(writer);
  AS3Object* o = f.newObject();
  f.set(o->toAtom(), "a", atom::fromInteger(5));
  EXPECT_EQ(f.encode(o->toAtom()), (Bytes{0x0A, 0x0B, 0x01, 0x0D, 'c', 'h', 'o', 's', 'e', 'n', 0x04, 0x01, 0x01}));
  EXPECT_EQ(f.encode(o->toAtom(), 0), (Bytes{0x03, 0x00, 0x06, 'c', 'h', 'o', 's', 'e', 'n', 0x00, 0x3F, 0xF0, 0, 0, 0,
                                            0, 0, 0, 0x00, 0x00, 0x09}));
  writeNothing = true;
  EXPECT_EQ(f.encode(o->toAtom()), (Bytes{0x0A, 0x0B, 0x01, 0x01}));
  EXPECT_EQ(calls, 3);
}

TEST_F(ObjectFrameworkTest, ObjectEncodingCannotBeInstantiated) {
  const auto e = f.thrownBy([&] { static_cast<void>(f.top->constructWithFormat<"">(encodingClass())); });
  EXPECT_EQ(e.id, 2012);
  EXPECT_EQ(e.className, "ArgumentError");
  EXPECT_NE(e.message.find("ObjectEncoding"), std::string::npos) << e.message;
  EXPECT_EQ(encodingClass()->m_slots.AMF0, 0u);
  EXPECT_EQ(encodingClass()->m_slots.AMF3, 3u);
  EXPECT_EQ(encodingClass()->m_slots.DEFAULT, 3u);
  EXPECT_EQ(encodingClass()->get_dynamicPropertyWriter(), nullptr);
}

}  // namespace object_framework_test
