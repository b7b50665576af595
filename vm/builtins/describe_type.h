// vm/builtins/describe_type.h: type description. describeTypeJSON (native)
// turns the traits of a value, or of the instances of a class value, into a
// tree of plain objects and arrays; getQualifiedClassName and
// getQualifiedSuperclassName give the names of a value's type and of its
// base; the compiled describeType (describe_type_compiled.cpp) makes XML of
// the tree from twelve element templates of the builtin script.
//
// The tree (an absent part is null): {name, isDynamic, isFinal, isStatic,
// traits}; traits: {bases, interfaces, constructor, variables, accessors,
// methods, metadata}, each present only when its flag asks for it. Members
// are listed once (the most derived declaration), public names and names in
// explicit namespaces only, ordered by name and then URI.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

// The flags of describeTypeJSON (the builtin script's constants of the same
// names hold the same values).
namespace describe_flags {
inline constexpr std::uint32_t kHideNsUriMethods = 0x001;
inline constexpr std::uint32_t kIncludeBases = 0x002;
inline constexpr std::uint32_t kIncludeInterfaces = 0x004;
inline constexpr std::uint32_t kIncludeVariables = 0x008;
inline constexpr std::uint32_t kIncludeAccessors = 0x010;
inline constexpr std::uint32_t kIncludeMethods = 0x020;
inline constexpr std::uint32_t kIncludeMetadata = 0x040;
inline constexpr std::uint32_t kIncludeConstructor = 0x080;
inline constexpr std::uint32_t kIncludeTraits = 0x100;
inline constexpr std::uint32_t kUseItraits = 0x200;
inline constexpr std::uint32_t kHideObject = 0x400;
// Every flag but kUseItraits.
inline constexpr std::uint32_t kSprax10Flags = 0x5FF;
}  // namespace describe_flags

class DescribeType {
 public:
  // The natives of the builtin script (the receiver is the global object).
  // describeTypeJSON: the description object, or the null object atom when
  // kUseItraits is set and the value is not a class.
  [[nodiscard]] static Atom describeTypeJSON(ScriptObject* global, Atom value, std::uint32_t flags);
  // "null" and "void" for those values; a class value gives its own name.
  [[nodiscard]] static String* getQualifiedClassName(ScriptObject* global, Atom value);
  // The base type's name; null for null, undefined and types without base.
  [[nodiscard]] static String* getQualifiedSuperclassName(ScriptObject* global, Atom value);

  // Stores the twelve element templates of describeType into the builtin
  // script's constants (env: the script initialiser's, which runs it once).
  static void makeTemplates(MethodEnv* env, ScriptObject* global);
};

}  // namespace zemplar
