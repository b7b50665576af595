// tools/declc/status.cpp: counts and the pending list.
#include "tools/declc/status.h"

#include <sstream>

#include "tools/decl/model.h"

namespace declc {

namespace {

std::string where(const decl::Loc& l) { return l.file.substr(l.file.find_last_of('/') + 1) + ":" + std::to_string(l.line); }

}  // namespace

std::string statusText(const decl::Block& b, std::size_t abcLength) {
  using decl::Impl;
  std::size_t nativeClasses = 0, pendingClasses = 0, reserved = 0;
  for (const decl::ClassDef* c : b.classes) {
    if (c->placeholder) ++reserved;
    if (c->hasNativeClassType()) ++nativeClasses;
    if (c->native.isNative && c->native.pending) ++pendingClasses;
  }
  std::ostringstream o;
  o << "block " << b.options.name << ": " << b.methods.size() << " methods: " << b.count(Impl::Native) << " native, "
    << b.count(Impl::Compiled) << " compiled, " << b.count(Impl::Generated) << " generated, "
    << b.count(Impl::PendingNative) << " pending native, " << b.count(Impl::PendingCompiled) << " pending compiled, "
    << b.count(Impl::None) << " without code\n";
  o << "block " << b.options.name << ": " << b.classes.size() << " classes (" << nativeClasses << " native class entries, "
    << pendingClasses << " pending native halves, " << reserved << " reserved), " << b.scripts.size() << " scripts, "
    << abcLength << " bytes\n";
  for (const decl::MethodDef* m : b.methods)
    if (m->impl == Impl::PendingNative || m->impl == Impl::PendingCompiled)
      o << "pending " << (m->impl == Impl::PendingNative ? "native" : "compiled") << ": " << m->displayName() << " ("
        << where(m->loc) << ")\n";
  for (const decl::ClassDef* c : b.classes)
    if (c->native.isNative && c->native.pending) o << "pending native half: " << c->qname << " (" << where(c->loc) << ")\n";
  return o.str();
}

}  // namespace declc
