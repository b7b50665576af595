// vm/core/e4x_services.cpp: the operations of the XML classes that the core's
// operators call, through the E4X services installed in the core: the XMLList
// made by + of two XML values, and the multiname of a QName used as a
// property key.
#include "vm/core/e4x_services.h"

#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/script_object.h"

namespace zemplar {

namespace {

E4XServices* e4xServicesOf(ScriptObject* xmlObject) {
  E4XServices* services = xmlObject->core()->e4xServices();
  assert(services != nullptr && "XML values exist only once the XML classes installed their services");
  return services;
}

}  // namespace

Atom concatenateXML(Atom left, Atom right) {
  ScriptObject* l = atom::pointer<ScriptObject>(left);
  return e4xServicesOf(l)->concatenate(l, atom::pointer<ScriptObject>(right));
}

void copyQNameMultiname(ScriptObject* qname, Multiname& out) { e4xServicesOf(qname)->copyQNameMultiname(qname, out); }

}  // namespace zemplar
