// vm/e4x/xml_names.h: the E4X names of property operations on XML values:
// the VM's multiname of an access with the default XML namespace
// (coerceXMLMultiname), the name of a value (toXMLName, toAttributeName),
// and index names. A name made here lives on the stack; its strings and
// namespaces are kept alive by their owners (interned, or the values
// converted).
#pragma once

#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/multiname.h"

namespace zemplar {

class QNameObject;
class Toplevel;

// E4X access by multiname: a qualified name keeps its namespace; a name
// with namespaces gets the default XML namespace added unless one of them
// equals it (TypeError 1082 when there is none); no namespace stays none.
// "*" is the wildcard; "@" names become attribute names; runtime flags go.
void coerceXMLMultiname(Toplevel* toplevel, const Multiname& name, Multiname& out);

// E4X ToXMLName: a QName gives its name; any other value its string ("@"
// makes an attribute name, "*" the wildcard in any namespace), in the public
// namespace of the running code. TypeError 1010 for null and undefined.
void toXMLName(Toplevel* toplevel, Atom value, Multiname& out);

// E4X ToAttributeName: a QName attribute name unchanged, any other QName or
// the string of an object, namespace or string as a new attribute QName.
// TypeError 1010 for null, undefined, booleans and numbers.
[[nodiscard]] QNameObject* toAttributeName(Toplevel* toplevel, Atom value);

// True and the index for a name that is not an attribute name and whose
// local name is an array index.
[[nodiscard]] bool isIndexName(const Multiname& name, std::uint32_t& index);

}  // namespace zemplar
