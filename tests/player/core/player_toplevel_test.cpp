// tests/player/core/player_toplevel_test.cpp: the player class table (class
// objects made on demand with their bases, type tests that make none) and
// the calls, constructions and conversions native code makes with format
// strings, checked against their argument types at compile time.
#include "player/core/player_toplevel.h"

#include <gtest/gtest.h>

#include "tests/player/core/player_vm_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/error_class.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// Class ids index the class table. They are plain numbers here, so a change in the table's order
// breaks these tests at run time, not when they are compiled.
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::uint32_t kScriptTimeoutErrorClass = 4;
constexpr std::uint32_t kEOFErrorClass = 267;

// The format's letters accept exactly their C++ types (a mismatch does not
// compile: constructWithFormat and its relatives assert this).
using format_detail::formatMatches;
// One letter stands for one argument, in order. The count has to agree as well, as the two failing
// cases with one too few and one too many show.
static_assert(formatMatches<"iiii", std::int32_t, std::int32_t, std::int32_t, std::int32_t>());
// The pairs are S with String*, b with bool and again with int, a with Atom, o with ClassClosure*,
// n with double, u with uint32 and s with const char*. So b takes two C++ types, and o takes a
// class as well as a plain script object.
static_assert(formatMatches<"Sbbaonus", String*, bool, int, Atom, ClassClosure*, double, std::uint32_t,
                            const char*>());
static_assert(!formatMatches<"n", std::int32_t>(), "an int is not read as a double");
static_assert(!formatMatches<"i", double>(), "a double is not read as an int");
static_assert(!formatMatches<"S", const char*>(), "a C string is not a String");
static_assert(!formatMatches<"s", String*>(), "a String is not a C string");
static_assert(!formatMatches<"o", String*>(), "a String is not a script object");
static_assert(!formatMatches<"ii", std::int32_t>(), "one argument short");
static_assert(!formatMatches<"", std::int32_t>(), "one argument too many");
static_assert(!formatMatches<"x", std::int32_t>(), "a letter outside the list");
static_assert(formatMatches<"Sos", std::nullptr_t, std::nullptr_t, std::nullptr_t>(), "null for the pointer letters");

// Member order matters: the heap is built before the player instance that lives on it and is
// destroyed after it. The toplevel pointer is read from the finished instance and is only
// borrowed.
class PlayerToplevelTest : public ::testing::Test {
 protected:
  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
};

TEST_F(PlayerToplevelTest, AClassIsMadeOnFirstUseWithItsBasesAndCachedUnderItsId) {
  ASSERT_EQ(top->playerClassCount(), 418u);
  // Looking in the cache makes nothing, so the entry is still null until getPlayerClass runs.
  EXPECT_EQ(top->cachedPlayerClass(kEOFErrorClass), nullptr);
  ClassClosure* eof = top->getPlayerClass(kEOFErrorClass);
  ASSERT_NE(eof, nullptr);
  EXPECT_EQ(top->cachedPlayerClass(kEOFErrorClass), eof);
  EXPECT_EQ(p.text(eof->ivtable()->traits()->name()), "EOFError");
  // resolvePlayerClass answers with the instance traits, not the class closure, so it is compared
  // with what the closure's ivtable names.
  EXPECT_EQ(top->resolvePlayerClass(kEOFErrorClass), eof->ivtable()->traits());
  // Its base was made on the way, without an entry of its own.
  EXPECT_EQ(top->cachedPlayerClass(kIOErrorClass), nullptr);
  // The delegate of a class's prototype is its base's prototype. Keeping it here, before the base
  // is asked for by id, shows afterwards that the later request finds the same base and does not
  // build a second one.
  ScriptObject* baseProto = eof->prototypeObject()->getDelegate();
  ClassClosure* ioError = top->playerClass(kIOErrorClass);
  EXPECT_EQ(ioError->prototypeObject(), baseProto);
  EXPECT_EQ(top->playerClass(kEOFErrorClass), eof) << "the cached entry";
  EXPECT_EQ(top->getClassByIndex(kEOFErrorClass), eof);

  // The security domain keeps the toplevel, the toplevel its tables.
  p.gc->collect(false);
  p.gc->collect(false);
  // After two collections the domain must still name this toplevel and the toplevel its cached
  // class. Constructing from that class then shows that it still works, not only that the pointer
  // is unchanged.
  EXPECT_EQ(p.domain->toplevel(), top);
  EXPECT_EQ(top->cachedPlayerClass(kEOFErrorClass), eof);
  ScriptObject* made = top->constructWithFormat<"Si">(eof, p.core->internStringLatin1("after"), 1);
  // The text starts with "Error", not "EOFError": making the string does not use the name of the
  // class.
  EXPECT_EQ(p.text(p.core->atomToString(made->toAtom())), "Error: after");
  // Interned strings are compared by pointer, so the constant has to be the very object that
  // interning the same text gives after the collections.
  EXPECT_EQ(p.core->constantString(16), p.core->internStringLatin1("enterFrame"));
}

TEST_F(PlayerToplevelTest, TypeTestsNeverMakeAClass) {
  // An object of the builtin Object class has no player class behind it, so the tests below have a
  // real object to refuse.
  const Atom plain = top->constructWithFormat<"">(top->objectClass())->toAtom();
  EXPECT_FALSE(top->isRectangle(plain));
  // The answer above was reached with entry 86 still empty. A type test that filled the table
  // would make classes no script had used.
  EXPECT_EQ(top->cachedPlayerClass(86), nullptr);
  EXPECT_FALSE(top->isDisplayObject(atom::kNullObject));
  EXPECT_FALSE(top->isPlayerClassInstance(atom::kUndefined, kIOErrorClass));

  // The letter S takes a null String*, so an error can be built without a message.
  ScriptObject* eof = top->constructWithFormat<"Si">(top->playerClass(kEOFErrorClass), nullptr, 1);
  ASSERT_NE(eof, nullptr);
  // Only the derived class has an entry in the table. The test must therefore find the base
  // through the object's own class chain and not through a cached base closure.
  EXPECT_TRUE(top->isPlayerClassInstance(eof->toAtom(), kIOErrorClass)) << "an instance of its base";
  EXPECT_FALSE(top->isPlayerClassInstance(eof->toAtom(), kScriptTimeoutErrorClass));
  EXPECT_EQ(top->cachedPlayerClass(kIOErrorClass), nullptr);
  EXPECT_EQ(top->cachedPlayerClass(kScriptTimeoutErrorClass), nullptr);
}

TEST_F(PlayerToplevelTest, ArraysAreTestedAgainstTheBuiltinClass) {
  ScriptObject* array = top->constructWithFormat<"">(top->arrayClass());
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(top->isArray(array->toAtom()));
  // asArray gives back the same object under its array type. The cast to ScriptObject makes the
  // two pointers comparable.
  EXPECT_EQ(static_cast<ScriptObject*>(top->asArray(array->toAtom())), array);
  // An object of another kind gives null, not a wrongly typed pointer.
  EXPECT_EQ(top->asArray(top->objectClass()->toAtom()), nullptr);
  EXPECT_FALSE(top->isArray(atom::kNullObject));
}

TEST_F(PlayerToplevelTest, ConstructingPassesTheConvertedArguments) {
  String* message = p.core->internStringLatin1("disk full");
  ScriptObject* made = top->constructWithFormat<"Si">(top->playerClass(kIOErrorClass), message, 2038);
  ASSERT_NE(made, nullptr);
  // The cast holds because class 1 instances use the ErrorObject layout; the slots are read
  // directly, without going through script property lookup.
  auto* error = static_cast<ErrorObject*>(made);
  EXPECT_EQ(p.text(p.core->atomToString(error->m_slots.message)), "disk full");
  EXPECT_EQ(error->m_slots._errorID, 2038);
  EXPECT_EQ(p.text(p.core->atomToString(made->toAtom())), "Error: disk full");

  // No arguments: the receiver slot alone.
  auto* bare = static_cast<ErrorObject*>(top->constructWithFormat<"">(top->playerClass(kIOErrorClass)));
  ASSERT_NE(bare, nullptr);
  // With no arguments the constructor's default applies, and the id is 0.
  EXPECT_EQ(bare->m_slots._errorID, 0);
}

TEST_F(PlayerToplevelTest, EachLetterTurnsItsArgumentIntoItsAtom) {
  // The packed arguments line up with the letters: b=2, b=0, s=null, S=null, s=text, i=-5, u=7,
  // n=0.5, o=null. Both null strings are there to show that s and S agree.
  const auto args = formatArguments<"bbsSsiuno">(2, 0, nullptr, nullptr, "caf\xc3\xa9", -5, 7u, 0.5, nullptr);
  Atom out[9] = {};
  ASSERT_TRUE(top->atomsFromFormat("bbsSsiuno", args.data(), 9, out));
  EXPECT_EQ(out[0], atom::kTrue) << "an int of 2 as a boolean";
  EXPECT_EQ(out[1], atom::kFalse);
  EXPECT_EQ(out[2], atom::kNullString) << "a null C string is the null string, not \"null\"";
  EXPECT_EQ(out[3], atom::kNullString);
  EXPECT_EQ(p.text(p.core->atomToString(out[4])), "caf\\u233") << "UTF-8 text";
  EXPECT_EQ(p.core->toNumber(out[5]), -5);
  EXPECT_EQ(p.core->toNumber(out[6]), 7);
  EXPECT_EQ(p.core->toNumber(out[7]), 0.5);
  EXPECT_EQ(out[8], atom::kNullObject);
}

// Each FormatArgument remembers which kind it was made as, so a letter can be checked against it
// when no compile-time check is possible.
TEST_F(PlayerToplevelTest, AFormatKnownAtRunTimeNeverReadsAnotherType) {
  struct Case {
    const char* name;
    const char* format;
    FormatArgument argument;
  };
  const Case cases[] = {
      {"an int for a String", "S", FormatArgument::ofInt(5)},
      {"a String for an int", "i", FormatArgument::ofString(nullptr)},
      {"a double for a uint", "u", FormatArgument::ofNumber(1.5)},
      {"a letter outside the list", "x", FormatArgument::ofInt(5)},
  };
  ClassClosure* ioError = top->playerClass(kIOErrorClass);
  for (const Case& c : cases) {
    Atom out[1] = {};
    EXPECT_FALSE(top->atomsFromFormat(c.format, &c.argument, 1, out)) << c.name;
    // The class itself is a good constructor, so the null result can only come from the refused
    // argument.
    EXPECT_EQ(top->constructWithFormatV(ioError->toAtom(), c.format, &c.argument, 1), nullptr) << c.name;
  }
}

TEST_F(PlayerToplevelTest, ConstructingANonConstructorIsTypeError1007) {
  // The string "Object" is a value like the other two: it is not looked up as a class name.
  const Atom notClasses[] = {atom::kNullObject, atom::kUndefined, p.core->internStringLatin1("Object")->toAtom()};
  for (Atom value : notClasses) {
    // The helper runs the lambda and returns the script error it threw. The cast drops a result
    // that is never reached.
    const vm_test::ThrownError e = p.thrownBy([&] { static_cast<void>(top->constructWithFormat<"">(value)); });
    EXPECT_EQ(e.id, 1007);
    EXPECT_EQ(e.className, "TypeError");
  }
}

TEST_F(PlayerToplevelTest, OnlyMethodBindingsAreCalledByName) {
  ScriptObject* error = top->constructWithFormat<"Si">(top->playerClass(kIOErrorClass), nullptr, 3);
  const Atom target = error->toAtom();
  // A method of the class: called (its answer comes back).
  const Atom trace = top->callMethodWithFormat<"">(target, p.core->internStringLatin1("getStackTrace"));
  // An atom of 0 means that nothing was called, so any other value shows that the method ran.
  EXPECT_NE(trace, 0);
  // A slot, an accessor, a dynamic function property and an unknown name: not called.
  top->setPublicProperty(target, p.core->internStringLatin1("dynamicFn"),
                         top->constructWithFormat<"">(top->functionClass())->toAtom());
  // The dynamicFn property holds a real Function object, so its refusal comes from how the name is
  // bound and not from the value stored there.
  const char* notMethods[] = {"message", "errorID", "dynamicFn", "noSuchName"};
  for (const char* name : notMethods) {
    EXPECT_EQ(top->callMethodWithFormat<"">(target, p.core->internStringLatin1(name)), 0) << name;
  }
  // Arguments that do not convert: not called.
  const FormatArgument wrong = FormatArgument::ofInt(1);
  // The same name was called successfully above. Only the int given for S differs, and it stops
  // the call before the method is entered.
  EXPECT_EQ(top->callMethodWithFormatV(target, p.core->internStringLatin1("getStackTrace"), "S", &wrong, 1), 0);
}

}  // namespace

namespace {

// A movie whose script domain changes gets a second toplevel; the first lets
// go of it then, so that neither names the movie after it went (the first
// one's finalisation would reach it otherwise).
TEST_F(PlayerToplevelTest, AMovieTakenOverByASecondToplevelIsForgottenByTheFirst) {
  ScriptDomain before(p.gc, false), after(p.gc, false);
  // The movie is owned by the test, so that it can be destroyed while both toplevels still exist.
  auto movie = std::make_unique<player_vm_test::TestMovie>(&before, &p.context);
  PlayerToplevel* first = p.core->createToplevel(movie.get());
  ASSERT_TRUE(first->addScriptPlayer(movie.get()));
  // The domain the movie names at the time of the call decides which toplevel it gets, so the next
  // createToplevel makes another one.
  movie->domain = &after;
  PlayerToplevel* second = p.core->createToplevel(movie.get());
  ASSERT_NE(first, second);
  ASSERT_TRUE(second->addScriptPlayer(movie.get()));
  // Registering with the second toplevel takes the movie off the first one's list: the counts go
  // from 1 and 0 to 0 and 1.
  EXPECT_EQ(first->scriptPlayerCount(), 0u);
  EXPECT_EQ(second->scriptPlayerCount(), 1u);
  movie.reset();
  // The movie's destruction takes it off the list of the toplevel that holds it now.
  EXPECT_EQ(second->scriptPlayerCount(), 0u);
  p.gc->collect();  // both toplevels may go now without touching the movie
}

}  // namespace
