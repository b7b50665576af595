// tests/api/net/proxy_fixture/proxy_fixture_compiled.cpp: the compiled hooks
// of the Proxy fixture's Recorder: each hands its call to the running test.
#include "proxyfix/proxyfix_compiled.h"
#include "tests/api/net/proxy_fixture/proxy_hooks.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"

namespace proxy_fixture {

// A function-local static gives the whole process one hook, returned by reference so that a test
// can assign it. It outlives each test, so a hook that captures a test's own state has to be set
// back to nullptr before that state goes.
Hook& currentHook() {
  static Hook hook;
  return hook;
}

}  // namespace proxy_fixture

namespace {

using zemplar::Atom;

// The emptiness test matters because calling an empty std::function throws std::bad_function_call.
Atom forward(const char* hook, std::vector<Atom> args) {
  auto& recorder = proxy_fixture::currentHook();
  return recorder ? recorder(hook, args) : zemplar::atom::kUndefined;
}

}  // namespace

namespace aot::proxyfix {

Atom proxyfix_Recorder::sprax_proxy_getProperty(zemplar::MethodEnv*, zemplar::ProxyObject*, Atom name) {
  return forward("getProperty", {name});
}

void proxyfix_Recorder::sprax_proxy_setProperty(zemplar::MethodEnv*, zemplar::ProxyObject*, Atom name, Atom value) {
  static_cast<void>(forward("setProperty", {name, value}));
}

// The name goes first and the call's arguments follow in order, so p.x(1, 2) hands over {x, 1, 2}.
// A null rest array counts as no arguments.
Atom proxyfix_Recorder::sprax_proxy_callProperty(zemplar::MethodEnv*, zemplar::ProxyObject*, Atom name,
                                                 zemplar::ArrayObject* rest) {
  std::vector<Atom> args{name};
  for (std::uint32_t i = 0; rest != nullptr && i < rest->getLength(); ++i) args.push_back(rest->getUintProperty(i));
  return forward("callProperty", args);
}

// Only the false atom itself reads as false: undefined, which is also the answer with no hook set,
// and 0 both give true.
bool proxyfix_Recorder::sprax_proxy_hasProperty(zemplar::MethodEnv*, zemplar::ProxyObject*, Atom name) {
  return forward("hasProperty", {name}) != zemplar::atom::kFalse;
}

bool proxyfix_Recorder::sprax_proxy_deleteProperty(zemplar::MethodEnv*, zemplar::ProxyObject*, Atom name) {
  return forward("deleteProperty", {name}) != zemplar::atom::kFalse;
}

Atom proxyfix_Recorder::sprax_proxy_getDescendants(zemplar::MethodEnv*, zemplar::ProxyObject*, Atom name) {
  return forward("getDescendants", {name});
}

// The answer is converted to an integer, so 2.7 becomes 2 and undefined becomes 0, the index that
// ends an enumeration.
std::int32_t proxyfix_Recorder::sprax_proxy_nextNameIndex(zemplar::MethodEnv* env, zemplar::ProxyObject*,
                                                          std::int32_t index) {
  return env->core()->toInt32(forward("nextNameIndex", {env->core()->intToAtom(index)}));
}

// The answer becomes a string here, while nextValue returns its atom unconverted.
zemplar::String* proxyfix_Recorder::sprax_proxy_nextName(zemplar::MethodEnv* env, zemplar::ProxyObject*,
                                                         std::int32_t index) {
  return env->core()->atomToString(forward("nextName", {env->core()->intToAtom(index)}));
}

Atom proxyfix_Recorder::sprax_proxy_nextValue(zemplar::MethodEnv* env, zemplar::ProxyObject*, std::int32_t index) {
  return forward("nextValue", {env->core()->intToAtom(index)});
}

}  // namespace aot::proxyfix
