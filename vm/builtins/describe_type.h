// vm/builtins/describe_type.h: the natives describeTypeJSON,
// getQualifiedClassName and getQualifiedSuperclassName of the builtin script
// (each describes through the core's TypeDescriptionBuilder over the
// toplevel of its receiver), and the element templates of the compiled
// describeType (describe_type_compiled.cpp), which makes XML of the tree.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/type_description.h"  // describe_flags

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

class DescribeType {
 public:
  // The natives of the builtin script (the receiver is the global object).
  // describeTypeJSON: the type object, or null when the value has no type
  // to describe (with kUseItraits: when it is not a class).
  [[nodiscard]] static Atom describeTypeJSON(ScriptObject* global, Atom value, std::uint32_t flags);
  // "null" and "void" for those values; a class value gives its own name;
  // null for a value without a type.
  [[nodiscard]] static String* getQualifiedClassName(ScriptObject* global, Atom value);
  // The base type's name (of a class value's instances); null for null,
  // undefined, types without base and a base that is Class.
  [[nodiscard]] static String* getQualifiedSuperclassName(ScriptObject* global, Atom value);

  // Stores the twelve element templates of describeType into the builtin
  // script's constants (env: the script initialiser's, which runs it once).
  static void makeTemplates(MethodEnv* env, ScriptObject* global);
};

}  // namespace zemplar
