// Script values through a database and back: a parameters object becomes
// typed parameters (positions, names as written, Dates, Booleans, numbers
// INTEGER when integral, objects as AMF), and the stored values come back by
// their column types: a Date equal to the millisecond, an object and a
// ByteArray through AMF, a Boolean, XML parsed, a bad XML text as text.
#include "api/sql/sql_value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "api/net/byte_array_object.h"
#include "api/sql/sql_statement_operation.h"
#include "platform/host/async_manager.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;
using sqlwork::SQLParameter;

// Stands between the SQL core and the checks: rows handed to `appendRows` become script objects in
// `items`, which the tests read as a script would. The other overrides are empty because a
// successful open, insert or create leaves nothing these tests look at.
class ItemDelivery final : public sqlwork::SQLDelivery {
 public:
  explicit ItemDelivery(PlayerToplevel* toplevel) : toplevel(toplevel) {}
  void deliverSuccess(const char*, const sqlwork::SQLResponder&) override {}
  void deliverError(sqlwork::SQLStatementCore*, const sqlwork::SQLErrorReport& report, bool,
                    const sqlwork::SQLResponder&) override {
    // An error the test did not announce fails it here, but the code is stored either way, so a
    // test that sets `errorsExpected` can compare the exact list.
    if (!errorsExpected) ADD_FAILURE() << report.details.value_or("") << " " << report.resultCode;
    errors.push_back(report.resultCode);
  }
  void appendRows(sqlwork::SQLStatementCore&, std::vector<sqlwork::SQLRow>& rows) override {
    for (const sqlwork::SQLRow& row : rows) {
      ScriptObject* item = toplevel->constructWithFormat<"">(toplevel->objectClass());
      // Fills a new plain object from the row; the tests then read the values under the column
      // names, such as "d" for `select d`.
      fillSQLItem(toplevel, item, row);
      items.push_back(item->toAtom());
    }
  }
  void deliverResult(sqlwork::SQLStatementCore&, std::int32_t, double, double, const sqlwork::SQLResponder&) override {}
  void addSchemaRows(std::vector<sqlwork::SQLSchemaRow>&, const std::string&, bool) override {}
  void deliverSchemaResult(const sqlwork::SQLErrorReport&, const sqlwork::SQLResponder&) override {}
  void dispatchUpdateEvent(std::int32_t, const std::string&, double) override {}
  PlayerToplevel* toplevel;
  std::vector<Atom> items;
  bool errorsExpected = false;
  std::vector<std::int32_t> errors;
};

// Runs a synchronous connection inside a player core. Nothing here pumps messages, so the tests
// rely on an operation having finished, and its rows or errors having been delivered, when
// `queueOperation` returns.
class SQLValueConversionTest : public ::testing::Test {
 protected:
  SQLValueConversionTest() { connection->delivery = &delivery; connection->synchronous = true; }
  ~SQLValueConversionTest() override {
    // `exchange` takes the handle out of the connection, so it is closed once, and a null result
    // means there is nothing to close. `sqlite3_close_v2` also accepts a handle whose prepared
    // statements are not yet finalized.
    if (sqlite3* db = connection->database.exchange(nullptr)) sqlite3_close_v2(db);
  }
  String* str(const char* text) { return p.core->internConstantString(text); }
  Atom get(Atom object, const char* name) { return top->getPublicProperty(object, str(name)); }
  void set(Atom object, const char* name, Atom value) { top->setPublicProperty(object, str(name), value); }
  Atom newObject() { return p.kept->keep(top->constructWithFormat<"">(top->objectClass()))->toAtom(); }
  // Executes one SQL text on a statement of its own. The script parameters are converted before
  // the operation is queued, so a script error in the conversion comes out of this call. Dates are
  // split by `localSQLDateParts`, in local time, which is why the expected texts below show local
  // fields. Pass `kNullObject` for no parameters.
  void run(const std::string& sql, Atom parameters) {
    auto statement = std::make_shared<sqlwork::SQLStatementCore>();
    connection->queueOperation(std::make_unique<sqlwork::ExecuteSQLStatement>(
        connection, statement, sqlwork::utf16(sql), collectSQLParameters(top, parameters), false, -1, nullptr, 10,
        localSQLDateParts));
  }

  // The declaration order matters: `top` is read from `p`, `delivery` takes `top`, and
  // `connection` takes `messages`. Destruction runs the other way, so the connection's pointer
  // here goes before what it refers to.
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  ASyncManager messages;
  ItemDelivery delivery{top};
  std::shared_ptr<sqlwork::SQLConnectionCore> connection =
      std::make_shared<sqlwork::SQLConnectionCore>(messages, nullptr);
};

// Property names made of digits become positions, while the other names keep their leading
// character as part of the name.
TEST_F(SQLValueConversionTest, ParametersAreTypedAndNamedAsWritten) {
  const Atom parameters = newObject();
  set(parameters, "0", p.core->doubleToAtom(5.0));
  set(parameters, "1", p.core->doubleToAtom(5.5));
  set(parameters, ":flag", atom::kTrue);
  set(parameters, "@none", atom::kNullObject);
  set(parameters, "$text", str("x")->toAtom());
  // The enumeration order is the object's own: look the records up.
  std::map<std::string, SQLParameter> byKey;
  // A position is filed as "#0" or "#1" and a name as it stands, so the two kinds cannot collide
  // here.
  for (const SQLParameter& each : collectSQLParameters(top, parameters))
    byKey[each.name ? sqlwork::utf8(*each.name) : "#" + std::to_string(each.index)] = each;
  // Must come before the lookups: `operator[]` adds a default record for a missing key, and two
  // parameters under one key would leave fewer than five entries.
  ASSERT_EQ(byKey.size(), 5u);
  // 5.0 went in as a double atom and still becomes an integer, because it has no fraction; 5.5
  // stays real.
  EXPECT_EQ(byKey["#0"].type, SQLParameter::Type::integer);
  EXPECT_EQ(byKey["#0"].integer, 5);
  EXPECT_EQ(byKey["#1"].type, SQLParameter::Type::real);
  EXPECT_EQ(byKey["#1"].real, 5.5);
  EXPECT_EQ(byKey[":flag"].type, SQLParameter::Type::boolean);
  // A Boolean carries its value in the integer field, 1 for true.
  EXPECT_EQ(byKey[":flag"].integer, 1);
  EXPECT_EQ(byKey["@none"].type, SQLParameter::Type::null);
  EXPECT_EQ(byKey["$text"].type, SQLParameter::Type::text);
  EXPECT_EQ(byKey["$text"].text, u"x");
}

TEST_F(SQLValueConversionTest, ValuesComeBackByTheirColumnTypes) {
  // A ":memory:" database lives as long as its connection, so the create, insert and select must
  // share this one. The path is set before the move, since the operation belongs to the connection
  // afterwards.
  auto open = std::make_unique<sqlwork::OpenSQLConnection>(connection, nullptr, 10);
  open->path = ":memory:";
  connection->queueOperation(std::move(open));
  // The declared types decide how the values are read back. `x` and `bad` are both XML, so their
  // different results come from the texts alone.
  run("create table t (d DATE, o OBJECT, b BOOLEAN, x XML, bad XML, bytes OBJECT)", atom::kNullObject);

  // 2010-05-03 10:20:30.500 UTC; the half second shows whether milliseconds survive.
  const double when = 1272882030500.0;
  const Atom parameters = newObject();
  set(parameters, ":d", static_cast<DateClass*>(top->dateClass())->newDate(DateValue(when))->toAtom());
  const Atom object = newObject();
  set(object, "name", str("value")->toAtom());
  set(parameters, ":o", object);
  set(parameters, ":b", atom::kTrue);
  set(parameters, ":x", str("<a><b>text</b></a>")->toAtom());
  set(parameters, ":bad", str("<a")->toAtom());
  auto* bytes = static_cast<ByteArrayObject*>(top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId)));
  p.kept->keep(bytes);
  // The bytes include a zero and two values above 127, which a conversion through text or signed
  // characters would damage.
  for (int b : {0, 1, 255, 128}) bytes->writeByte(b);
  set(parameters, ":bytes", bytes->toAtom());
  // Both statements run inside the guard, because parameters are converted on the way in and items
  // are filled on the way out, and either step can throw a script error.
  const vm_test::ThrownError thrown = p.thrownBy([&] {
    run("insert into t values (:d, :o, :b, :x, :bad, :bytes)", parameters);
    run("select * from t", atom::kNullObject);
  });
  ASSERT_FALSE(thrown.thrown) << thrown.message;

  ASSERT_EQ(delivery.items.size(), 1u);
  const Atom item = delivery.items[0];
  const Atom date = get(item, "d");
  ASSERT_TRUE(atom::isNonNull(date, AtomKind::Object));
  // The built-in type is checked before the cast, since `atom::pointer` is told the type and the
  // next line reads the object as a `DateObject`.
  ASSERT_EQ(atom::pointer<ScriptObject>(date)->builtinType(), BuiltinType::Date);
  EXPECT_EQ(atom::pointer<DateObject>(date)->date().time(), when);
  EXPECT_EQ(p.text(p.core->atomToString(get(get(item, "o"), "name"))), "value");
  // Compared with the `true` atom itself, so a plain number 1 would fail.
  EXPECT_EQ(get(item, "b"), atom::kTrue);
  EXPECT_NE(DudCore::asXML(get(item, "x")), nullptr);
  EXPECT_EQ(p.text(p.core->atomToString(get(item, "bad"))), "<a");
  ASSERT_TRUE(top->isPlayerClassInstance(get(item, "bytes"), ByteArrayObject::kPlayerClassId));
  auto* back = atom::pointer<ByteArrayObject>(get(item, "bytes"));
  ASSERT_EQ(back->get_length(), 4u);
  // Reading starts at the current position, so it is set back to the first byte.
  back->set_position(0);
  std::vector<std::uint32_t> read;
  for (int i = 0; i < 4; ++i) read.push_back(back->readUnsignedByte());
  EXPECT_EQ(read, (std::vector<std::uint32_t>{0, 1, 255, 128}));
}

// Dates of every year the script's Date holds come back as they were bound:
// years below 100 and before the common era are full years, not years of
// the 1900s; an invalid Date binds NULL.
TEST_F(SQLValueConversionTest, DatesOfAnyYearComeBackAndAnInvalidDateBindsNull) {
  auto open = std::make_unique<sqlwork::OpenSQLConnection>(connection, nullptr, 10);
  open->path = ":memory:";
  connection->queueOperation(std::move(open));
  run("create table t (k INTEGER, d DATE)", atom::kNullObject);
  // Local times, as the script's Date constructor makes them from fields.
  const auto localTime = [](double year, double month, double day) {
    // Months count from 0: (50, 0, 2) is 2 January of year 50, and (0, 6, 1) is 1 July of year 0.
    // The time is 03:04:05.006 local, turned into UTC as a Date stores it.
    return DateValue::clip(DateValue::utcTime(DateValue::composeDate(DateValue::composeDay(year, month, day),
                                                                    DateValue::composeTime(3, 4, 5, 6))));
  };
  const double times[] = {localTime(50, 0, 2), localTime(99, 11, 31), localTime(0, 6, 1), localTime(-44, 2, 15),
                          localTime(100, 0, 1), localTime(1970, 0, 1), localTime(2010, 4, 3)};
  for (std::size_t k = 0; k < std::size(times); ++k) {
    const Atom parameters = newObject();
    set(parameters, ":k", p.core->intToAtom(std::int32_t(k)));
    set(parameters, ":d", static_cast<DateClass*>(top->dateClass())->newDate(DateValue(times[k]))->toAtom());
    run("insert into t values (:k, :d)", parameters);
  }
  // Key 99 sorts after keys 0 to 6, so the invalid Date is the last item of the ordered select.
  const Atom invalid = newObject();
  set(invalid, ":k", p.core->intToAtom(99));
  set(invalid, ":d", static_cast<DateClass*>(top->dateClass())->newDate(DateValue(std::nan("")))->toAtom());
  run("insert into t values (:k, :d)", invalid);

  // `typeof(d)` shows what the database holds, so a NULL is told apart from a stored value that
  // merely reads back as null.
  run("select d, typeof(d) as type from t order by k", atom::kNullObject);
  ASSERT_EQ(delivery.items.size(), std::size(times) + 1);
  for (std::size_t k = 0; k < std::size(times); ++k) {
    const Atom date = get(delivery.items[k], "d");
    ASSERT_TRUE(atom::isNonNull(date, AtomKind::Object)) << k;
    EXPECT_EQ(atom::pointer<DateObject>(date)->date().time(), times[k]) << k;
  }
  EXPECT_EQ(p.text(p.core->atomToString(get(delivery.items.back(), "type"))), "null");
  EXPECT_EQ(get(delivery.items.back(), "d"), atom::kNullObject);

  // The stored day numbers are the ones the stock sqlite3 shell gives for
  // the same local date and time (its julianday() of each text below).
  const std::size_t first = delivery.items.size();
  // Key 3, the year -44, is left out here; its round trip was checked in the loop above.
  run("select strftime('%Y-%m-%d %H:%M:%f', d) as s from t where k in (0, 1, 2, 4, 5, 6) order by k", atom::kNullObject);
  const char* const shell[] = {"0050-01-02 03:04:05.006", "0099-12-31 03:04:05.006", "0000-07-01 03:04:05.006",
                               "0100-01-01 03:04:05.006", "1970-01-01 03:04:05.006", "2010-05-03 03:04:05.006"};
  ASSERT_EQ(delivery.items.size(), first + std::size(shell));
  for (std::size_t k = 0; k < std::size(shell); ++k)
    EXPECT_EQ(p.text(p.core->atomToString(get(delivery.items[first + k], "s"))), shell[k]) << k;
}

// A Date of any year a DATE holds comes back at the same local time to the
// millisecond, on both sides of the engine's date functions' years
// (-4713-11-24 to 9999-12-31) and up to the ends of what the stored julian
// day tells apart (-188450-01-26, 179025-09-23); a Date past those ends is
// refused with an error, never stored as another date.
TEST_F(SQLValueConversionTest, DatesOfEveryYearADateHoldsComeBackAsBound) {
  auto open = std::make_unique<sqlwork::OpenSQLConnection>(connection, nullptr, 10);
  open->path = ":memory:";
  connection->queueOperation(std::move(open));
  run("create table t (id INTEGER, d DATE)", atom::kNullObject);
  // The dates marked as not held below are refused with an error, which must not fail the test by
  // itself.
  delivery.errorsExpected = true;
  // The years come in pairs around each border, such as 179025 and 179026. The outer ends lie
  // where the julian day reaches 2^26 in size: beyond it neighbouring doubles are 2^-26 day, about
  // 1.3 ms, apart, so single milliseconds can no longer be told apart.
  const struct {
    double year;
    bool held;
  } rows[] = {
      {-271820, false}, {-188451, false}, {-188450, true}, {-100000, true}, {-5000, true}, {-4714, true},
      {-4713, true},    {-1, true},       {9999, true},    {10000, true},   {12345, true}, {100000, true},
      {179025, true},   {179026, false},  {275759, false},
  };
  int id = 0;
  for (const auto& row : rows) {
    // Local 15 June, 03:04:05.006.
    const double when = DateValue::clip(DateValue::utcTime(
        DateValue::composeDate(DateValue::composeDay(row.year, 5, 15), DateValue::composeTime(3, 4, 5, 6))));
    // `clip` gives NaN for a time outside the range of a Date. Such a value would bind NULL and
    // test something else.
    ASSERT_FALSE(std::isnan(when)) << row.year;
    const Atom parameters = newObject();
    set(parameters, ":id", p.core->intToAtom(++id));
    set(parameters, ":d", static_cast<DateClass*>(top->dateClass())->newDate(DateValue(when))->toAtom());
    // Cleared for each year, so the checks below see this insert and its select alone.
    delivery.errors.clear();
    delivery.items.clear();
    run("insert into t values (:id, :d)", parameters);
    // A refused insert gives exactly one mismatch error and leaves no row to select, so the round
    // ends here.
    if (!row.held) {
      EXPECT_EQ(delivery.errors, std::vector<std::int32_t>{SQLITE_MISMATCH}) << row.year;
      continue;
    }
    EXPECT_TRUE(delivery.errors.empty()) << row.year;
    const Atom select = newObject();
    set(select, ":id", p.core->intToAtom(id));
    run("select d from t where id = :id", select);
    ASSERT_EQ(delivery.items.size(), 1u) << row.year;
    const Atom date = get(delivery.items[0], "d");
    ASSERT_TRUE(atom::isNonNull(date, AtomKind::Object)) << row.year;
    EXPECT_EQ(atom::pointer<DateObject>(date)->date().time(), when) << row.year;
  }
  // A number stored by SQL past those ends reads as an invalid Date.
  delivery.items.clear();
  // Day 100000000.5 falls near the year 269000, which a script Date could still hold, but it is
  // past the last julian day a DATE column accepts. Id 0 is free because the loop numbers its rows
  // from 1.
  run("insert into t values (0, 100000000.5)", atom::kNullObject);
  run("select d from t where id = 0", atom::kNullObject);
  ASSERT_EQ(delivery.items.size(), 1u);
  const Atom date = get(delivery.items[0], "d");
  // The value is still a Date object, whose time is NaN, whereas a stored NULL reads as null.
  ASSERT_TRUE(atom::isNonNull(date, AtomKind::Object));
  EXPECT_TRUE(std::isnan(atom::pointer<DateObject>(date)->date().time()));
}

}  // namespace
