// player/core/player_toplevel.h: zemplar::PlayerToplevel, the toplevel of one
// security domain in which ActionScript 3 runs, and zemplar::PlayerCodeContext,
// the code context of loaded content. On top of the base toplevel it keeps
// what every native of the player API needs: the player class table (class
// objects and instance traits by player class id, filled on first use), the
// running code's movie, security context and domain, the movies whose
// content belongs to it, the class-alias tables and the start time of
// getTimer; and the calls, constructions and property accesses native code
// makes with format-described arguments (player_format_calls.cpp).
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/geometry.h"
#include "player/core/format_arguments.h"
#include "vm/core/code_context.h"
#include "vm/core/method_frame.h"
#include "vm/core/toplevel.h"

class BitmapDataSurface;
class SCharacter;
class ScriptMovie;
class ScriptSecurityContext;

namespace zemplar {

class ArrayObject;
class Multiname;
class DomainEnv;
class HeapHashtable;
class PlayerDudCore;
class PoolObject;
class WeakKeyHashtable;

// One accepted value of an enumeration parameter of a native: its name and
// number. A table is an array in the caller's constant data ended by the
// entry whose name is null.
struct PlayerEnumEntry {
  const char* name;
  std::int32_t value;
};

class PlayerCodeContext : public CodeContext {
 public:
  // Make with new (gc).
  PlayerCodeContext(ScriptMovie* movie, ScriptSecurityContext* securityContext, DomainEnv* domainEnv)
      : m_scriptPlayer(movie), m_securityContext(securityContext), m_domainEnv(domainEnv) {}

  [[nodiscard]] ScriptMovie* scriptPlayer() const { return m_scriptPlayer; }
  [[nodiscard]] ScriptSecurityContext* securityContext() const { return m_securityContext; }
  [[nodiscard]] DomainEnv* domainEnv() const { return m_domainEnv; }

 private:
  ScriptMovie* m_scriptPlayer;
  ScriptSecurityContext* m_securityContext;
  Vxgc::WriteBarrier<DomainEnv> m_domainEnv;
};

// Makes a code context the running code's for a scope: a frame on the core's
// frame chain, popped at the end of the scope (and restored by any catch site
// an exception passes on its way out).
class CodeContextFrame {
 public:
  CodeContextFrame(DudCore* core, CodeContext* context);
  ~CodeContextFrame();
  CodeContextFrame(const CodeContextFrame&) = delete;
  CodeContextFrame& operator=(const CodeContextFrame&) = delete;

 private:
  DudCore* m_core;
  MethodFrame m_frame;
};

class PlayerToplevel : public Toplevel {
 public:
  // Player class ids of the typed tests.
  static constexpr std::uint32_t kBitmapFilterClass = 33;
  static constexpr std::uint32_t kColorTransformClass = 34;
  static constexpr std::uint32_t kMatrixClass = 70;
  static constexpr std::uint32_t kPointClass = 78;
  static constexpr std::uint32_t kRectangleClass = 86;
  static constexpr std::uint32_t kBitmapDataClass = 249;
  static constexpr std::uint32_t kDisplayObjectClass = 332;
  static constexpr std::uint32_t kBitmapClass = 388;
  // The most arguments a format may describe (natives use a handful).
  static constexpr std::int32_t kMaxFormatArguments = 32;
  // The script-player list's first buffer.
  static constexpr std::uint32_t kInitialScriptPlayerCapacity = 128;
  // The namespace of the library block's placeholder classes (ids whose
  // class is not declared yet).
  static constexpr const char* kPlaceholderNamespace = "zemplar.reserved";

  // Make with new (gc, kAllocZeroed | kAllocScanned): the core's
  // createToplevel does. The class tables have one entry per class of the
  // core's player pool.
  explicit PlayerToplevel(AbcEnv* abcEnv);
  ~PlayerToplevel() override;

  [[nodiscard]] PlayerDudCore* playerCore() const;

  // ---- the player class table ----
  [[nodiscard]] std::uint32_t playerClassCount() const { return m_classCount; }
  // The cached class object of a player class id, or null; the inline fast
  // path of every call site.
  [[nodiscard]] ClassClosure* cachedPlayerClass(std::uint32_t id) const {
    return id < m_classCount ? m_classCache[id] : nullptr;
  }
  // The class object, made on first use with its bases (its defining script
  // runs then); lookup errors reach the caller and nothing is stored.
  ClassClosure* getPlayerClass(std::uint32_t id);
  [[nodiscard]] ClassClosure* playerClass(std::uint32_t id) {
    ClassClosure* c = cachedPlayerClass(id);
    return c != nullptr ? c : getPlayerClass(id);
  }
  // The instance traits of the id, stored in the traits table; never makes
  // a class object.
  Traits* resolvePlayerClass(std::uint32_t id);
  [[nodiscard]] bool isPlayerClassInstance(Atom value, std::uint32_t id);
  // The class when the id's class is declared; null while it is a
  // placeholder (not made yet), without making it.
  [[nodiscard]] ClassClosure* findPlayerClass(std::uint32_t id);
  [[nodiscard]] bool isPlaceholderClass(std::uint32_t id);
  ClassClosure* getClassByIndex(std::uint32_t index) override { return playerClass(index); }

  [[nodiscard]] bool isBitmapFilter(Atom a) { return isPlayerClassInstance(a, kBitmapFilterClass); }
  [[nodiscard]] bool isPoint(Atom a) { return isPlayerClassInstance(a, kPointClass); }
  [[nodiscard]] bool isRectangle(Atom a) { return isPlayerClassInstance(a, kRectangleClass); }
  [[nodiscard]] bool isBitmapData(Atom a) { return isPlayerClassInstance(a, kBitmapDataClass); }
  [[nodiscard]] bool isDisplayObject(Atom a) { return isPlayerClassInstance(a, kDisplayObjectClass); }
  [[nodiscard]] bool isBitmap(Atom a) { return isPlayerClassInstance(a, kBitmapClass); }
  [[nodiscard]] bool isArray(Atom a);
  [[nodiscard]] ArrayObject* asArray(Atom a);

  [[nodiscard]] PoolObject* getPlayerPool();
  void setPlayerPool(PoolObject* pool) { m_playerPool = pool; }
  // The code context of the content the toplevel was made for.
  [[nodiscard]] PlayerCodeContext* ownCodeContext() const { return m_ownCodeContext; }
  void setOwnCodeContext(PlayerCodeContext* context) { m_ownCodeContext = context; }

  // ---- the running code (SecurityError 2000 without a code context) ----
  [[nodiscard]] PlayerCodeContext* getCurrentCodeContext();
  [[nodiscard]] ScriptMovie* getCurrentScriptPlayer();
  [[nodiscard]] ScriptSecurityContext* getCurrentSecurityContext();
  [[nodiscard]] DomainEnv* getCurrentDomainEnv();
  // Whether the running code is local-trusted content (sandbox type 3).
  [[nodiscard]] virtual bool isLocalTrusted();

  // ---- movies ----
  // Points the movie at this toplevel; false when it was listed already.
  bool addScriptPlayer(ScriptMovie* movie);
  // False when the movie is not listed.
  bool removeScriptPlayer(ScriptMovie* movie);
  [[nodiscard]] std::uint32_t scriptPlayerCount() const { return m_scriptPlayerCount; }
  [[nodiscard]] std::uint32_t scriptPlayerCapacity() const { return m_scriptPlayerCapacity; }
  [[nodiscard]] ScriptMovie* scriptPlayerAt(std::uint32_t i) const { return m_scriptPlayers[i]; }
  // The owning movie; null once it is gone.
  void setOwnerScriptPlayer(ScriptMovie* movie);
  [[nodiscard]] ScriptMovie* getOwnerScriptPlayer() const { return m_owner; }

  // ---- tables of the class aliases and their users ----
  [[nodiscard]] WeakKeyHashtable* aliasReverseTable() const { return m_aliasReverse; }
  [[nodiscard]] HeapHashtable* aliasTable() const { return m_aliases; }
  [[nodiscard]] HeapHashtable* extraTable(std::uint32_t i) const { return i == 0 ? m_extraTable0 : m_extraTable1; }
  // Three counted references written by their owners outside this class.
  [[nodiscard]] ScriptObject* reference(std::uint32_t i) const { return m_references[i]; }
  void setReference(std::uint32_t i, ScriptObject* object) { m_references[i] = object; }
  // Milliseconds of the millisecond clock when the toplevel was made.
  [[nodiscard]] std::int64_t startTime() const { return m_startTime; }

  // ---- calls from native code (player_format_calls.cpp) ----
  // Converts count arguments by their letters; false at the first letter
  // outside the list or whose argument is of another kind (the atoms before
  // it are written).
  bool atomsFromFormat(const char* format, const FormatArgument* args, std::int32_t count, Atom* out);
  // Constructs the class value (a class object, or an object atom) with the
  // arguments: null when the arguments do not convert; TypeError 1007 for a
  // null or non-object class value; the object, or null when the
  // constructor answered no object.
  template <FormatString F, typename... Args>
  ScriptObject* constructWithFormat(Atom classValue, Args... args) {
    const auto values = formatArguments<F>(args...);
    return constructWithFormatV(classValue, F.letters, values.data(), std::int32_t(values.size()));
  }
  template <FormatString F, typename... Args>
  ScriptObject* constructWithFormat(ScriptObject* classObject, Args... args) {
    return constructWithFormat<F>(classObject != nullptr ? classObject->toAtom() : atom::kNullObject, args...);
  }
  ScriptObject* constructWithFormatV(Atom classValue, const char* format, const FormatArgument* args,
                                     std::int32_t count);
  // Calls the object's public method of that name; null (the atom 0) when
  // the name is bound to no method (slots, accessors and dynamic properties
  // are not called) or the arguments do not convert.
  template <FormatString F, typename... Args>
  Atom callMethodWithFormat(Atom object, String* name, Args... args) {
    const auto values = formatArguments<F>(args...);
    return callMethodWithFormatV(object, name, F.letters, values.data(), std::int32_t(values.size()));
  }
  Atom callMethodWithFormatV(Atom object, String* name, const char* format, const FormatArgument* args,
                             std::int32_t count);
  // Public properties are read and written with the base toplevel's
  // getPublicProperty and setPublicProperty, as script code does.
  // Geometry values: the Rectangle (x, y, width, height); the Matrix of the
  // record's four factors and its translation in twips; the ColorTransform
  // of the record's 8.8 fixed-point multipliers and its offsets.
  ScriptObject* newRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  ScriptObject* newMatrix(const MATRIX& matrix);
  ScriptObject* newColorTransform(const ColorTransform& transform);

  // ---- argument checks of the player's natives (player_argument_checks.cpp) ----
  // Each returns normally or raises; none returns after raising.
  // TypeError 2007 naming the parameter when the value is null.
  void checkNull(const void* value, const char* parameterName);
  // ArgumentError 2001 with both counts when fewer than expected were given.
  void checkArgumentCount(std::int32_t given, std::int32_t expected);
  // RangeError 2027 with the name and the value when it is negative.
  void checkNonNegative(std::int32_t value, const char* parameterName);
  // The number of the table's first entry whose name is exactly the value
  // (TypeError 2007 for null, ArgumentError 2008 for no match).
  std::int32_t enumFromString(const PlayerEnumEntry* table, const char* parameterName, String* value);
  // The name of the table's first entry with the number (ArgumentError 2008
  // for no match).
  String* enumToString(const PlayerEnumEntry* table, const char* parameterName, std::int32_t number);
  // 0 "opaque" ... 15 "shader", compared exactly; ArgumentError 2008 with
  // "blendMode" for any other name.
  std::int32_t blendModeFromString(String* name);
  // toXMLString of an XML or XMLList value, else its String conversion.
  String* toDisplayString(Atom value);
  // A Point's x and y truncated toward zero; ArgumentError 2005 for anything
  // else.
  void toIntPoint(Atom value, SPOINT& out);
  // The Rectangle (coerced; TypeError 1009 for null) with each edge read
  // from its slots and rounded to the nearest integer, ties to even (NaN
  // gives 0, the infinities saturate; no normalisation: a negative width
  // gives xmax < xmin). Callers test isRectangle first.
  void toIntRect(Atom rectangle, SRECT& out);
  // The value as a BitmapFilter or DisplayObject; ArgumentError 2005
  // ("Filter", "DisplayObject") for anything else.
  ScriptObject* asBitmapFilter(Atom value);
  ScriptObject* asDisplayObject(Atom value);
  // The valid surface of a BitmapData, or of a Bitmap's bitmapData;
  // ArgumentError 2005 ("BitmapData") otherwise.
  BitmapDataSurface* getBitmapDataSurface(Atom value);
  // count floats from an Array (elements past its length read as 0);
  // ArgumentError 2005 ("Array") for anything else.
  void arrayToFloats(Atom value, float* out, std::int32_t count);
  // The SecurityError of a result code of the player's URL access check;
  // codes 0, 1 and 12 and above return normally. The C strings are UTF-8
  // (null reads as empty).
  void throwURLAccessError(std::int32_t code, const char* method, const char* callerURL, const char* targetURL);

  // ---- definitions by name (player_definitions.cpp) ----
  // "a.b::C" or "a.b.C" (the last separator decides) as one public name
  // of the running code's API; a name without separator in the public
  // namespace. Never reads outside the string.
  void parseQualifiedName(String* name, Multiname& out);
  // The global object of the script defining the name, initialised first
  // when needed; null for a null environment. ReferenceError 1008 when
  // several scripts define it, 1065 when none does.
  ScriptObject* findDefinitionGlobal(const Multiname& name, DomainEnv* env);
  // The definition (ArgumentError 1507 for a null name), "Vector.<T>"
  // names included; ReferenceError 2131 with a null environment.
  Atom getDefinitionInDomain(DomainEnv* env, String* name);
  // In the running code's domain; null without running code.
  Atom getDefinitionByName(String* name);
  // ReferenceError 1014 when the definition is not a class.
  ClassClosure* getClassInDomain(DomainEnv* env, String* name);
  ClassClosure* getClassByName(String* name);
  // Whether the name is defined; never raises.
  bool hasDefinition(DomainEnv* env, String* name);

  // ---- class aliases (player_definitions.cpp) ----
  // The class of an alias in the running code's domain chain (only its
  // first domain with firstScopeOnly), else under this toplevel; undefined
  // when none.
  Atom lookupClassAlias(Atom alias, bool firstScopeOnly);
  void setClassAlias(Atom alias, Atom scopeKey, ClassClosure* classObject);
  // The natives registerClassAlias, getClassByAlias and getAliasName.
  void registerClassAlias(String* aliasName, ClassClosure* classObject);
  ClassClosure* getClassByAlias(String* aliasName);
  String* getAliasName(Atom value);
  // For the AMF readers: the class registered in any scope, else Object.
  ClassClosure* getClassForAlias(String* alias);
  // For the AMF writers: the alias of the instance traits, else "".
  String* getAliasNameOrEmpty(Traits* instanceTraits);

  // ---- symbol classes (symbol_class_table.cpp) ----
  // The first character bound to the traits (or a base) in the tables of
  // this toplevel's movies, of the kind (-1: any; 97 counts as 6);
  // InvalidSWFError 2136 when the bound character is of another kind.
  SCharacter* findSymbolForClass(Traits* instanceTraits, std::int32_t kind);
  // The first class bound to the character in those tables, or null.
  ClassClosure* findClassForSymbol(SCharacter* character);

 private:
  friend class ::ScriptMovie;
  // A movie that goes away: out of the list, and no longer the owner.
  void forgetScriptPlayer(ScriptMovie* movie);
  [[noreturn]] void throwPlayerSecurityError(std::int32_t id);
  [[noreturn]] void throwIncorrectType(const char* typeName);
  Atom findVectorDefinition(DomainEnv* env, String* name, std::int32_t at);
  HeapHashtable* aliasScopeTable(Atom alias);

  Vxgc::WriteBarrierRC<ScriptObject> m_references[3];
  Vxgc::WriteBarrier<WeakKeyHashtable> m_aliasReverse;
  Vxgc::WriteBarrier<HeapHashtable> m_aliases;
  Vxgc::WriteBarrier<HeapHashtable> m_extraTable0;
  Vxgc::WriteBarrier<HeapHashtable> m_extraTable1;
  std::uint32_t m_classCount = 0;
  Vxgc::WriteBarrier<ClassClosure*> m_classCache;  // counted entries (container barrier)
  Vxgc::WriteBarrier<Traits*> m_traitsTable;
  std::int64_t m_startTime = 0;
  PoolObject* m_playerPool = nullptr;  // kept by the core
  Vxgc::WriteBarrier<PlayerCodeContext> m_ownCodeContext;
  ScriptMovie* m_owner = nullptr;
  ScriptMovie** m_scriptPlayers = nullptr;  // plain memory
  std::uint32_t m_scriptPlayerCount = 0;
  std::uint32_t m_scriptPlayerCapacity = 0;
};

}  // namespace zemplar
