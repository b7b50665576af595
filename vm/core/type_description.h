// vm/core/type_description.h: zemplar::TypeDescriptionBuilder, which turns
// the type of a value into a tree of plain objects and arrays of its
// toplevel (the natives describeTypeJSON, getQualifiedClassName and
// getQualifiedSuperclassName of the builtin block expose it; the class
// library makes the XML of describeType from the tree).
//
// The tree, properties in creation order (absent parts are null):
//   type:      name, isDynamic, isFinal, isStatic, traits
//   traits:    bases, interfaces, metadata, accessors, methods, variables, constructor
//   variable:  access, type, name, uri, metadata
//   accessor:  declaredBy, access, type, name, uri, metadata
//   method:    declaredBy, returnType, parameters, name, uri, metadata
//   parameter: type, optional
//   metadata:  name, value: [{key, value}]
// Members are listed once (the most derived binding of a name and
// namespace), public-kind namespaces only, in the order of the table they
// are collected in; the untyped type is written "*".
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class ArrayObject;
class DudCore;
class MethodInfo;
class MethodSignature;
class Namespace;
class PoolObject;
class ScriptObject;
class String;
class Toplevel;
class Traits;

// The flags of a description (the builtin block's constants of the same
// names hold the same values).
namespace describe_flags {
inline constexpr std::uint32_t kHideNsUriMethods = 0x001;  // members in a URI namespace a base type uses
inline constexpr std::uint32_t kIncludeBases = 0x002;
inline constexpr std::uint32_t kIncludeInterfaces = 0x004;
inline constexpr std::uint32_t kIncludeVariables = 0x008;
inline constexpr std::uint32_t kIncludeAccessors = 0x010;
inline constexpr std::uint32_t kIncludeMethods = 0x020;
inline constexpr std::uint32_t kIncludeMetadata = 0x040;
inline constexpr std::uint32_t kIncludeConstructor = 0x080;
inline constexpr std::uint32_t kIncludeTraits = 0x100;
inline constexpr std::uint32_t kUseItraits = 0x200;  // the instance type of a class
inline constexpr std::uint32_t kHideObject = 0x400;  // the root type's own members (unless an interface)
// Every flag but kUseItraits.
inline constexpr std::uint32_t kSprax10Flags = 0x5FF;
}  // namespace describe_flags

// One per description; keeps the interned keys it has used.
class TypeDescriptionBuilder {
 public:
  explicit TypeDescriptionBuilder(Toplevel* toplevel);
  TypeDescriptionBuilder(const TypeDescriptionBuilder&) = delete;
  TypeDescriptionBuilder& operator=(const TypeDescriptionBuilder&) = delete;

  // The type object of a value's type (with kUseItraits, of its instance
  // type); null when there is none. Taking the type of a value may raise
  // what Toplevel::toTraits raises.
  [[nodiscard]] ScriptObject* makeTypeObject(Atom value, std::uint32_t flags);
  // Null without kIncludeTraits.
  [[nodiscard]] ScriptObject* makeTraitsObject(Traits* traits, std::uint32_t flags);
  // One {type, optional} per declared parameter.
  [[nodiscard]] ArrayObject* makeParameterArray(MethodInfo* method, MethodSignature* signature);
  // Appends the entries of the metadata list at position (a count, then
  // metadata indices); nothing for position 0.
  void appendMetadataEntries(ArrayObject* array, PoolObject* pool, std::uint32_t position);
  // {name, value: [{key, value}]}; null for the builtin block's "Version"
  // and "native" entries.
  [[nodiscard]] ScriptObject* makeMetadataEntry(PoolObject* pool, std::uint32_t index);
  // The display name of a value's type; null when it has none.
  [[nodiscard]] String* qualifiedClassName(Atom value);
  // The display name of the base of a value's type (of a class's instance
  // type); null without a base and when the base is Class.
  [[nodiscard]] String* qualifiedSuperclassName(Atom value);

 private:
  enum Key : std::uint8_t {
    kAccess, kAccessors, kAny, kBases, kConstructor, kDeclaredBy, kEmpty, kInterfaces, kIsDynamic, kIsFinal,
    kIsStatic, kKey, kMetadata, kMethod, kMethods, kName, kNative, kOptional, kParameters, kReadonly,
    kReadwrite, kReturnType, kTraits, kType, kUri, kValue, kVariables, kWriteonly, kKeyCount
  };
  [[nodiscard]] String* key(Key k);
  [[nodiscard]] Traits* typeOf(Atom value);
  [[nodiscard]] Atom typeName(Traits* t);
  [[nodiscard]] ScriptObject* newObject();
  [[nodiscard]] ArrayObject* newArray();
  void set(ScriptObject* o, Key k, Atom value);
  void setArray(ScriptObject* o, Key k, ArrayObject* a);
  static void append(ArrayObject* a, Atom value);
  // Appends to a member array, made on its first element.
  void appendMember(ArrayObject*& array, ScriptObject* member);
  // The member arrays; each stays null until it gets an element.
  struct MemberArrays {
    ArrayObject* variables = nullptr;
    ArrayObject* accessors = nullptr;
    ArrayObject* methods = nullptr;
  };
  void describeMembers(Traits* t, std::uint32_t flags, MemberArrays& out);
  // A member's metadata array (null without kIncludeMetadata or when the
  // member has none): the list at pos, then the one at pos2 (accessors).
  [[nodiscard]] Atom memberMetadata(std::uint32_t flags, PoolObject* pool, std::uint32_t pos, PoolObject* pool2,
                                    std::uint32_t pos2);

  Toplevel* m_toplevel;
  DudCore* m_core;
  String* m_keys[kKeyCount] = {};
};

}  // namespace zemplar
