// SQLConnection and SQLStatement as script code uses them: the argument and
// state checks of their compiled halves, a synchronous database made,
// filled, read back (in parts with prefetch) and described by its schema,
// savepoint and attached-database names that need quoting, failures thrown
// or dispatched, and an asynchronous connection's results, update events,
// ordered queues and cancel.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/files/file_object.h"
#include "api/sql/sql_connection_object.h"
#include "vm/core/namespace.h"
#include "vm/core/array_object.h"
#include "tests/api/net/async_operation_fixture.h"

namespace {

using namespace zemplar;
using net_async_test::AsyncOperationTest;

// Class ids that playerClass() takes, for classes the tests reach only by number. The helpers
// construct the first two, and the schema test passes the third to loadSchema as a filter.
constexpr std::uint32_t kResponderClass = 88;
constexpr std::uint32_t kByteArrayClass = 304;
constexpr std::uint32_t kTableSchemaClass = 240;

// A function for a Responder: it is called with a result or an error, not
// an event, and hands that to the test's action.
std::unordered_map<const void*, std::function<void(Atom)>> g_responderActions;

// The action is not a member: it sits in g_responderActions under the object's address, so the
// entry has to exist before the function is called. A call that finds no entry does nothing and
// still returns undefined.
class ResponderFunction : public FunctionObject {
 public:
  explicit ResponderFunction(VTable* vtable) : FunctionObject(vtable, nullptr) {}
  // argc counts only the real arguments, while argv[0] is the receiver, so the first argument is
  // argv[1]. Called with none, the action gets undefined instead of a read past the end.
  Atom call(std::int32_t argc, Atom* argv) override {
    const auto found = g_responderActions.find(this);
    if (found != g_responderActions.end()) found->second(argc >= 1 ? argv[1] : atom::kUndefined);
    return atom::kUndefined;
  }
  // There is no compiled method behind the function to supply a code context, so the toplevel's
  // own one is returned. The cast requires that the toplevel is a PlayerToplevel.
  CodeContext* getFunctionCodeContext() override {
    return static_cast<PlayerToplevel*>(toplevel())->ownCodeContext();
  }
};

class SQLConnectionTest : public AsyncOperationTest {
 protected:
  // The process id keeps test processes running side by side out of each other's files. Tests
  // within one process share the path, so the directory is emptied first and each test starts
  // without databases.
  SQLConnectionTest() {
    dir = std::filesystem::temp_directory_path() / ("sql_connection_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  // The actions hold references to locals of a test body that has ended, so none may outlive the
  // test. This runs before the base fixture's destructor; on Linux, files can be removed even if a
  // connection still has them open.
  ~SQLConnectionTest() override {
    g_responderActions.clear();
    std::filesystem::remove_all(dir);
  }

  SQLConnectionObject* connection() { return make<SQLConnectionObject>(SQLConnectionObject::kPlayerClassId); }
  // Only prepares the object: the connection and text are set but nothing runs, so a test can
  // still add parameters, listeners or an item class before calling execute.
  SQLStatementObject* statement(SQLConnectionObject* on, const std::string& sql) {
    auto* made = make<SQLStatementObject>(SQLStatementObject::kPlayerClassId);
    set(made, "sqlConnection", on->toAtom());
    set(made, "text", owned(sql));
    return made;
  }
  Atom file(const std::string& name) {
    const std::string path = (dir / name).string();
    return f.top->constructWithFormat<"a">(f.top->playerClass(FileObject::kPlayerClassId), owned(path))->toAtom();
  }
  // A string of its own (f.str keeps pointing at the text it is given).
  Atom owned(const std::string& text) {
    // The length is passed explicitly, so a NUL inside the text does not end it. The values test
    // relies on that for its three-character string with a NUL in the middle.
    return f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()))
        ->toAtom();
  }
  Atom key(std::size_t length) {
    ScriptObject* bytes = f.top->constructWithFormat<"">(f.top->playerClass(kByteArrayClass));
    // The bytes climb by 17: 0, 17, 34 and so on. The sixteenth is 15 * 17 = 255, so a 16-byte key
    // just fits the byte range without repeating a value.
    for (std::size_t n = 0; n < length; ++n) call(bytes, "writeByte", {i(std::int32_t(n * 17))});
    return bytes->toAtom();
  }
  // Runs the text on a synchronous connection; the result it leaves.
  Atom run(SQLConnectionObject* on, const std::string& sql, std::int32_t prefetch = -1) {
    // Each call makes a new statement, so nothing carries over between runs. A prefetch of -1 asks
    // for all rows. On an asynchronous connection the execute is only queued, so the getResult
    // right after it cannot be relied on for the rows.
    SQLStatementObject* st = statement(on, sql);
    call(st, "execute", {i(prefetch)});
    return call(st, "getResult");
  }
  // Flattens one column into text for comparison: three rows holding 1, 2 and 3 give "1,2,3". A
  // result whose data is null gives "null", which stays distinct from the empty string of an empty
  // array.
  std::string rows(Atom result, const char* column) {
    const Atom data = f.top->getPublicProperty(result, f.str("data"));
    if (data == atom::kNullObject) return "null";
    std::string out;
    const std::int32_t n = intOf(f.top->getPublicProperty(data, f.str("length")));
    for (std::int32_t k = 0; k < n; ++k) {
      const Atom row = atom::pointer<ArrayObject>(data)->getUintProperty(std::uint32_t(k));
      out += (k ? "," : "") + text(f.top->getPublicProperty(row, f.str(column)));
    }
    return out;
  }
  std::string prop(Atom object, const char* name) { return text(f.top->getPublicProperty(object, f.str(name))); }
  FunctionObject* responderFunction(std::function<void(Atom)> action) {
    // Builds a native function object by hand: it is allocated with the function class's instance
    // vtable and linked to the function prototype, so script code sees an ordinary function. The
    // action is registered before the object is handed out.
    VTable* vtable = f.top->functionClass()->ivtable();
    auto* made = new (allocClassObject(vtable, sizeof(ResponderFunction))) ResponderFunction(vtable);
    made->setDelegate(f.top->functionClass()->prototypeObject());
    g_responderActions[made] = std::move(action);
    return f.p.kept->keep(made);
  }
  ScriptObject* responder(std::vector<std::string>* into) {
    FunctionObject* result = responderFunction([into](Atom) { into->push_back("result"); });
    FunctionObject* status = responderFunction([into](Atom) { into->push_back("status"); });
    return f.p.kept->keep(f.top->constructWithFormat<"oo">(f.top->playerClass(kResponderClass),
                                                           static_cast<ScriptObject*>(result),
                                                           static_cast<ScriptObject*>(status)));
  }
  // A synchronous open is finished when the call returns, so statements can run at once without
  // pumping. Using a name twice gives a second connection to the same file, which the close tests
  // need to check that locks are gone.
  SQLConnectionObject* openSync(const std::string& name) {
    SQLConnectionObject* c = connection();
    call(c, "open", {file(name)});
    return c;
  }

  std::filesystem::path dir;
};

// thrownId gives 0 when nothing is thrown. Each class is tried first from the remote sandbox and
// then from the application one, so the loop also leaves the sandbox set to application.
TEST_F(SQLConnectionTest, OnlyApplicationContentMakesConnectionsAndStatements) {
  for (std::uint32_t id : {SQLConnectionObject::kPlayerClassId, SQLStatementObject::kPlayerClassId}) {
    context.sandbox = ScriptSecurityContext::kRemote;
    EXPECT_EQ(thrownId([&] { f.top->constructWithFormat<"">(f.top->playerClass(id)); }), 3205) << id;
    context.sandbox = ScriptSecurityContext::kApplication;
    EXPECT_EQ(thrownId([&] { f.top->constructWithFormat<"">(f.top->playerClass(id)); }), 0) << id;
  }
}

TEST_F(SQLConnectionTest, ArgumentAndStateChecks) {
  SQLConnectionObject* closed = connection();
  SQLConnectionObject* open = openSync("checks.db");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t id;
  };
  // All cases share the same two connections and run in order, so each refused call must leave its
  // connection as it was: if a refused open did connect "closed", the later cases on it would meet
  // the wrong state. The two key cases differ on purpose: 15 bytes is a bad length, while 16 is a
  // good length used with a null file, meaning a database in memory.
  const std::vector<Case> cases = {
      {"begin on a closed connection", [&] { call(closed, "begin"); }, 3104},
      {"lock type in capitals", [&] { call(open, "begin", {s("EXCLUSIVE")}); }, 3112},
      {"commit without transaction", [&] { call(open, "commit"); }, 3105},
      {"open twice", [&] { call(open, "open", {file("other.db")}); }, 3101},
      {"15-byte key", [&] { call(closed, "open", {file("k.db"), s("create"), atom::kFalse, i(1024), key(15)}); }, 3140},
      {"key for memory", [&] { call(closed, "open", {atom::kNullObject, s("create"), atom::kFalse, i(1024), key(16)}); },
       3141},
      {"bad mode", [&] { call(closed, "open", {atom::kNullObject, s("write")}); }, 3114},
      {"read with 2048", [&] { call(closed, "open", {atom::kNullObject, s("read"), atom::kFalse, i(2048)}); }, 3139},
      {"not a File", [&] { call(closed, "open", {s("/tmp/x.db")}); }, 3113},
      {"attach without name", [&] { call(open, "attach", {s("")}); }, 3102},
      {"schema of String", [&] { call(open, "loadSchema", {f.top->coreClass(Toplevel::CoreClass::String)->toAtom()}); }, 3111},
      {"reencrypt null", [&] { call(open, "reencrypt", {atom::kNullObject}); }, 2007},
  };
  for (const Case& c : cases) EXPECT_EQ(thrownId(c.call), c.id) << c.what;

  // An empty savepoint name once a transaction is allowed.
  call(open, "begin", {s("immediate")});
  EXPECT_EQ(prop(open->toAtom(), "inTransaction"), "true");
  EXPECT_EQ(thrownId([&] { call(open, "releaseSavepoint", {s("")}); }), 3141);
  // The same capitals gave 3112 outside a transaction. Inside one, begin returns before it looks
  // at its argument.
  EXPECT_EQ(thrownId([&] { call(open, "begin", {s("EXCLUSIVE")}); }), 0) << "inside a transaction nothing is checked";
  call(open, "commit");

  // The statement starts with neither text nor connection, which shows the order of the checks:
  // the missing text is reported first (3108), and the missing connection (3109) only once a text
  // is set.
  SQLStatementObject* st = make<SQLStatementObject>(SQLStatementObject::kPlayerClassId);
  EXPECT_EQ(thrownId([&] { call(st, "execute"); }), 3108);
  set(st, "text", s("select 1"));
  EXPECT_EQ(thrownId([&] { call(st, "execute"); }), 3109);
  EXPECT_EQ(thrownId([&] { call(st, "next"); }), 3107);
  set(st, "itemClass", atom::kNullObject);
  // Null does not clear the item class: it reads back as Object, so there is a class to make items
  // from in either case.
  EXPECT_EQ(get(st, "itemClass"), f.top->objectClass()->toAtom());
  set(st, "text", s("select\r\n1"));
  // Each carriage return becomes a newline of its own, so the pair turns into two newlines and the
  // text keeps its length instead of collapsing to one line break.
  EXPECT_EQ(prop(st->toAtom(), "text"), "select\n\n1");
}

TEST_F(SQLConnectionTest, SynchronousDatabaseRowsPrefetchAndValues) {
  SQLConnectionObject* c = openSync("values.db");
  run(c, "create table t (id integer primary key, n, d DATE, o OBJECT)");
  SQLStatementObject* insert = statement(c, "insert into t (n) values (:v)");
  // Column n has no declared type, so SQLite stores what is bound without converting it, and
  // typeof shows what the binding chose: the whole double 5.0 goes in as an integer, 5.5 as a real
  // and true as an integer.
  for (Atom v : {f.p.core->doubleToAtom(5.0), f.p.core->doubleToAtom(5.5), atom::kTrue, owned(std::string("a\0b", 3))}) {
    call(insert, "clearParameters");
    // The key includes the colon, as the name is written in the SQL. The parameters object is
    // fetched again on every turn, after clearParameters, instead of being held across it.
    f.top->setPublicProperty(get(insert, "parameters"), f.str(":v"), v);
    call(insert, "execute");
  }
  EXPECT_EQ(rows(run(c, "select typeof(n) as t from t order by id"), "t"), "integer,real,integer,text");
  // The cast makes length count bytes, because on a text SQLite's length stops at the first NUL.
  // Three characters at two bytes each in a UTF-16 database give 6; a text cut at the NUL would
  // give 2.
  EXPECT_EQ(rows(run(c, "select length(cast(n as blob)) as l from t where id = 4"), "l"), "6")
      << "a text with a NUL character is bound whole";

  // A Date in a DATE column and an object in an OBJECT column come back.
  SQLStatementObject* store = statement(c, "insert into t (d, o) values (?, ?)");
  const Atom date = f.top->constructWithFormat<"n">(f.top->dateClass(), 1234567890123.0)
                        ->toAtom();
  ScriptObject* object = f.top->constructWithFormat<"">(f.top->objectClass());
  f.top->setPublicProperty(object->toAtom(), f.str("k"), s("v"));
  // Unnamed parameters are keyed from zero: "0" fills the first question mark, column d, and "1"
  // the second, column o.
  f.top->setPublicProperty(get(store, "parameters"), f.str("0"), date);
  f.top->setPublicProperty(get(store, "parameters"), f.str("1"), object->toAtom());
  call(store, "execute");
  const Atom back = run(c, "select d, o from t where d is not null");
  const Atom row = atom::pointer<ArrayObject>(f.top->getPublicProperty(back, f.str("data")))->getUintProperty(0);
  // The value does not end on a full second, so a Date stored with less than millisecond precision
  // would come back different.
  EXPECT_EQ(text(call(atom::pointer<ScriptObject>(f.top->getPublicProperty(row, f.str("d"))), "getTime")),
            "1234567890123");
  EXPECT_EQ(prop(f.top->getPublicProperty(row, f.str("o")), "k"), "v");
  // Rows 1 to 4 remain. The next insert takes id 5, one above the highest left, which gives the
  // prefetch check below its unbroken 1 to 5.
  run(c, "delete from t where d is not null");

  // Prefetch 2 of 5 rows: 2 rows, not complete; next gives the rest.
  run(c, "insert into t (n) values (6)");
  SQLStatementObject* select = statement(c, "select id from t order by id");
  call(select, "execute", {i(2)});
  Atom first = call(select, "getResult");
  EXPECT_EQ(rows(first, "id"), "1,2");
  EXPECT_EQ(prop(first, "complete"), "false");
  // A statement with rows still to fetch counts as executing, even though the first result has
  // already been taken.
  EXPECT_EQ(prop(select->toAtom(), "executing"), "true");
  call(select, "next", {i(-1)});
  Atom rest = call(select, "getResult");
  // The second result holds only the rows fetched by next, not the two delivered before. With the
  // last row read the statement is idle again, so a further next is refused as on one that never
  // ran.
  EXPECT_EQ(rows(rest, "id"), "3,4,5");
  EXPECT_EQ(prop(rest, "complete"), "true");
  EXPECT_EQ(thrownId([&] { call(select, "next"); }), 3107);

  // A missing parameter and a name without its prefix.
  SQLStatementObject* named = statement(c, "select :id");
  f.top->setPublicProperty(get(named, "parameters"), f.str("id"), i(1));
  // The value is stored under "id" while the SQL says ":id". The prefix is part of the name, so
  // the value matches no parameter and the run fails instead of binding null.
  auto thrown = f.thrownBy([&] { call(named, "execute"); });
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(prop(thrown.value, "detailID"), "1003");
  SQLStatementObject* positional = statement(c, "select ?, ?");
  f.top->setPublicProperty(get(positional, "parameters"), f.str("0"), i(1));
  // One value for two question marks is an error too: the second is not quietly taken as null.
  thrown = f.thrownBy([&] { call(positional, "execute"); });
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(prop(thrown.value, "detailID"), "1004");

  // A missing table: SQLError 3115 naming it.
  thrown = f.thrownBy([&] { run(c, "select * from missing"); });
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.id, 3115);
  EXPECT_NE(prop(thrown.value, "details").find("missing"), std::string::npos);
  EXPECT_EQ(prop(thrown.value, "detailID"), "2013");
  EXPECT_EQ(prop(thrown.value, "operation"), "execute");

  // A run that fails after some rows leaves none of them to the next one.
  SQLStatementObject* failing =
      statement(c, "select abs(v) as v from (select 1 as v union all select -9223372036854775807 - 1)");
  // The first row, abs(1), is read without trouble. The second is the lowest 64-bit integer, whose
  // absolute value does not fit, so the failure comes when one row has already been collected.
  EXPECT_TRUE(f.thrownBy([&] { call(failing, "execute"); }).thrown) << "integer overflow on the second row";
  set(failing, "text", s("select 7 as v"));
  call(failing, "execute");
  // The same statement object is used again, so a row left over from the failed run would show
  // here as "1,7".
  EXPECT_EQ(rows(call(failing, "getResult"), "v"), "7");

  // A listener of the update events that a run raises may not step that
  // run's statement again: it is refused (3110) and the run goes on.
  run(c, "create table u (a)");
  run(c, "insert into u values (1), (2)");
  SQLStatementObject* update = statement(c, "update u set a = a + 1");
  std::vector<std::int32_t> refused;
  // The update touches two rows and raises an event for each, so two refusals are expected. The
  // final 2,3 shows that each row was still raised exactly once.
  call(c, "addEventListener", {s("update"), f.listener(int(f.scripts.size()), [&](EventObject*) {
                                 refused.push_back(thrownId([&] { call(update, "next"); }));
                               })->toAtom()});
  call(update, "execute");
  EXPECT_EQ(refused, (std::vector<std::int32_t>{3110, 3110}));
  EXPECT_EQ(rows(run(c, "select a from u order by a"), "a"), "2,3");

  // A statement with rows pending that moves to another connection lets go
  // of the first one's engine statement: that connection still closes.
  SQLConnectionObject* other = openSync("other.db");
  SQLStatementObject* moving = statement(c, "select a from u");
  // One of two rows is fetched, so the engine statement stays open. SQLite will not close a
  // connection that still has unfinalized statements, so the close below succeeds only if the move
  // has released it.
  call(moving, "execute", {i(1)});
  set(moving, "sqlConnection", other->toAtom());
  EXPECT_EQ(prop(moving->toAtom(), "executing"), "false");
  EXPECT_EQ(thrownId([&] { call(c, "close"); }), 0);
  EXPECT_EQ(prop(c->toAtom(), "connected"), "false");
}

// A parameter whose conversion throws (an object holding a value the
// object encoding cannot carry) queues nothing: the statement is not left
// executing, and runs again once the parameter is fixed.
TEST_F(SQLConnectionTest, AParameterThatCannotBeConvertedLeavesTheStatementIdle) {
  SQLConnectionObject* c = openSync("parameters.db");
  SQLStatementObject* st = statement(c, "select ? as v");
  ScriptObject* object = f.top->constructWithFormat<"">(f.top->objectClass());
  f.top->setPublicProperty(object->toAtom(), f.str("ns"), f.p.core->newNamespace(f.str("urn:x"), 0)->toAtom());
  f.top->setPublicProperty(get(st, "parameters"), f.str("0"), object->toAtom());
  // Any error will do here; what matters is the state afterwards. The conversion fails before
  // anything is queued, so no completion would ever come to reset a statement already marked as
  // executing.
  EXPECT_NE(thrownId([&] { call(st, "execute"); }), 0);
  EXPECT_EQ(prop(st->toAtom(), "executing"), "false");
  set(st, "text", s("select ? as v"));
  call(st, "clearParameters");
  f.top->setPublicProperty(get(st, "parameters"), f.str("0"), i(7));
  call(st, "execute");
  EXPECT_EQ(rows(call(st, "getResult"), "v"), "7");
}

// A close that a listener of a synchronous run asks for is refused while
// the run holds the database; the engine's handle still closes (its file is
// let go, with its write lock) once that run is over, instead of staying
// open for good: also when the run stopped at its first row for next(),
// whose statement the closed connection no longer needs.
TEST_F(SQLConnectionTest, ACloseRefusedInsideASynchronousRunStillClosesTheHandle) {
  const struct {
    const char* what;
    const char* event;
    const char* sql;
    std::int32_t prefetch;
    const char* rowsAfter;
  } cases[] = {
      {"a run without rows", "update", "update u set a = a + 1", -1, "2,3"},
      {"a run kept at its first row", "insert", "insert into u select a + 10 from u returning a", 1, "1,2,11,12"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "refused" + std::to_string(++n) + ".db";
    // Counts this process's descriptors whose link target is exactly the database path, so a
    // journal beside it is not counted. The error code overload yields an empty path for an entry
    // that cannot be read, which simply does not match, instead of throwing.
    const auto openDescriptors = [&] {
      int count = 0;
      const std::filesystem::path database = dir / name;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == database) ++count;
      }
      return count;
    };
    SQLConnectionObject* conn = openSync(name);
    run(conn, "create table u (a)");
    run(conn, "insert into u values (1), (2)");
    // Shows that the count really sees an open database; without this, the zero expected at the
    // end would prove nothing.
    EXPECT_GT(openDescriptors(), 0);
    std::vector<std::int32_t> closes;
    call(conn, "addEventListener", {s(c.event), f.listener(int(f.scripts.size()), [&](EventObject*) {
                                      // Both statements touch two rows and so raise two events.
                                      // Only the first asks for the close, which keeps the check
                                      // to one attempt made while the connection was still open.
                                      if (closes.empty()) closes.push_back(thrownId([&] { call(conn, "close"); }));
                                    })->toAtom()});
    SQLStatementObject* st = statement(conn, c.sql);
    EXPECT_EQ(thrownId([&] { call(st, "execute", {i(c.prefetch)}); }), 0);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_NE(closes[0], 0) << "refused while the run holds the database";
    // The close threw inside the listener, yet by the time execute has returned the connection
    // reports itself closed and its descriptors are gone.
    EXPECT_EQ(prop(conn->toAtom(), "connected"), "false");
    EXPECT_EQ(openDescriptors(), 0);
    // The file is free for another connection, and holds what the run did.
    SQLConnectionObject* other = openSync(name);
    // An insert needs the write lock, so it fails if the first connection still holds it; a read
    // might not notice. The value 100 is filtered out below, leaving only what the run itself
    // wrote.
    EXPECT_EQ(thrownId([&] { run(other, "insert into u values (100)"); }), 0);
    // In the second case only one returned row was fetched, but SQLite makes all the changes of a
    // RETURNING statement before it hands out the first row, so both 11 and 12 are there.
    EXPECT_EQ(rows(run(other, "select a from u where a < 100 order by a"), "a"), c.rowsAfter);
    call(other, "close");
  }
}

// On the worker a close is queued behind the run, so it finds a statement
// kept for next() idle and finalizes it: the handle, the file and its write
// lock go with the close.
TEST_F(SQLConnectionTest, AnAsynchronousCloseLetsGoOfAStatementKeptForNext) {
  SQLConnectionObject* c = connection();
  record(c, {"open", "close"});
  call(c, "openAsync", {file("kept.db")});
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  SQLStatementObject* create = statement(c, "create table u (a)");
  SQLStatementObject* fill = statement(c, "insert into u values (1), (2)");
  SQLStatementObject* kept = statement(c, "insert into u select a + 10 from u returning a");
  // Only this statement's result is recorded, so the second event, after "open", means that the
  // two statements queued before it have run as well.
  record(kept, {"result"});
  call(create, "execute");
  call(fill, "execute");
  call(kept, "execute", {i(1)});
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; })) << ::testing::PrintToString(events);
  EXPECT_EQ(prop(kept->toAtom(), "executing"), "true") << "kept for next()";
  // next is never called for the second row, so the close itself has to finalize the statement.
  // The insert through another connection then shows that the write lock is gone.
  call(c, "close");
  ASSERT_TRUE(pumpUntil([&] { return events.back() == "close"; })) << ::testing::PrintToString(events);
  SQLConnectionObject* other = openSync("kept.db");
  EXPECT_EQ(thrownId([&] { run(other, "insert into u values (100)"); }), 0);
  EXPECT_EQ(rows(run(other, "select a from u where a < 100 order by a"), "a"), "1,2,11,12");
  call(other, "close");
}

TEST_F(SQLConnectionTest, SavepointsAndAttachedNamesAreQuoted) {
  SQLConnectionObject* c = openSync("main.db");
  // On a synchronous connection the events are dispatched during the calls, so the list can be
  // compared at the end without pumping.
  record(c, {"setSavepoint", "releaseSavepoint", "rollbackToSavepoint", "attach", "analyze", "detach", "begin",
             "commit"});
  call(c, "begin");
  for (int k = 0; k < 3; ++k) call(c, "setSavepoint");
  // A double quote inside a quoted identifier has to be doubled; pasted in as it stands, it would
  // end the name early and the savepoint SQL would not parse.
  call(c, "setSavepoint", {s("a\"b")});
  call(c, "rollbackToSavepoint", {s("a\"b")});
  call(c, "releaseSavepoint");
  call(c, "releaseSavepoint");
  // Four savepoints were set and only two releases made. SQLite's commit ends the whole
  // transaction along with any savepoints still open, so they need not be unwound first.
  call(c, "commit");
  // The single quotes would end an SQL string literal early, both in the schema name and in the
  // file name. The last check, that the file exists under its exact name, covers the path.
  call(c, "attach", {s("other's"), file("it's.db")});
  run(c, "create table \"other's\".t (a)");
  call(c, "analyze", {s("other's")});
  call(c, "detach", {s("other's")});
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "setSavepoint", "setSavepoint", "setSavepoint", "setSavepoint",
                                              "rollbackToSavepoint", "releaseSavepoint", "releaseSavepoint", "commit",
                                              "attach", "analyze", "detach"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "it's.db"));
}

TEST_F(SQLConnectionTest, SchemaOfTablesIndicesAndColumns) {
  SQLConnectionObject* c = openSync("schema.db");
  run(c, "create table a (id integer primary key autoincrement, name TEXT COLLATE NOCASE NOT NULL)");
  run(c, "create table b (x)");
  run(c, "create index bx on b (x)");
  run(c, "insert into a (name) values ('z')");
  call(c, "loadSchema");
  const Atom schema = call(c, "getSchemaResult");
  const Atom tables = f.top->getPublicProperty(schema, f.str("tables"));
  // AUTOINCREMENT makes SQLite keep a table of its own, sqlite_sequence, so the database really
  // holds three tables and the schema has to leave that one out.
  EXPECT_EQ(prop(tables, "length"), "2") << "no sqlite_ objects";
  EXPECT_EQ(prop(f.top->getPublicProperty(schema, f.str("indices")), "length"), "1");
  const Atom a = atom::pointer<ArrayObject>(tables)->getUintProperty(0);
  EXPECT_EQ(prop(a, "name"), "a");
  const Atom columns = f.top->getPublicProperty(a, f.str("columns"));
  ASSERT_EQ(prop(columns, "length"), "2");
  const Atom name = atom::pointer<ArrayObject>(columns)->getUintProperty(1);
  EXPECT_EQ(prop(name, "dataType"), "TEXT");
  EXPECT_EQ(prop(name, "defaultCollationType"), "noCase");
  EXPECT_EQ(prop(name, "allowNull"), "false");
  EXPECT_EQ(prop(atom::pointer<ArrayObject>(columns)->getUintProperty(0), "autoIncrement"), "true");

  // The class limits the kind of object and the name picks one of them, so only table b is left of
  // the two.
  call(c, "loadSchema", {f.top->playerClass(kTableSchemaClass)->toAtom(), s("b")});
  EXPECT_EQ(prop(f.top->getPublicProperty(call(c, "getSchemaResult"), f.str("tables")), "length"), "1");
  // getSchemaResult hands a schema over once: the call above took it, so the next one gives null.
  EXPECT_EQ(call(c, "getSchemaResult"), atom::kNullObject);
}

TEST_F(SQLConnectionTest, AsynchronousResultsUpdatesOrderAndCancel) {
  SQLConnectionObject* c = connection();
  record(c, {"open", "cancel", "close"});
  call(c, "openAsync", {file("async.db")});
  EXPECT_EQ(prop(c->toAtom(), "connected"), "false");
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"open"});
  EXPECT_EQ(prop(c->toAtom(), "connected"), "true");

  // Queued statements complete in order; three updated rows give three
  // update events before the result.
  std::vector<SQLStatementObject*> queue;
  for (const char* sql : {"create table t (a)", "insert into t values (1)", "insert into t values (2)",
                          "insert into t values (3)", "update t set a = a + 10"}) {
    queue.push_back(statement(c, sql));
    SQLStatementObject* st = queue.back();
    // The suffix names the statement in its recorded event, so the list shows which result came
    // when. The pointer is captured by value and refers to a string literal, so it stays valid
    // after the loop has moved on.
    record(st, {"result"}, [this, sql](EventObject*) { return std::string(" ") + sql; });
  }
  call(c, "addEventListener", {s("update"), f.listener(int(f.scripts.size()), [this](EventObject*) {
                                 events.push_back("update");
                               })->toAtom()});
  for (SQLStatementObject* st : queue) call(st, "execute");
  // Nine events are one open, five results and three updates. The inserts' own events are not
  // listened for and do not count.
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 9; })) << ::testing::PrintToString(events);
  EXPECT_EQ(events, (std::vector<std::string>{"open", "result create table t (a)", "result insert into t values (1)",
                                              "result insert into t values (2)", "result insert into t values (3)",
                                              "update", "update", "update", "result update t set a = a + 10"}));

  // 10,000 rows arrive in order, through the responder.
  run(c, "delete from t");
  SQLStatementObject* many = statement(
      c, "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000) select i from n");
  Atom received = atom::kNullObject;
  FunctionObject* onResult = responderFunction([&](Atom result) { received = result; });
  // Only a result function is given, so a failed statement would leave the value null until the
  // wait runs out, and the assertion would fail there.
  ScriptObject* r = f.p.kept->keep(f.top->constructWithFormat<"o">(f.top->playerClass(kResponderClass),
                                                                   static_cast<ScriptObject*>(onResult)));
  call(many, "execute", {i(-1), r->toAtom()});
  ASSERT_TRUE(pumpUntil([&] { return received != atom::kNullObject; }, 20000));
  const Atom data = f.top->getPublicProperty(received, f.str("data"));
  ASSERT_EQ(prop(data, "length"), "10000");
  bool ordered = true;
  for (std::uint32_t k = 0; k < 10000 && ordered; ++k)
    ordered = intOf(f.top->getPublicProperty(atom::pointer<ArrayObject>(data)->getUintProperty(k), f.str("i"))) ==
              std::int32_t(k + 1);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(call(many, "getResult"), atom::kNullObject) << "a responder's result is not kept";

  // Cancel during an endless select: the statement fails with 3118 (code
  // 4), and two cancels give one "cancel".
  events.clear();
  // The count over an unbounded recursion never yields its first row, so only an interruption can
  // end the statement.
  SQLStatementObject* endless =
      statement(c, "with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
  std::string failure;
  f.add(endless, "error", f.listener(int(f.scripts.size()), [&](EventObject* e) {
    failure = prop(f.top->getPublicProperty(e->toAtom(), f.str("error")), "errorID");
  }));
  call(endless, "execute");
  // Gives the worker time to start the select, so that the cancel meets a running statement and
  // not one still waiting in the queue.
  pumpFor(50);
  call(c, "cancel");
  call(c, "cancel");
  ASSERT_TRUE(pumpUntil([&] { return !failure.empty() && !events.empty(); }, 5000));
  // A second "cancel" event might arrive a little after the first; pumping on gives it the chance
  // to show up and fail the comparison.
  pumpFor(100);
  EXPECT_EQ(failure, "3118");
  EXPECT_EQ(events, std::vector<std::string>{"cancel"});

  call(c, "close");
  EXPECT_EQ(prop(c->toAtom(), "connected"), "true") << "until the close completes";
  ASSERT_TRUE(pumpUntil([&] { return !events.empty() && events.back() == "close"; }));
  EXPECT_EQ(prop(c->toAtom(), "connected"), "false");
}

}  // namespace

namespace {

// Items take their columns by what the item type makes of each name: a
// sealed class's accessors, a failed store reported with the next column
// still set; a statement whose columns change between runs names the new
// columns, whichever type its items have.
TEST_F(SQLConnectionTest, ItemsTakeColumnsByTheirTypesNames) {
  constexpr std::uint32_t kPointClass = 78;
  SQLConnectionObject* c = openSync("items.db");
  // The column z, which the sealed class refuses, stands between x and y, so y is set only if the
  // items carry on after a failed store.
  SQLStatementObject* st = statement(c, "select 3 as x, 'a' as z, '4' as y");
  set(st, "itemClass", f.top->playerClass(kPointClass)->toAtom());
  call(st, "execute");
  const Atom point = atom::pointer<ArrayObject>(get(atom::pointer<ScriptObject>(call(st, "getResult")), "data"))
                         ->getUintProperty(0);
  EXPECT_EQ(prop(point, "x") + "," + prop(point, "y"), "3,4");
  EXPECT_EQ(intOf(f.top->getPublicProperty(point, f.str("y"))), 4) << "the text is stored as the accessor's Number";
  EXPECT_TRUE(f.p.consoleHas("1056")) << "the sealed class takes no z";

  for (const Atom itemClass : {f.top->playerClass(kPointClass)->toAtom(), atom::kNullObject}) {
    set(st, "itemClass", itemClass);
    set(st, "text", s("select 1 as x, 2 as y"));
    call(st, "execute");
    set(st, "text", s("select 5 as y, 6 as x"));
    call(st, "execute");
    // The second run swaps both the order and the values: y is 5 and x is 6. Column names kept
    // from the first run would give "5,6". The first result was never taken, so getResult must
    // also return the newer one.
    const Atom item = atom::pointer<ArrayObject>(get(atom::pointer<ScriptObject>(call(st, "getResult")), "data"))
                          ->getUintProperty(0);
    EXPECT_EQ(prop(item, "x") + "," + prop(item, "y"), "6,5");
  }
}

// More rows than the worker may keep waiting: the result, taken with
// getResult, holds every one of them in order.
TEST_F(SQLConnectionTest, ManyAsynchronousRowsReachGetResult) {
  SQLConnectionObject* c = connection();
  call(c, "openAsync", {file("many.db")});
  ASSERT_TRUE(pumpUntil([&] { return get(c, "connected") == atom::kTrue; }));
  SQLStatementObject* many = statement(
      c, "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) select i from n");
  call(many, "execute");
  Atom result = atom::kNullObject;
  // getResult hands a result over once, so the condition tests the stored value first; polling
  // again after success would replace the rows with null.
  ASSERT_TRUE(pumpUntil(
      [&] { return result != atom::kNullObject || (result = call(many, "getResult")) != atom::kNullObject; }, 30000));
  const Atom data = f.top->getPublicProperty(result, f.str("data"));
  ASSERT_EQ(prop(data, "length"), "100000");
  EXPECT_EQ(prop(atom::pointer<ArrayObject>(data)->getUintProperty(99999), "i"), "100000");
}

// The plain items of one asynchronous batch: a column named like an index
// is that index, and an item takes properties added and deleted later as
// any object does.
TEST_F(SQLConnectionTest, AsynchronousPlainItemsAreOrdinaryObjects) {
  SQLConnectionObject* c = connection();
  call(c, "openAsync", {file("plain.db")});
  ASSERT_TRUE(pumpUntil([&] { return get(c, "connected") == atom::kTrue; }));
  SQLStatementObject* st = statement(
      c, "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3) select i as \"5\", 'v' || i as v "
         "from n");
  call(st, "execute");
  Atom result = atom::kNullObject;
  ASSERT_TRUE(pumpUntil([&] { return result != atom::kNullObject || (result = call(st, "getResult")) != atom::kNullObject; }));
  auto* data = atom::pointer<ArrayObject>(f.top->getPublicProperty(result, f.str("data")));
  for (std::uint32_t k = 0; k < 3; ++k) {
    ScriptObject* item = atom::pointer<ScriptObject>(data->getUintProperty(k));
    // The column alias "5" has to be found through the integer lookup, not only as a string name:
    // row k holds k + 1 there.
    EXPECT_EQ(text(item->getUintProperty(5)), std::to_string(k + 1));
    EXPECT_EQ(prop(item->toAtom(), "v"), "v" + std::to_string(k + 1));
  }
  ScriptObject* item = atom::pointer<ScriptObject>(data->getUintProperty(2));
  std::set<std::string> expected{"5"};
  // Twenty names are added to one item of the batch, well beyond its two columns, so its storage
  // has to grow as that of any object would.
  for (int k = 0; k < 20; ++k) {
    const std::string name = "p" + std::to_string(k);
    f.top->setPublicProperty(item->toAtom(), f.p.core->internStringLatin1(name.c_str()), i(k));
    expected.insert(name);
  }
  EXPECT_TRUE(item->deleteAtomProperty(f.p.core->internStringLatin1("v")->toAtom()));
  std::set<std::string> seen;
  // Index 0 starts the walk and a returned 0 ends it. Collecting into a set leaves the order open;
  // the deleted v must be absent and every added name present.
  for (std::int32_t k = 0; (k = item->nextNameIndex(k)) != 0;) seen.insert(text(item->nextName(k)));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(prop(item->toAtom(), "p19"), "19");
  EXPECT_EQ(prop(item->toAtom(), "v"), "undefined");
}

}  // namespace
