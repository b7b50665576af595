// api/sql/sql_value_conversion.h: script values and SQL values, both ways.
// A statement's parameters object becomes typed parameters on the main
// thread (Dates as time values, numbers INTEGER when integral, objects as
// their AMF bytes); a copied column value becomes a script value by its
// column's affinity (DATE a Date of the same local time, BOOLEAN a
// Boolean, XML and XMLLIST parsed, blobs read back through AMF); a row
// fills the properties of its item object. Main thread only.
#pragma once
#include <vector>

#include "api/sql/sql_records.h"
#include "vm/core/atom.h"

namespace zemplar {

class PlayerToplevel;
class ScriptObject;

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

}  // namespace zemplar
