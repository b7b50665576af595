// tools/decl/model.h: the checked model of one ABC block built from .asd files
// and the block's class registry: classes in registry order, resolved types,
// namespaces, markers turned into implementations, scripts in load order and
// methods numbered by ABC index. Imported declarations (other blocks) only
// resolve names. Everything the ABC lowering and the C++ generator need is here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/abcwriter/abc_model.h"
#include "tools/decl/ast.h"
#include "tools/decl/registry.h"

namespace decl {

struct ClassDef;
struct ScriptDef;
struct MethodDef;

struct TypeRef {
  enum class Kind { Any, Void, Class, Vector };
  Kind kind = Kind::Any;
  const ClassDef* cls = nullptr;      // Class; Vector: the class standing for it (Vector$object)
  const ClassDef* generic = nullptr;  // Vector: the Vector class itself
  std::shared_ptr<TypeRef> elem;      // Vector.<elem>, an object element type
  bool isAny() const { return kind == Kind::Any; }
  bool operator==(const TypeRef& o) const;
  std::string str() const;            // "*", "void", "a.b.C", "Vector.<int>"
};

// The machine form of a declared type in compiled and native signatures.
enum class Form { Void, Bool, Int, Uint, Double, Atom, Pointer };

// Storage group of a slot in the 64-bit layout: 32-bit words (int, uint,
// Boolean), pointer-sized words (everything else but Number), doubles.
enum class SlotGroup { Word32, Pointer, Double };

struct SlotDef {
  std::string name;
  abc::Ns ns;
  std::string nsPrefix;   // C++ name prefix of the namespace ("", "p_", "AS3_", ...)
  bool isConst = false;
  bool isStatic = false;
  TypeRef type;
  abc::Value value;       // the ABC default (None: the type's default)
  std::vector<std::uint32_t> api;
  std::vector<MetaTag> meta;  // passed through to the ABC
  int declaredSlotId = 0;     // [slot(n)], 0 when absent
  const ClassDef* definesClass = nullptr;  // a script's slot holding a class object
  Loc loc;
  // Filled by the layout.
  std::uint32_t slotId = 0;   // 1-based, counting the inherited slots
  std::uint32_t offset = 0;   // byte offset from the side's slot start
  SlotGroup group = SlotGroup::Pointer;
};

enum class MethodRole { Method, Getter, Setter, Constructor, ClassInit, ScriptInit, Closure, Function };

// How a method gets its code.
enum class Impl {
  Compiled,         // written by hand: declared in the generated header
  Native,           // a native member or function reached through a thunk
  PendingCompiled,  // declared compiled, not written yet: generated stub throws
  PendingNative,    // declared native, not written yet: record with a throwing thunk
  Generated,        // body generated (recipes, initialisers)
  None,             // no code: interface methods and placeholders
};

// Refuse: the constructor of a placeholder class, which raises ArgumentError
// 2012 ("%1 class cannot be instantiated.") naming the class.
// CtorPass, CloneFrom and CallWithNames serve classes built on one pattern
// (the event classes): a constructor that hands its first parameters to the
// base constructor and stores the rest, a copy built from public properties,
// and a method that answers another method's result for constant strings.
enum class Recipe {
  None, Ctor, CtorStore, CtorPass, CloneFrom, CallWithNames, Forward, GetSlot, SetSlot, Empty, ClassInit, ScriptInit,
  Refuse
};

struct ParamDef {
  std::string name;
  TypeRef type;
  bool optional = false;
  abc::Value value;  // the ABC default of an optional parameter
  Loc loc;
};

// The words of a recipe argument ("a b c"), split at spaces.
inline std::vector<std::string> recipeWords(const std::string& arg) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : arg + " ") {
    if (ch != ' ') {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

struct MethodDef {
  MethodRole role = MethodRole::Method;
  std::string name;        // local name; the class name for constructors
  abc::Ns ns;
  std::string nsPrefix;
  bool isStatic = false, isOverride = false, isFinal = false;
  std::vector<ParamDef> params;
  bool hasRest = false;
  std::string restName;
  // [arguments]: the method receives the arguments object (every argument
  // passed) as a trailing Array parameter.
  bool needsArguments = false;
  TypeRef returnType;      // Void for setters, constructors and initialisers
  Impl impl = Impl::Compiled;
  Recipe recipe = Recipe::None;
  std::string recipeArg;   // forward target, slot name; ctor_pass: the count; clone, call: the names
  // Native binding: a member of `nativeClass` (empty for plain functions)
  // named `nativeMember`, or the plain function `nativeMember`.
  std::string nativeClass;
  std::string nativeMember;
  bool needsActivation = false;
  std::vector<SlotDef> activationSlots;
  std::vector<MethodDef*> closures;
  bool needsDxns = false;
  bool listedPending = false;  // made a stub by the block's pending list (was written or generated)
  std::vector<std::uint32_t> api;
  std::vector<MetaTag> meta;  // passed through to the ABC
  ClassDef* ownerClass = nullptr;
  ScriptDef* ownerScript = nullptr;
  MethodDef* outer = nullptr;  // closures: the method that creates them
  std::uint32_t abcIndex = 0;
  Loc loc;
  std::string cppName;         // member name in the owner's generated struct

  bool isAccessor() const { return role == MethodRole::Getter || role == MethodRole::Setter; }
  std::size_t requiredCount() const;
  // "Class/name", "Class/get name", "Class$cinit", "global/name": for messages.
  std::string displayName() const;
};

struct NativeClass {
  bool isNative = false;
  bool pending = false;       // the native half does not exist yet: no class entry
  std::string classType;      // zemplar::<Name>Class by default
  std::string instanceType;   // empty: instances are the base's native type
};

struct ClassDef {
  std::string name, package, qname;  // qname "a.b.C" or "C"
  abc::Ns ns;                        // namespace of the class name
  bool isInterface = false, isFinal = false, isDynamic = false;
  bool external = false;             // declared by an imported block
  bool placeholder = false;          // a reserved registry id
  const ClassDef* base = nullptr;
  std::vector<const ClassDef*> interfaces;
  std::vector<SlotDef> instanceSlots, staticSlots;
  std::vector<MethodDef*> instanceMethods, staticMethods;  // declaration order
  MethodDef* iinit = nullptr;
  MethodDef* cinit = nullptr;
  std::vector<MethodDef*> closures;  // closures of the class initialiser
  NativeClass native;
  bool listedPending = false;        // on the block's pending list: no class entry, every method a stub
  bool partlyPending = false;        // listed with "natives" or "compiled": the class object is written
  bool nativesPending = false;       // listed with "natives": natives are stubs, no native instance type
  std::vector<std::uint32_t> api;
  std::vector<MetaTag> meta;         // passed through to the ABC
  std::uint32_t id = 0;              // registry id (block classes)
  ScriptDef* script = nullptr;
  const ClassAst* ast = nullptr;
  Loc loc;
  std::string cppStruct;             // name of the generated struct
  // Filled by the layout.
  std::uint32_t instanceSlotCount = 0;  // including inherited slots
  std::uint32_t instanceAreaStart = 0;  // own slots start: base expression + this
  std::string instanceBaseExpr;         // C++ expression of the start of the slots
  std::uint32_t instanceAreaSize = 0;   // bytes of own slots, a multiple of 8
  std::string staticBaseExpr;
  std::uint32_t staticAreaSize = 0;

  bool isA(const ClassDef* other) const;
  // The native instance type instances of this class have, walking the bases;
  // empty when none does (plain script objects).
  std::string instanceNativeType() const;
  const ClassDef* instanceNativeOwner() const;
  bool hasNativeClassType() const { return native.isNative && !native.pending && !native.classType.empty(); }
  bool hasNativeInstanceType() const { return native.isNative && !native.pending && !native.instanceType.empty(); }
};

struct PoolConstant {
  std::string label;  // generated constant name
  enum class Kind { String, Int, Uint, Double, Name } kind = Kind::String;
  std::string str;
  std::int32_t i = 0;
  std::uint32_t u = 0;
  double d = 0;
  abc::Multiname mn;
  Loc loc;
};

struct ScriptDef {
  std::string path, stem;
  std::vector<ClassDef*> classes;   // in class-id order
  std::vector<MethodDef*> functions;
  std::vector<SlotDef> slots;       // class slots (in class order), then variables, constants, namespaces
  std::vector<MethodDef*> closures; // closures of the script initialiser
  MethodDef* init = nullptr;
  bool isMain = false;
  bool placeholder = false;         // the generated script of one placeholder class
  bool listedPending = false;       // on the block's pending list: initialiser and functions are stubs
  bool partlyPending = false;       // listed with "natives" or "compiled": some functions are stubs
  std::uint32_t index = 0;
  std::string cppStruct;
  std::uint32_t areaSize = 0;
};

struct BlockOptions {
  std::string name;                      // block name: builtin, player, app, fixture...
  std::vector<std::string> files;        // .asd files of the block
  std::vector<std::string> imports;      // .asd files of blocks this one builds on
  std::string registryPath;
  std::string pinnedPath;                // optional
  std::uint32_t expectedClassCount = 0;  // 0: any
  std::string mainScript;                // path of the main script (placed last); optional
  bool qnamesOnly = false;               // application blocks: no namespace-set names
  bool strict = false;                   // pending methods are errors
  std::string pendingListPath;           // optional: classes and scripts whose code is not written yet
};

struct Block {
  BlockOptions options;
  Registry registry;
  std::vector<FileAst> asts;             // block files, then imports
  std::vector<std::unique_ptr<ClassDef>> classStore;
  std::vector<std::unique_ptr<MethodDef>> methodStore;
  std::vector<std::unique_ptr<ScriptDef>> scriptStore;
  std::vector<ClassDef*> classes;        // by class id
  std::vector<ScriptDef*> scripts;       // load order, main last
  std::vector<MethodDef*> methods;       // by ABC method index
  std::map<std::string, std::string> namespaces;  // declared namespace name -> URI
  std::vector<PoolConstant> pool;

  std::size_t count(Impl impl) const;
};

// Builds and checks the block; throws DeclError listing every error found.
std::unique_ptr<Block> buildBlock(const BlockOptions& options);

// Form and C++ spelling of a type in signatures.
Form formOf(const TypeRef& t);
std::string cppTypeOf(const TypeRef& t);
std::string cppReceiverType(const MethodDef& m);
std::string cppClassObjectType(const ClassDef& c);
SlotGroup groupOf(const TypeRef& t);

// The zero state of a slot: whether a slot of this type holding this default
// needs a store after the object is allocated (zeroed).
bool needsStore(const TypeRef& type, const abc::Value& value);

// Qualifies a native type name: "Foo" -> "zemplar::Foo"; names with "::" stay.
std::string qualifyNative(const std::string& name);

}  // namespace decl
