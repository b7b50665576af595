// tools/abcwriter/abc_reader.cpp: section readers of the 46.16 layout with the
// bounds, count and index checks of a block reader.
#include "tools/abcwriter/abc_reader.h"

#include <bit>
#include <functional>

namespace abc {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t c = s[i];
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Lead bytes C0 and C1 are refused because they could only start overlong forms of values
      // below 0x80. That is why two-byte forms need no minimum check further down.
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its n continuation bytes must all be present. A two-byte lead in the last
    // position has 1 byte left, and 1 <= 1 fails.
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // These cases have well-formed bytes but a bad value: E0 80 80 decodes to 0, below 0x800, and
    // F4 90 80 80 decodes to 0x110000.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += n + 1;
  }
  return true;
}

// A multiname entry with its pool indices still unresolved. It is needed because a type name may
// point at an entry that comes later in the pool. In `ns`, `name` and `set`, 0 means absent.
struct RawMultiname {
  MnKind kind;
  std::uint32_t ns = 0, name = 0, set = 0, base = 0, param = 0;
};

// Walks the block once with a single cursor, filling the result as it goes. Sections must be read
// in file order, since later ones check their indices against lists filled or sized earlier. Any
// error throws, so a partly filled result does not reach the caller.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}

  ReadResult run() {
    std::uint16_t minor = u16();
    std::uint16_t major = u16();
    if (major != 46 || minor != 16)
      fail("not an ABC 46.16 block (major " + std::to_string(major) + ", minor " + std::to_string(minor) + ")");
    r_.file.minorVersion = minor;
    r_.file.majorVersion = major;
    readPools();
    readMethods();
    readMetadata();
    // This one count governs both lists: all instances come first, then all classes, matched by
    // position.
    std::uint32_t classCount = count();
    // The list gets its full size before any instance is read, so a class trait may name a class
    // that comes later and still pass the range check.
    r_.file.instances.resize(classCount);
    for (Instance& in : r_.file.instances) readInstance(in);
    r_.file.classes.resize(classCount);
    for (Class& c : r_.file.classes) {
      c.cinit = methodIndex();
      c.traits = traits();
    }
    std::uint32_t scriptCount = count();
    r_.file.scripts.resize(scriptCount);
    for (Script& s : r_.file.scripts) {
      s.init = methodIndex();
      s.traits = traits();
    }
    std::uint32_t bodyCount = count();
    r_.file.bodies.resize(bodyCount);
    for (MethodBody& body : r_.file.bodies) readBody(body);
    // Moves the result out, so a Reader is good for one run.
    return std::move(r_);
  }

 private:
  // Reports the cursor as it stands now, usually just past the offending value. Readers that want
  // to report where the value starts save the position first and throw directly.
  [[noreturn]] void fail(const std::string& what) const { throw AbcReadError(what, pos_); }

  void need(std::size_t n) const {
    // Subtracting instead of adding n to the position avoids overflow for huge n, and the first
    // test keeps the subtraction from wrapping.
    if (pos_ > b_.size() || b_.size() - pos_ < n) fail("read out of bounds");
  }
  std::uint8_t u8() {
    need(1);
    return b_[pos_++];
  }
  std::uint16_t u16() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order.
    std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  // Seven bits per byte, lowest group first, with the high bit meaning more follows: AC 02 gives
  // 0x2C + (2 << 7) = 300.
  std::uint32_t var32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      std::uint8_t c = u8();
      // The fifth byte ends the number whatever its high bit says. The shift leaves just its low
      // four bits, as bits 28 to 31.
      if (i == 4) return v | (static_cast<std::uint32_t>(c) << 28);
      v |= static_cast<std::uint32_t>(c & 0x7F) << (7 * i);
      if (!(c & 0x80)) return v;
    }
    return v;
  }
  std::uint32_t u30() {
    std::size_t at = pos_;
    std::uint32_t v = var32();
    // Five bytes can carry 32 bits, so the limit needs its own test: 80 80 80 80 04 decodes to
    // 2^30 and is refused.
    if (v >= (1u << 30)) throw AbcReadError("u30 value out of range", at);
    return v;
  }
  std::size_t left() const { return b_.size() - pos_; }
  // A count that cannot fit in the bytes left is malformed.
  std::uint32_t count(std::size_t minimum = 0) {
    std::uint32_t n = u30();
    // Counted entries take at least one byte each, so this also bounds the resize calls that
    // follow to the size of the input. `minimum` demands that many bytes left even for a smaller
    // count; it does not change the count returned.
    if (std::max<std::size_t>(n, minimum) > left()) fail("count " + std::to_string(n) + " larger than the bytes left");
    return n;
  }
  std::uint32_t index(std::size_t poolSize, const char* pool, bool allowZero) {
    std::size_t at = pos_;
    std::uint32_t i = u30();
    // With five entries, 1 to 4 are valid, and 0 only where the caller allows it. An empty pool is
    // treated as having its implicit entry 0.
    if ((i == 0 && !allowZero) || i >= std::max<std::size_t>(poolSize, 1))
      throw AbcReadError(std::string(pool) + " index " + std::to_string(i) + " out of range", at);
    return i;
  }

  void readPools() {
    AbcPools& p = r_.pools;
    // Pool counts include the implicit entry 0, which is not stored. A count of 3 is followed by
    // two entries, and counts 0 and 1 both mean an empty pool.
    std::uint32_t n = count();
    // The cast reinterprets the 32-bit pattern, so FF FF FF FF 0F becomes -1.
    for (std::uint32_t i = 1; i < n; ++i) p.ints.push_back(static_cast<std::int32_t>(var32()));
    n = count();
    for (std::uint32_t i = 1; i < n; ++i) p.uints.push_back(var32());
    n = count();
    for (std::uint32_t i = 1; i < n; ++i) {
      need(8);
      std::uint64_t bits = 0;
      for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(b_[pos_ + k]) << (8 * k);
      pos_ += 8;
      p.doubles.push_back(bits);
    }
    n = count();
    for (std::uint32_t i = 1; i < n; ++i) {
      std::uint32_t len = u30();
      // A string may not even touch the end, because the counts of the later pools still have to
      // follow it.
      if (len >= left()) fail("string constant reaches the end of the block");
      auto s = b_.subspan(pos_, len);
      if (!validUtf8(s)) fail("string constant is not valid UTF-8");
      p.strings.emplace_back(reinterpret_cast<const char*>(s.data()), s.size());
      pos_ += len;
    }
    n = count();
    for (std::uint32_t i = 1; i < n; ++i) {
      std::uint8_t kind = u8();
      switch (static_cast<NsKind>(kind)) {
        case NsKind::Private:
        case NsKind::Namespace:
        case NsKind::Package:
        case NsKind::PackageInternal:
        case NsKind::Protected:
        case NsKind::Explicit:
        case NsKind::StaticProtected:
          break;
        default:
          fail("namespace entry " + std::to_string(i) + " has an unknown kind");
      }
      std::uint32_t name = index(p.strings.size(), "string", true);
      p.namespaces.push_back(Ns{static_cast<NsKind>(kind), p.strings[name]});
    }
    n = count();
    for (std::uint32_t i = 1; i < n; ++i) {
      // Unlike the pools, a set has no implicit member, so its loop starts at 0 and reads all m
      // indices. Order and duplicates are kept as found.
      std::uint32_t m = count();
      NsSet set;
      for (std::uint32_t k = 0; k < m; ++k) set.push_back(p.namespaces[index(p.namespaces.size(), "namespace", false)]);
      p.nsSets.push_back(std::move(set));
    }
    n = count();
    // At least one slot, so that entry 0 exists even when the stored count is 0.
    std::vector<RawMultiname> raw(n > 0 ? n : 1);
    for (std::uint32_t i = 1; i < n; ++i) raw[i] = rawMultiname(n, i);
    std::vector<int> state(raw.size(), 0);  // 0 todo, 1 in progress, 2 done
    // Sized once up front, so the recursive calls below fill slots in place and never move the
    // vector.
    p.multinames.resize(raw.size());
    // Resolves an entry depth first. If entry 1 is a type name with base 2 and parameter 3, then 2
    // and 3 are completed before 1 copies them, and the outer loop later skips both as done.
    std::function<void(std::uint32_t)> resolve = [&](std::uint32_t i) {
      if (state[i] == 2) return;
      // Meeting an entry still in progress means a cycle, which by-value type arguments cannot
      // represent and which would recurse without end.
      if (state[i] == 1) fail("type name refers to itself");
      state[i] = 1;
      const RawMultiname& r = raw[i];
      Multiname m;
      m.kind = r.kind;
      // Index 0 leaves the optional absent instead of copying the pool's entry 0.
      if (r.ns) m.ns = p.namespaces[r.ns];
      if (r.set) m.set = p.nsSets[r.set];
      if (r.name) m.name = p.strings[r.name];
      if (r.kind == MnKind::TypeName) {
        resolve(r.base);
        resolve(r.param);
        m.typeArgs = {p.multinames[r.base], p.multinames[r.param]};
      }
      p.multinames[i] = std::move(m);
      state[i] = 2;
    };
    for (std::uint32_t i = 1; i < raw.size(); ++i) resolve(i);
  }

  // Runs while the multiname pool is still being read, so type name operands are checked against
  // the declared count. The string, namespace and set pools are already complete.
  RawMultiname rawMultiname(std::uint32_t mnCount, std::uint32_t entry) {
    const AbcPools& p = r_.pools;
    RawMultiname r;
    std::uint8_t kind = u8();
    r.kind = static_cast<MnKind>(kind);
    switch (r.kind) {
      case MnKind::QName:
      case MnKind::QNameA:
        r.ns = index(p.namespaces.size(), "namespace", true);
        r.name = index(p.strings.size(), "string", true);
        break;
      case MnKind::RTQName:
      case MnKind::RTQNameA:
        r.name = index(p.strings.size(), "string", true);
        break;
      case MnKind::RTQNameL:
      case MnKind::RTQNameLA:
        break;
      case MnKind::Multiname:
      case MnKind::MultinameA:
        r.name = index(p.strings.size(), "string", true);
        r.set = index(p.nsSets.size(), "namespace set", false);
        break;
      case MnKind::MultinameL:
      case MnKind::MultinameLA:
        r.set = index(p.nsSets.size(), "namespace set", false);
        break;
      case MnKind::TypeName:
        r.base = index(mnCount, "multiname", false);
        if (u30() != 1) fail("type name with a parameter count other than 1");
        r.param = index(mnCount, "multiname", false);
        break;
      default:
        fail("multiname entry " + std::to_string(entry) + " has an unknown kind");
    }
    return r;
  }

  // Turns index 0 into an absent value, which the model uses for things like the any type or a
  // missing superclass.
  std::optional<Multiname> optMultiname() {
    std::uint32_t i = index(r_.pools.multinames.size(), "multiname", true);
    if (i == 0) return std::nullopt;
    return r_.pools.multinames[i];
  }
  Multiname requiredMultiname() { return r_.pools.multinames[index(r_.pools.multinames.size(), "multiname", false)]; }
  std::optional<std::string> optString() {
    std::uint32_t i = index(r_.pools.strings.size(), "string", true);
    if (i == 0) return std::nullopt;
    return r_.pools.strings[i];
  }

  // Expects a nonzero `vi`; both callers handle 0 themselves. For True, False and Null the kind
  // byte says everything and the index is not looked at.
  Value value(std::uint32_t vi, std::uint8_t kind) {
    const AbcPools& p = r_.pools;
    auto check = [&](std::size_t size) {
      if (vi >= size) fail("default value index " + std::to_string(vi) + " out of range");
    };
    switch (static_cast<ValueKind>(kind)) {
      case ValueKind::Utf8: check(p.strings.size()); return Value::utf8(p.strings[vi]);
      case ValueKind::Int: check(p.ints.size()); return Value::integer(p.ints[vi]);
      case ValueKind::UInt: check(p.uints.size()); return Value::uinteger(p.uints[vi]);
      case ValueKind::Double: {
        check(p.doubles.size());
        // Built by hand so the bit pattern is copied without passing through a double, which keeps
        // NaN payloads intact.
        Value v;
        v.kind = ValueKind::Double;
        v.dbits = p.doubles[vi];
        return v;
      }
      case ValueKind::False: return Value::boolean(false);
      case ValueKind::True: return Value::boolean(true);
      case ValueKind::Null: return Value::null();
      case ValueKind::Private:
      case ValueKind::Namespace:
      case ValueKind::Package:
      case ValueKind::PackageInternal:
      case ValueKind::Protected:
      case ValueKind::Explicit:
      case ValueKind::StaticProtected:
        check(p.namespaces.size());
        // The resulting kind comes from the namespace entry, not from the kind byte.
        return Value::ns_(p.namespaces[vi]);
      default:
        fail("default value of unknown kind " + std::to_string(kind));
    }
  }

  void readMethods() {
    std::uint32_t n = count(1);
    r_.file.methods.resize(n);
    for (MethodInfo& m : r_.file.methods) {
      // Not checked as a count, but nothing is allocated from it up front: each parameter consumes
      // at least one byte, so an oversized value ends in an out-of-bounds error.
      std::uint32_t params = u30();
      m.returnType = optMultiname();
      for (std::uint32_t i = 0; i < params; ++i) m.paramTypes.push_back(optMultiname());
      m.name = optString();
      m.flags = u8();
      if (m.flags & kHasOptional) {
        std::uint32_t opts = u30();
        if (opts < 1 || opts > params) fail("optional parameter count out of range");
        for (std::uint32_t i = 0; i < opts; ++i) {
          std::uint32_t vi = u30();
          std::uint8_t kind = u8();
          // Here the kind byte is present even for index 0 and must be consumed. Slot traits
          // differ: they omit it.
          m.optionals.push_back(vi == 0 ? Value::none() : value(vi, kind));
        }
      }
      // The names have no count of their own; there is one per parameter.
      if (m.flags & kHasParamNames)
        for (std::uint32_t i = 0; i < params; ++i) m.paramNames.push_back(optString());
    }
  }

  void readMetadata() {
    std::uint32_t n = count();
    r_.file.metadata.resize(n);
    for (Metadata& md : r_.file.metadata) {
      md.name = r_.pools.strings[index(r_.pools.strings.size(), "string", false)];
      std::uint32_t items = count();
      // All keys precede all values, so the keys are held back until their values arrive.
      std::vector<std::optional<std::string>> keys;
      for (std::uint32_t i = 0; i < items; ++i) keys.push_back(optString());
      for (std::uint32_t i = 0; i < items; ++i) {
        auto v = optString();
        // A key may stay absent, but the model's value is a plain string, so index 0 needs a
        // fallback.
        md.items.emplace_back(keys[i], v.value_or(""));
      }
    }
  }

  std::uint32_t methodIndex() {
    std::size_t at = pos_;
    std::uint32_t i = u30();
    // Methods have no implicit entry: 0 is the first method, and the last valid index is the size
    // minus 1.
    if (i >= r_.file.methods.size()) throw AbcReadError("method index " + std::to_string(i) + " out of range", at);
    return i;
  }

  void readInstance(Instance& in) {
    in.name = requiredMultiname();
    in.super = optMultiname();
    in.flags = u8();
    if (in.flags & kClassProtectedNs)
      in.protectedNs = r_.pools.namespaces[index(r_.pools.namespaces.size(), "namespace", false)];
    std::uint32_t n = u30();
    if (n > 0x0FFFFFFF || n > left()) fail("interface count out of range");
    for (std::uint32_t i = 0; i < n; ++i) in.interfaces.push_back(requiredMultiname());
    in.iinit = methodIndex();
    in.traits = traits();
  }

  // Shared by instances, classes, scripts and method bodies. It needs methods, metadata and the
  // instance list in place, since trait indices are checked against them.
  std::vector<Trait> traits() {
    std::uint32_t n = count();
    std::vector<Trait> list(n);
    for (Trait& t : list) {
      t.name = requiredMultiname();
      std::uint8_t kindByte = u8();
      std::uint8_t kind = kindByte & 0x0F;
      // The low four bits hold the kind and the high four the attributes. 0x51 is a final method
      // with metadata: kind 1, attributes 5. The metadata bit is dropped here because the model
      // derives it from the list.
      t.attrs = static_cast<std::uint8_t>((kindByte >> 4) & (kTraitFinal | kTraitOverride));
      switch (kind) {
        case 0:
        case 6: {
          t.kind = static_cast<TraitKind>(kind);
          t.slotId = u30();
          t.type = optMultiname();
          std::uint32_t vi = u30();
          // The kind byte exists only when the index is nonzero; reading it regardless would shift
          // everything after it.
          if (vi != 0) t.value = value(vi, u8());
          break;
        }
        case 4:
          t.kind = TraitKind::Class;
          t.slotId = u30();
          t.index = u30();
          if (t.index >= r_.file.instances.size()) fail("class index out of range");
          break;
        case 1:
        case 2:
        case 3:
          t.kind = static_cast<TraitKind>(kind);
          t.dispId = u30();
          t.index = methodIndex();
          break;
        // Kind 5, Function in the model, also ends up here.
        default:
          fail("unsupported trait kind " + std::to_string(kind));
      }
      if (kindByte & (kTraitMetadata << 4)) {
        std::uint32_t m = count();
        for (std::uint32_t i = 0; i < m; ++i) {
          std::size_t at = pos_;
          std::uint32_t mi = u30();
          if (mi >= r_.file.metadata.size()) throw AbcReadError("metadata index out of range", at);
          t.metadata.push_back(mi);
        }
      }
    }
    return list;
  }

  void readBody(MethodBody& b) {
    b.method = methodIndex();
    b.maxStack = u30();
    b.localCount = u30();
    b.initScopeDepth = u30();
    b.maxScopeDepth = u30();
    std::uint32_t len = u30();
    // Must come before the iterators below are formed, as they may not point past the end. The
    // code bytes are copied without being decoded.
    need(len);
    b.code.assign(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.begin() + static_cast<std::ptrdiff_t>(pos_ + len));
    pos_ += len;
    std::uint32_t n = count();
    b.exceptions.resize(n);
    for (ExceptionInfo& e : b.exceptions) {
      e.from = u30();
      e.to = u30();
      e.target = u30();
      e.type = optMultiname();
      e.varName = optMultiname();
    }
    b.traits = traits();
  }

  // A view, not a copy: the caller's bytes must stay alive while reading.
  std::span<const std::uint8_t> b_;
  // Never passes the end of the block, because bounds are checked before it advances; left()
  // depends on that.
  std::size_t pos_ = 0;
  ReadResult r_;
};

}  // namespace

// The result owns copies of all it holds, so the input may be released afterwards.
ReadResult readAbc(std::span<const std::uint8_t> bytes) { return Reader(bytes).run(); }

}  // namespace abc
