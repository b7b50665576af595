// api/sql/sql_value_conversion.h: script values and SQL values, both ways.
// A statement's parameters object becomes typed parameters on the main
// thread (Dates as time values, numbers INTEGER when integral, objects as
// their AMF bytes); a copied column value becomes a script value by its
// column's affinity (DATE a Date of the same local time, BOOLEAN a
// Boolean, XML and XMLLIST parsed, blobs read back through AMF); a row
// fills the properties of its item object, the rows of a result through
// one filler that looks names up once. Main thread only.
#pragma once
#include <vector>

#include "api/sql/sql_records.h"
#include "vm/core/atom.h"
#include "vm/core/multiname.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

class ArrayObject;
class ClassClosure;
class PlayerToplevel;
class ScriptObject;
class VTable;

// The parameters in the object's enumeration order: integer names are
// positions, others names as the SQL text writes them. A Namespace value
// makes no parameter. May throw (AMF writing, a getter).
std::vector<sqlwork::SQLParameter> collectSQLParameters(PlayerToplevel* toplevel, Atom parameters);
// The local-time parts of a time value (NaN: zeros), as the virtual
// machine's date arithmetic splits it.
sqlwork::SQLDateParts localSQLDateParts(double timeValue);
// The script value of one column value with its affinity letter. May throw
// (AMF reading); XML, XMLList and NUMERIC fall back to the text.
Atom convertSQLColumnValue(PlayerToplevel* toplevel, const sqlwork::SQLValue& value, char affinity);
// One public property per column on the item; a script error of one
// column is reported as uncaught and the next column follows.
void fillSQLItem(PlayerToplevel* toplevel, ScriptObject* item, const sqlwork::SQLRow& row);

// The column names of a result interned, in column order; the array keeps
// them alive for the fillers that use them.
ArrayObject* internSQLColumnNames(PlayerToplevel* toplevel, const sqlwork::SQLColumns& columns);

// Makes and fills the items of a run of rows with one set of columns: the
// public names are made once, and the binding of each name in the item's
// type is looked up once per type. Items of Object are made directly, with
// their dynamic table sized for every column; a row of them whose values
// need neither AMF nor XML reading runs no script and may skip the script
// entry (safeRow).
// Lives on the stack: its references are rooted from there.
class SQLItemFiller {
 public:
  // names: internSQLColumnNames of the rows' columns; itemClass null or the
  // Object class: plain objects.
  SQLItemFiller(PlayerToplevel* toplevel, ClassClosure* itemClass, ArrayObject* names);
  SQLItemFiller(const SQLItemFiller&) = delete;
  SQLItemFiller& operator=(const SQLItemFiller&) = delete;

  // A new item; may throw (the item class's constructor).
  [[nodiscard]] Atom make();
  // As fillSQLItem.
  void fill(ScriptObject* item, const sqlwork::SQLRow& row);
  // Making and filling the item of this row runs no script and cannot
  // throw: a plain Object, no blob, no text read as XML.
  [[nodiscard]] bool safeRow(const sqlwork::SQLRow& row) const;

 private:
  // The property of column i, set by its binding; may throw.
  void setColumn(ScriptObject* item, std::size_t i, Atom value);

  PlayerToplevel* m_toplevel;
  ArrayObject* m_keep;  // the names, alive while this filler is on the stack
  ClassClosure* m_itemClass;  // null: plain objects
  VTable* m_plainType;        // of a plain Object
  std::vector<Multiname> m_names;
  std::vector<Atom> m_keys;  // the names as a dynamic table keys them
  std::int32_t m_capacity = 0;  // of a plain item's table: no growth for the columns
  VTable* m_boundType = nullptr;
  std::vector<Binding> m_bindings;
  std::vector<bool> m_bound;
};

}  // namespace zemplar
