// The plain sprax.data classes: constants, result and schema records (null
// arrays become empty ones, the row count is a uint), and the unsupported
// EncryptedLocalStore.
#include <gtest/gtest.h>

#include "tests/api/events/events_test_support.h"

namespace {

using namespace events_test;

// Builds records through their script constructors and reads their properties back as text, so the
// assertions compare what string conversion gives a script. Tests call make for an instance or cls
// for the class object that holds the constants, then pass either one to get. A nested array is
// fetched with getPublicProperty first and handed to get again for its length.
class SQLDataClassesTest : public ::testing::Test, public EventsFixture {
 protected:
  enum : std::uint32_t {
    kEncryptedLocalStore = 10, kSQLColumnSchema = 14, kSQLMode = 17, kSQLResult = 20, kSQLSchemaResult = 23,
    kSQLTransactionLockType = 24, kSQLIndexSchema = 238, kSQLTableSchema = 240, kSQLViewSchema = 314,
  };
  Atom cls(std::uint32_t id) { return top->playerClass(id)->toAtom(); }
  std::string get(Atom object, const char* name) {
    return text(p.core->atomToString(top->getPublicProperty(object, str(name))));
  }
  // Slot 0 of argv holds the class object and the arguments start at slot 1, while the count given
  // to construct leaves slot 0 out. The array has eight slots, so a call may pass at most seven
  // arguments; the longest one here passes six.
  Atom make(std::uint32_t id, std::vector<Atom> args) {
    Atom argv[8] = {cls(id)};
    for (std::size_t i = 0; i < args.size(); ++i) argv[i + 1] = args[i];
    return p.kept->keep(atom::pointer<ScriptObject>(top->playerClass(id)->construct(std::int32_t(args.size()), argv)))
        ->toAtom();
  }
  Atom s(const char* t) { return str(t)->toAtom(); }
};

TEST_F(SQLDataClassesTest, ConstantsAndRecords) {
  EXPECT_EQ(get(cls(kSQLMode), "UPDATE"), "update");
  EXPECT_EQ(get(cls(kSQLTransactionLockType), "EXCLUSIVE"), "exclusive");

  // With no arguments, complete defaults to true and data stays null instead of becoming an empty
  // array.
  const Atom empty = make(kSQLResult, {});
  EXPECT_EQ(get(empty, "data"), "null");
  EXPECT_EQ(get(empty, "rowsAffected"), "0");
  EXPECT_EQ(get(empty, "complete"), "true");
  EXPECT_EQ(get(empty, "lastInsertRowID"), "0");
  // 3.7 must read back as 3: the conversion to an unsigned count drops the fraction, where
  // rounding would give 4.
  const Atom result = make(kSQLResult, {atom::kNullObject, p.core->doubleToAtom(3.7), atom::kFalse,
                                        p.core->doubleToAtom(42)});
  EXPECT_EQ(get(result, "rowsAffected"), "3");
  EXPECT_EQ(get(result, "complete"), "false");
  EXPECT_EQ(get(result, "lastInsertRowID"), "42");

  // A length of 0 proves that each null argument was replaced by a real array.
  const Atom schema = make(kSQLSchemaResult, {atom::kNullObject, atom::kNullObject, atom::kNullObject, atom::kNullObject});
  for (const char* list : {"tables", "views", "indices", "triggers"})
    EXPECT_EQ(get(top->getPublicProperty(schema, str(list)), "length"), "0") << list;

  const Atom table = make(kSQLTableSchema, {s("main"), s("t"), s("create table t (a)"), atom::kNullObject});
  EXPECT_EQ(get(table, "database"), "main");
  EXPECT_EQ(get(table, "sql"), "create table t (a)");
  EXPECT_EQ(get(top->getPublicProperty(table, str("columns")), "length"), "0");
  const Atom view = make(kSQLViewSchema, {s("main"), s("v"), s("create view v"), atom::kNullObject});
  EXPECT_EQ(get(top->getPublicProperty(view, str("columns")), "length"), "0");
  const Atom index = make(kSQLIndexSchema, {s("main"), s("i"), s("create index i"), s("t")});
  EXPECT_EQ(get(index, "table"), "t");
  EXPECT_EQ(get(index, "name"), "i");

  const Atom column = make(kSQLColumnSchema, {s("a"), atom::kTrue, atom::kFalse, atom::kTrue, s("TEXT"), s("noCase")});
  // Joining the three flags checks them in one comparison: true, false, true gives
  // "truefalsetrue".
  EXPECT_EQ(get(column, "primaryKey") + get(column, "allowNull") + get(column, "autoIncrement"), "truefalsetrue");
  EXPECT_EQ(get(column, "dataType") + "/" + get(column, "defaultCollationType"), "TEXT/noCase");
}

TEST_F(SQLDataClassesTest, EncryptedLocalStoreIsUnsupported) {
  const Atom store = cls(kEncryptedLocalStore);
  EXPECT_EQ(get(store, "isSupported"), "false");
  // Reading an item quietly returns null, whereas storing one throws.
  EXPECT_EQ(top->callMethodWithFormat<"S">(store, str("getItem"), str("k")), atom::kNullObject);
  const vm_test::ThrownError thrown =
      thrownBy([&] { top->callMethodWithFormat<"Sa">(store, str("setItem"), str("k"), atom::kNullObject); });
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.className, "IOError");
  EXPECT_EQ(thrown.message, "EncryptedLocalStore is not supported on the current platform");
}

}  // namespace
