// vm/core/toplevel.h: zemplar::Toplevel, one global scope of the virtual
// machine: the global object of the main script of an ABC environment, the
// builtin class objects as that scope sees them (registered by the class
// constructors, or resolved by builtin class index and cached), the vtables
// and scope chains the bootstrap of Object and Class needs, and the services
// every other part uses: an atom's prototype, traits and vtable, the
// instanceof and in operators, property access by multiname
// (toplevel_properties.cpp) and the throwers of the builtin error classes.
//
// A toplevel made for a core alone (no ABC environment) has no global scope
// and no classes: code that runs before or without the builtin classes uses
// it, and its errors leave as VMErrorException (error_path.h).
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "vm/core/atom.h"
#include "vm/core/class_closure.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

class AbcEnv;
class ArrayClass;
class ArrayObject;
class DudCore;
class Multiname;
class MethodClosureClass;
class Namespace;
class PoolObject;
class ScopeChain;
class ScriptEnv;
class ScriptObject;
class String;
class Traits;
class VTable;
enum class ErrorKind : std::uint8_t;

class Toplevel : public Vxgc::GCFinalizedObject {
 public:
  // The class objects the toplevel keeps in fields of its own, in field
  // order; set by the constructors of those classes.
  enum class CoreClass : std::uint32_t {
    Array,
    Boolean,
    Class,
    Function,
    MethodClosure,
    Namespace,
    Number,
    Int,
    Uint,
    Object,
    VectorInt,
    VectorDouble,
    VectorUint,
    VectorObject,
    Vector,
    String,
    kCount
  };
  // Builtin class indices the getters use.
  static constexpr std::uint32_t kArrayIndex = 9, kErrorIndex = 17, kEvalErrorIndex = 19, kRangeErrorIndex = 20,
                                 kReferenceErrorIndex = 21, kSecurityErrorIndex = 22, kTypeErrorIndex = 24,
                                 kURIErrorIndex = 25, kVerifyErrorIndex = 26, kArgumentErrorIndex = 28,
                                 kRegExpIndex = 29, kDateIndex = 30, kXMLIndex = 31, kXMLListIndex = 32,
                                 kQNameIndex = 33;

  // A toplevel without global scope or classes. Make with new (gc).
  explicit Toplevel(DudCore* core);
  // The toplevel of an ABC environment whose pool's last script is the main
  // script: its global object exists (the main script has not run) and the
  // main script's definitions are exported. Make with new (gc).
  explicit Toplevel(AbcEnv* abcEnv);
  ~Toplevel() override;
  Toplevel(const Toplevel&) = delete;
  Toplevel& operator=(const Toplevel&) = delete;

  // ---- host slots ----
  // The class of a host class id; null in the base.
  virtual ClassClosure* getClassByIndex(std::uint32_t index);
  // Whether the sampler API may be used; true in the base.
  virtual bool allowsSampling();

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] AbcEnv* abcEnv() const { return m_abcEnv; }
  [[nodiscard]] ScriptObject* global() const { return m_global; }
  // The environment of the main script (the global vtable's initialiser).
  [[nodiscard]] ScriptEnv* mainScriptEnv() const;
  [[nodiscard]] ScopeChain* globalScope() const { return m_globalScope; }

  // ---- bootstrap state ----
  [[nodiscard]] VTable* objectVTable() const { return m_objectVTable; }
  void setObjectVTable(VTable* v) { m_objectVTable = v; }
  [[nodiscard]] VTable* classVTable() const { return m_classVTable; }
  void setClassVTable(VTable* v) { m_classVTable = v; }
  [[nodiscard]] ScopeChain* objectClassScope() const { return m_objectClassScope; }
  void setObjectClassScope(ScopeChain* s) { m_objectClassScope = s; }
  [[nodiscard]] ScopeChain* vectorObjectClassScope() const { return m_vectorClassScope; }
  [[nodiscard]] ScopeChain* vectorObjectInstanceScope() const { return m_vectorInstanceScope; }
  void setVectorObjectScopes(ScopeChain* classScope, ScopeChain* instanceScope);

  // ---- the class objects in fields ----
  [[nodiscard]] ClassClosure* coreClass(CoreClass which) const { return m_coreClasses[std::uint32_t(which)]; }
  void setCoreClass(CoreClass which, ClassClosure* c) { m_coreClasses[std::uint32_t(which)] = c; }
  [[nodiscard]] ClassClosure* objectClass() const { return coreClass(CoreClass::Object); }
  [[nodiscard]] ClassClosure* classClass() const { return coreClass(CoreClass::Class); }
  [[nodiscard]] ClassClosure* functionClass() const { return coreClass(CoreClass::Function); }
  // The Array class, resolved (running the builtin main script) when the
  // scripts have not made it yet; null for a toplevel without classes.
  [[nodiscard]] ArrayClass* arrayClass();
  // Called by the Array class's constructor: the class as its own type (for
  // the layers that know it) and as a class object.
  void setArrayClass(ArrayClass* typed, ClassClosure* asClass);
  // A new empty Array of this toplevel with dense room for `capacity`
  // (ArrayClass::newArray, for the layers that only know the class object).
  [[nodiscard]] ArrayObject* newArray(std::uint32_t capacity);
  [[nodiscard]] MethodClosureClass* methodClosureClass() const;
  // Object.prototype (null before Object exists).
  [[nodiscard]] ScriptObject* objectPrototype() const;

  // ---- builtin classes by index (the builtin block's class list) ----
  // The cached class object, resolved on first use (which may run the
  // builtin script that defines it).
  [[nodiscard]] ClassClosure* getBuiltinClass(std::uint32_t index);
  [[nodiscard]] ClassClosure* lookupBuiltinClass(std::uint32_t index) { return getBuiltinClass(index); }
  [[nodiscard]] ClassClosure* resolveBuiltinClass(std::uint32_t index);
  [[nodiscard]] ClassClosure* resolvePoolClass(std::uint32_t index, PoolObject* pool);
  // The class the error path may use now: cached, or resolved when no
  // resolution is under way; null when there is none (start-up).
  [[nodiscard]] ClassClosure* errorClassIfAvailable(std::uint32_t index);
  [[nodiscard]] ClassClosure* errorClass() { return getBuiltinClass(kErrorIndex); }
  [[nodiscard]] ClassClosure* evalErrorClass() { return getBuiltinClass(kEvalErrorIndex); }
  [[nodiscard]] ClassClosure* rangeErrorClass() { return getBuiltinClass(kRangeErrorIndex); }
  [[nodiscard]] ClassClosure* referenceErrorClass() { return getBuiltinClass(kReferenceErrorIndex); }
  [[nodiscard]] ClassClosure* securityErrorClass() { return getBuiltinClass(kSecurityErrorIndex); }
  [[nodiscard]] ClassClosure* typeErrorClass() { return getBuiltinClass(kTypeErrorIndex); }
  [[nodiscard]] ClassClosure* verifyErrorClass() { return getBuiltinClass(kVerifyErrorIndex); }
  [[nodiscard]] ClassClosure* argumentErrorClass() { return getBuiltinClass(kArgumentErrorIndex); }
  [[nodiscard]] ClassClosure* regexpClass() { return getBuiltinClass(kRegExpIndex); }
  [[nodiscard]] ClassClosure* dateClass() { return getBuiltinClass(kDateIndex); }
  [[nodiscard]] ClassClosure* xmlClass() { return getBuiltinClass(kXMLIndex); }
  [[nodiscard]] ClassClosure* xmlListClass() { return getBuiltinClass(kXMLListIndex); }
  [[nodiscard]] ClassClosure* qnameClass() { return getBuiltinClass(kQNameIndex); }

  // ---- throwers (none returns) ----
  [[noreturn]] void throwError(std::int32_t id);
  [[noreturn]] void throwErrorArg(std::int32_t id, String* arg);
  [[noreturn]] void throwRangeError(std::int32_t id);
  [[noreturn]] void throwRangeErrorArg(std::int32_t id, String* arg);
  [[noreturn]] void throwRangeErrorArgs(std::int32_t id, String* a1, String* a2);
  [[noreturn]] void throwRangeErrorArgs3(std::int32_t id, String* a1, String* a2, String* a3);
  [[noreturn]] void throwReferenceErrorName(std::int32_t id, const Multiname* name);
  [[noreturn]] void throwReferenceError(std::int32_t id, const Multiname* name, Traits* traits);
  [[noreturn]] void throwTypeError(std::int32_t id);
  [[noreturn]] void throwTypeErrorArg(std::int32_t id, String* arg);
  [[noreturn]] void throwTypeErrorArgs(std::int32_t id, String* a1, String* a2);
  [[noreturn]] void throwTypeErrorName(std::int32_t id, const char* name);
  [[noreturn]] void throwVerifyError(std::int32_t id);
  [[noreturn]] void throwVerifyErrorArg(std::int32_t id, String* arg);
  [[noreturn]] void throwVerifyErrorArgs(std::int32_t id, String* a1, String* a2);
  [[noreturn]] void throwArgumentError(std::int32_t id, const char* utf8);
  [[noreturn]] void throwArgumentErrorString(std::int32_t id, String* arg);

  // ---- values ----
  // The delegate of an object; the prototype of a primitive's class; TypeError
  // 1010 for undefined, 1009 for the nulls.
  [[nodiscard]] ScriptObject* toPrototype(Atom a);
  // The traits of a value's type (none for kinds without one); 1009/1010.
  [[nodiscard]] Traits* toTraits(Atom a);
  // The vtable governing property access on a value; 1009/1010.
  [[nodiscard]] VTable* toVTable(Atom a);
  // The instance traits of a class object; 1009/1010, TypeError 1041.
  [[nodiscard]] Traits* toClassITraits(Atom a);
  // value instanceof type (TypeError 1040 for a type that is no class or
  // function; undefined raises 1010).
  [[nodiscard]] Atom instanceOf(Atom value, Atom type);
  [[nodiscard]] Atom inOperator(Atom name, Atom object);
  [[nodiscard]] bool hasProperty(Atom object, const Multiname* name, VTable* vtable);
  // The current default XML namespace; TypeError 1082 when none is set.
  [[nodiscard]] Namespace* getDefaultNamespace();
  // A u30 from *position (advanced); VerifyError 1107 for 2^30 or more.
  [[nodiscard]] std::uint32_t readU30(const std::uint8_t*& position);

  // ---- property access by multiname (toplevel_properties.cpp) ----
  // The binding of the name in the traits; 0 for null traits and for
  // attribute, run-time and incomplete names; ReferenceError 1008 for an
  // ambiguous name.
  [[nodiscard]] Binding getBinding(Traits* traits, const Multiname* name);
  // The public multiname of a name in the calling code's API.
  [[nodiscard]] Multiname publicName(String* name);
  // The same with the traits that declare the binding (null when none).
  [[nodiscard]] Binding getBindingAndDeclarer(Traits* traits, const Multiname* name, Traits*& declarer);
  // Reads by the binding of the name in the vtable's traits: a bound
  // method, a slot, a getter's result; XML objects answer public names
  // themselves; unbound names are dynamic properties of objects or, for
  // primitives, of the prototype chain of their class (ReferenceError 1069
  // when absent or when the name cannot be dynamic). 1077 for a setter alone.
  [[nodiscard]] Atom getProperty(Atom receiver, const Multiname* name, VTable* vtable);
  // Reads by a binding already looked up (getBinding of the vtable's traits).
  [[nodiscard]] Atom getPropertyWithBinding(Atom receiver, const Multiname* name, VTable* vtable, Binding b);
  void setProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable);
  // Stores by a binding already looked up: slots (coerced), setters, dynamic
  // properties of objects; ReferenceError 1037 (method), 1074 (constant,
  // getter alone), 1056 (primitive receiver, unbound name).
  void setPropertyWithBinding(Atom receiver, const Multiname* name, Atom value, VTable* vtable, Binding b);
  // argv[0] is the receiver's position (set here); argc counts the arguments.
  Atom callProperty(Atom receiver, const Multiname* name, std::int32_t argc, Atom* argv, VTable* vtable);
  // The construct-property instruction: argv[0] is the receiver; constructs
  // what the name is bound to (TypeError 1064 for a method, 1115 for a slot
  // value that is no class or function, 1007 for a getter's result or an
  // unbound value that is no object; ReferenceError 1077 for a setter alone).
  Atom constructprop(const Multiname* name, std::int32_t argc, Atom* argv, VTable* vtable);
  // The public property of a value, by the governing vtable (getters run).
  [[nodiscard]] Atom getPublicProperty(Atom receiver, String* name);
  void setPublicProperty(Atom receiver, String* name, Atom value);
  // The value coerced to the type (null: *): conversions to Boolean, int,
  // uint, Number, Object and String; nulls and undefined give undefined for
  // void and null for other types; otherwise the value's type must be a
  // subtype (TypeError 1034). DudCore::coerce is the inline fast path.
  [[nodiscard]] Atom coerce(Atom a, const Traits* type);
  // Type application (Vector.<T>): TypeError 1127 for a value that is no object.
  [[nodiscard]] Atom opApplyType(Atom factory, std::int32_t argc, Atom* argv);

  // ---- global functions (toplevel_globals.cpp) ----
  // The natives of the builtin script's package functions: the receiver is
  // the global object, a null String counts as "null". The URI functions
  // raise URIError 1052 naming themselves for malformed input. A result
  // past textUnitLimit (escape grows a text sixfold, the encoding ninefold)
  // is Error 1000; otherwise the others raise nothing.
  [[nodiscard]] static bool isXMLName(ScriptObject* global, Atom value);
  [[nodiscard]] static String* escape(ScriptObject* global, String* s);
  [[nodiscard]] static String* unescape(ScriptObject* global, String* s);
  [[nodiscard]] static String* encodeURI(ScriptObject* global, String* uri);
  [[nodiscard]] static String* encodeURIComponent(ScriptObject* global, String* uri);
  [[nodiscard]] static String* decodeURI(ScriptObject* global, String* uri);
  [[nodiscard]] static String* decodeURIComponent(ScriptObject* global, String* uri);
  [[nodiscard]] static double parseInt(ScriptObject* global, String* s, std::int32_t radix);
  [[nodiscard]] static double parseFloat(ScriptObject* global, String* s);
  [[nodiscard]] static bool isNaN(ScriptObject* global, double d);
  [[nodiscard]] static bool isFinite(ScriptObject* global, double d);
  // The escaping and unescaping behind the URI functions; null for
  // malformed input (a lone surrogate, a bad escape, an overlong or
  // out-of-range UTF-8 sequence). Error 1000 for a result past
  // textUnitLimit, raised in toplevel (null: the running code's).
  [[nodiscard]] static String* encodeURIString(DudCore* core, String* s, bool component,
                                               Toplevel* toplevel = nullptr);
  [[nodiscard]] static String* decodeURIString(DudCore* core, String* s, bool component,
                                               Toplevel* toplevel = nullptr);

 private:
  [[noreturn]] void raise(ErrorKind kind, std::int32_t id, String* a1 = nullptr, String* a2 = nullptr,
                          String* a3 = nullptr);
  // The prototype field of a core class object (null when it does not exist).
  [[nodiscard]] ScriptObject* prototypeOf(CoreClass which) const;
  DudCore* m_core;
  Vxgc::WriteBarrier<AbcEnv> m_abcEnv;
  Vxgc::WriteBarrier<ClassClosure*> m_builtinClasses;  // one counted entry per builtin class
  std::uint32_t m_builtinClassCount = 0;
  Vxgc::WriteBarrierRC<ScriptObject> m_global;
  Vxgc::WriteBarrier<VTable> m_objectVTable;
  Vxgc::WriteBarrier<VTable> m_classVTable;
  Vxgc::WriteBarrier<ScopeChain> m_objectClassScope;
  Vxgc::WriteBarrier<ScopeChain> m_vectorClassScope;
  Vxgc::WriteBarrier<ScopeChain> m_vectorInstanceScope;
  Vxgc::WriteBarrier<ScopeChain> m_globalScope;
  Vxgc::WriteBarrierRC<ClassClosure> m_coreClasses[std::uint32_t(CoreClass::kCount)];
  std::int32_t m_resolving = 0;  // builtin class resolutions under way
  // The class of m_coreClasses[Array] as its own type; kept alive there.
  ArrayClass* m_arrayClass = nullptr;
};

}  // namespace zemplar
