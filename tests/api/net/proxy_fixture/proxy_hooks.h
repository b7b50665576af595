// tests/api/net/proxy_fixture/proxy_hooks.h: what the compiled hooks of the
// Proxy fixture block call: one function the running test or benchmark
// sets, given the hook's name and its arguments; its value is the hook's.
#pragma once

#include <functional>
#include <vector>

#include "vm/core/atom.h"

namespace proxy_fixture {

using Hook = std::function<zemplar::Atom(const char* hook, const std::vector<zemplar::Atom>& args)>;
// The running test's recorder; the hooks answer undefined when none is set.
Hook& currentHook();

}  // namespace proxy_fixture
