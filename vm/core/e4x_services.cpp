// vm/core/e4x_services.cpp: the answers of the core's E4X interface that the
// XML classes give once they exist; until then asking is an error.
#include "vm/core/e4x_services.h"

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/script_object.h"

namespace zemplar {

namespace {

[[noreturn]] void notImplemented(ScriptObject* object, const char* what) {
  DudCore* core = object->core();
  raiseError(core, object->toplevel(), ErrorKind::Error, 1001, core->newStringLatin1(what));
}

}  // namespace

Atom E4XServices::concatenate(Atom left, Atom) {
  notImplemented(atom::pointer<ScriptObject>(left), "XMLList/concatenate");
}

void E4XServices::qnameMultiname(ScriptObject* qname, Multiname&) { notImplemented(qname, "QName/multiname"); }

void copyQNameMultiname(DudCore* core, ScriptObject* qname, Multiname& out) {
  E4XServices* services = core->e4xServices();
  if (services == nullptr) notImplemented(qname, "QName/multiname");
  services->qnameMultiname(qname, out);
}

}  // namespace zemplar
