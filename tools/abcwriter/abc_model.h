// tools/abcwriter/abc_model.h: a symbolic ABC block (format 46.16). Names, types
// and constants are held by value, not by pool index: the emitter interns them
// into canonically sorted pools, the reader resolves indices back to values, so
// emit followed by read gives an equal model. Method, class, metadata and script
// references stay indices into the model's own lists.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace abc {

// Namespace kinds as written in the namespace pool.
enum class NsKind : std::uint8_t {
  Private = 0x05,
  Namespace = 0x08,
  Package = 0x16,
  PackageInternal = 0x17,
  Protected = 0x18,
  Explicit = 0x19,
  StaticProtected = 0x1A,
};

// The writer merges equal namespaces, so distinct private namespaces need
// distinct URIs.
struct Ns {
  NsKind kind = NsKind::Package;
  std::string uri;
  auto operator<=>(const Ns&) const = default;
};

using NsSet = std::vector<Ns>;

enum class MnKind : std::uint8_t {
  QName = 0x07,
  QNameA = 0x0D,
  RTQName = 0x0F,
  RTQNameA = 0x10,
  RTQNameL = 0x11,
  RTQNameLA = 0x12,
  Multiname = 0x09,
  MultinameA = 0x0E,
  MultinameL = 0x1B,
  MultinameLA = 0x1C,
  TypeName = 0x1D,
};

// One multiname. Only the fields of its kind are meaningful; the others stay
// empty. A QName without namespace (`ns` empty) is written with index 0.
struct Multiname {
  MnKind kind = MnKind::QName;
  std::optional<Ns> ns;              // QName, QNameA
  NsSet set;                         // Multiname(L)(A)
  std::optional<std::string> name;   // absent: index 0
  std::vector<Multiname> typeArgs;   // TypeName: [base, parameter]
  std::strong_ordering operator<=>(const Multiname& o) const;
  bool operator==(const Multiname& o) const { return (*this <=> o) == 0; }
};

// A constant as it appears in a default value (value index + kind byte).
enum class ValueKind : std::uint8_t {
  None = 0x00,  // index 0: the type's default
  Utf8 = 0x01,
  Int = 0x03,
  UInt = 0x04,
  Private = 0x05,
  Double = 0x06,
  Namespace = 0x08,
  False = 0x0A,
  True = 0x0B,
  Null = 0x0C,
  Package = 0x16,
  PackageInternal = 0x17,
  Protected = 0x18,
  Explicit = 0x19,
  StaticProtected = 0x1A,
};

struct Value {
  ValueKind kind = ValueKind::None;
  std::int32_t i = 0;        // Int
  std::uint32_t u = 0;       // UInt
  std::uint64_t dbits = 0;   // Double, as its bit pattern so NaN compares equal
  std::string s;             // Utf8
  Ns ns;                     // namespace kinds
  auto operator<=>(const Value&) const = default;

  static Value none() { return {}; }
  static Value utf8(std::string v);
  static Value integer(std::int32_t v);
  static Value uinteger(std::uint32_t v);
  static Value number(double v);
  static Value boolean(bool v);
  static Value null();
  static Value ns_(Ns v);
  double asDouble() const;
};

// ABC method flags.
enum MethodFlag : std::uint8_t {
  kNeedArguments = 0x01,
  kNeedActivation = 0x02,
  kNeedRest = 0x04,
  kHasOptional = 0x08,
  kIgnoreRest = 0x10,
  kNative = 0x20,
  kSetsDxns = 0x40,
  kHasParamNames = 0x80,
};

struct MethodInfo {
  std::vector<std::optional<Multiname>> paramTypes;  // absent: the any type
  std::optional<Multiname> returnType;                // absent: the any type
  std::optional<std::string> name;
  std::uint8_t flags = 0;
  std::vector<Value> optionals;                       // written when flags has kHasOptional
  std::vector<std::optional<std::string>> paramNames; // written when flags has kHasParamNames
  bool operator==(const MethodInfo&) const = default;
};

// Metadata entries are written with all keys first, then all values. A keyless
// item has an absent key (index 0).
struct Metadata {
  std::string name;
  std::vector<std::pair<std::optional<std::string>, std::string>> items;
  bool operator==(const Metadata&) const = default;
};

enum class TraitKind : std::uint8_t {
  Slot = 0,
  Method = 1,
  Getter = 2,
  Setter = 3,
  Class = 4,
  Function = 5,
  Const = 6,
};

enum TraitAttr : std::uint8_t {
  kTraitFinal = 0x1,
  kTraitOverride = 0x2,
  kTraitMetadata = 0x4,  // set by the emitter when metadata is present
};

struct Trait {
  Multiname name;
  TraitKind kind = TraitKind::Slot;
  std::uint8_t attrs = 0;               // final, override (metadata is derived)
  std::uint32_t slotId = 0;             // Slot, Const, Class
  std::optional<Multiname> type;        // Slot, Const
  Value value;                          // Slot, Const
  std::uint32_t index = 0;              // method index (Method/Getter/Setter/Function) or class index
  std::uint32_t dispId = 0;             // Method/Getter/Setter
  std::vector<std::uint32_t> metadata;  // indices into AbcFile::metadata
  bool operator==(const Trait&) const = default;
};

enum InstanceFlag : std::uint8_t {
  kClassSealed = 0x01,
  kClassFinal = 0x02,
  kClassInterface = 0x04,
  kClassProtectedNs = 0x08,
};

struct Instance {
  Multiname name;
  std::optional<Multiname> super;
  std::uint8_t flags = 0;
  std::optional<Ns> protectedNs;  // written when flags has kClassProtectedNs
  std::vector<Multiname> interfaces;
  std::uint32_t iinit = 0;
  std::vector<Trait> traits;
  bool operator==(const Instance&) const = default;
};

struct Class {
  std::uint32_t cinit = 0;
  std::vector<Trait> traits;
  bool operator==(const Class&) const = default;
};

struct Script {
  std::uint32_t init = 0;
  std::vector<Trait> traits;
  bool operator==(const Script&) const = default;
};

struct ExceptionInfo {
  std::uint32_t from = 0, to = 0, target = 0;
  std::optional<Multiname> type;
  std::optional<Multiname> varName;
  bool operator==(const ExceptionInfo&) const = default;
};

struct MethodBody {
  std::uint32_t method = 0;
  std::uint32_t maxStack = 0, localCount = 0, initScopeDepth = 0, maxScopeDepth = 0;
  std::vector<std::uint8_t> code;
  std::vector<ExceptionInfo> exceptions;
  std::vector<Trait> traits;
  bool operator==(const MethodBody&) const = default;
};

// Extra pool entries that no definition references (constants compiled code
// names by index). They are interned like every other entry.
struct ExtraConstants {
  std::vector<std::int32_t> ints;
  std::vector<std::uint32_t> uints;
  std::vector<std::uint64_t> doubleBits;
  std::vector<std::string> strings;
  std::vector<Ns> namespaces;
  std::vector<Multiname> multinames;
  bool operator==(const ExtraConstants&) const = default;
};

struct AbcFile {
  std::uint16_t minorVersion = 16;
  std::uint16_t majorVersion = 46;
  std::vector<MethodInfo> methods;
  std::vector<Metadata> metadata;
  std::vector<Instance> instances;  // one per class, same index as classes
  std::vector<Class> classes;
  std::vector<Script> scripts;
  std::vector<MethodBody> bodies;
  ExtraConstants extras;            // not compared: the reader cannot tell them apart
};

// Structural equality of everything but `extras`.
bool sameDefinitions(const AbcFile& a, const AbcFile& b);

// Helpers for the common names.
Multiname qname(Ns ns, std::string name);
Multiname multiname(NsSet set, std::string name);
Multiname typeName(Multiname base, Multiname param);

}  // namespace abc
