// tests/api/system/xml_fixture/xml_fixture_compiled.cpp: the compiled
// removeNode of the XML fixture's HookedNode.
#include "player/player_compiled.h"
#include "tests/api/system/xml_fixture/xml_fixture_hooks.h"
#include "vm/runtime/compiled_frames.h"
#include "xmlfix/xmlfix_compiled.h"

namespace xml_fixture {

// Lets a running test replace node removal through one shared hook; while it is empty, removal
// falls through to the XMLNode implementation.
RemoveHook& removeNodeHook() {
  static RemoveHook hook;
  return hook;
}

}  // namespace xml_fixture

namespace aot::xmlfix {

void xmlfix_HookedNode::removeNode(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  // An empty std::function tests false; a set hook replaces the base removal entirely.
  if (xml_fixture::RemoveHook& hook = xml_fixture::removeNodeHook()) {
    hook(env, self);
    return;
  }
  aot::player::sprax_xml_XMLNode::removeNode(env, self);
}

}  // namespace aot::xmlfix
