// tools/abcwriter/abc_dump.cpp: the listing writer.
#include "tools/abcwriter/abc_dump.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace abc {

namespace {

// Turns a parsed block into a line-based text listing. dumpAbc builds a temporary Dumper over the
// ReadResult, and its run method appends the version line, the constant pools and then the
// methods, metadata, classes, scripts and bodies to one string stream. The formatters keep no
// state; Dumper calls them for names, types and values, and they call one another for nested
// parts. Bracketed numbers such as method[3] are positions in the matching vector, so a reference
// in one section can be looked up in another.
const char* nsKindName(NsKind k) {
  switch (k) {
    case NsKind::Private: return "private";
    case NsKind::Namespace: return "ns";
    case NsKind::Package: return "pkg";
    case NsKind::PackageInternal: return "internal";
    case NsKind::Protected: return "protected";
    case NsKind::Explicit: return "explicit";
    case NsKind::StaticProtected: return "sprotected";
  }
  return "?";
}

// Takes raw bits because the pools keep doubles that way. NaN and the infinities are named first,
// so NaNs with different payloads read the same. For the rest to_chars gives the shortest text
// that parses back to the same double; it writes no terminating zero, hence the end pointer.
std::string formatDouble(std::uint64_t bits) {
  double d = std::bit_cast<double>(bits);
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// The position of a name in the table is its bit number, low bit first, so the order matters. For
// 0x09 bits 0 and 3 are set, and the result is 0x09 NEED_ARGUMENTS HAS_OPTIONAL.
std::string methodFlags(std::uint8_t f) {
  static const char* names[] = {"NEED_ARGUMENTS", "NEED_ACTIVATION", "NEED_REST", "HAS_OPTIONAL",
                                "IGNORE_REST",    "NATIVE",          "SETS_DXNS", "HAS_PARAM_NAMES"};
  std::string s = hex(f);
  for (int i = 0; i < 8; ++i)
    if (f & (1 << i)) s += std::string(" ") + names[i];
  return s;
}

const char* traitKindName(TraitKind k) {
  switch (k) {
    case TraitKind::Slot: return "slot";
    case TraitKind::Method: return "method";
    case TraitKind::Getter: return "getter";
    case TraitKind::Setter: return "setter";
    case TraitKind::Class: return "class";
    case TraitKind::Function: return "function";
    case TraitKind::Const: return "const";
  }
  return "?";
}

std::string optType(const std::optional<Multiname>& m) { return m ? formatMultiname(*m) : "*"; }

// Keeps a reference to the parsed block, which has to outlive it. The stream is not reset, so an
// instance serves for one run.
class Dumper {
 public:
  explicit Dumper(const ReadResult& r) : r_(r) {}

  std::string run(std::size_t byteCount) {
    const AbcFile& f = r_.file;
    const AbcPools& p = r_.pools;
    out_ << "abc " << f.majorVersion << "." << f.minorVersion << ", " << byteCount << " bytes\n";
    // Pool vectors carry a placeholder at index 0, so a vector of 4 is headed 3 and its entries
    // are numbered 1 to 3. The placeholder must be there even without constants, or the unsigned
    // subtraction would wrap to a huge count.
    section("ints", p.ints.size() - 1);
    for (std::size_t i = 1; i < p.ints.size(); ++i) out_ << "  int[" << i << "] = " << p.ints[i] << "\n";
    section("uints", p.uints.size() - 1);
    for (std::size_t i = 1; i < p.uints.size(); ++i) out_ << "  uint[" << i << "] = " << p.uints[i] << "\n";
    section("doubles", p.doubles.size() - 1);
    for (std::size_t i = 1; i < p.doubles.size(); ++i)
      out_ << "  double[" << i << "] = " << formatDouble(p.doubles[i]) << "\n";
    section("strings", p.strings.size() - 1);
    for (std::size_t i = 1; i < p.strings.size(); ++i) out_ << "  string[" << i << "] = " << quote(p.strings[i]) << "\n";
    section("namespaces", p.namespaces.size() - 1);
    for (std::size_t i = 1; i < p.namespaces.size(); ++i)
      out_ << "  namespace[" << i << "] = " << formatNs(p.namespaces[i]) << "\n";
    section("namespace sets", p.nsSets.size() - 1);
    for (std::size_t i = 1; i < p.nsSets.size(); ++i) out_ << "  nsset[" << i << "] = " << formatSet(p.nsSets[i]) << "\n";
    section("multinames", p.multinames.size() - 1);
    for (std::size_t i = 1; i < p.multinames.size(); ++i)
      out_ << "  multiname[" << i << "] = " << formatMultiname(p.multinames[i]) << "\n";

    // From here on the vectors have no placeholder: numbering starts at 0 and the whole size is
    // the count.
    section("methods", f.methods.size());
    for (std::size_t i = 0; i < f.methods.size(); ++i) method(i, f.methods[i]);
    section("metadata", f.metadata.size());
    for (std::size_t i = 0; i < f.metadata.size(); ++i) out_ << "  metadata[" << i << "] = " << metadata(f.metadata[i]) << "\n";
    section("classes", f.instances.size());
    for (std::size_t i = 0; i < f.instances.size(); ++i) klass(i);
    section("scripts", f.scripts.size());
    for (std::size_t i = 0; i < f.scripts.size(); ++i) {
      out_ << "  script[" << i << "] init=method[" << f.scripts[i].init << "]\n";
      traits(f.scripts[i].traits, "    ");
    }
    section("method bodies", f.bodies.size());
    for (const MethodBody& b : f.bodies) {
      out_ << "  body of method[" << b.method << "] max_stack=" << b.maxStack << " local_count=" << b.localCount
           << " init_scope_depth=" << b.initScopeDepth << " max_scope_depth=" << b.maxScopeDepth
           << " code_length=" << b.code.size() << " exceptions=" << b.exceptions.size() << "\n";
      for (const ExceptionInfo& e : b.exceptions)
        out_ << "    exception from=" << e.from << " to=" << e.to << " target=" << e.target << " type=" << optType(e.type)
             << " name=" << (e.varName ? formatMultiname(*e.varName) : "(none)") << "\n";
      traits(b.traits, "    ");
    }
    return out_.str();
  }

 private:
  void section(const char* name, std::size_t n) { out_ << name << " (" << n << ")\n"; }

  static std::string formatSet(const NsSet& s) {
    std::string r = "{";
    for (std::size_t i = 0; i < s.size(); ++i) r += (i ? ", " : "") + formatNs(s[i]);
    return r + "}";
  }

  void method(std::size_t i, const MethodInfo& m) {
    out_ << "  method[" << i << "] " << (m.name ? quote(*m.name) : "(no name)") << " (";
    // Default values belong to the last parameters. With 3 parameters and 1 default, firstOpt is
    // 2, so parameter 2 shows optionals[0]. Without the flag firstOpt equals the parameter count
    // and no default is shown.
    std::size_t firstOpt = m.paramTypes.size() - ((m.flags & kHasOptional) ? m.optionals.size() : 0);
    for (std::size_t k = 0; k < m.paramTypes.size(); ++k) {
      if (k) out_ << ", ";
      // The name list may be shorter than the parameter list or have gaps; such parameters show
      // their type alone.
      if ((m.flags & kHasParamNames) && k < m.paramNames.size() && m.paramNames[k]) out_ << *m.paramNames[k] << ":";
      out_ << optType(m.paramTypes[k]);
      if (k >= firstOpt) out_ << " = " << formatValue(m.optionals[k - firstOpt]);
    }
    if (m.flags & kNeedRest) out_ << (m.paramTypes.empty() ? "" : ", ") << "...rest";
    out_ << ") : " << optType(m.returnType) << " flags=" << methodFlags(m.flags) << "\n";
  }

  // An item without a key shows its quoted value alone, and an entry without items has no
  // parentheses.
  static std::string metadata(const Metadata& md) {
    std::string s = "[" + md.name;
    if (!md.items.empty()) {
      s += "(";
      for (std::size_t i = 0; i < md.items.size(); ++i) {
        if (i) s += ", ";
        if (md.items[i].first) s += *md.items[i].first + "=";
        s += quote(md.items[i].second);
      }
      s += ")";
    }
    return s + "]";
  }

  // The two vectors are parallel: element i of instances and element i of classes are the instance
  // side and the static side of the same class, so classes needs at least as many elements as
  // instances.
  void klass(std::size_t i) {
    const Instance& in = r_.file.instances[i];
    const Class& c = r_.file.classes[i];
    out_ << "  class[" << i << "] " << formatMultiname(in.name);
    if (in.super) out_ << " extends " << formatMultiname(*in.super);
    out_ << " flags=" << hex(in.flags);
    if (in.flags & kClassSealed) out_ << " sealed";
    if (in.flags & kClassFinal) out_ << " final";
    if (in.flags & kClassInterface) out_ << " interface";
    if (in.protectedNs) out_ << " protected=" << formatNs(*in.protectedNs);
    out_ << " iinit=method[" << in.iinit << "] cinit=method[" << c.cinit << "]\n";
    for (const Multiname& m : in.interfaces) out_ << "    implements " << formatMultiname(m) << "\n";
    out_ << "    instance traits (" << in.traits.size() << ")\n";
    traits(in.traits, "      ");
    out_ << "    class traits (" << c.traits.size() << ")\n";
    traits(c.traits, "      ");
  }

  void traits(const std::vector<Trait>& list, const char* indent) {
    for (const Trait& t : list) {
      out_ << indent << traitKindName(t.kind) << " " << formatMultiname(t.name);
      // The kind decides what t.index points into: the class list for a Class trait, the method
      // list for methods, getters, setters and functions. Slots and constants show a type and
      // value instead.
      switch (t.kind) {
        case TraitKind::Slot:
        case TraitKind::Const:
          out_ << " : " << optType(t.type) << " slot_id=" << t.slotId;
          // Without this test a slot that has no initial value would print as (default).
          if (t.value.kind != ValueKind::None) out_ << " = " << formatValue(t.value);
          break;
        case TraitKind::Class:
          out_ << " = class[" << t.index << "] slot_id=" << t.slotId;
          break;
        default:
          out_ << " = method[" << t.index << "] disp_id=" << t.dispId;
          break;
      }
      if (t.attrs & kTraitFinal) out_ << " final";
      if (t.attrs & kTraitOverride) out_ << " override";
      for (std::uint32_t m : t.metadata) out_ << " metadata[" << m << "]";
      out_ << "\n";
    }
  }

  const ReadResult& r_;
  std::ostringstream out_;
};

}  // namespace

// Escapes control characters, 0x7F and multi-byte UTF-8, so the result is plain ASCII. A newline
// in a constant prints as \x0A and cannot break the line layout of the listing.
std::string quote(const std::string& s) {
  std::string r = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
      ++i;
    } else if (c < 0x80) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
      ++i;
    } else {
      // A valid multi-byte sequence (the reader checked it): show the code point.
      int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      std::uint32_t cp = c & (0x3F >> n);
      for (int k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%X}", cp);
      r += buf;
      i += static_cast<std::size_t>(n) + 1;
    }
  }
  return r + "\"";
}

std::string formatNs(const Ns& ns) { return std::string(nsKindName(ns.kind)) + ":" + quote(ns.uri); }

// Writes the qualifier, then :: and the name. An @ marks attribute kinds, * stands for an absent
// namespace or name, braces hold a namespace set, and [] marks a part taken from the stack at run
// time. A type name recurses into its base and its parameter, giving base.<param>.
std::string formatMultiname(const Multiname& m) {
  std::string attr = (m.kind == MnKind::QNameA || m.kind == MnKind::MultinameA || m.kind == MnKind::RTQNameA ||
                      m.kind == MnKind::RTQNameLA || m.kind == MnKind::MultinameLA)
                         ? "@"
                         : "";
  std::string name = m.name ? *m.name : "*";
  switch (m.kind) {
    case MnKind::QName:
    case MnKind::QNameA:
      return (m.ns ? formatNs(*m.ns) : std::string("*")) + "::" + attr + name;
    case MnKind::Multiname:
    case MnKind::MultinameA: {
      std::string s = "{";
      for (std::size_t i = 0; i < m.set.size(); ++i) s += (i ? ", " : "") + formatNs(m.set[i]);
      return s + "}::" + attr + name;
    }
    case MnKind::RTQName:
    case MnKind::RTQNameA:
      return "[]::" + attr + name;
    case MnKind::RTQNameL:
    case MnKind::RTQNameLA:
      return "[]::" + attr + "[]";
    case MnKind::MultinameL:
    case MnKind::MultinameLA: {
      std::string s = "{";
      for (std::size_t i = 0; i < m.set.size(); ++i) s += (i ? ", " : "") + formatNs(m.set[i]);
      return s + "}::" + attr + "[]";
    }
    case MnKind::TypeName:
      return formatMultiname(m.typeArgs.at(0)) + ".<" + formatMultiname(m.typeArgs.at(1)) + ">";
  }
  return "?";
}

// The u suffix tells an unsigned 5 from a signed 5, which live in different pools. Kinds not named
// here are taken as namespace values, so a new kind of another sort needs its own case.
std::string formatValue(const Value& v) {
  switch (v.kind) {
    case ValueKind::None: return "(default)";
    case ValueKind::Utf8: return quote(v.s);
    case ValueKind::Int: return std::to_string(v.i);
    case ValueKind::UInt: return std::to_string(v.u) + "u";
    case ValueKind::Double: return formatDouble(v.dbits);
    case ValueKind::False: return "false";
    case ValueKind::True: return "true";
    case ValueKind::Null: return "null";
    default: return formatNs(v.ns);
  }
}

std::string dumpAbc(const ReadResult& block, std::size_t byteCount) { return Dumper(block).run(byteCount); }

}  // namespace abc
