// tests/api/native_thunks_test.cpp: the thunks declc generates for native
// methods of a class-library block hand each handler its arguments in their
// machine forms and fill the defaults of the arguments not passed: NaN for a
// Number whose default is undefined, -1 and 4294967295 as written, pool
// strings and null for Strings, the atom false for an Object default, a null
// rest pointer with count 0 when nothing is left over. Calls go through the VM
// (argument coercion, then the thunk), on a block loaded after the builtin one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe/probe_ids.h"
#include "probe/probe_tables.h"
#include "tests/api/library_block_support.h"
#include "tests/api/probe/probe_natives.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/abc_env.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/toplevel.h"

namespace {

using namespace zemplar;
namespace pb = aot::probe;

class NativeThunksTest : public ::testing::Test {
 protected:
  NativeThunksTest() : kept(f.gc) {
    api_test::LoadedLibrary lib = api_test::loadLibrary(f, kept, pb::compiledAbcInfo, pb::nativeMethods,
                                                        pb::nativeClasses, pb::kMethodCount, pb::kClassCount);
    pool = lib.pool;
    ScriptEnv* main = lib.main;
    probeNs = pool->classes.get(0)->itraits()->ns();
    Multiname name(probeNs, f.core->internConstantString("Probe"));  // the package namespace
    ScriptObject* definer = main->findDefinition(name);
    probe = f.toplevel->getProperty(definer->toAtom(), &name, definer->vtable());
    global = definer->toAtom();
  }

  Atom str(const char* s) { return f.core->newConstantStringLatin1(s)->toAtom(); }
  Atom num(double d) { return f.core->doubleToAtom(d); }

  // Calls receiver.name(args...) and returns what the handler recorded.
  // Class members are public; package functions live in the package's namespace.
  std::string call(Atom receiver, const char* method, std::vector<Atom> args, Namespace* ns = nullptr) {
    lastProbeCall() = "(not called)";
    Multiname name(ns != nullptr ? ns : f.core->getPublicNamespace(), f.core->internConstantString(method));
    args.insert(args.begin(), receiver);
    vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] {
      static_cast<void>(f.toplevel->callProperty(receiver, &name, std::int32_t(args.size() - 1), args.data(),
                                                 f.toplevel->toVTable(receiver)));
    });
    EXPECT_FALSE(e.thrown) << method << ": error " << e.id;
    return lastProbeCall();
  }

  vm_test::ToplevelFixture f;
  vm_test::KeptObjects kept;
  PoolObject* pool = nullptr;
  Namespace* probeNs = nullptr;
  Atom probe = 0;
  Atom global = 0;
};

TEST_F(NativeThunksTest, ArgumentsReachTheHandlerAndMissingOnesGetTheirDefaults) {
  const Atom kFalseWord = atom::kFalse;
  struct Case {
    const char* what;
    const char* method;
    std::vector<Atom> args;
    std::string expected;
  };
  const Case cases[] = {
      {"lineStyle without arguments: NaN for an undefined Number default, the pool string \"normal\"", "lineStyle",
       {}, "NaN,0,1,false,\"normal\",null,null,3"},
      {"lineStyle with every argument passes none of the defaults", "lineStyle",
       {num(2.5), atom::fromInteger(255), num(0.5), atom::kTrue, str("none"), str("round"), str("miter"), num(7)},
       "2.5,255,0.5,true,\"none\",\"round\",\"miter\",7"},
      {"lineStyle with two arguments", "lineStyle", {num(1), num(4294967295.0)}, "1,4294967295,1,false,\"normal\",null,null,3"},
      {"getTextFormat without arguments passes -1 twice", "getTextFormat", {}, "-1,-1"},
      {"getTextFormat with one argument", "getTextFormat", {atom::fromInteger(3)}, "3,-1"},
      {"getRemote with one argument passes the atom false for its Object default", "getRemote", {str("so")},
       "\"so\",null,atom:" + std::to_string(kFalseWord) + ",false"},
      {"getRemote with an Object argument passes the atom as is", "getRemote",
       {str("so"), str("rtmp:/x"), atom::kTrue, num(3)}, "\"so\",\"rtmp:/x\",atom:13,true"},
      {"threshold keeps the uint mask 4294967295", "threshold", {}, "4294967295,false"},
      {"threshold with a Boolean of a non-zero number", "threshold", {atom::fromInteger(7), num(2)}, "7,true"},
      {"connect with one argument has no rest", "connect", {str("rtmp://h")}, "\"rtmp://h\",null,rest:0"},
      {"connect with three arguments passes the two after the command", "connect",
       {str("rtmp://h"), atom::fromInteger(1), atom::kTrue},
       "\"rtmp://h\",ptr,rest:2 atom:" + std::to_string(atom::fromInteger(1)) + " atom:13"},
      {"an object parameter defaults to null", "fill", {}, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(probe, c.method, c.args), c.expected) << c.what;
}

TEST_F(NativeThunksTest, PackageFunctionsAndSettersFollowTheSameRules) {
  // A package function takes the global object as its receiver; trace's rest.
  EXPECT_EQ(call(global, "trace", {}, probeNs), "null,rest:0");
  EXPECT_EQ(call(global, "trace", {atom::fromInteger(2), atom::kFalse}, probeNs),
            "ptr,rest:2 atom:" + std::to_string(atom::fromInteger(2)) + " atom:5");
  // A setter always answers undefined, whatever its handler did.
  Multiname volume(f.core->getPublicNamespace(), f.core->internConstantString("volume"));
  vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] {
    f.toplevel->setProperty(probe, &volume, num(0.25), f.toplevel->toVTable(probe));
  });
  EXPECT_FALSE(e.thrown);
  EXPECT_EQ(lastProbeCall(), "0.25");
}

}  // namespace
