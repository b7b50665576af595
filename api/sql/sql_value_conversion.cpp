// api/sql/sql_value_conversion.cpp: parameters from script values, script
// values from rows.
#include "api/sql/sql_value_conversion.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "api/net/byte_array_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/builtins/date_value.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/vm_error.h"

namespace zemplar {

namespace {

using sqlwork::SQLParameter;

// Copies the units out because the temporary view ends with this function; the explicit length
// keeps embedded NUL characters.
std::u16string textOf(PlayerDudCore*, String* s) {
  const TempUtf16String units(s);
  return std::u16string(units.c_str(), std::size_t(units.length()));
}

String* stringOf(PlayerDudCore* core, std::u16string_view text) {
  return core->newStringUTF16(text.data(), std::int32_t(text.size()));
}

ByteArrayObject* newByteArray(PlayerToplevel* toplevel) {
  return static_cast<ByteArrayObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(ByteArrayObject::kPlayerClassId)));
}

// The index of an integer property name, or -1.
std::int32_t indexName(PlayerDudCore* core, Atom name) {
  if (atom::is(name, AtomKind::Integer)) return atom::toInteger(name);
  if (!atom::isNonNull(name, AtomKind::String)) return -1;
  const std::string s = sqlwork::utf8(textOf(core, atom::pointer<String>(name)));
  // Nine digits at most, so the largest value, 999999999, fits an int and stoi cannot overflow.
  // Longer digit strings, signs and fractions are treated as names.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(s);
}

// Fills the type and value of p, leaving its name or index alone, and returns false when the value
// has no SQL form. The order of tests matters: Date, XML and XMLList are picked out before the
// general object case, which would otherwise serialize them as blobs.
bool parameterOf(PlayerToplevel* toplevel, Atom value, SQLParameter& p) {
  auto* core = static_cast<PlayerDudCore*>(toplevel->core());
  if (atom::isNonNull(value, AtomKind::Object) &&
      atom::pointer<ScriptObject>(value)->builtinType() == BuiltinType::Date) {
    p.type = SQLParameter::Type::date;
    // The raw time is kept here, NaN included; splitting it into calendar fields is left to
    // binding, which turns an invalid time into NULL.
    p.real = atom::pointer<DateObject>(value)->date().time();
    return true;
  }
  if (atom::is(value, AtomKind::Boolean)) {
    p.type = SQLParameter::Type::boolean;
    p.integer = value == atom::kTrue ? 1 : 0;
    return true;
  }
  if (atom::isNumber(value)) {
    const SQLParameter number = SQLParameter::number(core->toNumber(value));
    p.type = number.type;
    p.integer = number.integer;
    p.real = number.real;
    return true;
  }
  if (atom::isNullOrUndefined(value)) {
    p.type = SQLParameter::Type::null;
    return true;
  }
  if (DudCore::asXML(value) != nullptr || DudCore::asXMLList(value) != nullptr) {
    p.type = DudCore::asXML(value) != nullptr ? SQLParameter::Type::xml : SQLParameter::Type::xmlList;
    // Calls the script-visible method, so script may run and an exception may leave this function.
    const Atom text = toplevel->callMethodWithFormat<"">(value, core->internConstantString("toXMLString"));
    p.text = textOf(core, core->atomToString(text));
    return true;
  }
  if (atom::is(value, AtomKind::String)) {
    p.type = SQLParameter::Type::text;
    p.text = textOf(core, atom::pointer<String>(value));
    return true;
  }
  if (atom::is(value, AtomKind::Object)) {
    ByteArrayObject* bytes = newByteArray(toplevel);
    bytes->writeObject(value);
    p.type = SQLParameter::Type::object;
    // Writing leaves the position at the end; without the rewind the reads below would start past
    // the data. The SQLITE_BLOB case of convertSQLColumnValue reverses this with readObject.
    bytes->set_position(0);
    p.bytes.resize(bytes->get_length());
    for (std::uint8_t& b : p.bytes) b = std::uint8_t(bytes->readUnsignedByte());
    return true;
  }
  return false;  // a Namespace
}

}  // namespace

// Walks the enumerable properties of an array or object; a zero index from nextNameIndex ends the
// walk. Null or a non-object gives an empty list. Positions stay zero-based here and binding adds
// one: ["x", "y"] yields 0 and 1, bound as parameters 1 and 2. A negative integer key such as -3
// becomes the name "-3".
std::vector<SQLParameter> collectSQLParameters(PlayerToplevel* toplevel, Atom parameters) {
  std::vector<SQLParameter> list;
  if (!atom::isNonNull(parameters, AtomKind::Object)) return list;
  auto* core = static_cast<PlayerDudCore*>(toplevel->core());
  ScriptObject* object = atom::pointer<ScriptObject>(parameters);
  for (std::int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
    const Atom name = object->nextName(index);
    const Atom value = object->nextValue(index);
    SQLParameter p;
    const std::int32_t position = indexName(core, name);
    if (position >= 0) p.index = position;
    else p.name = textOf(core, core->atomToString(name));
    if (parameterOf(toplevel, value, p)) list.push_back(std::move(p));
  }
  return list;
}

// Splits a time into local calendar fields, year first. The Date month counts from zero, so
// January's 0 becomes 1. NaN gives all zeros, as it has no fields.
sqlwork::SQLDateParts localSQLDateParts(double t) {
  if (std::isnan(t)) return {0, 0, 0, 0, 0, 0, 0};
  const DateValue date(t);
  const auto field = [&](std::int32_t code) { return int(date.getField(code)); };
  return {field(DateValue::kLocalYear),  field(DateValue::kLocalMonth) + 1, field(DateValue::kLocalDate),
          field(DateValue::kLocalHours), field(DateValue::kLocalMinutes),   field(DateValue::kLocalSeconds),
          field(DateValue::kLocalMilliseconds)};
}

// The storage class of the value decides first, then the affinity letter of its column: 'f' makes
// a Date, 'g' a Boolean, 'a' turns a number into text, 'c' turns text into a number, 'A' and 'B'
// parse text as XML and XMLList. A letter without a case for that storage leaves the plain value.
Atom convertSQLColumnValue(PlayerToplevel* toplevel, const sqlwork::SQLValue& value, char affinity) {
  auto* core = static_cast<PlayerDudCore*>(toplevel->core());
  switch (value.storage) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      const double x = value.number;
      if (affinity == 'f') {
        // Filled in the order year, month, day, hours, minutes, seconds, milliseconds, with the
        // month counted from 1. Julian day 2451545.0 is noon on 1 January 2000, so composeDay gets
        // 2000, 0, 1. The fields are local time, hence utcTime before the Date is made.
        double f[7];
        sqlJulianDayToFields(x, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
        // The year is a full year: one below 100, or before the common era,
        // is not taken as a year of the 1900s as the Date constructor's is.
        const double local =
            DateValue::composeDate(DateValue::composeDay(f[0], f[1] - 1, f[2]), DateValue::composeTime(f[3], f[4], f[5], f[6]));
        const double time = DateValue::clip(DateValue::utcTime(local));
        return static_cast<DateClass*>(toplevel->dateClass())->newDate(DateValue(time))->toAtom();
      }
      if (affinity == 'g') return atom::fromBoolean(x != 0 || std::isnan(x));
      if (affinity == 'a') return core->atomToString(core->doubleToAtom(x))->toAtom();
      return core->doubleToAtom(x);
    }
    case SQLITE_TEXT: {
      String* s = stringOf(core, value.text());
      // Text that does not parse as XML is returned unchanged as a string, so one malformed value
      // does not fail the row.
      const auto parsed = [&](ClassClosure* cls) -> Atom {
        ExceptionFrame frame;
        frame.beginTry(core);
        try {
          ScriptObject* made = toplevel->constructWithFormat<"S">(cls, s);
          frame.endTry();
          return made != nullptr ? made->toAtom() : s->toAtom();
        } catch (const ThrownException&) {
          frame.beginCatch();
          return s->toAtom();
        } catch (const VMErrorException&) {
          // Raised without a toplevel of running code: the same failure.
          frame.beginCatch();
          return s->toAtom();
        }
      };
      switch (affinity) {
        case 'A': return parsed(toplevel->xmlClass());
        case 'B': return parsed(toplevel->xmlListClass());
        case 'c': {
          const double n = core->toNumber(s->toAtom());
          // "12" becomes the number 12, while "abc" converts to NaN and so stays text.
          return std::isnan(n) ? s->toAtom() : core->doubleToAtom(n);
        }
        case 'f': return toplevel->constructWithFormat<"S">(toplevel->dateClass(), s)->toAtom();
        // Only the length counts: any non-empty text is true, even "0" or "false".
        case 'g': return atom::fromBoolean(!value.text().empty());
        default: return s->toAtom();
      }
    }
    case SQLITE_BLOB: {
      ByteArrayObject* bytes = newByteArray(toplevel);
      // The stored bytes are the serialized form written by parameterOf; they are rewound before
      // readObject rebuilds the value, which may run script or throw.
      for (std::uint8_t b : value.bytes()) bytes->writeByte(b);
      bytes->set_position(0);
      return bytes->readObject();
    }
    default:
      return atom::kNullObject;
  }
}

// Builds a filler for this single row, interning the names each time. For many rows, keep one
// SQLItemFiller so that its names and bindings are reused.
void fillSQLItem(PlayerToplevel* toplevel, ScriptObject* item, const sqlwork::SQLRow& row) {
  SQLItemFiller filler(toplevel, nullptr, internSQLColumnNames(toplevel, *row.columns));
  filler.fill(item, row);
}

// The names keep the column order, so an index into the array is also an index into a row's
// values.
ArrayObject* internSQLColumnNames(PlayerToplevel* toplevel, const sqlwork::SQLColumns& columns) {
  auto* core = static_cast<PlayerDudCore*>(toplevel->core());
  ArrayObject* names = toplevel->newArray(std::int32_t(columns.names.size()));
  for (const std::string& name : columns.names) {
    const Atom key = core->internString(core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                            std::int32_t(name.size())))
                         ->toAtom();
    names->push(&key, 1);
  }
  return names;
}

// m_names, m_keys, m_bindings and m_bound run parallel, one entry per column. The names array is
// kept in m_keep because the keys refer to its strings. Object as item class is stored as null,
// which marks the plain case for make and safeRow.
SQLItemFiller::SQLItemFiller(PlayerToplevel* toplevel, ClassClosure* itemClass, ArrayObject* names)
    : m_toplevel(toplevel),
      m_keep(names),
      m_itemClass(itemClass == toplevel->objectClass() ? nullptr : itemClass),
      m_plainType(toplevel->objectClass()->ivtable()) {
  const std::uint32_t count = names->getLength();
  m_names.reserve(count);
  m_keys.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    String* name = atom::pointer<String>(names->getUintProperty(i));
    m_names.push_back(toplevel->publicName(name));
    // As a dynamic table stores the name: a name spelling an index as that
    // integer.
    const Atom index = name->getIntAtom();
    m_keys.push_back(index != 0 ? index : name->toAtom());
  }
  // A table grows once it is two fifths full: a quarter more pairs than
  // columns, and one, keeps every column's store from growing it.
  if (count != 0) m_capacity = std::int32_t(count + count / 4 + 1);
  m_bindings.resize(count);
  m_bound.resize(count);
}

// A plain item is created directly with a table already sized for the columns, running no
// constructor. Another class is constructed with no arguments, its class as receiver, so its
// constructor may run script and throw.
Atom SQLItemFiller::make() {
  if (m_itemClass == nullptr) {
    ClassClosure* objectClass = m_toplevel->objectClass();
    return m_toplevel->core()->createObject(objectClass->ivtable(), objectClass->prototypeObject(), m_capacity)->toAtom();
  }
  Atom argv[1] = {m_itemClass->toAtom()};
  return m_itemClass->construct(0, argv);
}

// Tells whether a row can become an item without running script. The XML letters matter only for
// text: a number in such a column is converted as a number and does not rule the row out.
bool SQLItemFiller::safeRow(const sqlwork::SQLRow& row) const {
  if (m_itemClass != nullptr) return false;
  const std::span<const sqlwork::SQLValue> values = row.values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int32_t storage = values[i].storage;
    if (storage == SQLITE_BLOB) return false;  // read through AMF: may run script, may throw
    const char affinity = row.columns->affinity[i];
    if (storage == SQLITE_TEXT && (affinity == 'A' || affinity == 'B')) return false;  // parsed as XML
  }
  return true;
}

// Bindings are looked up once per column and item type. When an item of another type arrives, the
// flags are cleared, so no binding of the old type is used on the new one. The assignment may
// reach a script setter, so fill calls this inside a frame.
void SQLItemFiller::setColumn(ScriptObject* item, std::size_t i, Atom value) {
  if (m_boundType != item->vtable()) {
    m_boundType = item->vtable();
    std::fill(m_bound.begin(), m_bound.end(), false);
  }
  if (!m_bound[i]) {
    m_bindings[i] = m_toplevel->getBinding(m_boundType->traits(), &m_names[i]);
    m_bound[i] = true;
  }
  m_toplevel->setPropertyWithBinding(item->toAtom(), &m_names[i], value, m_boundType, m_bindings[i]);
}

void SQLItemFiller::fill(ScriptObject* item, const sqlwork::SQLRow& row) {
  auto* core = static_cast<PlayerDudCore*>(m_toplevel->core());
  const std::span<const sqlwork::SQLValue> values = row.values();
  const std::size_t count = std::min(values.size(), m_names.size());
  // Computed before the loop, so the first plain item goes through setColumn, which records the
  // type and bindings; later plain items can then take the direct path. With three columns, row
  // one makes three lookups and row two none.
  const bool plain = item->vtable() == m_plainType && m_boundType == m_plainType;
  for (std::size_t i = 0; i < count; ++i) {
    const sqlwork::SQLValue& value = values[i];
    const char affinity = row.columns->affinity[i];
    if (value.storage != SQLITE_BLOB && plain && m_bound[i] && binding::kind(m_bindings[i]) == binding::kNone) {
      // A dynamic property of a plain Object (its own table, no override
      // of the property protocol), a value made without script: nothing
      // can throw, so no frame, and the key goes straight to the table.
      const Atom converted = convertSQLColumnValue(m_toplevel, value, affinity);
      item->getTable()->add(m_keys[i], converted);
      continue;
    }
    // One frame per column: a script error in one is reported as uncaught and the loop goes on, so
    // the remaining columns are still filled.
    ExceptionFrame frame;
    frame.beginTry(core);
    try {
      setColumn(item, i, convertSQLColumnValue(m_toplevel, value, affinity));
      frame.endTry();
    } catch (const ThrownException&) {
      frame.beginCatch();
      core->handleUncaughtException(core->frames().exceptionBeingThrown, nullptr, m_toplevel);
    } catch (const VMErrorException&) {
      frame.beginCatch();
    }
  }
}

}  // namespace zemplar
