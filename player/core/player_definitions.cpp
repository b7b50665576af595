// player/core/player_definitions.cpp: definitions found by qualified-name
// strings ("a.b::C", "a.b.C", "Vector.<T>"), and the class-alias registry
// the AMF layer writes and reads typed objects with. Names come from script:
// every index stays inside the string, and malformed names end in the
// lookup errors, never in a read past the text.
#include <cstdint>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/multiname_hashtable.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Turns name strings into definitions and keeps the class aliases. A name is first tested for the
// vector form, whose base and argument are resolved as names of their own; another name is split
// at its last separator, looked up in a domain environment and read from the defining script's
// global object. For aliases, m_aliases leads from an alias to a table of scopes, each a domain
// environment or the toplevel, and m_aliasReverse leads from instance traits back to the alias.
// Registration writes both tables and must keep them in step.
constexpr std::uint32_t kBuiltinVectorIndex = 10;
constexpr char16_t kVectorPrefix[] = u"Vector.<";
constexpr std::int32_t kVectorPrefixLength = 8;
// "Vector" of the prefix: the base name ends there.
constexpr std::int32_t kVectorNameLength = 6;
// The shortest vector name: "Vector.<" + one character + ">" is 10 units.
constexpr std::int32_t kShortestVectorName = 10;

// Collected objects that are no script objects (domain environments,
// toplevels, traits, tables) as hash-table keys and values: under the
// double tag, which the tables' counting barriers never touch, while the
// collector still sees the pointer.
Atom collectedKey(const void* object) { return atom::fromPointer(object, AtomKind::Double); }

// The last position of "::" (at, at + 1), or -1.
std::int32_t lastDoubleColon(const String* s) {
  // Starting at length - 2 keeps i + 1 inside the string, and strings of length 0 or 1 skip the
  // loop. In "a::b::C" the result is 4.
  for (std::int32_t i = s->length() - 2; i >= 0; --i) {
    if (s->codeUnitAt(i) == u':' && s->codeUnitAt(i + 1) == u':') return i;
  }
  return -1;
}

std::int32_t lastDot(const String* s) {
  for (std::int32_t i = s->length() - 1; i >= 0; --i) {
    if (s->codeUnitAt(i) == u'.') return i;
  }
  return -1;
}

// The first position of "Vector.<", or -1.
std::int32_t findVectorPrefix(const String* s) {
  // The bound leaves room for the whole prefix, so the inner comparison cannot read past the end.
  for (std::int32_t i = 0; i + kVectorPrefixLength <= s->length(); ++i) {
    std::int32_t k = 0;
    while (k < kVectorPrefixLength && s->codeUnitAt(i + k) == kVectorPrefix[k]) ++k;
    if (k == kVectorPrefixLength) return i;
  }
  return -1;
}

// The position is written only after the length and the closing bracket have passed, so callers
// may read it only when the result is true. "Vector.<T>" just reaches the shortest length and
// gives 0.
bool isVectorName(const String* s, std::int32_t& at) {
  if (s->length() < kShortestVectorName || s->codeUnitAt(s->length() - 1) != u'>') return false;
  at = findVectorPrefix(s);
  return at >= 0;
}

}  // namespace

// ---- definitions ----

void PlayerToplevel::parseQualifiedName(String* name, Multiname& out) {
  DudCore* c = core();
  // The public namespace of the running code's API (versioned definitions
  // of the class library are found under it).
  Namespace* ns = c->findPublicNamespace();
  String* local = name;
  // A dot counts as separator only when there is no "::". "a.b::C" splits at 3 with two units
  // skipped, "a.b.C" at 3 with one; both give "a.b" and "C". A name with neither keeps the public
  // namespace and is used whole.
  std::int32_t separator = lastDoubleColon(name);
  std::int32_t separatorLength = 2;
  if (separator < 0) {
    separator = lastDot(name);
    separatorLength = 1;
  }
  if (separator >= 0) {
    String* uri = c->internString(String::substringRange(name, 0, separator));
    ns = c->internNamespace(c->newNamespace(uri, Namespace::kPublic, c->getAPI()));
    local = String::substringRange(name, separator + separatorLength, name->length());
  }
  out = Multiname(ns, c->internString(local));
}

// Finds the script that defines the name and returns its global object, running the script on
// first use. Ambiguous and unknown names throw 1008 and 1065; a null environment gives null and
// leaves the error to the caller.
ScriptObject* PlayerToplevel::findDefinitionGlobal(const Multiname& name, DomainEnv* env) {
  if (env == nullptr) return nullptr;
  const std::uintptr_t word = env->lookupScriptEnv(name);
  if (word == MultinameHashtable::kAmbiguous) throwReferenceErrorName(1008, &name);
  if (word == 0) throwReferenceErrorName(1065, &name);
  auto* script = static_cast<ScriptEnv*>(reinterpret_cast<MethodEnv*>(word));
  if (script->global() != nullptr) return script->global();
  // The global is made before the script runs, so a lookup made by the running script can find it
  // and does not start the script again.
  ScriptObject* global = script->initGlobal();
  static_cast<void>(script->run());
  return global;
}

Atom PlayerToplevel::findVectorDefinition(DomainEnv* env, String* name, std::int32_t at) {
  Atom base;
  // A prefix at the start means the builtin vector class. Otherwise the base is a qualified name:
  // in "a.b::Vector.<int>" the prefix is at 5, so the base is units 0 to 11, "a.b::Vector".
  if (at == 0) {
    base = getBuiltinClass(kBuiltinVectorIndex)->toAtom();
  } else {
    base = getDefinitionInDomain(env, String::substringRange(name, 0, at + kVectorNameLength));
  }
  // Leaves out the final bracket, so nested vectors unwrap one level per call:
  // "Vector.<Vector.<int>>" has 21 units, and units 8 to 20 give "Vector.<int>".
  Atom argument =
      getDefinitionInDomain(env, String::substringRange(name, at + kVectorPrefixLength, name->length() - 1));
  return opApplyType(base, 1, &argument);
}

Atom PlayerToplevel::getDefinitionInDomain(DomainEnv* env, String* name) {
  if (name == nullptr) throwArgumentError(1507, "name");
  std::int32_t at;
  // This test must come before the split, because the argument may hold separators of its own:
  // "Vector.<a.b::C>" would otherwise be cut inside the brackets.
  if (isVectorName(name, at)) return findVectorDefinition(env, name, at);
  Multiname multiname;
  parseQualifiedName(name, multiname);
  ScriptObject* global = findDefinitionGlobal(multiname, env);
  if (global == nullptr) {
    playerCore()->throwPlayerError(referenceErrorClass(), 2131, core()->multinameToString(&multiname));
  }
  // The value may be something other than a class; getClassInDomain makes that check for callers
  // that need one.
  return getProperty(global->toAtom(), &multiname, global->vtable());
}

Atom PlayerToplevel::getDefinitionByName(String* name) {
  PlayerCodeContext* context = playerCore()->currentCodeContext();
  if (context == nullptr) return atom::kNullObject;
  return getDefinitionInDomain(context->domainEnv(), name);
}

ClassClosure* PlayerToplevel::getClassInDomain(DomainEnv* env, String* name) {
  const Atom definition = getDefinitionInDomain(env, name);
  if (atom::isNonNull(definition, AtomKind::Object) && core()->istype(definition, core()->builtinTraits(BuiltinType::Class)))
    return atom::pointer<ClassClosure>(definition);
  // Parsed again only to name the definition in error 1014, which is thrown when the value found
  // is not a class.
  Multiname multiname;
  parseQualifiedName(name, multiname);
  throwReferenceErrorName(1014, &multiname);
}

ClassClosure* PlayerToplevel::getClassByName(String* name) { return getClassInDomain(getCurrentDomainEnv(), name); }

// Answers from the script lookup alone, without running the defining script. An exception on the
// way is swallowed and leaves the answer false.
bool PlayerToplevel::hasDefinition(DomainEnv* env, String* name) {
  if (name == nullptr || env == nullptr) return false;
  bool found = false;
  static_cast<void>(tryScript(
      core(),
      [&] {
        std::int32_t at;
        if (isVectorName(name, at)) {
          const bool baseFound = at == 0 || hasDefinition(env, String::substringRange(name, 0, at + kVectorNameLength));
          found = baseFound &&
                  hasDefinition(env, String::substringRange(name, at + kVectorPrefixLength, name->length() - 1));
          return;
        }
        Multiname multiname;
        parseQualifiedName(name, multiname);
        const std::uintptr_t word = env->lookupScriptEnv(multiname);
        // An ambiguous name counts as not defined, since getDefinitionInDomain would throw for it.
        found = word != 0 && word != MultinameHashtable::kAmbiguous;
      },
      [](Exception*) {}));
  return found;
}

// ---- class aliases ----

HeapHashtable* PlayerToplevel::aliasScopeTable(Atom alias) {
  const Atom table = m_aliases->get(alias);
  // Scope tables are stored under the double tag by setClassAlias; an alias never registered gives
  // undefined, fails the tag test and yields null.
  return atom::is(table, AtomKind::Double) ? atom::pointer<HeapHashtable>(table) : nullptr;
}

Atom PlayerToplevel::lookupClassAlias(Atom alias, bool firstScopeOnly) {
  HeapHashtable* scopes = aliasScopeTable(alias);
  if (scopes == nullptr) return atom::kUndefined;
  if (PlayerCodeContext* context = playerCore()->currentCodeContext()) {
    // Searches from the running code's domain outward through its bases, so the nearest
    // registration wins. With firstScopeOnly neither the bases nor the toplevel's binding are
    // consulted.
    for (DomainEnv* env = context->domainEnv(); env != nullptr; env = env->base()) {
      const Atom found = scopes->get(collectedKey(env));
      if (found != atom::kUndefined) return found;
      if (firstScopeOnly) break;
    }
  }
  if (firstScopeOnly) return atom::kUndefined;
  return scopes->get(collectedKey(this));
}

void PlayerToplevel::setClassAlias(Atom alias, Atom scopeKey, ClassClosure* classObject) {
  HeapHashtable* scopes = aliasScopeTable(alias);
  if (scopes == nullptr) {
    Vxgc::GC* gc = core()->getGC();
    scopes = new (gc) WeakValueHashtable(gc, 2);
    m_aliases->add(alias, collectedKey(scopes));
  }
  scopes->add(scopeKey, classObject->toAtom());
}

namespace {

// The interned alias after the checks every alias native makes.
String* checkedAlias(PlayerToplevel* toplevel, String* aliasName) {
  toplevel->checkNull(aliasName, "aliasName");
  PlayerDudCore* core = toplevel->playerCore();
  // Interning makes equal aliases the same table key and lets the empty alias be recognised by
  // comparing pointers.
  String* alias = core->internString(aliasName);
  if (alias == core->emptyString())
    core->throwPlayerError(toplevel->argumentErrorClass(), 2085, core->newStringLatin1("aliasName"));
  return alias;
}

bool isClassObject(DudCore* core, Atom value) {
  return atom::isNonNull(value, AtomKind::Object) && core->istype(value, core->builtinTraits(BuiltinType::Class));
}

}  // namespace

void PlayerToplevel::registerClassAlias(String* aliasName, ClassClosure* classObject) {
  checkNull(classObject, "classObject");
  const Atom alias = checkedAlias(this, aliasName)->toAtom();
  // Looks only in the current domain, since that is the binding about to be replaced. If "x" named
  // class A here and now names B, the reverse entry of A must go first, or getAliasName would
  // still answer "x" for A.
  const Atom previous = lookupClassAlias(alias, true);
  if (isClassObject(core(), previous)) {
    m_aliasReverse->remove(collectedKey(atom::pointer<ClassClosure>(previous)->ivtable()->traits()));
  }
  setClassAlias(alias, collectedKey(getCurrentDomainEnv()), classObject);
  m_aliasReverse->add(collectedKey(classObject->ivtable()->traits()), alias);
  // The second binding, under the toplevel, is what getClassByAlias falls back to from domains
  // without their own, and the one getClassForAlias reads.
  setClassAlias(alias, collectedKey(this), classObject);
}

ClassClosure* PlayerToplevel::getClassByAlias(String* aliasName) {
  String* alias = checkedAlias(this, aliasName);
  const Atom found = lookupClassAlias(alias->toAtom(), false);
  if (isClassObject(core(), found)) return atom::pointer<ClassClosure>(found);
  const Multiname name(core()->publicNamespace(), alias);
  throwReferenceErrorName(1014, &name);
}

String* PlayerToplevel::getAliasName(Atom value) {
  if (atom::isNull(value)) return nullptr;
  Traits* traits = toTraits(value);
  Atom alias = m_aliasReverse->get(collectedKey(traits));
  // The reverse table is keyed by instance traits. An instance matches directly, while a class
  // object needs this second step from its own traits to those of its instances.
  if (alias == atom::kUndefined && traits->itraits() != nullptr)
    alias = m_aliasReverse->get(collectedKey(traits->itraits()));
  return atom::isNonNull(alias, AtomKind::String) ? atom::pointer<String>(alias) : nullptr;
}

// Ignores the running code's domain and does not throw for an unknown alias: a null, unregistered
// or non-class result gives the Object class.
ClassClosure* PlayerToplevel::getClassForAlias(String* alias) {
  if (alias != nullptr) {
    // Every registration also binds the alias under the toplevel itself.
    if (HeapHashtable* scopes = aliasScopeTable(core()->internString(alias)->toAtom())) {
      const Atom found = scopes->get(collectedKey(this));
      if (isClassObject(core(), found)) return atom::pointer<ClassClosure>(found);
    }
  }
  return objectClass();
}

// Expects instance traits, so it makes no second step through itraits as getAliasName does; a type
// without an alias gives the empty string, not null.
String* PlayerToplevel::getAliasNameOrEmpty(Traits* instanceTraits) {
  const Atom alias = m_aliasReverse->get(collectedKey(instanceTraits));
  return atom::isNonNull(alias, AtomKind::String) ? atom::pointer<String>(alias) : core()->emptyString();
}

}  // namespace zemplar
