// vm/builtins/builtin_script.cpp: the initialiser of the builtin block's main
// script: the slot defaults, the core classes in dependency order (each with
// its base's class object and scope), Object.init, the global constants, the
// XML templates of the type description and its flag constants.
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "builtin/builtin_offsets.h"
#include "builtin/builtin_tables.h"
#include "vm/builtins/compiled_support.h"
#include "vm/builtins/describe_type.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/object_class.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::ClassClosure;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::Traits;

void* slotAt(ScriptObject* global, std::size_t offset) { return reinterpret_cast<char*>(global) + offset; }

template <typename T>
T& slotOf(ScriptObject* global, std::size_t offset) {
  return *static_cast<T*>(slotAt(global, offset));
}

// A core class: its id, its global slot and the global slots of its base
// chain, outermost first (the last one is its base).
struct CoreClassRow {
  std::uint32_t id;
  std::size_t slot;
  std::initializer_list<std::size_t> bases;
};

// Creates the class with its base taken from the base's global slot; the
// class's scope is the global object followed by the class objects of the
// base chain.
void createClass(MethodEnv* env, ScriptObject* global, const CoreClassRow& row) {
  Traits* globalType = global->traits();
  std::vector<ClassClosure*> bases;
  for (std::size_t baseSlot : row.bases) bases.push_back(slotOf<ClassClosure*>(global, baseSlot));
  std::vector<Traits*> baseTypes;
  for (ClassClosure* b : bases) baseTypes.push_back(zemplar::aotClassTraits(b));
  std::vector<Traits**> scopeTypes{&globalType};
  std::vector<Atom> scopeValues{global->toAtom()};
  for (std::size_t i = 0; i < bases.size(); ++i) {
    scopeTypes.push_back(&baseTypes[i]);
    scopeValues.push_back(bases[i]->toAtom());
  }
  ClassClosure* made = zemplar::aotNewClass(env, &classTypeCells[row.id], &instanceTypeCells[row.id],
                                            scopeTypes.data(), std::int32_t(scopeTypes.size()), 0,
                                            scopeValues.data(), bases.empty() ? nullptr : bases.back(), row.id);
  zemplar::aotStoreSlotObj(env, slotAt(global, row.slot), global, made);
}

// The flag constants of the type description, in the order they are
// assigned.
struct Flag {
  std::size_t slot;
  std::uint32_t value;
};
constexpr Flag kFlags[] = {
    {offset::script_builtin_HIDE_NSURI_METHODS, 0x001},  {offset::script_builtin_INCLUDE_BASES, 0x002},
    {offset::script_builtin_INCLUDE_INTERFACES, 0x004},  {offset::script_builtin_INCLUDE_VARIABLES, 0x008},
    {offset::script_builtin_INCLUDE_ACCESSORS, 0x010},   {offset::script_builtin_INCLUDE_METHODS, 0x020},
    {offset::script_builtin_INCLUDE_METADATA, 0x040},    {offset::script_builtin_INCLUDE_CONSTRUCTOR, 0x080},
    {offset::script_builtin_INCLUDE_TRAITS, 0x100},      {offset::script_builtin_USE_ITRAITS, 0x200},
    {offset::script_builtin_HIDE_OBJECT, 0x400},
};

}  // namespace

void script_builtin::init(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  zemplar::compiled::Frame frame(env);
  init_defaults(env, self);

  using namespace offset;
  const std::size_t object = script_builtin_Object;
  const CoreClassRow classes[] = {
      {std::uint32_t(BuiltinClass::Object), script_builtin_Object, {}},
      {std::uint32_t(BuiltinClass::Class), script_builtin_Class, {object}},
      {std::uint32_t(BuiltinClass::Function), script_builtin_Function, {object}},
      {std::uint32_t(BuiltinClass::MethodClosure), script_builtin_MethodClosure, {object, script_builtin_Function}},
      {std::uint32_t(BuiltinClass::Namespace), script_builtin_Namespace, {object}},
      {std::uint32_t(BuiltinClass::Boolean), script_builtin_Boolean, {object}},
      {std::uint32_t(BuiltinClass::Number), script_builtin_Number, {object}},
      {std::uint32_t(BuiltinClass::int_), script_builtin_int_, {object}},
      {std::uint32_t(BuiltinClass::uint), script_builtin_uint, {object}},
      {std::uint32_t(BuiltinClass::String), script_builtin_String, {object}},
      {std::uint32_t(BuiltinClass::Array), script_builtin_Array, {object}},
      {std::uint32_t(BuiltinClass::Vector), script_builtin_Vector, {object}},
      {std::uint32_t(BuiltinClass::Vector_object), script_builtin_Vector_object, {object}},
      {std::uint32_t(BuiltinClass::Vector_int), script_builtin_Vector_int, {object}},
      {std::uint32_t(BuiltinClass::Vector_uint), script_builtin_Vector_uint, {object}},
      {std::uint32_t(BuiltinClass::Vector_double), script_builtin_Vector_double, {object}},
  };
  for (const CoreClassRow& row : classes) createClass(env, self, row);

  // Object.init, called directly.
  auto* objects = static_cast<zemplar::ObjectClass*>(slotOf<ClassClosure*>(self, script_builtin_Object));
  zemplar::DudCore* core = env->core();
  const zemplar::Binding init =
      objects->vtable()->traits()->getTraitsBindings()->lookupBindingByName(core->internConstantString("init"));
  assert(zemplar::binding::isMethod(init) && "Object declares the static method init");
  static_cast<void>(Object::s_i_init(objects->vtable()->methodEnv(zemplar::binding::index(init)), objects));

  slotOf<double>(self, script_builtin_NaN) = std::numeric_limits<double>::quiet_NaN();
  slotOf<double>(self, script_builtin_Infinity) = std::numeric_limits<double>::infinity();
  zemplar::aotStoreSlotAtom(env, slotAt(self, script_builtin_undefined), self, zemplar::atom::kUndefined);

  // new XML(text) for each template, coerced to XML.
  zemplar::DescribeType::makeTemplates(env, self);

  for (const Flag& flag : kFlags) slotOf<std::uint32_t>(self, flag.slot) = flag.value;
  std::uint32_t all = 0;
  for (std::size_t flagSlot : {script_builtin_INCLUDE_BASES, script_builtin_INCLUDE_INTERFACES,
                               script_builtin_INCLUDE_VARIABLES, script_builtin_INCLUDE_ACCESSORS,
                               script_builtin_INCLUDE_METHODS, script_builtin_INCLUDE_METADATA,
                               script_builtin_INCLUDE_CONSTRUCTOR, script_builtin_INCLUDE_TRAITS,
                               script_builtin_HIDE_NSURI_METHODS, script_builtin_HIDE_OBJECT})
    all |= slotOf<std::uint32_t>(self, flagSlot);
  slotOf<std::uint32_t>(self, script_builtin_SPRAX10_FLAGS) = all;
}

}  // namespace aot::builtin
