// tests/player/core/player_definitions_test.cpp: definitions found by
// qualified-name strings (both separators, Vector type names, the lookup
// errors, names that end early), the class-alias registry across domains,
// and the symbol-class tables of movies.
#include <gtest/gtest.h>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/symbol_class_table.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain.h"
#include "vm/core/domain_env.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace player_definitions_test {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// Class numbers passed to playerClass() and cachedPlayerClass(). The symbol tests depend on the
// second class being a subclass of the first.
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::uint32_t kEOFErrorClass = 267;
constexpr std::uint32_t kSpriteClass = 411;

class PlayerDefinitionsTest : public ::testing::Test {
 protected:
  String* str(const char* text) { return p.core->newStringUTF8CString(text); }
  // Runs f as code of the movie's content domain (or of env).
  template <typename F>
  auto asContent(F f, DomainEnv* env = nullptr) {
    // The frame makes this context the running code until f has returned. Name lookups and alias
    // calls take their domain from it: without a frame getDefinitionByName() answers null and
    // registerClassAlias() raises 2000.
    auto* context = new (p.gc) PlayerCodeContext(p.movie.get(), &p.context, env != nullptr ? env : contentEnv());
    const CodeContextFrame frame(p.core, context);
    return f();
  }
  DomainEnv* contentEnv() const { return p.movie->contentEnv(); }
  // The value must be the atom of a class, since the cast does not check it. The name comes from
  // the instance traits, which describe the objects the class makes, not the class object itself.
  std::string className(Atom value) {
    return p.text(atom::pointer<ClassClosure>(value)->ivtable()->traits()->format(p.core));
  }

  // The order of these members matters: the heap is built before the core that uses it and
  // destroyed after it, and top can be read only once p exists.
  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
};

// The last "::" is looked for first, and the last '.' counts only when there is no "::". Thus
// "a.b::c.d" gives "a.b" and "c.d", while "a::b::c" gives "a::b" and "c". A single ':' is no
// separator. A separator at either end leaves that side empty instead of failing.
TEST_F(PlayerDefinitionsTest, QualifiedNamesSplitAtTheirLastSeparator) {
  struct Case {
    const char* name;
    const char* uri;  // null: the public namespace of the running code
    const char* local;
  };
  const Case cases[] = {
      {"sprax.display::Sprite", "sprax.display", "Sprite"},
      {"sprax.display.Sprite", "sprax.display", "Sprite"},
      {"Sprite", nullptr, "Sprite"},
      {"a.b::c.d", "a.b", "c.d"},  // "::" wins over a later '.'
      {"a::b::c", "a::b", "c"},
      {"::", "", ""},
      {":", nullptr, ":"},
      {".", "", ""},
      {"a.", "a", ""},
      {".a", "", "a"},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    Multiname name;
    top->parseQualifiedName(str(c.name), name);
    ASSERT_TRUE(name.isQName()) << c.name;
    // The result must be a plain qualified name: no part is supplied at run time and there is no
    // set of namespaces to search.
    EXPECT_FALSE(name.isRtname() || name.isRtns() || name.isNsset()) << c.name;
    EXPECT_EQ(p.text(name.getName()), c.local) << c.name;
    EXPECT_TRUE(name.getName()->isInterned()) << c.name;
    Namespace* ns = name.getNamespace();
    // No separator at all differs from an empty left side. "Sprite" takes the very namespace
    // object of the running code, while ".a" is checked as a public namespace whose URI is the
    // empty string.
    if (c.uri == nullptr) {
      EXPECT_EQ(ns, p.core->findPublicNamespace()) << c.name;
    } else {
      EXPECT_EQ(p.text(ns->getURI()), c.uri) << c.name;
      EXPECT_EQ(ns->getKind(), Namespace::kPublic) << c.name;
    }
  }
}

TEST_F(PlayerDefinitionsTest, DefinitionsByNameIncludeVectorTypes) {
  ClassClosure* sprite = top->playerClass(kSpriteClass);
  for (const char* name : {"sprax.display::Sprite", "sprax.display.Sprite"}) {
    // Both spellings must give the same class object that playerClass() returned, not merely a
    // class with the same name.
    EXPECT_EQ(asContent([&] { return top->getDefinitionByName(str(name)); }), sprite->toAtom()) << name;
  }
  const Atom strings = asContent([&] { return top->getDefinitionByName(str("Vector.<String>")); });
  ASSERT_TRUE(atom::isNonNull(strings, AtomKind::Object));
  EXPECT_EQ(className(strings), "__AS3__.vec::Vector.<String>");
  // The element type is itself looked up as a vector name, so only the outermost pair of brackets
  // may be taken off at each level. In the printed name the outer package is followed by "::" and
  // the inner one by '.'.
  const Atom nested = asContent([&] { return top->getDefinitionByName(str("Vector.<Vector.<int>>")); });
  EXPECT_EQ(className(nested), "__AS3__.vec::Vector.<__AS3__.vec.Vector.<int>>");
  // A base before "Vector" names a definition of its own.
  const auto e = p.thrownBy([&] { asContent([&] { return top->getDefinitionByName(str("a.b.Vector.<int>")); }); });
  EXPECT_EQ(e.id, 1065);
  EXPECT_NE(e.message.find("a.b::Vector"), std::string::npos) << e.message;

  // Without running code there is no domain to look in.
  EXPECT_EQ(top->getDefinitionByName(str("sprax.display.Sprite")), atom::kNullObject);
}

TEST_F(PlayerDefinitionsTest, LookupErrorsNameWhatIsMissing) {
  struct Case {
    const char* name;  // null: a null name
    const char* className;
    std::int32_t id;
    const char* named;
  };
  // An empty expected text is found in any message, so for the two short vector forms only the
  // error class and the id are really checked.
  const Case cases[] = {
      {"Vector.<Nope>", "ReferenceError", 1065, "Nope"},
      {"sprax.display.Nope", "ReferenceError", 1065, "sprax.display::Nope"},
      {"Vector.<>", "ReferenceError", 1065, ""},  // too short for a vector name
      {"Vector.<", "ReferenceError", 1065, ""},
      {">", "ReferenceError", 1065, ">"},
      {nullptr, "ArgumentError", 1507, "name"},
  };
  for (const Case& c : cases) {
    const auto e = p.thrownBy([&] {
      asContent([&] { return top->getDefinitionByName(c.name != nullptr ? str(c.name) : nullptr); });
    });
    ASSERT_TRUE(e.thrown) << (c.name ? c.name : "null");
    EXPECT_EQ(e.className, c.className) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
    EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
  }
  // A null domain: 2131.
  const auto e = p.thrownBy([&] { static_cast<void>(top->getDefinitionInDomain(nullptr, str("a.B"))); });
  EXPECT_EQ(e.id, 2131);
  EXPECT_EQ(e.className, "ReferenceError");
  // A definition that is not a class.
  const auto notClass = p.thrownBy([&] { static_cast<void>(top->getClassInDomain(contentEnv(), str("trace"))); });
  EXPECT_EQ(notClass.id, 1014);
}

// The same bad input that raises in the getters is answered with false here: an unknown element
// type, a null name (1507 there) and a null domain (2131 there).
TEST_F(PlayerDefinitionsTest, HasDefinitionAnswersWithoutRaising) {
  EXPECT_TRUE(top->hasDefinition(contentEnv(), str("sprax.errors::IOError")));
  EXPECT_TRUE(top->hasDefinition(contentEnv(), str("Vector.<sprax.errors.IOError>")));
  EXPECT_FALSE(top->hasDefinition(contentEnv(), str("Vector.<Nope>")));
  EXPECT_FALSE(top->hasDefinition(contentEnv(), str("Nope.Vector.<int>")));
  EXPECT_FALSE(top->hasDefinition(contentEnv(), str("")));
  EXPECT_FALSE(top->hasDefinition(contentEnv(), nullptr));
  EXPECT_FALSE(top->hasDefinition(nullptr, str("sprax.errors.IOError")));
  // Asking does not run the defining script.
  EXPECT_EQ(top->cachedPlayerClass(kEOFErrorClass), nullptr);
}

TEST_F(PlayerDefinitionsTest, AliasesAreBoundPerDomainAndLatestUnderTheToplevel) {
  // d1 and d2 are sibling children of the content domain, while d3 has no parent. An alias bound
  // in one sibling must not show in the other, and d3 has no binding of its own to find.
  auto* d1 = new (p.gc) DomainEnv(p.core, new (p.gc) Domain(p.core, contentEnv()->domain()), contentEnv());
  auto* d2 = new (p.gc) DomainEnv(p.core, new (p.gc) Domain(p.core, contentEnv()->domain()), contentEnv());
  auto* d3 = new (p.gc) DomainEnv(p.core, new (p.gc) Domain(p.core, nullptr), nullptr);
  p.kept->keepPlain(d1);
  p.kept->keepPlain(d2);
  p.kept->keepPlain(d3);
  ClassClosure* x = top->playerClass(kIOErrorClass);
  ClassClosure* y = top->playerClass(kEOFErrorClass);
  String* alias = str("A");
  asContent([&] { top->registerClassAlias(alias, x); }, d1);
  asContent([&] { top->registerClassAlias(alias, y); }, d2);
  // The running code's domain is asked first, so the one alias gives x in d1 and y in d2. From d3
  // nothing is found that way, and the toplevel's latest registration, y, is the answer.
  EXPECT_EQ(asContent([&] { return top->getClassByAlias(alias); }, d1), x);
  EXPECT_EQ(asContent([&] { return top->getClassByAlias(alias); }, d2), y);
  EXPECT_EQ(asContent([&] { return top->getClassByAlias(alias); }, d3), y) << "the latest registration";
  EXPECT_EQ(top->getClassForAlias(alias), y);
  // This lookup runs without a code context and so sees only the toplevel's registrations. An
  // unknown alias gives the Object class, where getClassByAlias() raises 1014.
  EXPECT_EQ(top->getClassForAlias(str("unknown")), top->objectClass());

  // A class and its instances answer the alias; an unregistered class null.
  ScriptObject* instance = top->constructWithFormat<"">(y);
  EXPECT_EQ(p.text(top->getAliasName(y->toAtom())), "A");
  EXPECT_EQ(p.text(top->getAliasName(instance->toAtom())), "A");
  // This form takes traits instead of a value and answers an empty string where getAliasName()
  // answers null.
  EXPECT_EQ(p.text(top->getAliasNameOrEmpty(y->ivtable()->traits())), "A");
  EXPECT_EQ(top->getAliasName(top->objectClass()->toAtom()), nullptr);
  EXPECT_EQ(top->getAliasName(atom::kNullObject), nullptr);
  EXPECT_EQ(p.text(top->getAliasNameOrEmpty(top->objectClass()->ivtable()->traits())), "");

  // Re-registering in d2 takes y's reverse entry away.
  asContent([&] { top->registerClassAlias(alias, x); }, d2);
  EXPECT_EQ(top->getAliasName(y->toAtom()), nullptr);
}

TEST_F(PlayerDefinitionsTest, AliasArgumentsAreChecked) {
  ClassClosure* x = top->playerClass(kIOErrorClass);
  struct Case {
    const char* label;
    std::function<void()> call;
    std::int32_t id;
    const char* className;
  };
  // These calls run with no code context, which fixes the order of the checks. A null or empty
  // argument is reported as 2007 or 2085 before the missing context is noticed, and only valid
  // arguments get as far as 2000. Looking up an unknown alias still gives 1014 without a context.
  const Case cases[] = {
      {"null class", [&] { top->registerClassAlias(str("A"), nullptr); }, 2007, "TypeError"},
      {"null alias", [&] { top->registerClassAlias(nullptr, x); }, 2007, "TypeError"},
      {"empty alias", [&] { top->registerClassAlias(str(""), x); }, 2085, "ArgumentError"},
      {"no running code", [&] { top->registerClassAlias(str("A"), x); }, 2000, "SecurityError"},
      {"unknown alias", [&] { static_cast<void>(top->getClassByAlias(str("B"))); }, 1014, "ReferenceError"},
      {"empty lookup", [&] { static_cast<void>(top->getClassByAlias(str(""))); }, 2085, "ArgumentError"},
      {"undefined value", [&] { static_cast<void>(top->getAliasName(atom::kUndefined)); }, 1010, "TypeError"},
  };
  for (const Case& c : cases) {
    const auto e = p.thrownBy(c.call);
    EXPECT_EQ(e.id, c.id) << c.label;
    EXPECT_EQ(e.className, c.className) << c.label;
  }
}

using player_vm_test::asCharacter;
using player_vm_test::TestCharacter;

TEST_F(PlayerDefinitionsTest, SymbolClassesLinkCharactersOfTheirKind) {
  // The movie uses the fixture's security domain, so createToplevel() must return the existing
  // toplevel. It is then listed there before symbols are looked up through the toplevel.
  player_vm_test::TestMovie movie(p.domain.get(), &p.context);
  ASSERT_EQ(p.core->createToplevel(&movie), top);
  ASSERT_TRUE(top->addScriptPlayer(&movie));
  SymbolClassTable* table = movie.createSymbolClassTable(top);
  ClassClosure* io = top->playerClass(kIOErrorClass);
  ClassClosure* eof = top->playerClass(kEOFErrorClass);
  Traits* eofTraits = eof->ivtable()->traits();
  TestCharacter sprite{97};
  TestCharacter sound{5};

  // One binding serves both directions: from the character to its class, and from the class's
  // traits back to the character. The flag set on the character lasts until unbindSymbol() clears
  // it.
  table->bindClass(asCharacter(sprite), io);
  EXPECT_EQ(sprite.flags, 2);
  EXPECT_EQ(top->findClassForSymbol(asCharacter(sprite)), io);
  // Found through a subclass's traits; 97 counts as a sprite.
  EXPECT_EQ(top->findSymbolForClass(eofTraits, SymbolClassTable::kSprite), asCharacter(sprite));
  EXPECT_EQ(top->findSymbolForClass(eofTraits, SymbolClassTable::kAnyKind), asCharacter(sprite));
  // Asking for the wrong kind is an error and not a miss: the class does have a character, but it
  // is not of kind 5. Null is kept for traits with no character, as after the unbinding below.
  const auto wrongKind = p.thrownBy([&] { static_cast<void>(top->findSymbolForClass(eofTraits, 5)); });
  EXPECT_EQ(wrongKind.id, 2136);
  EXPECT_EQ(wrongKind.className, "InvalidSWFError");

  // A character keeps its first class; unbinding frees it and its traits.
  table->bindSymbol(asCharacter(sprite), eof);
  EXPECT_EQ(table->getClassForSymbol(asCharacter(sprite)), io);
  table->unbindSymbol(asCharacter(sprite));
  EXPECT_EQ(sprite.flags, 0);
  EXPECT_EQ(top->findClassForSymbol(asCharacter(sprite)), nullptr);
  EXPECT_EQ(top->findSymbolForClass(eofTraits, SymbolClassTable::kAnyKind), nullptr);

  // A Sprite subclass bound to a sound and asked for a sprite: 2136.
  table->bindClass(asCharacter(sound), eof);
  const auto sprite6 = p.thrownBy([&] { static_cast<void>(top->findSymbolForClass(eofTraits, 6)); });
  EXPECT_EQ(sprite6.id, 2136);
  // The movie is a local that ends before the fixture's toplevel, so it is taken off the list
  // first.
  top->removeScriptPlayer(&movie);
}

}  // namespace player_definitions_test
