// tools/abcwriter/abc_emitter.cpp: pool interning (sorted sets) and the
// section writers of the 46.16 layout.
#include "tools/abcwriter/abc_emitter.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <set>

#include "tools/abcwriter/byte_writer.h"

namespace abc {

namespace {

// Encodes the in-memory model in two passes. emitAbc first walks the model with PoolCollector,
// which gathers constants in sorted sets and then lays them out as pools. Writer next walks the
// same model and writes the sections, with Indexer turning constants into pool numbers. The two
// walks must agree: a constant that the writer looks up but the collector did not visit fails the
// lookup. Since numbering follows the sorted order, the order in which constants are met has no
// effect on it.
bool isNamespaceValue(ValueKind k) {
  switch (k) {
    case ValueKind::Private:
    case ValueKind::Namespace:
    case ValueKind::Package:
    case ValueKind::PackageInternal:
    case ValueKind::Protected:
    case ValueKind::Explicit:
    case ValueKind::StaticProtected:
      return true;
    default:
      return false;
  }
}

// Collects every constant of the model, then numbers each pool in value order.
class PoolCollector {
 public:
  void string(const std::optional<std::string>& s) {
    if (s) strings_.insert(*s);
  }
  // The uri has to enter the string pool as well, because a namespace entry is written with a
  // string index.
  void ns(const Ns& n) {
    nss_.insert(n);
    strings_.insert(n.uri);
  }
  void nsSet(const NsSet& set) {
    sets_.insert(set);
    for (const Ns& n : set) ns(n);
  }
  // Also adds what the multiname refers to, down through its type arguments, since its written
  // form consists of indexes. An empty set gets no entry, so the kinds written with a set need at
  // least one namespace in it.
  void multiname(const Multiname& m) {
    mns_.insert(m);
    if (m.ns) ns(*m.ns);
    if (!m.set.empty()) nsSet(m.set);
    string(m.name);
    for (const Multiname& t : m.typeArgs) multiname(t);
  }
  void optMultiname(const std::optional<Multiname>& m) {
    if (m) multiname(*m);
  }
  void value(const Value& v) {
    switch (v.kind) {
      case ValueKind::Utf8: strings_.insert(v.s); break;
      case ValueKind::Int: ints_.insert(v.i); break;
      case ValueKind::UInt: uints_.insert(v.u); break;
      // Doubles are keyed by their bits: 0.0 and -0.0 stay separate entries, and NaN, which has no
      // order as a double, can live in a sorted set.
      case ValueKind::Double: doubles_.insert(v.dbits); break;
      default:
        if (isNamespaceValue(v.kind)) ns(v.ns);
        break;
    }
  }
  void traits(const std::vector<Trait>& list) {
    for (const Trait& t : list) {
      multiname(t.name);
      optMultiname(t.type);
      value(t.value);
    }
  }

  // Appends after the entry 0 that the pools already hold, so real constants start at index 1.
  // Ints 7 and -3 come out as -3 at index 1 and 7 at index 2. Doubles sort as unsigned bits, which
  // puts -1.0 after 1.0.
  AbcPools finish() const {
    AbcPools p;
    p.ints.insert(p.ints.end(), ints_.begin(), ints_.end());
    p.uints.insert(p.uints.end(), uints_.begin(), uints_.end());
    p.doubles.insert(p.doubles.end(), doubles_.begin(), doubles_.end());
    p.strings.insert(p.strings.end(), strings_.begin(), strings_.end());
    p.namespaces.insert(p.namespaces.end(), nss_.begin(), nss_.end());
    p.nsSets.insert(p.nsSets.end(), sets_.begin(), sets_.end());
    p.multinames.insert(p.multinames.end(), mns_.begin(), mns_.end());
    return p;
  }

  std::set<std::int32_t> ints_;
  std::set<std::uint32_t> uints_;
  std::set<std::uint64_t> doubles_;
  std::set<std::string> strings_;
  std::set<Ns> nss_;
  std::set<NsSet> sets_;
  std::set<Multiname> mns_;
};

// Value -> index maps over the finished pools.
class Indexer {
 public:
  // Entry 0 is skipped because index 0 means absent; a real int constant 0 has its own entry at 1
  // or above.
  explicit Indexer(const AbcPools& p) {
    for (std::uint32_t i = 1; i < p.strings.size(); ++i) strings_[p.strings[i]] = i;
    for (std::uint32_t i = 1; i < p.ints.size(); ++i) ints_[p.ints[i]] = i;
    for (std::uint32_t i = 1; i < p.uints.size(); ++i) uints_[p.uints[i]] = i;
    for (std::uint32_t i = 1; i < p.doubles.size(); ++i) doubles_[p.doubles[i]] = i;
    for (std::uint32_t i = 1; i < p.namespaces.size(); ++i) nss_[p.namespaces[i]] = i;
    for (std::uint32_t i = 1; i < p.nsSets.size(); ++i) sets_[p.nsSets[i]] = i;
    for (std::uint32_t i = 1; i < p.multinames.size(); ++i) mns_[p.multinames[i]] = i;
  }
  std::uint32_t string(const std::optional<std::string>& s) const { return s ? at(strings_, *s) : 0; }
  std::uint32_t ns(const Ns& n) const { return at(nss_, n); }
  std::uint32_t nsSet(const NsSet& s) const { return at(sets_, s); }
  std::uint32_t multiname(const std::optional<Multiname>& m) const { return m ? at(mns_, *m) : 0; }
  // Index of a default value; true, false and null are written with their
  // kind as index, as the reader only needs it non-zero.
  std::uint32_t value(const Value& v) const {
    switch (v.kind) {
      case ValueKind::None: return 0;
      case ValueKind::Utf8: return at(strings_, v.s);
      case ValueKind::Int: return at(ints_, v.i);
      case ValueKind::UInt: return at(uints_, v.u);
      case ValueKind::Double: return at(doubles_, v.dbits);
      case ValueKind::False:
      case ValueKind::True:
      case ValueKind::Null: return static_cast<std::uint32_t>(v.kind);
      default: return at(nss_, v.ns);
    }
  }

 private:
  template <class M, class K>
  static std::uint32_t at(const M& map, const K& key) {
    // A miss means that the collecting walk in emitAbc skipped something the writer writes; a new
    // field that holds a constant has to be added to both.
    auto it = map.find(key);
    assert(it != map.end() && "constant missing from its pool");
    return it->second;
  }
  std::map<std::string, std::uint32_t> strings_;
  std::map<std::int32_t, std::uint32_t> ints_;
  std::map<std::uint32_t, std::uint32_t> uints_;
  std::map<std::uint64_t, std::uint32_t> doubles_;
  std::map<Ns, std::uint32_t> nss_;
  std::map<NsSet, std::uint32_t> sets_;
  std::map<Multiname, std::uint32_t> mns_;
};

std::uint32_t count32(std::size_t n) {
  assert(n < (1u << 30) && "section too large");
  return static_cast<std::uint32_t>(n);
}

// Pool counts include the implicit entry 0; an empty pool is written as 0.
void poolCount(ByteWriter& w, std::size_t sizeWithZero) {
  // Three constants make a vector of 4 and are written as 4; a vector with just entry 0 is written
  // as 0, not 1.
  w.u30(sizeWithZero <= 1 ? 0 : count32(sizeWithZero));
}

class Writer {
 public:
  Writer(const AbcFile& f, const AbcPools& p) : file_(f), pools_(p), index_(p) {}

  // The order of sections is part of the format: the block has no table of offsets, so a reader
  // finds a section by decoding what precedes it. The minor version goes before the major one.
  std::vector<std::uint8_t> run() {
    w_.u16(file_.minorVersion);
    w_.u16(file_.majorVersion);
    writePools();
    writeMethods();
    writeMetadata();
    w_.u30(count32(file_.instances.size()));
    for (const Instance& i : file_.instances) writeInstance(i);
    // No count is written here because the instance count covers both lists; classes must have the
    // same length and order as instances.
    for (const Class& c : file_.classes) {
      w_.u30(c.cinit);
      writeTraits(c.traits);
    }
    w_.u30(count32(file_.scripts.size()));
    for (const Script& s : file_.scripts) {
      w_.u30(s.init);
      writeTraits(s.traits);
    }
    w_.u30(count32(file_.bodies.size()));
    for (const MethodBody& b : file_.bodies) writeBody(b);
    return w_.take();
  }

 private:
  void writePools() {
    poolCount(w_, pools_.ints.size());
    // The cast keeps the bit pattern, so -1 is passed on as 0xFFFFFFFF.
    for (std::size_t i = 1; i < pools_.ints.size(); ++i) w_.var32(static_cast<std::uint32_t>(pools_.ints[i]));
    poolCount(w_, pools_.uints.size());
    for (std::size_t i = 1; i < pools_.uints.size(); ++i) w_.var32(pools_.uints[i]);
    poolCount(w_, pools_.doubles.size());
    for (std::size_t i = 1; i < pools_.doubles.size(); ++i) w_.d64Bits(pools_.doubles[i]);
    poolCount(w_, pools_.strings.size());
    for (std::size_t i = 1; i < pools_.strings.size(); ++i) w_.string(pools_.strings[i]);
    poolCount(w_, pools_.namespaces.size());
    for (std::size_t i = 1; i < pools_.namespaces.size(); ++i) {
      w_.u8(static_cast<std::uint8_t>(pools_.namespaces[i].kind));
      w_.u30(index_.string(pools_.namespaces[i].uri));
    }
    poolCount(w_, pools_.nsSets.size());
    for (std::size_t i = 1; i < pools_.nsSets.size(); ++i) {
      w_.u30(count32(pools_.nsSets[i].size()));
      for (const Ns& n : pools_.nsSets[i]) w_.u30(index_.ns(n));
    }
    poolCount(w_, pools_.multinames.size());
    for (std::size_t i = 1; i < pools_.multinames.size(); ++i) writeMultiname(pools_.multinames[i]);
  }

  // The kind byte decides which operands follow, and a reader relies on that shape: RTQNameL has
  // none, RTQName has a name, Multiname has a name and then a set. An absent namespace or name is
  // written as 0.
  void writeMultiname(const Multiname& m) {
    w_.u8(static_cast<std::uint8_t>(m.kind));
    switch (m.kind) {
      case MnKind::QName:
      case MnKind::QNameA:
        w_.u30(m.ns ? index_.ns(*m.ns) : 0);
        w_.u30(index_.string(m.name));
        break;
      case MnKind::RTQName:
      case MnKind::RTQNameA:
        w_.u30(index_.string(m.name));
        break;
      case MnKind::RTQNameL:
      case MnKind::RTQNameLA:
        break;
      case MnKind::Multiname:
      case MnKind::MultinameA:
        w_.u30(index_.string(m.name));
        w_.u30(index_.nsSet(m.set));
        break;
      case MnKind::MultinameL:
      case MnKind::MultinameLA:
        w_.u30(index_.nsSet(m.set));
        break;
      case MnKind::TypeName:
        assert(m.typeArgs.size() == 2 && "a type name has a base and one parameter");
        w_.u30(index_.multiname(m.typeArgs[0]));
        // The number of type parameters, which the assert above holds to one.
        w_.u30(1);
        w_.u30(index_.multiname(m.typeArgs[1]));
        break;
    }
  }

  void writeMethods() {
    w_.u30(count32(file_.methods.size()));
    for (const MethodInfo& m : file_.methods) {
      w_.u30(count32(m.paramTypes.size()));
      w_.u30(index_.multiname(m.returnType));
      for (const auto& t : m.paramTypes) w_.u30(index_.multiname(t));
      w_.u30(index_.string(m.name));
      w_.u8(m.flags);
      // The flag, not the vector, decides whether defaults are written; emitAbc tests the same
      // flag when it collects them. The kind byte follows the index because the index alone does
      // not tell which pool it belongs to.
      if (m.flags & kHasOptional) {
        w_.u30(count32(m.optionals.size()));
        for (const Value& v : m.optionals) {
          w_.u30(index_.value(v));
          w_.u8(static_cast<std::uint8_t>(v.kind));
        }
      }
      if (m.flags & kHasParamNames) {
        // No count precedes the names, so exactly one index per parameter must go out. With 3
        // parameters and 1 name the output is the index of that name, then 0 and 0.
        for (std::size_t i = 0; i < m.paramTypes.size(); ++i)
          w_.u30(i < m.paramNames.size() ? index_.string(m.paramNames[i]) : 0);
      }
    }
  }

  void writeMetadata() {
    w_.u30(count32(file_.metadata.size()));
    for (const Metadata& md : file_.metadata) {
      w_.u30(index_.string(md.name));
      w_.u30(count32(md.items.size()));
      // Keys and values form two runs, not pairs: items a=1 and b=2 are written as a, b, 1, 2. An
      // item without a key has 0 in the first run.
      for (const auto& item : md.items) w_.u30(index_.string(item.first));
      for (const auto& item : md.items) w_.u30(index_.string(item.second));
    }
  }

  void writeInstance(const Instance& in) {
    w_.u30(index_.multiname(in.name));
    w_.u30(index_.multiname(in.super));
    w_.u8(in.flags);
    // The flag byte just written tells a reader whether this index follows, so the flag decides
    // here, not the presence of a namespace.
    if (in.flags & kClassProtectedNs) {
      assert(in.protectedNs && "protected-namespace flag without a namespace");
      w_.u30(index_.ns(*in.protectedNs));
    }
    w_.u30(count32(in.interfaces.size()));
    for (const Multiname& m : in.interfaces) w_.u30(index_.multiname(m));
    w_.u30(in.iinit);
    writeTraits(in.traits);
  }

  void writeTraits(const std::vector<Trait>& traits) {
    w_.u30(count32(traits.size()));
    for (const Trait& t : traits) {
      w_.u30(index_.multiname(t.name));
      // The metadata bit is derived from the list and a stored one is masked out, so the bit
      // cannot disagree with the list written at the end of the trait.
      std::uint8_t attrs = t.attrs & (kTraitFinal | kTraitOverride);
      if (!t.metadata.empty()) attrs |= kTraitMetadata;
      // The kind takes the low four bits and the attributes the high four: kind 1 with attribute
      // bits 2 gives 0x21.
      w_.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(t.kind) | (attrs << 4)));
      switch (t.kind) {
        case TraitKind::Slot:
        case TraitKind::Const: {
          w_.u30(t.slotId);
          w_.u30(index_.multiname(t.type));
          std::uint32_t vi = index_.value(t.value);
          w_.u30(vi);
          // A slot without a value ends at its zero index. Method defaults differ: they have the
          // kind byte in any case.
          if (vi != 0) w_.u8(static_cast<std::uint8_t>(t.value.kind));
          break;
        }
        case TraitKind::Class:
          w_.u30(t.slotId);
          w_.u30(t.index);
          break;
        case TraitKind::Method:
        case TraitKind::Getter:
        case TraitKind::Setter:
        case TraitKind::Function:
          w_.u30(t.dispId);
          w_.u30(t.index);
          break;
      }
      if (!t.metadata.empty()) {
        w_.u30(count32(t.metadata.size()));
        for (std::uint32_t m : t.metadata) w_.u30(m);
      }
    }
  }

  void writeBody(const MethodBody& b) {
    w_.u30(b.method);
    w_.u30(b.maxStack);
    w_.u30(b.localCount);
    w_.u30(b.initScopeDepth);
    w_.u30(b.maxScopeDepth);
    w_.u30(count32(b.code.size()));
    // The code goes out unchanged, so pool indexes among its operands must already match the
    // numbering that finish produces.
    w_.raw(b.code);
    w_.u30(count32(b.exceptions.size()));
    for (const ExceptionInfo& e : b.exceptions) {
      w_.u30(e.from);
      w_.u30(e.to);
      w_.u30(e.target);
      w_.u30(index_.multiname(e.type));
      w_.u30(index_.multiname(e.varName));
    }
    writeTraits(b.traits);
  }

  const AbcFile& file_;
  const AbcPools& pools_;
  Indexer index_;
  ByteWriter w_;
};

}  // namespace

EmitResult emitAbc(const AbcFile& file) {
  PoolCollector c;
  for (const MethodInfo& m : file.methods) {
    for (const auto& t : m.paramTypes) c.optMultiname(t);
    c.optMultiname(m.returnType);
    c.string(m.name);
    if (m.flags & kHasOptional)
      for (const Value& v : m.optionals) c.value(v);
    if (m.flags & kHasParamNames)
      for (const auto& n : m.paramNames) c.string(n);
  }
  for (const Metadata& md : file.metadata) {
    c.string(md.name);
    for (const auto& item : md.items) {
      c.string(item.first);
      c.string(item.second);
    }
  }
  for (const Instance& in : file.instances) {
    c.multiname(in.name);
    c.optMultiname(in.super);
    if (in.protectedNs) c.ns(*in.protectedNs);
    for (const Multiname& m : in.interfaces) c.multiname(m);
    c.traits(in.traits);
  }
  for (const Class& cl : file.classes) c.traits(cl.traits);
  for (const Script& s : file.scripts) c.traits(s.traits);
  for (const MethodBody& b : file.bodies) {
    for (const ExceptionInfo& e : b.exceptions) {
      c.optMultiname(e.type);
      c.optMultiname(e.varName);
    }
    c.traits(b.traits);
  }
  // Extras enter the pools whether or not a section refers to them, and they take part in the
  // numbering: adding 5 to ints 3 and 9 moves 9 from index 2 to 3.
  for (std::int32_t v : file.extras.ints) c.ints_.insert(v);
  for (std::uint32_t v : file.extras.uints) c.uints_.insert(v);
  for (std::uint64_t v : file.extras.doubleBits) c.doubles_.insert(v);
  for (const std::string& s : file.extras.strings) c.string(s);
  for (const Ns& n : file.extras.namespaces) c.ns(n);
  for (const Multiname& m : file.extras.multinames) c.multiname(m);

  EmitResult r;
  // The pools must be complete before the writer is built, as its constructor indexes them. It
  // also keeps a reference, so r.pools may not change until run returns.
  r.pools = c.finish();
  r.bytes = Writer(file, r.pools).run();
  return r;
}

}  // namespace abc
