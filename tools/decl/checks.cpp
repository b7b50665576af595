// tools/decl/checks.cpp: hierarchy, override, interface, native and recipe
// checks over a built block.
#include "tools/decl/checks.h"

#include <algorithm>
#include <functional>
#include <map>

#include "tools/decl/model.h"

namespace decl {

namespace {

// Namespaces under which an override replaces a base member: protected
// namespaces differ per class but match along a chain.
std::string nsKey(const abc::Ns& ns) {
  // The uri is dropped for protected namespaces, because it differs from class to class and a
  // derived protected member would otherwise never match its base. For the other kinds both the
  // kind number and the uri must agree, so equal uris of two different kinds stay apart.
  if (ns.kind == abc::NsKind::Protected) return "protected";
  return std::to_string(static_cast<int>(ns.kind)) + ":" + ns.uri;
}

std::string describe(const MethodDef& m) {
  switch (m.role) {
    case MethodRole::Getter: return "getter " + m.name;
    case MethodRole::Setter: return "setter " + m.name;
    default: return "method " + m.name;
  }
}

// Text for error messages only; sameSignature does the comparing. An optional parameter gets a
// trailing "=" without its value, so a required int, an optional String and a rest parameter read
// as (int, String=, ...):void.
std::string signature(const MethodDef& m) {
  std::string s = "(";
  for (std::size_t i = 0; i < m.params.size(); ++i) {
    if (i) s += ", ";
    s += m.params[i].type.str();
    if (m.params[i].optional) s += "=";
  }
  if (m.hasRest) s += std::string(m.params.empty() ? "" : ", ") + "...";
  return s + "):" + m.returnType.str();
}

// The same check as the loader's signature comparison: same return type, same
// parameter and optional counts, same parameter types.
bool sameSignature(const MethodDef& a, const MethodDef& b) {
  // The parameter counts are compared before the loop below, which indexes both lists with one
  // counter. Default values are not compared, only how many parameters may be left out.
  if (!(a.returnType == b.returnType) || a.params.size() != b.params.size() || a.requiredCount() != b.requiredCount())
    return false;
  for (std::size_t i = 0; i < a.params.size(); ++i)
    if (!(a.params[i].type == b.params[i].type)) return false;
  return true;
}

// Result of a lookup by name and namespace key. An accessor pair fills both getter and setter, so
// more than one pointer may be set. The pointers are borrowed from the class that was searched.
struct Found {
  const MethodDef* getter = nullptr;
  const MethodDef* setter = nullptr;
  const MethodDef* method = nullptr;
  const SlotDef* slot = nullptr;
  bool any() const { return getter || setter || method || slot; }
};

// Looks a name up in one class's own instance members.
Found ownInstance(const ClassDef& c, const std::string& name, const std::string& key) {
  Found f;
  for (const SlotDef& s : c.instanceSlots)
    if (s.name == name && nsKey(s.ns) == key) f.slot = &s;
  for (const MethodDef* m : c.instanceMethods) {
    if (m->name != name || nsKey(m->ns) != key) continue;
    if (m->role == MethodRole::Getter) f.getter = m;
    else if (m->role == MethodRole::Setter) f.setter = m;
    else f.method = m;
  }
  return f;
}

// The search starts at the base and not at c itself; otherwise each member would be found as the
// one it overrides. An empty result means that no ancestor has the name under this key.
Found inherited(const ClassDef& c, const std::string& name, const std::string& key) {
  for (const ClassDef* b = c.base; b; b = b->base) {
    Found f = ownInstance(*b, name, key);
    if (f.any()) return f;
  }
  return {};
}

// Walks the classes first and then the methods, reporting through the diagnostics and carrying on
// after an error so that one run shows as many as possible. It also changes the block: natives
// fills in nativeClass and can turn a native method into a pending one.
class Checker {
 public:
  Checker(Block& b, Diagnostics& d) : b_(b), diag_(d) {}

  void run() {
    for (ClassDef* c : b_.classes) {
      // Null entries and placeholders have no members of their own to check here.
      if (!c || c->placeholder) continue;
      hierarchy(*c);
      duplicates(*c);
      if (!c->isInterface) {
        overrides(*c);
        interfaces(*c);
      }
      nativeConstructor(*c);
    }
    for (MethodDef* m : b_.methods) {
      // This has to run before the strict test below: it turns the native methods of a class with
      // a pending native half into PendingNative, and the strict test must see that state.
      natives(*m);
      recipes(*m);
      if (b_.options.strict && (m->impl == Impl::PendingCompiled || m->impl == Impl::PendingNative))
        diag_.error(m->loc, m->displayName() + " is pending; strict builds allow no pending methods");
    }
    // A class can have a pending native half without having a native method, so the loop over
    // methods would not report it.
    for (ClassDef* c : b_.classes)
      if (c && c->native.pending && b_.options.strict)
        diag_.error(c->loc, "the native half of " + c->qname + " is pending; strict builds allow none");
  }

 private:
  // Checks the base chain, then the kind and the id of the base and of each directly named
  // interface. The ids matter because a class may only refer back to classes with a lower id;
  // external ones are exempt from that order.
  void hierarchy(const ClassDef& c) {
    int depth = 0;
    // Two ways to end on a cycle: the chain comes back to c, or the step count passes 1000. The
    // count is needed when c leads into a cycle it is not part of: with c -> d -> e -> d the walk
    // never meets c again.
    for (const ClassDef* b = c.base; b; b = b->base)
      if (++depth > 1000 || b == &c) {
        diag_.error(c.loc, "class " + c.qname + " extends itself");
        return;
      }
    if (const ClassDef* b = c.base) {
      if (b->isInterface) diag_.error(c.loc, c.qname + " cannot extend the interface " + b->qname);
      else if (b->isFinal) diag_.error(c.loc, c.qname + " cannot extend the final class " + b->qname);
      else if (b->package.empty() && b->name == "Class") diag_.error(c.loc, c.qname + " cannot extend Class");
      if (!b->external && !b->placeholder && b->id >= c.id)
        diag_.error(c.loc, "base " + b->qname + " (id " + std::to_string(b->id) + ") must have a lower id than " +
                               c.qname + " (id " + std::to_string(c.id) + ")");
    }
    for (const ClassDef* i : c.interfaces) {
      if (!i->isInterface)
        diag_.error(c.loc, c.qname + (c.isInterface ? " cannot extend " : " cannot implement ") + i->qname +
                               ", which is not an interface");
      if (!i->external && i->id >= c.id)
        diag_.error(c.loc, "interface " + i->qname + " (id " + std::to_string(i->id) + ") must have a lower id than " +
                               c.qname + " (id " + std::to_string(c.id) + ")");
    }
  }

  void duplicates(const ClassDef& c) {
    // Instance and static members are claimed in separate maps, so a static and an instance member
    // may share a name.
    for (int side = 0; side < 2; ++side) {
      const auto& slots = side ? c.staticSlots : c.instanceSlots;
      const auto& methods = side ? c.staticMethods : c.instanceMethods;
      std::map<std::string, std::string> seen;  // name key -> what
      auto claim = [&](const std::string& name, const abc::Ns& ns, const std::string& what, const Loc& loc) {
        std::string key = nsKey(ns) + "/" + name;
        auto [it, fresh] = seen.emplace(key, what);
        // A getter and a setter of one name are a single property. After a getter x, a setter x
        // turns the entry into "getter+setter"; a second getter x then forms no pair with that
        // text and is reported as a duplicate.
        bool pair = (it->second == "getter" && what == "setter") || (it->second == "setter" && what == "getter");
        if (!fresh && pair) {
          it->second = "getter+setter";
          return;
        }
        if (!fresh) diag_.error(loc, "duplicate " + std::string(side ? "static " : "") + "name " + name + " in " + c.qname);
      };
      for (const SlotDef& s : slots) claim(s.name, s.ns, "slot", s.loc);
      for (const MethodDef* m : methods)
        claim(m->name, m->ns, m->role == MethodRole::Getter ? "getter" : m->role == MethodRole::Setter ? "setter" : "method",
              m->loc);
    }
  }

  // Compares each instance method with what the base chain offers under the same name and key.
  // Hiding a member of another kind is an error that ends the check of that method; otherwise the
  // override attribute must be present exactly when something is replaced, and then finality and
  // signature are checked.
  void overrides(const ClassDef& c) {
    for (const MethodDef* m : c.instanceMethods) {
      // Private members take no part in overriding, so an equal name in a base class is no
      // conflict, and only a stray override attribute is reported.
      if (m->ns.kind == abc::NsKind::Private) {
        if (m->isOverride) diag_.error(m->loc, "private " + describe(*m) + " cannot override");
        continue;
      }
      Found f = inherited(c, m->name, nsKey(m->ns));
      const MethodDef* replaced = nullptr;
      bool needsOverride = false;
      if (f.slot) {
        diag_.error(m->loc, describe(*m) + " of " + c.qname + " hides an inherited variable");
        continue;
      }
      if (m->role == MethodRole::Method) {
        if (f.getter || f.setter) {
          diag_.error(m->loc, describe(*m) + " of " + c.qname + " hides an inherited accessor");
          continue;
        }
        replaced = f.method;
        needsOverride = replaced != nullptr;
      } else {
        if (f.method) {
          diag_.error(m->loc, describe(*m) + " of " + c.qname + " hides an inherited method");
          continue;
        }
        // Each half of an accessor is matched with the same half only. A setter for which the
        // lookup finds just a getter replaces nothing, so it needs no override attribute.
        replaced = m->role == MethodRole::Getter ? f.getter : f.setter;
        needsOverride = replaced != nullptr;
      }
      if (needsOverride && !m->isOverride)
        diag_.error(m->loc, describe(*m) + " of " + c.qname + " overrides " + replaced->displayName() +
                                " and needs the override attribute");
      if (!needsOverride && m->isOverride)
        diag_.error(m->loc, describe(*m) + " of " + c.qname + " is marked override but overrides nothing");
      if (!replaced) continue;
      if (replaced->isFinal) diag_.error(m->loc, describe(*m) + " of " + c.qname + " overrides the final " + replaced->displayName());
      if (!sameSignature(*m, *replaced))
        diag_.error(m->loc, "override signature mismatch: " + m->displayName() + signature(*m) + " overrides " +
                                replaced->displayName() + signature(*replaced));
    }
  }

  // Every method of every interface the class adds must be implemented by a
  // public member of the same kind and signature.
  void interfaces(const ClassDef& c) {
    std::vector<const ClassDef*> all;
    // Gathers the interfaces with everything they extend. The test against the list keeps an
    // interface reached by two routes from being checked twice, and also ends the recursion if
    // interfaces extend each other in a circle.
    std::function<void(const ClassDef*)> collect = [&](const ClassDef* i) {
      if (std::find(all.begin(), all.end(), i) != all.end()) return;
      all.push_back(i);
      for (const ClassDef* s : i->interfaces) collect(s);
    };
    for (const ClassDef* i : c.interfaces) collect(i);
    for (const ClassDef* i : all) {
      if (!i->isInterface) continue;
      if (c.base && c.base->isA(i)) continue;  // checked where the base implements it
      for (const MethodDef* im : i->instanceMethods) {
        const MethodDef* impl = nullptr;
        // The search begins at the class and goes up its bases, so an inherited method can satisfy
        // an interface newly added here. It stops at the most derived match, which is the one
        // whose signature is compared.
        for (const ClassDef* k = &c; k && !impl; k = k->base) {
          // The key is that of the public namespace, not the one of the interface's method, so an
          // internal or protected member of the right name does not count as an implementation.
          Found f = ownInstance(*k, im->name, nsKey(abc::Ns{abc::NsKind::Package, ""}));
          impl = im->role == MethodRole::Getter ? f.getter : im->role == MethodRole::Setter ? f.setter : f.method;
        }
        if (!impl) {
          diag_.error(c.loc, c.qname + " does not implement " + describe(*im) + " of interface " + i->qname);
          continue;
        }
        if (!sameSignature(*impl, *im))
          diag_.error(impl->loc, "interface signature mismatch: " + impl->displayName() + signature(*impl) +
                                     " implements " + i->qname + "/" + im->name + signature(*im));
      }
    }
  }

  // Slot defaults that need a store are written by a compiled constructor. With a native one
  // nothing would write them, so each such slot is an error, while slots for which needsStore is
  // false are fine.
  void nativeConstructor(const ClassDef& c) {
    if (c.iinit->impl != Impl::Native) return;
    for (const SlotDef& s : c.instanceSlots)
      if (needsStore(s.type, s.value))
        diag_.error(s.loc, "the native constructor of " + c.qname + " would leave the default of " + s.name +
                               " unset; give the slot a zero default or make the constructor compiled");
  }

  // Settles which native class a native method belongs to, then checks its receiver and its
  // parameter defaults. Methods with any other implementation are left alone.
  void natives(MethodDef& m) {
    if (m.impl != Impl::Native && m.impl != Impl::PendingNative) return;
    // A native half that is still pending makes all native methods of the class pending, which
    // also spares them the errors below that apply to Impl::Native only.
    if (m.ownerClass && m.ownerClass->native.pending) m.impl = Impl::PendingNative;
    if (m.role == MethodRole::Function) {
      // A plain function taking the global object first.
    } else if (m.nativeClass.empty()) {
      // A nativeClass that is already set is kept. Otherwise it comes from the side the method is
      // on: the instance type for instance methods, the class type for static ones. A pending
      // method may be left without one and gives no error.
      const ClassDef& c = *m.ownerClass;
      bool instanceSide = !m.isStatic;
      if (instanceSide && c.hasNativeInstanceType()) m.nativeClass = c.native.instanceType;
      else if (!instanceSide && c.hasNativeClassType()) m.nativeClass = c.native.classType;
      else if (m.impl == Impl::Native)
        diag_.error(m.loc, "native " + describe(m) + " of " + c.qname + " needs a native " +
                               (instanceSide ? "instance type: add instance= to the class's [native]"
                                             : "class type: mark the class [native]"));
    }
    if (m.role != MethodRole::Function && !m.isStatic) {
      // Builds the type a receiver of the owner class would have and asks for its form, since some
      // classes have values that are not represented as object pointers.
      Form recv = formOf(TypeRef{TypeRef::Kind::Class, m.ownerClass, nullptr, nullptr});
      if (recv != Form::Pointer)
        diag_.error(m.loc, "native " + describe(m) + " of " + m.ownerClass->qname +
                               " has a receiver that is not an object pointer; make it static");
    }
    if (m.impl != Impl::Native) return;
    for (const ParamDef& p : m.params) {
      if (!p.optional || formOf(p.type) != Form::Atom) continue;
      const abc::Value& v = p.value;
      if (v.kind == abc::ValueKind::Double)
        diag_.error(p.loc, "a native's untyped parameter cannot default to a non-integer number; type it Number");
      // An integer atom holds 29 bits with the sign, that is -268435456 to 268435455. A default of
      // 268435456 is therefore the first positive one to be refused.
      if (v.kind == abc::ValueKind::Int && (v.i < -(1 << 28) || v.i >= (1 << 28)))
        diag_.error(p.loc, "a native's untyped parameter default must fit an integer atom (29 bits)");
      if (v.kind == abc::ValueKind::Namespace)
        diag_.error(p.loc, "a native's parameter cannot default to a namespace");
    }
  }

  // Looks only at the variables the class itself declares, on the side asked for, and goes by name
  // alone. Inherited variables are not found, so a recipe cannot name one.
  const SlotDef* findSlot(const ClassDef& c, const std::string& name, bool isStatic) const {
    for (const SlotDef& s : isStatic ? c.staticSlots : c.instanceSlots)
      if (s.name == name) return &s;
    return nullptr;
  }

  // The slot a ctor_pass constructor stores parameter p into: p, _p or m_p.
  const SlotDef* ctorPassSlot(const ClassDef& c, const std::string& p) const {
    // The order decides when several exist: for a parameter size, a variable size wins over _size,
    // and _size over m_size.
    for (const std::string& name : {p, "_" + p, "m_" + p})
      if (const SlotDef* s = findSlot(c, name, false)) return s;
    return nullptr;
  }

  // Accepts one to three decimal digits and nothing else, so no sign or space gets through and the
  // value stays at 999 or below, which cannot overflow. On false, out may hold a partial value and
  // must not be used.
  static bool parseCount(const std::string& text, int& out) {
    if (text.empty() || text.size() > 3) return false;
    out = 0;
    for (char ch : text) {
      if (ch < '0' || ch > '9') return false;
      out = out * 10 + (ch - '0');
    }
    return true;
  }

  void recipes(MethodDef& m) {
    // These recipes have no conditions to test here, and the switch below does not handle them.
    if (m.recipe == Recipe::None || m.recipe == Recipe::ClassInit || m.recipe == Recipe::ScriptInit ||
        m.recipe == Recipe::Refuse)
      return;
    // Only reports; it does not leave the function. Where the later tests rely on the one that
    // failed, the call is written as return bad(...); elsewhere checking goes on and can report
    // more.
    auto bad = [&](const std::string& why) { diag_.error(m.loc, "recipe on " + m.displayName() + ": " + why); };
    bool ctor = m.role == MethodRole::Constructor;
    switch (m.recipe) {
      case Recipe::Ctor:
        if (!ctor) bad("ctor is for constructors");
        break;
      case Recipe::CtorStore:
        // The return matters: the loop below reads ownerClass, which is only taken for granted
        // once the method is known to be a constructor.
        if (!ctor) return bad("ctor_store is for constructors");
        if (m.hasRest) bad("ctor_store cannot store a rest parameter");
        for (const ParamDef& p : m.params) {
          const SlotDef* s = findSlot(*m.ownerClass, p.name, false);
          if (!s) s = findSlot(*m.ownerClass, "_" + p.name, false);
          if (!s) bad("no instance variable " + p.name + " or _" + p.name + " of " + m.ownerClass->qname + " to store into");
          else if (!(s->type == p.type)) bad("parameter " + p.name + " is " + p.type.str() + " but " + s->name + " is " + s->type.str());
        }
        break;
      case Recipe::CtorPass: {
        if (!ctor) return bad("ctor_pass is for constructors");
        if (m.hasRest) return bad("ctor_pass cannot store a rest parameter");
        int passed = 0;
        // The recipe's argument says how many leading parameters go to the base constructor; the
        // rest are stored. With three parameters and ctor_pass=2, the first two are passed on and
        // the third needs a variable. A count of 0 is allowed and stores them all.
        if (!parseCount(m.recipeArg, passed) || std::size_t(passed) > m.params.size())
          return bad("ctor_pass=" + m.recipeArg + " is not a count of at most " + std::to_string(m.params.size()) +
                     " parameters");
        const ClassDef* base = m.ownerClass->base;
        if (!base || !base->iinit) return bad("ctor_pass needs a base constructor");
        // The base must be able to take the passed count: enough parameters or a rest parameter,
        // and, in the test after this, no more required ones than are passed. For ctor_pass=2, a
        // base with three parameters of which one is optional fits.
        if (base->iinit->params.size() < std::size_t(passed) && !base->iinit->hasRest)
          return bad("the base constructor takes fewer than " + m.recipeArg + " arguments");
        if (base->iinit->requiredCount() > std::size_t(passed))
          bad("the base constructor needs " + std::to_string(base->iinit->requiredCount()) + " arguments");
        for (std::size_t i = std::size_t(passed); i < m.params.size(); ++i) {
          const ParamDef& p = m.params[i];
          const SlotDef* s = ctorPassSlot(*m.ownerClass, p.name);
          if (!s) bad("no instance variable " + p.name + ", _" + p.name + " or m_" + p.name + " of " + m.ownerClass->qname + " to store into");
          else if (!(s->type == p.type)) bad("parameter " + p.name + " is " + p.type.str() + " but " + s->name + " is " + s->type.str());
        }
        break;
      }
      case Recipe::CloneFrom:
        if (!m.ownerClass || m.isStatic || m.role != MethodRole::Method || !m.params.empty() || m.hasRest)
          return bad("clone= is for instance methods without parameters");
        if (formOf(m.returnType) != Form::Pointer || m.returnType.kind != TypeRef::Kind::Class)
          bad("clone= returns an object of a class");
        if (recipeWords(m.recipeArg).empty()) bad("clone= names no property");
        break;
      case Recipe::CallWithNames:
        if (!m.ownerClass || m.isStatic || m.role != MethodRole::Method || !m.params.empty() || m.hasRest)
          return bad("call= is for instance methods without parameters");
        // The String class is recognised by its name in the top-level package, so a class called
        // String in a named package is refused.
        if (!(m.returnType.kind == TypeRef::Kind::Class && m.returnType.cls->package.empty() &&
              m.returnType.cls->name == "String"))
          bad("call= returns a String");
        if (recipeWords(m.recipeArg).empty()) bad("call= names no method");
        break;
      case Recipe::Empty:
        // Constructors are exempt since they have no declared result to supply.
        if (!ctor && formOf(m.returnType) != Form::Void) bad("empty bodies return nothing: declare the method void");
        break;
      case Recipe::GetSlot: {
        // A plain method without parameters may also use this recipe, not just a getter. The
        // variable is then looked up on the method's own side, static or instance.
        if (!m.ownerClass || (m.role != MethodRole::Getter && !(m.role == MethodRole::Method && m.params.empty())))
          return bad("get= is for getters");
        const SlotDef* s = findSlot(*m.ownerClass, m.recipeArg, m.isStatic);
        if (!s) return bad("no variable " + m.recipeArg + " in " + m.ownerClass->qname);
        if (!(s->type == m.returnType)) bad("returns " + m.returnType.str() + " but " + s->name + " is " + s->type.str());
        break;
      }
      case Recipe::SetSlot: {
        // The size test must come first, because the type comparison below reads params[0].
        if (!m.ownerClass || m.role != MethodRole::Setter || m.params.size() != 1) return bad("set= is for setters");
        const SlotDef* s = findSlot(*m.ownerClass, m.recipeArg, m.isStatic);
        if (!s) return bad("no variable " + m.recipeArg + " in " + m.ownerClass->qname);
        if (!(s->type == m.params[0].type)) bad("takes " + m.params[0].type.str() + " but " + s->name + " is " + s->type.str());
        break;
      }
      case Recipe::Forward: {
        if (!m.ownerClass || ctor) return bad("forward= is for methods and accessors");
        const MethodDef* target = nullptr;
        // Only plain methods of the same class and side can be targets, so an accessor may forward
        // to a method but not to another accessor. Methods of base classes are not searched.
        for (const MethodDef* t : m.isStatic ? m.ownerClass->staticMethods : m.ownerClass->instanceMethods)
          if (t->name == m.recipeArg && t->role == MethodRole::Method) target = t;
        if (!target) return bad("no method " + m.recipeArg + " in " + m.ownerClass->qname);
        if (target->impl != Impl::Native && target->impl != Impl::PendingNative)
          return bad(m.recipeArg + " is not native");
        if (m.hasRest) return bad("a forwarder cannot pass a rest parameter");
        // The types must match exactly, except that a void forwarder may drop the target's result.
        // As m has no rest parameter at this point, the target must not have one either.
        bool same = target->params.size() == m.params.size() && target->hasRest == m.hasRest &&
                    (target->returnType == m.returnType || formOf(m.returnType) == Form::Void);
        // The condition on same stops the loop before its first step when the counts differ, so
        // target->params is not indexed past its end, and stops it again at the first type that
        // differs.
        for (std::size_t i = 0; same && i < m.params.size(); ++i) same = target->params[i].type == m.params[i].type;
        if (!same) bad("the signature " + signature(m) + " does not match " + m.recipeArg + signature(*target));
        break;
      }
      default: break;
    }
  }

  Block& b_;
  Diagnostics& diag_;
};

}  // namespace

// Returns nothing: errors end up in diag, and the caller has to look there. The block must be
// fully built beforehand, since bases, interfaces and owner classes are followed through pointers,
// and it may come back with native methods changed.
void checkBlock(Block& block, Diagnostics& diag) { Checker(block, diag).run(); }

}  // namespace decl
