// tests/api/desktop/icon_fixture/icon_fixture_hooks.h: the hook the icon
// fixture's GrowingArray calls on every read of its length.
#pragma once

#include <functional>

namespace zemplar {
class ArrayObject;
}

namespace icon_fixture {

using LengthHook = std::function<void(zemplar::ArrayObject*)>;
LengthHook& lengthReadHook();

}  // namespace icon_fixture
