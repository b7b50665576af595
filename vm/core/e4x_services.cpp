// vm/core/e4x_services.cpp: the operations of the XML classes that the core's
// operators call: the XMLList made by + of two XML values, and the
// multiname of a QName used as a property key.
#include "vm/core/e4x_services.h"

#include "vm/core/multiname.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"

namespace zemplar {

Atom concatenateXML(Atom left, Atom right) {
  Toplevel* toplevel = atom::pointer<ScriptObject>(left)->toplevel();
  XMLListObject* list = static_cast<XMLListClass*>(toplevel->xmlListClass())->newList();
  list->append(left);
  list->append(right);
  return list->toAtom();
}

void copyQNameMultiname(ScriptObject* qname, Multiname& out) { out = static_cast<QNameObject*>(qname)->getMultiname(); }

}  // namespace zemplar
