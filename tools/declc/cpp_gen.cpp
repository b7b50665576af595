// tools/declc/cpp_gen.cpp: writers of the generated C++ files. All output is a
// function of the block model and the emitted pools, in index order, so two
// runs give the same bytes.
#include "tools/declc/cpp_gen.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "tools/decl/lower.h"
#include "tools/decl/model.h"
#include "tools/decl/names.h"
#include "vm/core/slot_layout.h"

namespace declc {

namespace {

using decl::ClassDef;
using decl::Form;
using decl::Impl;
using decl::MethodDef;
using decl::MethodRole;
using decl::Recipe;
using decl::ScriptDef;
using decl::SlotDef;
using decl::SlotGroup;
using decl::TypeRef;

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

Form formOfCpp(const std::string& t) {
  if (t == "void") return Form::Void;
  if (t == "bool") return Form::Bool;
  if (t == "std::int32_t") return Form::Int;
  if (t == "std::uint32_t") return Form::Uint;
  if (t == "double") return Form::Double;
  if (t == "zemplar::Atom") return Form::Atom;
  return Form::Pointer;
}

std::string pointee(const std::string& t) { return t.substr(0, t.size() - 1); }

std::string doubleLiteral(double d) {
  if (std::isnan(d)) return "std::numeric_limits<double>::quiet_NaN()";
  if (std::isinf(d)) return d > 0 ? "std::numeric_limits<double>::infinity()" : "-std::numeric_limits<double>::infinity()";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);  // exact
  return buf;
}

std::string intLiteral(std::int32_t v) {
  if (v == INT32_MIN) return "(-2147483647 - 1)";
  return std::to_string(v);
}

std::string cString(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      r += buf;
    }
  }
  return r + "\"";
}

std::string unpack(const std::string& type, const std::string& slot) {
  switch (formOfCpp(type)) {
    case Form::Bool: return "zemplar::slotToBool(" + slot + ")";
    case Form::Int: return "zemplar::slotToInt32(" + slot + ")";
    case Form::Uint: return "zemplar::slotToUint32(" + slot + ")";
    case Form::Double: return "zemplar::slotToDouble(" + slot + ")";
    case Form::Atom: return "static_cast<zemplar::Atom>(" + slot + ")";
    default: return "zemplar::slotToPointer<" + pointee(type) + ">(" + slot + ")";
  }
}

// Statement returning a value of `type` held in `expr` as an ArgSlot.
std::string packReturn(const std::string& type, const std::string& expr) {
  switch (formOfCpp(type)) {
    case Form::Void: return expr + ";\n  return kUndefinedAtom;";
    case Form::Bool: return "return zemplar::slotFromBool(" + expr + ");";
    case Form::Int: return "return zemplar::slotFromInt32(" + expr + ");";
    case Form::Uint: return "return zemplar::slotFromUint32(" + expr + ");";
    case Form::Double: return "return zemplar::slotFromDouble(" + expr + ");";
    case Form::Atom: return "return static_cast<zemplar::ArgSlot>(" + expr + ");";
    default: return "return zemplar::slotFromPointer(" + expr + ");";
  }
}

std::string paramName(const std::string& name) {
  std::string n = decl::cppIdent(name);
  if (n == "env" || n == "self" || n == "frame" || n == "result") n += "_";
  return n;
}

struct Signature {
  std::string ret;
  std::vector<std::string> args;  // receiver first, then parameters, then the rest array
  std::string key() const {
    std::string k = ret + "(";
    for (const std::string& a : args) k += a + ",";
    return k + ")";
  }
  std::string pointerType() const {
    std::string s = ret + " (*)(zemplar::MethodEnv*";
    for (const std::string& a : args) s += ", " + a;
    return s + ")";
  }
};

class Generator {
 public:
  Generator(const decl::Block& b, const abc::EmitResult& abc, const abc::Sha1Digest& digest, const CppOptions& o)
      : b_(b), abc_(abc), digest_(digest), o_(o), name_(b.options.name) {
    ns_ = "aot::" + name_;
    for (const ClassDef* c : b_.classes)
      if (c && c->package.empty() && c->name == "Array") arrayClass_ = c;
    if (!arrayClass_)
      for (const auto& c : b_.classStore)
        if (c->package.empty() && c->name == "Array") arrayClass_ = c.get();
  }

  std::map<std::string, std::string> run() {
    std::map<std::string, std::string> files;
    files[name_ + "_ids.h"] = ids();
    files[name_ + "_slots.h"] = slots();
    files[name_ + "_compiled.h"] = compiled();
    files[name_ + "_offsets.h"] = offsets();
    files[name_ + "_layout.h"] = layoutTable();
    files[name_ + "_tables.h"] = tablesHeader();
    files[name_ + "_tables.cpp"] = tables();
    files[name_ + "_abc.cpp"] = abcSource();
    return files;
  }

 private:
  // ---- shared helpers ----
  std::string header(const std::string& what) const {
    return "// Generated from " + baseName(b_.registry.path) + " and the declarations of block \"" + name_ +
           "\" by declc. Do not edit.\n// " + what + "\n";
  }

  std::string restType() const {
    if (!arrayClass_) return "zemplar::ScriptObject*";
    TypeRef t;
    t.kind = TypeRef::Kind::Class;
    t.cls = arrayClass_;
    return decl::cppTypeOf(t);
  }

  bool hasCompiledForm(const MethodDef& m) const {
    return m.impl == Impl::Compiled || m.impl == Impl::PendingCompiled || m.impl == Impl::Generated;
  }

  Signature compiledSig(const MethodDef& m) const {
    Signature s;
    s.ret = decl::cppTypeOf(m.returnType);
    s.args.push_back(decl::cppReceiverType(m));
    for (const decl::ParamDef& p : m.params) s.args.push_back(decl::cppTypeOf(p.type));
    if (m.hasRest || m.needsArguments) s.args.push_back(restType());
    return s;
  }

  std::string declarationParams(const MethodDef& m, bool named = true) const {
    Signature s = compiledSig(m);
    std::string r = named ? "zemplar::MethodEnv* env, " + s.args[0] + " self" : "zemplar::MethodEnv* env, " + s.args[0];
    for (std::size_t i = 0; i < m.params.size(); ++i)
      r += ", " + s.args[i + 1] + (named ? " " + paramName(m.params[i].name) : "");
    if (m.hasRest) r += ", " + s.args.back() + (named ? " " + paramName(m.restName) : "");
    if (m.needsArguments) r += ", " + s.args.back() + (named ? " arguments" : "");
    return r;
  }

  std::string owner(const MethodDef& m) const {
    if (m.ownerClass) return m.ownerClass->cppStruct;
    return m.ownerScript->cppStruct;
  }

  std::string qualified(const MethodDef& m) const { return owner(m) + "::" + m.cppName; }

  std::uint32_t stringIndex(const std::string& s) const {
    std::uint32_t i = abc_.pools.stringIndex(s);
    if (!i) throw decl::DeclError(decl::Loc{}, "internal: string missing from the pool");
    return i;
  }

  std::string slotConst(const std::string& prefix, const SlotDef& s) const {
    return prefix + "_" + (s.isStatic ? "s_" : "") + decl::cppIdent(s.nsPrefix + s.name);
  }

  // Every side that has slots, with its constant prefix and base expression.
  struct Side {
    std::string prefix;
    std::string baseExpr;
    const std::vector<SlotDef>* slots;
  };
  // Without `offsetsOnly`, every side; with it, the sides whose offsets can be
  // computed now (classes on the pending list may name native types that do not
  // exist yet).
  std::vector<Side> sides(bool offsetsOnly = false) const {
    std::vector<Side> out;
    for (const ClassDef* c : b_.classes) {
      if (!c || c->placeholder || (offsetsOnly && c->listedPending)) continue;
      // A class whose natives are pending may name a native instance type
      // that does not exist yet.
      if (!c->instanceSlots.empty() && !(offsetsOnly && c->nativesPending))
        out.push_back({c->cppStruct, c->instanceBaseExpr, &c->instanceSlots});
      if (!c->staticSlots.empty()) out.push_back({c->cppStruct, c->staticBaseExpr, &c->staticSlots});
    }
    for (const ScriptDef* s : b_.scripts)
      if (!s->slots.empty()) out.push_back({s->cppStruct, "sizeof(zemplar::ScriptObject)", &s->slots});
    for (const MethodDef* m : b_.methods)
      if (!m->activationSlots.empty())
        out.push_back({owner(*m) + "_" + m->cppName, "sizeof(zemplar::ScriptObject)", &m->activationSlots});
    return out;
  }

  // ---- <block>_ids.h ----
  std::string ids() {
    std::ostringstream o;
    o << header("Class ids, method, script and slot numbers, pool indices and the digest of the block.");
    o << "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace " << ns_ << " {\n\n";
    std::string en = o_.classEnum.empty() ? enumName() : o_.classEnum;
    o << "enum class " << en << " : std::uint32_t {\n";
    std::map<std::string, int> localCount;
    for (const ClassDef* c : b_.classes) ++localCount[decl::cppIdent(c->name)];
    for (const ClassDef* c : b_.classes) {
      std::string n = decl::cppIdent(c->name);
      o << "  " << (localCount[n] > 1 ? c->cppStruct : n) << " = " << c->id << ",\n";
    }
    o << "};\n\n";
    o << "inline constexpr std::uint32_t kClassCount = " << b_.classes.size() << ";\n";
    o << "inline constexpr std::uint32_t kMethodCount = " << b_.methods.size() << ";\n";
    o << "inline constexpr std::uint32_t kScriptCount = " << b_.scripts.size() << ";\n";
    o << "inline constexpr std::size_t kAbcLength = " << abc_.bytes.size() << ";\n";
    o << "// SHA-1 of the block's bytes; a stub of 24 bytes names the block by it.\n";
    o << "inline constexpr std::uint8_t kDigest[20] = {";
    for (std::size_t i = 0; i < digest_.size(); ++i) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02x", digest_[i]);
      o << (i ? ", " : "") << buf;
    }
    o << "};\n\n";
    if (!b_.registry.entries.empty()) {
      bool any = false;
      for (const decl::RegEntry& e : b_.registry.entries)
        if (e.status == decl::RegStatus::Pinned) {
          if (!any) o << "// Ids that native code relies on.\n";
          any = true;
          std::string n = decl::cppIdent(decl::localName(e.name));
          o << "static_assert(static_cast<std::uint32_t>(" << en << "::" << (localCount[n] > 1 ? decl::cppIdent(e.name) : n)
            << ") == " << e.id << ");\n";
        }
      if (any) o << "\n";
    }
    o << "namespace method {\n";
    for (const MethodDef* m : b_.methods)
      o << "inline constexpr std::uint32_t " << owner(*m) << "_" << m->cppName << " = " << m->abcIndex << ";\n";
    o << "}  // namespace method\n\nnamespace script {\n";
    for (const ScriptDef* s : b_.scripts) o << "inline constexpr std::uint32_t " << s->cppStruct << " = " << s->index << ";\n";
    o << "}  // namespace script\n\nnamespace slot {\n";
    for (const Side& side : sides())
      for (const SlotDef& s : *side.slots) o << "inline constexpr std::uint32_t " << slotConst(side.prefix, s) << " = " << s.slotId << ";\n";
    o << "}  // namespace slot\n\n";
    poolConstants(o);
    o << "}  // namespace " << ns_ << "\n";
    return o.str();
  }

  std::string enumName() const {
    std::string n = name_;
    if (!n.empty()) n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
    return decl::cppIdent(n) + "Class";
  }

  void poolConstants(std::ostringstream& o) {
    o << "namespace mn {\n";
    for (const ClassDef* c : b_.classes)
      o << "inline constexpr std::uint32_t " << c->cppStruct << " = " << abc_.pools.multinameIndex(decl::classMultiname(*c))
        << ";\n";
    for (const decl::PoolConstant& p : b_.pool)
      if (p.kind == decl::PoolConstant::Kind::Name)
        o << "inline constexpr std::uint32_t " << p.label << " = " << abc_.pools.multinameIndex(p.mn) << ";\n";
    o << "}  // namespace mn\n\nnamespace str {\n";
    for (const decl::PoolConstant& p : b_.pool)
      if (p.kind == decl::PoolConstant::Kind::String)
        o << "inline constexpr std::uint32_t " << p.label << " = " << stringIndex(p.str) << ";\n";
    o << "}  // namespace str\n\nnamespace num {\n";
    for (const decl::PoolConstant& p : b_.pool) {
      if (p.kind == decl::PoolConstant::Kind::Int)
        o << "inline constexpr std::uint32_t " << p.label << " = " << abc_.pools.intIndex(p.i) << ";  // int pool\n";
      if (p.kind == decl::PoolConstant::Kind::Uint)
        o << "inline constexpr std::uint32_t " << p.label << " = " << abc_.pools.uintIndex(p.u) << ";  // uint pool\n";
      if (p.kind == decl::PoolConstant::Kind::Double)
        o << "inline constexpr std::uint32_t " << p.label << " = " << abc_.pools.doubleIndex(abc::Value::number(p.d).dbits)
          << ";  // double pool\n";
    }
    o << "}  // namespace num\n\nnamespace ns {\n";
    for (const auto& [name, uri] : b_.namespaces) {
      std::uint32_t i = abc_.pools.nsIndex(abc::Ns{abc::NsKind::Namespace, uri});
      if (i) o << "inline constexpr std::uint32_t " << decl::cppIdent(name) << " = " << i << ";\n";
    }
    o << "}  // namespace ns\n\n";
  }

  // ---- forward declarations of the native types a header names ----
  void forwardDeclarations(std::ostringstream& o, const std::set<std::string>& types) {
    std::set<std::string> decls;
    for (std::string t : types) {
      while (!t.empty() && t.back() == '*') t.pop_back();
      if (t.rfind("zemplar::", 0) != 0) continue;
      std::string n = t.substr(9);
      if (n == "Atom" || n.find("::") != std::string::npos) continue;
      decls.insert(n);
    }
    if (decls.empty()) return;
    o << "namespace zemplar {\n";
    for (const std::string& d : decls) o << "class " << d << ";\n";
    o << "}  // namespace zemplar\n\n";
  }

  // ---- <block>_slots.h ----
  std::string slotFieldType(const SlotDef& s) const {
    switch (s.group) {
      case SlotGroup::Word32:
        return decl::formOf(s.type) == Form::Int ? "std::int32_t" : "std::uint32_t";
      case SlotGroup::Double: return "double";
      case SlotGroup::Pointer: return s.definesClass ? "zemplar::ClassClosure*" : decl::cppTypeOf(s.type);
    }
    return "?";
  }

  struct NativeStruct {
    const ClassDef* cls;
    std::string name;          // struct name
    std::string owner;         // native type that embeds it
    const std::vector<SlotDef>* slots;
    std::string what;
  };
  std::vector<NativeStruct> nativeStructs() const {
    std::vector<NativeStruct> out;
    for (const ClassDef* c : b_.classes) {
      if (!c || c->placeholder) continue;
      if (c->hasNativeInstanceType() && !c->instanceSlots.empty())
        out.push_back({c, c->cppStruct + "_InstanceSlots", decl::qualifyNative(c->native.instanceType), &c->instanceSlots,
                       "instances of " + c->qname});
      if (c->hasNativeClassType() && !c->staticSlots.empty())
        out.push_back({c, c->cppStruct + "_ClassSlots", decl::qualifyNative(c->native.classType), &c->staticSlots,
                       "the class object of " + c->qname});
    }
    return out;
  }

  std::string slots() {
    std::ostringstream o;
    o << header("Slot structs that native types embed as their member m_slots.");
    // Only value types: the core's classes embed these structs, and the core
    // stands below the runtime's header.
    o << "#pragma once\n\n#include <cstdint>\n\n#include \"" << o_.valueHeader << "\"\n\n";
    std::set<std::string> types;
    auto structs = nativeStructs();
    for (const NativeStruct& n : structs)
      for (const SlotDef& s : *n.slots) types.insert(slotFieldType(s));
    forwardDeclarations(o, types);
    o << "namespace " << ns_ << " {\n";
    for (const NativeStruct& n : structs) {
      o << "\n// Declared slots of " << n.what << ", in the layout of the loader; " << n.owner
        << " holds them as m_slots.\nstruct " << n.name << " {\n";
      std::vector<const SlotDef*> ordered;
      for (const SlotDef& s : *n.slots) ordered.push_back(&s);
      std::stable_sort(ordered.begin(), ordered.end(), [](const SlotDef* a, const SlotDef* b) { return a->offset < b->offset; });
      std::set<std::string> fields;
      for (const SlotDef* s : ordered) {
        std::string f = decl::cppIdent(s->name);
        if (!fields.insert(f).second)
          throw decl::DeclError(s->loc, "two slots of " + n.what + " are named " + s->name + "; the slot struct needs distinct names");
        o << "  " << slotFieldType(*s) << " " << f << ";  // slot " << s->slotId << ", " << s->type.str()
          << (s->group == SlotGroup::Word32 && decl::formOf(s->type) == Form::Bool ? " (0 or 1)" : "") << "\n";
      }
      o << "};\n";
    }
    o << "\n}  // namespace " << ns_ << "\n";
    return o.str();
  }

  // ---- <block>_compiled.h ----
  std::string compiled() {
    std::ostringstream o;
    o << header("Declarations of the block's compiled functions: a wrong definition fails to compile, a missing one to link.");
    o << "#pragma once\n\n#include <cstdint>\n\n#include \"" << o_.runtimeHeader << "\"\n\n";
    std::set<std::string> types;
    for (const MethodDef* m : b_.methods)
      if (hasCompiledForm(*m)) {
        Signature s = compiledSig(*m);
        types.insert(s.ret);
        types.insert(s.args.begin(), s.args.end());
      }
    forwardDeclarations(o, types);
    o << "namespace " << ns_ << " {\n";
    auto group = [&](const std::string& structName, const std::string& what, const std::vector<const MethodDef*>& ms,
                     const std::vector<std::string>& extra) {
      o << "\n// " << what << "\nstruct " << structName << " {\n";
      for (const MethodDef* m : ms) {
        o << "  static " << compiledSig(*m).ret << " " << m->cppName << "(" << declarationParams(*m) << ");";
        o << "  // " << m->displayName() << implNote(*m) << "\n";
      }
      for (const std::string& e : extra) o << e;
      o << "};\n";
    };
    for (const ClassDef* c : b_.classes) {
      if (!c) continue;
      std::vector<const MethodDef*> ms;
      collectCompiled(c->iinit, ms);
      for (const MethodDef* m : c->instanceMethods) collectCompiled(m, ms);
      collectCompiled(c->cinit, ms);
      for (const MethodDef* m : c->staticMethods) collectCompiled(m, ms);
      std::vector<std::string> extra;
      if (needsPrologue(*c->iinit, c->instanceSlots))
        extra.push_back("  // Stores the non-zero slot defaults; compiled constructors call it first.\n  static void iinit_defaults(zemplar::MethodEnv* env, " +
                        decl::cppReceiverType(*c->iinit) + " self);\n");
      if (needsPrologue(*c->cinit, c->staticSlots))
        extra.push_back("  // Stores the non-zero static slot defaults; a compiled class initialiser calls it first.\n  static void cinit_defaults(zemplar::MethodEnv* env, " +
                        decl::cppReceiverType(*c->cinit) + " self);\n");
      if (ms.empty() && extra.empty()) continue;
      group(c->cppStruct, (c->isInterface ? "interface " : "class ") + c->qname, ms, extra);
    }
    for (const ScriptDef* s : b_.scripts) {
      std::vector<const MethodDef*> ms;
      collectCompiled(s->init, ms);
      for (const MethodDef* f : s->functions) collectCompiled(f, ms);
      std::vector<std::string> extra;
      if (needsPrologue(*s->init, s->slots))
        extra.push_back("  // Stores the non-zero slot defaults; a compiled script initialiser calls it first.\n  static void init_defaults(zemplar::MethodEnv* env, zemplar::ScriptObject* self);\n");
      group(s->cppStruct, "script " + baseName(s->path) + (s->isMain ? " (main script)" : ""), ms, extra);
    }
    o << "\n}  // namespace " << ns_ << "\n";
    return o.str();
  }

  static std::string implNote(const MethodDef& m) {
    switch (m.impl) {
      case Impl::PendingCompiled: return " [pending: generated stub throws]";
      case Impl::Generated: return " [generated]";
      default: return "";
    }
  }

  void collectCompiled(const MethodDef* m, std::vector<const MethodDef*>& out) const {
    if (hasCompiledForm(*m)) out.push_back(m);
    for (const MethodDef* c : m->closures)
      if (c->outer == m) collectCompiled(c, out);
  }

  bool needsPrologue(const MethodDef& init, const std::vector<SlotDef>& slots) const {
    if (init.impl != Impl::Compiled && init.impl != Impl::PendingCompiled) return false;
    if (init.listedPending) return false;  // a stub: nobody calls the prologue
    for (const SlotDef& s : slots)
      if (!s.definesClass && decl::needsStore(s.type, s.value)) return true;
    return false;
  }

  // ---- <block>_offsets.h ----
  std::string offsets() {
    std::ostringstream o;
    o << header("Byte offsets of every slot from the start of its object, and checks of the slot structs.");
    o << "#pragma once\n\n#include <cstddef>\n\n#include \"" << o_.runtimeHeader << "\"\n";
    for (const std::string& h : o_.nativeHeaders) o << "#include \"" << h << "\"\n";
    o << "#include \"" << name_ << "_slots.h\"\n\n";
    o << "// Native types are not standard-layout; their offsets are what both compilers lay out.\n";
    o << "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"\n\n";
    o << "namespace " << ns_ << "::offset {\n\n";
    for (const Side& side : sides(true))
      for (const SlotDef& s : *side.slots)
        o << "inline constexpr std::size_t " << slotConst(side.prefix, s) << " = " << side.baseExpr << " + " << s.offset
          << ";\n";
    o << "\n}  // namespace " << ns_ << "::offset\n\n";
    o << "#pragma GCC diagnostic pop\n\n";
    bool anyClassWritten = false;
    for (const ClassDef* c : b_.classes) anyClassWritten = anyClassWritten || (c && !c->placeholder && !c->listedPending);
    if (anyClassWritten || b_.options.pendingListPath.empty())
      o << "static_assert(sizeof(zemplar::ScriptObject) % 8 == 0 && sizeof(zemplar::ClassClosure) % 8 == 0,\n"
           "              \"slot areas start on 8-byte boundaries\");\n";
    else
      o << "static_assert(sizeof(zemplar::ScriptObject) % 8 == 0, \"slot areas start on 8-byte boundaries\");\n";
    for (const NativeStruct& n : nativeStructs()) {
      if (n.cls->listedPending || (n.cls->nativesPending && n.slots == &n.cls->instanceSlots)) continue;
      std::uint32_t start = n.slots->front().offset;
      for (const SlotDef& s : *n.slots) start = std::min(start, s.offset);
      for (const SlotDef& s : *n.slots)
        o << "static_assert(offsetof(" << ns_ << "::" << n.name << ", " << decl::cppIdent(s.name) << ") == " << s.offset - start
          << ");\n";
      o << "static_assert(sizeof(" << n.owner << "::m_slots) == sizeof(" << ns_ << "::" << n.name << "),\n"
        << "              \"" << n.owner << "::m_slots must be the slots of " << n.what << "\");\n";
    }
    return o.str();
  }

  // ---- <block>_layout.h ----
  // The slot layout of every side of every class (pending ones included),
  // script and activation, as rows a test compares with the VM's traits.
  std::string layoutTable() {
    std::ostringstream o;
    o << header("The slot layout of every side as declc computed it; tests compare it with the VM's traits.");
    o << "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n#include \"" << name_ << "_slots.h\"\n\n";
    o << "namespace " << ns_ << "::layout {\n\n";
    o << "enum class Side : std::uint8_t { Instance, Class, Script, Activation };\n";
    o << "inline constexpr std::uint32_t kNoStruct = 0xFFFFFFFF;\n";
    o << "struct Slot {\n  const char* name;\n  std::uint32_t id;            // 1-based, inherited slots counted\n"
         "  std::uint32_t offset;        // from the side's slot base\n"
         "  std::uint8_t group;          // zemplar::SlotGroup\n"
         "  std::uint32_t structOffset;  // offsetof in the side's slot struct, or kNoStruct\n};\n";
    o << "struct Area {\n  Side side;\n  std::uint32_t owner;  // class id, script index or ABC method index\n"
         "  std::uint32_t start;  // this type's own area, from the side's slot base\n"
         "  std::uint32_t size;   // bytes of the own area\n  const Slot* slots;\n  std::uint32_t count;\n};\n\n";
    std::vector<std::string> areas;
    std::size_t n = 0;
    auto area = [&](const char* side, std::uint32_t owner, std::uint32_t start, const std::vector<SlotDef>& slots,
                    const std::string& structName) {
      if (slots.empty()) return;
      std::uint32_t c32 = 0, cp = 0, c64 = 0;
      for (const SlotDef& s : slots) {
        if (s.group == SlotGroup::Word32) ++c32;
        if (s.group == SlotGroup::Pointer) ++cp;
        if (s.group == SlotGroup::Double) ++c64;
      }
      const std::uint32_t size = zemplar::planSlotArea(c32, cp, c64).size;
      const std::string array = "kSlots" + std::to_string(n++);
      o << "inline constexpr Slot " << array << "[] = {\n";
      for (const SlotDef& s : slots) {
        const std::string structOffset = structName.empty()
                                             ? std::string("kNoStruct")
                                             : "std::uint32_t(offsetof(" + ns_ + "::" + structName + ", " +
                                                   decl::cppIdent(s.name) + "))";
        o << "    {\"" << s.name << "\", " << s.slotId << ", " << s.offset << ", " << int(s.group) << ", " << structOffset
          << "},\n";
      }
      o << "};\n";
      areas.push_back(std::string("{Side::") + side + ", " + std::to_string(owner) + ", " + std::to_string(start) + ", " +
                      std::to_string(size) + ", " + array + ", " + std::to_string(slots.size()) + "}");
    };
    for (const ClassDef* c : b_.classes) {
      if (!c || c->placeholder) continue;
      const bool instanceStruct = c->hasNativeInstanceType() && !c->instanceSlots.empty();
      const bool classStruct = c->hasNativeClassType() && !c->staticSlots.empty();
      area("Instance", c->id, c->instanceAreaStart, c->instanceSlots, instanceStruct ? c->cppStruct + "_InstanceSlots" : "");
      area("Class", c->id, 0, c->staticSlots, classStruct ? c->cppStruct + "_ClassSlots" : "");
    }
    for (const ScriptDef* s : b_.scripts) area("Script", s->index, 0, s->slots, "");
    for (const MethodDef* m : b_.methods)
      if (m->needsActivation) area("Activation", m->abcIndex, 0, m->activationSlots, "");
    o << "\ninline constexpr Area areas[] = {\n";
    for (const std::string& a : areas) o << "    " << a << ",\n";
    if (areas.empty()) o << "    {Side::Instance, 0, 0, 0, nullptr, 0},\n";
    o << "};\ninline constexpr std::size_t kAreaCount = " << areas.size() << ";\n\n}  // namespace " << ns_
      << "::layout\n";
    return o.str();
  }

  // ---- <block>_tables.h ----
  std::string tablesHeader() {
    std::ostringstream o;
    o << header("The records that bind the block to its code, as the loader reads them.");
    o << "#pragma once\n\n#include <cstdint>\n\n#include \"vm/core/NativeTables.h\"\n\nnamespace " << ns_ << " {\n\n";
    o << "extern const std::uint8_t abcBytes[];\n";
    o << "extern const zemplar::CompiledAbcInfo compiledAbcInfo;\n";
    o << "// Ends with the row whose methodId is -1.\nextern const zemplar::NativeMethodEntry nativeMethods[];\n";
    o << "// Ends with the row whose classIndex is -1.\nextern const zemplar::NativeClassEntry nativeClasses[];\n";
    o << "// Type cells of the block's classes (class traits, instance traits), by class id; 0 until created.\n";
    o << "extern zemplar::Traits* classTypeCells[];\nextern zemplar::Traits* instanceTypeCells[];\n\n";
    o << "}  // namespace " << ns_ << "\n";
    return o.str();
  }

  // ---- <block>_abc.cpp ----
  std::string abcSource() {
    std::ostringstream o;
    o << header("The bytes of the block (ABC 46.16).");
    o << "#include <cstdint>\n\n#include \"" << name_ << "_tables.h\"\n\nnamespace " << ns_ << " {\n\n";
    o << "alignas(8) const std::uint8_t abcBytes[" << abc_.bytes.size() << "] = {";
    for (std::size_t i = 0; i < abc_.bytes.size(); ++i) {
      if (i % 16 == 0) o << "\n   ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02x,", abc_.bytes[i]);
      o << buf;
    }
    o << "\n};\n\n}  // namespace " << ns_ << "\n";
    return o.str();
  }

  // ---- <block>_tables.cpp ----
  std::string tables() {
    std::ostringstream o;
    o << header("Binding tables, call entries, native handlers and thunks, factories and generated bodies.");
    o << "#include \"" << name_ << "_tables.h\"\n\n";
    o << "#include <cstddef>\n#include <cstdint>\n#include <limits>\n#include <new>\n\n";
    o << "#include \"" << o_.runtimeHeader << "\"\n";
    for (const std::string& h : o_.nativeHeaders) o << "#include \"" << h << "\"\n";
    o << "#include \"" << name_ << "_compiled.h\"\n#include \"" << name_ << "_ids.h\"\n#include \"" << name_
      << "_offsets.h\"\n\n";
    o << "// Generated bodies take every declared parameter, used or not.\n"
         "#pragma GCC diagnostic ignored \"-Wunused-parameter\"\n\n";
    o << "namespace " << ns_ << " {\n\nnamespace {\n\n";
    o << "// Atom words of the constants the generated code passes (tags as the loader defines them).\n";
    o << "constexpr zemplar::ArgSlot kUndefinedAtom = 4;\n";
    o << "constexpr zemplar::Atom kUndefined = 4, kNullObject = 1, kFalse = 5, kTrue = 13;\n";
    o << "[[maybe_unused]] constexpr zemplar::Atom intAtom(std::int32_t v) {\n"
         "  return static_cast<zemplar::Atom>((static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) << 3) | 6);\n}\n";
    o << "[[maybe_unused]] zemplar::Atom stringAtom(zemplar::String* s) {\n"
         "  return static_cast<zemplar::Atom>(reinterpret_cast<std::uintptr_t>(s) | 2);\n}\n";
    o << "[[maybe_unused]] zemplar::Atom namespaceAtom(zemplar::Namespace* n) {\n"
         "  return static_cast<zemplar::Atom>(reinterpret_cast<std::uintptr_t>(n) | 3);\n}\n";
    o << "[[maybe_unused]] zemplar::Atom objectAtom(zemplar::ScriptObject* p) {\n"
         "  return static_cast<zemplar::Atom>(reinterpret_cast<std::uintptr_t>(p) | 1);\n}\n";
    o << "[[maybe_unused]] void* slotAt(const void* object, std::size_t offset) {\n"
         "  return static_cast<char*>(const_cast<void*>(object)) + offset;\n}\n";
    o << "[[maybe_unused]] zemplar::ArgSlot untagged(zemplar::ArgSlot s) { return s & ~zemplar::ArgSlot{7}; }\n\n";
    o << "static_assert(kUndefined == 4 && kNullObject == 1 && kFalse == 5 && kTrue == 13);\n\n";
    o << "zemplar::Traits* scriptTraits[kScriptCount];\n";
    o << "zemplar::Traits* activationTraits[kMethodCount];\n\n";
    callEntries(o);
    nativeCode(o);
    factories(o);
    activationInitialisers(o);
    o << "}  // namespace\n\n";
    o << "zemplar::Traits* classTypeCells[kClassCount > 0 ? kClassCount : 1];\n";
    o << "zemplar::Traits* instanceTypeCells[kClassCount > 0 ? kClassCount : 1];\n\n";
    generatedBodies(o);
    tableRows(o);
    o << "}  // namespace " << ns_ << "\n";
    return o.str();
  }

  // One entry per machine signature, numbered in method order.
  void callEntries(std::ostringstream& o) {
    auto add = [&](const Signature& s) {
      if (entries_.count(s.key())) return;
      std::string name = "callEntry" + std::to_string(entries_.size());
      entries_[s.key()] = name;
      o << "std::uint64_t " << name << "(zemplar::CodeAddress function, zemplar::MethodEnv* env, const zemplar::ArgSlot* list) {\n";
      o << "  auto target = reinterpret_cast<" << s.pointerType() << ">(function);\n";
      std::string call = "target(env";
      for (std::size_t i = 0; i < s.args.size(); ++i) call += ", " + unpack(s.args[i], "list[" + std::to_string(i) + "]");
      call += ")";
      o << "  " << packReturn(s.ret, call) << "\n}\n\n";
    };
    o << "// ---- Call entries: one per machine signature of a compiled function ----\n\n";
    for (const MethodDef* m : b_.methods)
      if (hasCompiledForm(*m)) add(compiledSig(*m));
    for (const MethodDef* m : b_.methods)
      if (activationInitialiserNeeded(*m)) add(activationSig());
  }

  static Signature activationSig() {
    Signature s;
    s.ret = "void";
    s.args.push_back("zemplar::ScriptObject*");
    return s;
  }

  // Every activation with slots gets one, even when it stores nothing: the
  // loader writes a byte-code initialiser for traits without one whose atom
  // slots default to null, and no byte code is ever run.
  bool activationInitialiserNeeded(const MethodDef& m) const {
    if (m.listedPending) return false;  // its slots may lie behind a native type not written yet
    return !m.activationSlots.empty();
  }

  // ---- native handlers and thunks ----
  std::string nativeClassOf(const MethodDef& m) const { return decl::qualifyNative(m.nativeClass); }

  std::vector<std::string> handlerParams(const MethodDef& m) const {
    std::vector<std::string> p;
    for (const decl::ParamDef& d : m.params) p.push_back(decl::cppTypeOf(d.type));
    if (m.hasRest) {
      p.push_back("const zemplar::Atom*");
      p.push_back("std::int32_t");
    }
    return p;
  }

  std::string handlerName(const MethodDef& m) const { return "handler" + std::to_string(m.abcIndex); }

  std::string defaultExpr(const decl::ParamDef& p) const {
    const abc::Value& v = p.value;
    using K = abc::ValueKind;
    switch (decl::formOf(p.type)) {
      case Form::Bool: return v.kind == K::True ? "true" : "false";
      case Form::Int: return v.kind == K::Int ? intLiteral(v.i) : "0";
      case Form::Uint: return v.kind == K::UInt ? std::to_string(v.u) + "u" : "0u";
      case Form::Double:
        return v.kind == K::Double ? doubleLiteral(v.asDouble())
                                   : "std::numeric_limits<double>::quiet_NaN()";  // undefined as a Number
      case Form::Atom:
        switch (v.kind) {
          case K::None: return "kUndefined";
          case K::Null: return "kNullObject";
          case K::True: return "kTrue";
          case K::False: return "kFalse";
          case K::Int: return "intAtom(" + intLiteral(v.i) + ")";
          case K::Utf8: return "stringAtom(zemplar::aotPoolString(env, " + std::to_string(stringIndex(v.s)) + "))";
          default: break;
        }
        throw decl::DeclError(p.loc, "no native default for this untyped parameter");
      case Form::Pointer:
        if (v.kind == K::Utf8) return "zemplar::aotPoolString(env, " + std::to_string(stringIndex(v.s)) + ")";
        return "nullptr";
      case Form::Void: break;
    }
    return "?";
  }

  void nativeCode(std::ostringstream& o) {
    o << "// ---- Native handlers (plain functions calling the native members) and thunks ----\n\n";
    for (const MethodDef* m : b_.methods) {
      if (m->impl == Impl::PendingNative) {
        o << "std::uint64_t pendingThunk" << m->abcIndex
          << "(zemplar::MethodEnv* env, std::int32_t, zemplar::ArgSlot*) {\n  zemplar::aotThrowNotImplemented(env, "
          << cString(m->displayName()) << ");\n}\n\n";
        continue;
      }
      if (m->impl != Impl::Native) continue;
      std::string ret = decl::cppTypeOf(m->returnType);
      std::vector<std::string> params = handlerParams(*m);
      bool plain = m->role == MethodRole::Function;
      std::string selfType = plain ? "zemplar::ScriptObject" : nativeClassOf(*m);
      // Handler: checks the native's exact C++ type, then calls it.
      o << ret << " " << handlerName(*m) << "(" << selfType << "* self";
      for (std::size_t i = 0; i < params.size(); ++i) o << ", " << params[i] << " a" << i;
      o << ") {\n";
      std::string plist;
      for (std::size_t i = 0; i < params.size(); ++i) plist += (i ? ", " : "") + params[i];
      std::string args;
      for (std::size_t i = 0; i < params.size(); ++i) args += (i ? ", " : "") + std::string("a") + std::to_string(i);
      if (plain) {
        o << "  " << ret << " (*native)(zemplar::ScriptObject*" << (plist.empty() ? "" : ", " + plist) << ") = &"
          << m->nativeMember << ";\n";
        o << "  return native(self" << (args.empty() ? "" : ", " + args) << ");\n}\n\n";
      } else {
        o << "  " << ret << " (" << selfType << "::*native)(" << plist << ") = &" << selfType << "::" << m->nativeMember
          << ";\n";
        o << "  return (self->*native)(" << args << ");\n}\n\n";
      }
      // Thunk: unboxes the argument area by the declared signature.
      o << "std::uint64_t thunk" << m->abcIndex
        << "(zemplar::MethodEnv* env, std::int32_t argc, zemplar::ArgSlot* args) {\n";
      o << "  static_cast<void>(env);\n  static_cast<void>(argc);\n";
      if (plain || selfType == "zemplar::String" || selfType == "zemplar::Namespace")
        o << "  auto* self = zemplar::slotToPointer<" << selfType << ">(untagged(args[0]));\n";
      else
        o << "  auto* self = static_cast<" << selfType
          << "*>(zemplar::slotToPointer<zemplar::ScriptObject>(untagged(args[0])));\n";
      std::string call = handlerName(*m) + "(self";
      for (std::size_t k = 0; k < m->params.size(); ++k) {
        const decl::ParamDef& p = m->params[k];
        std::string type = decl::cppTypeOf(p.type);
        std::string slot = "args[" + std::to_string(k + 1) + "]";
        std::string v = unpack(type, slot);
        if (p.optional) v = "argc >= " + std::to_string(k + 1) + " ? " + v + " : " + defaultExpr(p);
        o << "  " << type << " p" << k << " = " << v << ";\n";
        call += ", p" + std::to_string(k);
      }
      if (m->hasRest) {
        std::string n = std::to_string(m->params.size());
        o << "  const zemplar::Atom* rest = argc > " << n << " ? reinterpret_cast<const zemplar::Atom*>(args + " << n
          << " + 1) : nullptr;\n";
        o << "  std::int32_t restCount = argc > " << n << " ? argc - " << n << " : 0;\n";
        call += ", rest, restCount";
      }
      call += ")";
      o << "  " << packReturn(ret, call) << "\n}\n\n";
    }
  }

  // ---- factories ----
  void factories(std::ostringstream& o) {
    o << "// ---- Class factories ----\n\n";
    for (const ClassDef* c : b_.classes) {
      if (!c || !c->hasNativeClassType() || c->listedPending) continue;
      std::string t = decl::qualifyNative(c->native.classType);
      o << "zemplar::ClassClosure* factory" << c->id << "(zemplar::VTable* classVTable) {\n";
      o << "  void* memory = zemplar::aotAllocClassObject(classVTable, sizeof(" << t << "));\n";
      o << "  return new (memory) " << t << "(classVTable);\n}\n\n";
    }
  }

  // ---- stores of slot defaults ----
  std::string valueExpr(const SlotDef& s) const {
    const abc::Value& v = s.value;
    using K = abc::ValueKind;
    Form f = s.definesClass ? Form::Pointer : decl::formOf(s.type);
    switch (f) {
      case Form::Bool: return v.kind == K::True ? "true" : "false";
      case Form::Int: return intLiteral(v.i);
      case Form::Uint: return std::to_string(v.u) + "u";
      case Form::Double:
        return v.kind == K::Double ? doubleLiteral(v.asDouble()) : "std::numeric_limits<double>::quiet_NaN()";
      case Form::Atom:
        switch (v.kind) {
          case K::None: return "kUndefined";
          case K::True: return "kTrue";
          case K::False: return "kFalse";
          case K::Int:
            if (v.i >= -(1 << 28) && v.i < (1 << 28)) return "intAtom(" + intLiteral(v.i) + ")";
            return "zemplar::aotBoxNum(env, " + intLiteral(v.i) + ")";
          case K::UInt:
            if (v.u < (1u << 28)) return "intAtom(" + std::to_string(v.u) + ")";
            return "zemplar::aotBoxNum(env, " + std::to_string(v.u) + ".0)";
          case K::Double: return "zemplar::aotBoxNum(env, " + doubleLiteral(v.asDouble()) + ")";
          case K::Utf8: return "stringAtom(zemplar::aotPoolString(env, " + std::to_string(stringIndex(v.s)) + "))";
          default:
            return "namespaceAtom(zemplar::aotPoolNamespace(env, " + std::to_string(abc_.pools.nsIndex(v.ns)) + "))";
        }
      case Form::Pointer:
        if (v.kind == K::Utf8) return "zemplar::aotPoolString(env, " + std::to_string(stringIndex(v.s)) + ")";
        return "zemplar::aotPoolNamespace(env, " + std::to_string(abc_.pools.nsIndex(v.ns)) + ")";
      case Form::Void: break;
    }
    return "?";
  }

  // A store of `value` into the slot at `offsetConst` of `owner`.
  std::string store(const SlotDef& s, const std::string& ownerExpr, const std::string& offsetConst,
                    const std::string& value) const {
    std::string at = "slotAt(" + ownerExpr + ", offset::" + offsetConst + ")";
    bool isNs = s.type.kind == TypeRef::Kind::Class && s.type.cls->package.empty() && s.type.cls->name == "Namespace";
    bool isStr = s.type.kind == TypeRef::Kind::Class && s.type.cls->package.empty() && s.type.cls->name == "String";
    switch (s.definesClass ? Form::Pointer : decl::formOf(s.type)) {
      case Form::Bool: return "*static_cast<std::uint32_t*>(" + at + ") = (" + value + ") ? 1 : 0;";
      case Form::Int: return "*static_cast<std::int32_t*>(" + at + ") = " + value + ";";
      case Form::Uint: return "*static_cast<std::uint32_t*>(" + at + ") = " + value + ";";
      case Form::Double: return "*static_cast<double*>(" + at + ") = " + value + ";";
      case Form::Atom: return "zemplar::aotStoreSlotAtom(env, " + at + ", " + ownerExpr + ", " + value + ");";
      default:
        if (isStr) return "zemplar::aotStoreSlotStr(env, " + at + ", " + ownerExpr + ", " + value + ");";
        if (isNs) return "zemplar::aotStoreSlotNs(env, " + at + ", " + ownerExpr + ", " + value + ");";
        return "zemplar::aotStoreSlotObj(env, " + at + ", " + ownerExpr + ", " + value + ");";
    }
  }

  std::string load(const SlotDef& s, const std::string& ownerExpr, const std::string& offsetConst,
                   const std::string& type) const {
    std::string at = "slotAt(" + ownerExpr + ", offset::" + offsetConst + ")";
    if (decl::formOf(s.type) == Form::Bool) return "*static_cast<const std::uint32_t*>(" + at + ") != 0";
    return "*static_cast<" + type + " const*>(" + at + ")";
  }

  void defaultStores(std::ostringstream& o, const std::vector<SlotDef>& slots, const std::string& prefix,
                     const std::string& ownerExpr) const {
    for (const SlotDef& s : slots)
      if (!s.definesClass && decl::needsStore(s.type, s.value))
        o << "  " << store(s, ownerExpr, slotConst(prefix, s), valueExpr(s)) << "\n";
  }

  void activationInitialisers(std::ostringstream& o) {
    o << "// ---- Activation initialisers: store the non-zero defaults of an activation object ----\n\n";
    for (const MethodDef* m : b_.methods) {
      if (!activationInitialiserNeeded(*m)) continue;
      o << "void activationInit" << m->abcIndex << "(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {\n";
      bool stores = false;
      for (const SlotDef& s : m->activationSlots) stores = stores || decl::needsStore(s.type, s.value);
      if (!stores) o << "  static_cast<void>(self);\n";
      o << "  zemplar::MethodFrame frame;\n  zemplar::aotEnterFrame(env, &frame);\n";
      defaultStores(o, m->activationSlots, owner(*m) + "_" + m->cppName, "self");
      o << "  zemplar::aotExitFrame(env, &frame);\n}\n\n";
    }
  }

  // ---- generated bodies ----
  const SlotDef* findSlot(const ClassDef& c, const std::string& name, bool isStatic) const {
    for (const SlotDef& s : isStatic ? c.staticSlots : c.instanceSlots)
      if (s.name == name) return &s;
    return nullptr;
  }

  void generatedBodies(std::ostringstream& o) {
    o << "// ---- Generated bodies and stubs of pending methods ----\n\n";
    for (const ClassDef* c : b_.classes) {
      if (!c || c->placeholder) continue;
      if (needsPrologue(*c->iinit, c->instanceSlots)) {
        o << "void " << c->cppStruct << "::iinit_defaults(zemplar::MethodEnv* env, " << decl::cppReceiverType(*c->iinit)
          << " self) {\n  static_cast<void>(env);\n";
        defaultStores(o, c->instanceSlots, c->cppStruct, "self");
        o << "}\n\n";
      }
      if (needsPrologue(*c->cinit, c->staticSlots)) {
        o << "void " << c->cppStruct << "::cinit_defaults(zemplar::MethodEnv* env, " << decl::cppReceiverType(*c->cinit)
          << " self) {\n  static_cast<void>(env);\n";
        defaultStores(o, c->staticSlots, c->cppStruct, "self");
        o << "}\n\n";
      }
    }
    for (const ScriptDef* s : b_.scripts)
      if (needsPrologue(*s->init, s->slots)) {
        o << "void " << s->cppStruct << "::init_defaults(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {\n"
          << "  static_cast<void>(env);\n";
        defaultStores(o, s->slots, s->cppStruct, "self");
        o << "}\n\n";
      }
    for (const MethodDef* m : b_.methods) {
      if (m->impl == Impl::PendingCompiled) {
        o << compiledSig(*m).ret << " " << qualified(*m) << "(" << declarationParams(*m, false) << ") {\n"
          << "  zemplar::aotThrowNotImplemented(env, " << cString(m->displayName()) << ");\n}\n\n";
      } else if (m->impl == Impl::Generated) {
        body(o, *m);
      }
    }
  }

  void body(std::ostringstream& o, const MethodDef& m) {
    Signature sig = compiledSig(m);
    o << sig.ret << " " << qualified(m) << "(" << declarationParams(m) << ") {\n";
    if (m.recipe == Recipe::Refuse) {
      o << "  zemplar::aotThrowNotInstantiable(env);\n}\n\n";
      return;
    }
    o << "  zemplar::MethodFrame frame;\n  zemplar::aotEnterFrame(env, &frame);\n";
    std::string result;
    const ClassDef* c = m.ownerClass;
    bool atomSelf = formOfCpp(sig.args[0]) == Form::Atom;
    auto needObjectSelf = [&]() {
      if (atomSelf) throw decl::DeclError(m.loc, "the recipe of " + m.displayName() + " needs an object receiver");
    };
    switch (m.recipe) {
      case Recipe::Ctor:
      case Recipe::CtorStore:
      case Recipe::Empty:
        if (m.role == MethodRole::Constructor) {
          if (formOfCpp(sig.args[0]) == Form::Pointer) defaultStores(o, c->instanceSlots, c->cppStruct, "self");
          else if (needsPrologue(*c->iinit, c->instanceSlots) || !c->instanceSlots.empty())
            throw decl::DeclError(m.loc, "instances of " + c->qname + " are not objects and cannot hold slots");
          if (m.recipe != Recipe::Empty && c->base) {
            o << "  zemplar::Atom superArgs[1] = {" << boxedSelf(sig.args[0]) << "};\n";
            o << "  zemplar::aotConstructSuper(env, superArgs, 1);\n";
          }
          if (m.recipe == Recipe::CtorStore) {
            needObjectSelf();
            for (const decl::ParamDef& p : m.params) {
              const SlotDef* s = findSlot(*c, p.name, false);
              if (!s) s = findSlot(*c, "_" + p.name, false);
              o << "  " << store(*s, "self", slotConst(c->cppStruct, *s), paramName(p.name)) << "\n";
            }
          }
        }
        break;
      case Recipe::CtorPass: {
        needObjectSelf();
        defaultStores(o, c->instanceSlots, c->cppStruct, "self");
        const std::size_t passed = std::stoul(m.recipeArg);
        o << "  zemplar::Atom superArgs[" << passed + 1 << "] = {" << boxedSelf(sig.args[0]);
        for (std::size_t i = 0; i < passed; ++i) o << ", " << boxed(sig.args[i + 1], paramName(m.params[i].name));
        o << "};\n  zemplar::aotConstructSuper(env, superArgs, " << passed + 1 << ");\n";
        for (std::size_t i = passed; i < m.params.size(); ++i) {
          const SlotDef* s = ctorPassSlot(*c, m.params[i].name);
          o << "  " << store(*s, "self", slotConst(c->cppStruct, *s), paramName(m.params[i].name)) << "\n";
        }
        break;
      }
      case Recipe::CloneFrom:
        needObjectSelf();
        cloneBody(o, m, sig);
        result = "result";
        break;
      case Recipe::CallWithNames:
        needObjectSelf();
        callBody(o, m, sig);
        result = "result";
        break;
      case Recipe::ClassInit:
        defaultStores(o, c->staticSlots, c->cppStruct, "self");
        break;
      case Recipe::ScriptInit:
        scriptInit(o, *m.ownerScript);
        break;
      case Recipe::GetSlot: {
        needObjectSelf();
        const SlotDef* s = findSlot(*c, m.recipeArg, m.isStatic);
        o << "  " << sig.ret << " result = " << load(*s, "self", slotConst(c->cppStruct, *s), sig.ret) << ";\n";
        result = "result";
        break;
      }
      case Recipe::SetSlot: {
        needObjectSelf();
        const SlotDef* s = findSlot(*c, m.recipeArg, m.isStatic);
        o << "  " << store(*s, "self", slotConst(c->cppStruct, *s), paramName(m.params[0].name)) << "\n";
        break;
      }
      case Recipe::Forward: {
        const MethodDef* target = nullptr;
        for (const MethodDef* t : m.isStatic ? c->staticMethods : c->instanceMethods)
          if (t->name == m.recipeArg && t->role == MethodRole::Method) target = t;
        if (target->impl == Impl::PendingNative) {
          o << "  zemplar::aotThrowNotImplemented(env, " << cString(target->displayName()) << ");\n}\n\n";
          return;
        }
        std::string call = handlerName(*target) + "(static_cast<" + nativeClassOf(*target) + "*>(self)";
        for (const decl::ParamDef& p : m.params) call += ", " + paramName(p.name);
        call += ")";
        if (formOfCpp(sig.ret) == Form::Void) {
          o << "  " << call << ";\n";
        } else {
          o << "  " << sig.ret << " result = " << call << ";\n";
          result = "result";
        }
        break;
      }
      case Recipe::None:
      case Recipe::Refuse: break;
    }
    o << "  zemplar::aotExitFrame(env, &frame);\n";
    if (!result.empty()) o << "  return " << result << ";\n";
    o << "}\n\n";
  }

  // The receiver as an atom, for the base constructor's argument vector.
  static std::string boxedSelf(const std::string& type) { return boxed(type, "self"); }

  // A value of the C++ type as an atom.
  static std::string boxed(const std::string& type, const std::string& value) {
    switch (formOfCpp(type)) {
      case Form::Atom: return value;
      case Form::Bool: return "(" + value + " ? kTrue : kFalse)";
      case Form::Int:
      case Form::Uint:
      case Form::Double: return "zemplar::aotBoxNum(env, " + value + ")";
      default: break;
    }
    if (type == "zemplar::String*") return "stringAtom(" + value + ")";
    if (type == "zemplar::Namespace*") return "namespaceAtom(" + value + ")";
    return "objectAtom(" + value + ")";
  }

  // The slot a ctor_pass constructor stores parameter p into: p, _p or m_p.
  const SlotDef* ctorPassSlot(const ClassDef& c, const std::string& p) const {
    for (const std::string& name : {p, "_" + p, "m_" + p})
      if (const SlotDef* s = findSlot(c, name, false)) return s;
    return nullptr;
  }

  // A descriptor of the byte-string form: the codes two per byte, high half
  // first, ended by a zero code.
  static std::string wideDescriptor(const std::vector<int>& codes) {
    std::vector<int> all = codes;
    all.push_back(0);
    if (all.size() % 2 != 0) all.push_back(0);
    std::string r = "{";
    for (std::size_t i = 0; i < all.size(); i += 2) r += (i ? ", " : "") + std::to_string(all[i] << 4 | all[i + 1]);
    return r + "}";
  }

  // new <class of m>(this.a, this.b, ...): the class is found by name as
  // compiled code finds it, each value read as a public property.
  void cloneBody(std::ostringstream& o, const MethodDef& m, const Signature& sig) {
    const std::vector<std::string> names = decl::recipeWords(m.recipeArg);
    const std::uint32_t classMn = abc_.pools.multinameIndex(decl::classMultiname(*m.ownerClass));
    constexpr int kObjectCode = 1, kAnyCode = 10;
    std::vector<int> codes{kObjectCode};
    o << "  zemplar::ScriptObject* const scope = zemplar::aotFindDef(env, " << classMn << ");\n";
    o << "  const zemplar::ArgSlot words[" << names.size() + 1 << "] = {zemplar::slotFromPointer(scope)";
    for (const std::string& n : names) {
      o << ",\n      static_cast<zemplar::ArgSlot>(zemplar::aotGetPropObjToAtom(env, "
        << abc_.pools.multinameIndex(decl::publicName(n)) << ", self))";
      codes.push_back(kAnyCode);
    }
    o << "};\n";
    o << "  static constexpr std::uint8_t descriptor[] = " << wideDescriptor(codes) << ";\n";
    o << "  " << sig.ret << " result = static_cast<" << sig.ret << ">(zemplar::aotConstructPropToObjWide(env, " << classMn
      << ", descriptor, words));\n";
  }

  // this.method("a", "b", ...) with constant strings.
  void callBody(std::ostringstream& o, const MethodDef& m, const Signature& sig) {
    const std::vector<std::string> words = decl::recipeWords(m.recipeArg);
    constexpr int kObjectCode = 1, kStringCode = 5;
    std::vector<int> codes{kObjectCode};
    o << "  const zemplar::ArgSlot words[" << words.size() << "] = {zemplar::slotFromPointer(self)";
    for (std::size_t i = 1; i < words.size(); ++i) {
      o << ",\n      zemplar::slotFromPointer(zemplar::aotPoolString(env, " << stringIndex(words[i]) << "))";
      codes.push_back(kStringCode);
    }
    o << "};\n";
    o << "  static constexpr std::uint8_t descriptor[] = " << wideDescriptor(codes) << ";\n";
    o << "  " << sig.ret << " result = zemplar::aotCallPropObjToStrWide(env, "
      << abc_.pools.multinameIndex(decl::publicName(words[0])) << ", self, descriptor, words);\n";
  }

  // Creates the script's classes in slot order. As compiled ActionScript does,
  // each class is created with the class objects of its base chain (root
  // first) on the scope stack above the global object, so that the class's
  // scope ends with its base class (whose instance creation a class without
  // a native half inherits).
  void scriptInit(std::ostringstream& o, const ScriptDef& s) {
    defaultStores(o, s.slots, s.cppStruct, "self");
    for (const SlotDef& sl : s.slots) {
      if (!sl.definesClass) continue;
      const ClassDef* c = sl.definesClass;
      std::vector<const ClassDef*> chain;
      for (const ClassDef* b = c->base; b != nullptr; b = b->base) chain.insert(chain.begin(), b);
      const std::string n = std::to_string(chain.size() + 1);
      o << "  zemplar::ClassClosure* class" << c->id << ";\n  {\n";
      for (std::size_t k = 0; k < chain.size(); ++k) {
        const ClassDef* b = chain[k];
        std::string expr;
        if (b->script == &s) {
          expr = "class" + std::to_string(b->id);
        } else {
          std::uint32_t mn = abc_.pools.multinameIndex(decl::classMultiname(*b));
          expr = "static_cast<zemplar::ClassClosure*>(zemplar::aotGetPropObjToObj(env, " + std::to_string(mn) +
                 ", zemplar::aotFindDef(env, " + std::to_string(mn) + ")))";
        }
        o << "    zemplar::ClassClosure* const base" << k << " = " << expr << ";\n";
      }
      o << "    zemplar::Traits* baseTypes[" << (chain.empty() ? 1 : chain.size()) << "] = {";
      for (std::size_t k = 0; k < chain.size(); ++k) o << (k ? ", " : "") << "zemplar::aotClassTraits(base" << k << ")";
      o << "};\n    static_cast<void>(baseTypes);\n";
      o << "    zemplar::Traits** const scopeTypes[" << n << "] = {&scriptTraits[" << s.index << "]";
      for (std::size_t k = 0; k < chain.size(); ++k) o << ", &baseTypes[" << k << "]";
      o << "};\n    const zemplar::Atom scopeValues[" << n << "] = {objectAtom(self)";
      for (std::size_t k = 0; k < chain.size(); ++k) o << ", objectAtom(base" << k << ")";
      o << "};\n";
      o << "    class" << c->id << " = zemplar::aotNewClass(env, &classTypeCells[" << c->id << "], &instanceTypeCells["
        << c->id << "], scopeTypes, " << n << ", 0, scopeValues, "
        << (chain.empty() ? std::string("nullptr") : "base" + std::to_string(chain.size() - 1)) << ", " << c->id
        << ");\n  }\n";
      o << "  " << store(sl, "self", slotConst(s.cppStruct, sl), "class" + std::to_string(c->id)) << "\n";
    }
  }

  // ---- the tables ----
  void tableRows(std::ostringstream& o) {
    o << "// ---- Tables ----\n\nnamespace {\n\n";
    // Only the methods with a function have a row, and each method's row
    // number (plus one; 0: none) is in a table of integers: a table of
    // pointers is relocated, a written page for each 4 KB of it at every
    // start, so it holds no empty rows. Each table ends with an empty row.
    std::vector<std::uint32_t> compiledRows, initializerRows;
    o << "const zemplar::CompiledMethodEntry compiledMethods[] = {\n";
    std::uint32_t row = 0;
    for (const MethodDef* m : b_.methods) {
      if (!hasCompiledForm(*m)) {
        compiledRows.push_back(0);
        continue;
      }
      compiledRows.push_back(++row);
      o << "    /* " << m->abcIndex << " " << m->displayName() << " */ {reinterpret_cast<zemplar::CodeAddress>(&"
        << qualified(*m) << "), &" << entries_[compiledSig(*m).key()] << "},\n";
    }
    o << "    {nullptr, nullptr},\n};\n\n";
    o << "const zemplar::CompiledMethodEntry activationInitializers[] = {\n";
    row = 0;
    for (const MethodDef* m : b_.methods) {
      if (!activationInitialiserNeeded(*m)) {
        initializerRows.push_back(0);
        continue;
      }
      initializerRows.push_back(++row);
      o << "    /* " << m->abcIndex << " */ {reinterpret_cast<zemplar::CodeAddress>(&activationInit" << m->abcIndex
        << "), &" << entries_[activationSig().key()] << "},\n";
    }
    o << "    {nullptr, nullptr},\n};\n\n";
    auto rowTable = [&o](const char* name, const std::vector<std::uint32_t>& rows) {
      o << "const std::uint32_t " << name << "[kMethodCount] = {";
      for (std::size_t i = 0; i < rows.size(); ++i) o << (i % 16 == 0 ? "\n    " : " ") << rows[i] << ",";
      o << "\n};\n\n";
    };
    rowTable("compiledMethodRows", compiledRows);
    rowTable("activationInitializerRows", initializerRows);
    o << "}  // namespace\n\n";

    o << "const zemplar::NativeMethodEntry nativeMethods[] = {\n";
    for (const MethodDef* m : b_.methods) {
      if (m->impl == Impl::Native)
        o << "    {reinterpret_cast<zemplar::CodeAddress>(&" << handlerName(*m) << "), &thunk" << m->abcIndex << ", "
          << m->abcIndex << "},  // " << m->displayName() << "\n";
      if (m->impl == Impl::PendingNative)
        o << "    {nullptr, &pendingThunk" << m->abcIndex << ", " << m->abcIndex << "},  // " << m->displayName()
          << " [pending]\n";
    }
    o << "    {nullptr, nullptr, -1},\n};\n\n";

    o << "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"\n";
    o << "const zemplar::NativeClassEntry nativeClasses[] = {\n";
    std::ostringstream checks;
    for (const ClassDef* c : b_.classes) {
      if (!c || !c->hasNativeClassType() || c->listedPending) continue;
      std::string ct = decl::qualifyNative(c->native.classType);
      std::string classSlots = c->staticSlots.empty() ? "0" : "offsetof(" + ct + ", m_slots)";
      std::string instSize = "0", instSlots = "0";
      if (c->hasNativeInstanceType() && !c->nativesPending) {
        std::string it = decl::qualifyNative(c->native.instanceType);
        instSize = "sizeof(" + it + ")";
        if (!c->instanceSlots.empty()) instSlots = "offsetof(" + it + ", m_slots)";
        checks << "static_assert(" << instSize << " < 65536, \"instance type of " << c->qname << " too large\");\n";
      }
      checks << "static_assert(sizeof(" << ct << ") < 65536, \"class type of " << c->qname << " too large\");\n";
      o << "    {&factory" << c->id << ", " << c->id << ", sizeof(" << ct << "), " << classSlots << ", " << instSize << ", "
        << instSlots << "},  // " << c->qname << "\n";
    }
    o << "    {nullptr, -1, 0, 0, 0, 0},\n};\n#pragma GCC diagnostic pop\n\n" << checks.str() << "\n";

    o << "const zemplar::CompiledAbcInfo compiledAbcInfo = {\n    {";
    for (std::size_t i = 0; i < digest_.size(); ++i) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02x", digest_[i]);
      o << (i ? ", " : "") << buf;
    }
    o << "},\n    abcBytes,\n    kAbcLength,\n    nullptr,\n    compiledMethods,\n    kMethodCount,\n"
         "    scriptTraits,\n    kScriptCount,\n    activationTraits,\n    activationInitializers,\n    kMethodCount,\n"
         "    compiledMethodRows,\n    activationInitializerRows,\n};\n\n";
  }

  const decl::Block& b_;
  const abc::EmitResult& abc_;
  const abc::Sha1Digest& digest_;
  const CppOptions& o_;
  std::string name_, ns_;
  const ClassDef* arrayClass_ = nullptr;
  std::map<std::string, std::string> entries_;
};

}  // namespace

std::map<std::string, std::string> generateCpp(const decl::Block& block, const abc::EmitResult& abc,
                                               const abc::Sha1Digest& digest, const CppOptions& options) {
  return Generator(block, abc, digest, options).run();
}

}  // namespace declc
