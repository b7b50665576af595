// vm/core/class_class.h: zemplar::ClassClass, the class object of Class (the
// class of every class object). Its constructor registers it as the
// toplevel's Class class; Class cannot be constructed.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class ClassClass : public ClassClosure {
 public:
  explicit ClassClass(VTable* cvtable);
  // TypeError 1115 "Class$ is not a constructor.".
  Atom construct(std::int32_t argc, Atom* argv) override;

  aot::builtin::Class_ClassSlots m_slots;
};

}  // namespace zemplar
