// api/display/display_class_objects.h: the class objects of DisplayObject
// and of the display classes that are no containers (zemplar::
// DisplayObjectClassBase with its abstract byte), and the checks every
// display class's factory runs before it makes an instance. The factories
// check first and make second, so that no native constructor raises: an
// object whose construction unwound half way would be finalised again by
// the collector.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "player/core/player_class_closure.h"

class ScriptSecurityContext;

namespace zemplar {

// The running code's security context (SecurityError 2000 without running
// code), after the abstract-base test of DisplayObject (332) and of each
// further player class id given (DisplayObject::checkAbstractBase).
ScriptSecurityContext* prepareDisplayConstruction(VTable* ivtable, std::initializer_list<std::uint32_t> abstractBases);

// ArgumentError 2012 naming the class of the class object.
[[noreturn]] void throwNotInstantiable(ClassClosure* classObject);

// The base of the class objects of the display classes that are no
// containers. With the abstract byte set, instances are made only while a
// node made by the timeline waits for its script object.
class DisplayObjectClassBase : public PlayerClassClosure {
 public:
  explicit DisplayObjectClassBase(VTable* cvtable, bool abstract = false)
      : PlayerClassClosure(cvtable), m_abstract(abstract) {
    createDefaultPrototype();
  }
  Atom construct(std::int32_t argc, Atom* argv) override;
  [[nodiscard]] bool isAbstract() const { return m_abstract; }

 private:
  bool m_abstract;
};

// DisplayObject's class: scripts never construct it; its factory makes the
// instances of script classes that pass the abstract-base test (none do).
class DisplayObjectClass final : public DisplayObjectClassBase {
 public:
  explicit DisplayObjectClass(VTable* cvtable) : DisplayObjectClassBase(cvtable) {}
  // ArgumentError 2012.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
