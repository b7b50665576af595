// tests/api/system/xml_fixture/xml_fixture_hooks.h: what the XML fixture's
// HookedNode.removeNode runs: the running test's hook, or XMLNode's own
// removeNode when none is set.
#pragma once

#include <functional>

namespace zemplar {
class MethodEnv;
class ScriptObject;
}  // namespace zemplar

namespace xml_fixture {

using RemoveHook = std::function<void(zemplar::MethodEnv*, zemplar::ScriptObject*)>;
RemoveHook& removeNodeHook();

}  // namespace xml_fixture
