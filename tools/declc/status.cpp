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
  // The three tallies are independent, so one class may add to more than one. A class on the
  // pending list is not counted as a native class entry.
  for (const decl::ClassDef* c : b.classes) {
    if (c->placeholder) ++reserved;
    if (c->hasNativeClassType() && !c->listedPending) ++nativeClasses;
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
  if (reserved > 0) {
    // What the registry still holds open: classes named by the census but not
    // declared, and spare ids.
    std::size_t pinned = 0, assigned = 0, spare = 0;
    // The tests exclude one another, so an entry adds to one tally at most; a reserved entry
    // counts as spare only if it bears the spare name.
    for (const decl::RegEntry& e : b.registry.entries) {
      if (e.status == decl::RegStatus::Pinned) ++pinned;
      if (e.status == decl::RegStatus::Assigned) ++assigned;
      if (e.status == decl::RegStatus::Reserved && e.name == decl::kSpareName) ++spare;
    }
    // Named reservations are the remainder: 12 reserved with 4 spare prints 8 named. The
    // subtraction is unsigned and mixes placeholder classes with registry entries, so it relies on
    // each spare entry having its placeholder class.
    o << "block " << b.options.name << ": classes: " << pinned + assigned << " declared (" << pinned << " pinned, "
      << assigned << " assigned), " << reserved << " reserved (" << reserved - spare << " named, " << spare
      << " spare); pending: " << pendingClasses << " native halves, " << b.count(Impl::PendingNative)
      << " native and " << b.count(Impl::PendingCompiled) << " compiled methods\n";
  }
  // Methods stubbed by the pending list are summed up per class and script;
  // methods marked [pending] are listed one by one.
  std::size_t listedClasses = 0, listedScripts = 0, listedMethods = 0;
  // The conditional covers the whole "or", so a class that is both listed and partly pending still
  // adds 1.
  for (const decl::ClassDef* c : b.classes) listedClasses += c->listedPending || c->partlyPending ? 1 : 0;
  for (const decl::ScriptDef* s : b.scripts) listedScripts += s->listedPending || s->partlyPending ? 1 : 0;
  for (const decl::MethodDef* m : b.methods) listedMethods += m->listedPending ? 1 : 0;
  if (listedClasses + listedScripts > 0)
    o << "block " << b.options.name << ": pending list: " << listedClasses << " classes, " << listedScripts
      << " scripts, " << listedMethods << " stubbed methods\n";
  // Methods from the pending list are left out, as the line above already carries their total.
  for (const decl::MethodDef* m : b.methods)
    if ((m->impl == Impl::PendingNative || m->impl == Impl::PendingCompiled) && !m->listedPending)
      o << "pending " << (m->impl == Impl::PendingNative ? "native" : "compiled") << ": " << m->displayName() << " ("
        << where(m->loc) << ")\n";
  for (const decl::ClassDef* c : b.classes)
    if (c->native.isNative && c->native.pending) o << "pending native half: " << c->qname << " (" << where(c->loc) << ")\n";
  return o.str();
}

}  // namespace declc
