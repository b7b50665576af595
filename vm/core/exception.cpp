// vm/core/exception.cpp: the exception record.
#include "vm/core/exception.h"

#include "vm/core/dud_core.h"

namespace zemplar {

Exception::Exception(DudCore* core, Atom atom, StackTrace* trace) : m_stackTrace(trace) {
  // The counted store makes the record hold its own reference to the atom, which the destructor
  // releases through clearAtomField.
  DudCore::atomWriteBarrierInit(core->getGC(), this, &m_atom, atom);
}

Exception::~Exception() {
  DudCore::clearAtomField(&m_atom);
  m_stackTrace = nullptr;
}

}  // namespace zemplar
