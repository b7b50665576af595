// tests/api/system/system_errors_test.cpp: the sprax.errors classes: the
// seven plain error classes (their names stand on their prototypes, not on
// their instances) and SQLError with SQLErrorOperation.
#include <gtest/gtest.h>

#include <string>

#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/error_class.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;

// Ids under which playerClass finds each class. They don't follow inheritance: EOFError is 267
// although its base IOError is 1.
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::uint32_t kEOFErrorClass = 267;
constexpr std::uint32_t kSQLErrorClass = 92;
constexpr std::uint32_t kSQLErrorOperationClass = 93;

// Members are built in declaration order and destroyed in reverse, so heap must stay ahead of p,
// and top, which is read out of p, must come after it.
class SystemErrorsTest : public ::testing::Test {
 protected:
  String* str(const char* s) { return p.core->newStringLatin1(s); }
  // Property names go through the intern table, while str makes fresh strings for argument and
  // property values.
  String* name(const char* s) { return p.core->internConstantString(s); }
  // Converting an object atom runs its string conversion, so the same helper reads plain values
  // and shows how an error prints.
  std::string text(Atom a) { return p.text(p.core->atomToString(a)); }
  Atom get(Atom o, const char* property) { return top->getPublicProperty(o, name(property)); }
  Atom get(ScriptObject* o, const char* property) { return get(o->toAtom(), property); }

  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
};

TEST_F(SystemErrorsTest, InstancesKeepTheNameErrorWhilePrototypesNameTheirClass) {
  // The format string takes the message, then the errorID. The object is kept because it is used
  // again after the loop below has created more objects.
  ScriptObject* eof = p.kept->keep(top->constructWithFormat<"Si">(top->playerClass(kEOFErrorClass), str("x"), 5));
  EXPECT_TRUE(top->isPlayerClassInstance(eof->toAtom(), kEOFErrorClass));
  EXPECT_TRUE(top->isPlayerClassInstance(eof->toAtom(), kIOErrorClass));
  EXPECT_TRUE(p.core->istype(eof->toAtom(), p.core->builtinTraits(BuiltinType::Error)));
  EXPECT_EQ(text(get(eof, "message")), "x");
  EXPECT_EQ(p.core->toInt32(get(eof, "errorID")), 5);
  // The lookup meets "Error" on the instance before it can reach the prototype, where the loop
  // below finds "EOFError".
  EXPECT_EQ(text(get(eof, "name")), "Error");
  EXPECT_EQ(text(eof->toAtom()), "Error: x");

  const struct {
    std::uint32_t id;
    const char* name;
  } classes[] = {{0, "IllegalOperationError"}, {1, "IOError"},           {2, "MemoryError"},    {267, "EOFError"},
                 {3, "StackOverflowError"},    {4, "ScriptTimeoutError"}, {5, "InvalidSWFError"}};
  for (const auto& c : classes) {
    ClassClosure* cls = top->playerClass(c.id);
    EXPECT_EQ(text(get(cls->prototypeObject(), "name")), c.name);
    // An empty format passes no arguments, so message and errorID fall back to their defaults, the
    // empty string and 0. With no message the colon is dropped too.
    ScriptObject* bare = top->constructWithFormat<"">(cls);
    EXPECT_EQ(text(bare->toAtom()), "Error") << c.name << ": the name alone for an empty message";
    EXPECT_EQ(p.core->toInt32(get(bare, "errorID")), 0);
  }

  // Printing reads the name at the time of the call, so a later write shows up: "Error: x" becomes
  // "Mine: x".
  top->setPublicProperty(eof->toAtom(), name("name"), str("Mine")->toAtom());
  EXPECT_EQ(text(eof->toAtom()), "Mine: x");
  top->setPublicProperty(eof->toAtom(), name("extra"), p.core->intToAtom(7));
  EXPECT_EQ(p.core->toInt32(get(eof, "extra")), 7) << "dynamic";
}

TEST_F(SystemErrorsTest, SQLErrorsPrintTheirOperationAndDetails) {
  ClassClosure* sqlError = top->playerClass(kSQLErrorClass);
  // Only the operation is passed. The detailID then defaults to -1, which stands for "none" and
  // leaves that part out of the printed text.
  ScriptObject* open = p.kept->keep(top->constructWithFormat<"S">(sqlError, str("open")));
  EXPECT_EQ(text(open->toAtom()), "SQLError: '', details:'', operation:'open'");
  EXPECT_EQ(text(get(open, "details")), "");
  EXPECT_EQ(text(get(open, "message")), "");
  EXPECT_EQ(p.core->toInt32(get(open, "detailID")), -1);
  EXPECT_EQ(p.core->toInt32(get(open, "errorID")), 0);
  EXPECT_EQ(text(get(open, "name")), "Error");
  // A detailArguments left out reads back as an empty Array, not as null.
  auto* arguments = atom::pointer<ArrayObject>(get(open, "detailArguments"));
  EXPECT_EQ(arguments->getLength(), 0u);
  EXPECT_TRUE(p.core->istype(open->toAtom(), p.core->builtinTraits(BuiltinType::Error)));

  ArrayObject* given = p.kept->keep(top->newArray(0));
  const Atom one = str("t")->toAtom();
  given->push(&one, 1);
  // Arguments go in as operation, details, message, errorID, detailID, detailArguments, but print
  // as message, details, operation, detailID. The errorID has no part of its own in the text: 3115
  // shows there only because the message contains it.
  ScriptObject* full = p.kept->keep(top->constructWithFormat<"SSSiio">(sqlError, str("execute"), str("no such table"),
                                                                          str("Error #3115"), 3115, 2001, given));
  EXPECT_EQ(text(full->toAtom()),
            "SQLError: 'Error #3115', details:'no such table', operation:'execute', detailID:'2001'");
  EXPECT_EQ(get(full, "detailArguments"), given->toAtom()) << "the array itself";
  EXPECT_EQ(p.core->toInt32(get(full, "errorID")), 3115);

  // readBack is what the details property returns and printed is the whole text; they are checked
  // separately because null is treated differently per field.
  struct Case {
    const char* what;
    String* operation;
    String* details;
    std::int32_t detailID;
    const char* readBack;
    const char* printed;
  };
  // Only -1 hides the detailID: 0 and -2 are both printed. Null details turn into an empty string,
  // whereas a null operation prints as the word null.
  const Case cases[] = {
      {"null details", str("begin"), nullptr, -1, "", "SQLError: '', details:'', operation:'begin'"},
      {"detail id 0", str("begin"), str("d"), 0, "d", "SQLError: '', details:'d', operation:'begin', detailID:'0'"},
      {"negative detail id", str("close"), str(""), -2, "", "SQLError: '', details:'', operation:'close', detailID:'-2'"},
      {"null operation", nullptr, nullptr, -1, "", "SQLError: '', details:'', operation:'null'"},
  };
  for (const Case& c : cases) {
    // Message and errorID stay fixed at "" and 0, so the rows differ only in operation, details
    // and detailID.
    ScriptObject* e =
        top->constructWithFormat<"SSSii">(sqlError, c.operation, c.details, str(""), 0, c.detailID);
    EXPECT_EQ(text(e->toAtom()), c.printed) << c.what;
    EXPECT_EQ(text(get(e, "details")), c.readBack) << c.what;
  }
}

TEST_F(SystemErrorsTest, SQLErrorOperationNamesTheSixteenOperations) {
  // The constants are read from the class object itself; no instance is made.
  const Atom operations = top->playerClass(kSQLErrorOperationClass)->toAtom();
  // Values are spelled out because they aren't simply the constant in lower case: SET_SAVEPOINT
  // holds "setSavepoint".
  const struct {
    const char* constant;
    const char* value;
  } names[] = {
      {"ANALYZE", "analyze"},   {"ATTACH", "attach"},       {"BEGIN", "begin"},
      {"COMPACT", "compact"},   {"COMMIT", "commit"},       {"CLOSE", "close"},
      {"DEANALYZE", "deanalyze"}, {"DETACH", "detach"},     {"EXECUTE", "execute"},
      {"OPEN", "open"},         {"REENCRYPT", "reencrypt"}, {"ROLLBACK", "rollback"},
      {"SCHEMA", "schema"},     {"SET_SAVEPOINT", "setSavepoint"},
      {"RELEASE_SAVEPOINT", "releaseSavepoint"}, {"ROLLBACK_TO_SAVEPOINT", "rollbackToSavepoint"},
  };
  for (const auto& n : names) EXPECT_EQ(text(get(operations, n.constant)), n.value) << n.constant;
}

}  // namespace
