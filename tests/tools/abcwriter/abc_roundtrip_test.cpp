// tests/tools/abcwriter/abc_roundtrip_test.cpp: encodings of the writer, and
// emit followed by read giving the model back with canonically sorted pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/abc_reader.h"
#include "tools/abcwriter/byte_writer.h"

namespace {

using abc::Ns;
using abc::NsKind;

// The rows of var32 sit on the edges of its seven-bit groups: the lowest group comes first, and
// the top bit of a byte says that another byte follows. So 127 fits in 0x7F, while 128 is an empty
// low group with the continue bit, 0x80, then 0x01. Five bytes carry 35 bits, so a full 32-bit
// value leaves just four bits for the last byte.
TEST(AbcWriterTest, VariableLengthEncodings) {
  struct Case {
    const char* name;
    std::uint32_t value;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"zero", 0, {0x00}},
      {"one byte max", 127, {0x7F}},
      {"two bytes min", 128, {0x80, 0x01}},
      {"u30 max", (1u << 30) - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x03}},
      {"int -1 takes five bytes", 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"2^28 needs the fifth byte", 1u << 28, {0x80, 0x80, 0x80, 0x80, 0x01}},
  };
  for (const Case& c : cases) {
    // A fresh writer for each row, since bytes() is compared as a whole and must hold this value
    // alone.
    abc::ByteWriter w;
    w.var32(c.value);
    EXPECT_EQ(w.bytes(), c.bytes) << c.name;
  }
  abc::ByteWriter w;
  w.d64(1.0);
  // 1.0 has the bit pattern 0x3FF0000000000000, so with the low byte first the six zero bytes lead
  // and 0xF0, 0x3F end it.
  EXPECT_EQ(w.bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F})) << "little-endian double";
}

// Builds the model from scratch on each call, so two calls give equal but independent files. Its
// parts refer to each other by position: methods 0 to 2 are m0, m1 and m2, and iinit, cinit, init,
// Trait::index and MethodBody::method hold such positions. Reordering a list means changing those
// numbers too.
abc::AbcFile sampleFile() {
  Ns pub{NsKind::Package, ""}, pkg{NsKind::Package, "a.b"}, priv{NsKind::Private, "a.b:C"};
  abc::AbcFile f;
  abc::MethodInfo m0;
  m0.paramTypes = {abc::qname(pub, "int"), std::nullopt, abc::typeName(abc::qname(pkg, "Vector"), abc::qname(pkg, "C"))};
  m0.returnType = abc::qname(pub, "Number");
  m0.name = "zeta";
  m0.flags = abc::kHasOptional | abc::kNeedRest | abc::kHasParamNames;
  // NaN is unequal to itself as a double, so the round trip also needs a comparison of values that
  // does not rest on plain double equality.
  m0.optionals = {abc::Value::utf8("\xE2\x82\xAC"), abc::Value::number(std::numeric_limits<double>::quiet_NaN())};
  m0.paramNames = {"a", std::nullopt, "c"};
  abc::MethodInfo m1;
  m1.flags = abc::kNative;
  m1.optionals = {};
  abc::MethodInfo m2;
  m2.flags = abc::kNeedActivation;
  m2.returnType = abc::qname(pub, "void");
  f.methods = {m0, m1, m2};
  f.metadata = {{"Event", {{std::string("name"), "x"}, {std::nullopt, "keyless"}}}, {"Empty", {}}};
  abc::Instance in;
  in.name = abc::qname(pkg, "C");
  in.super = abc::qname(pub, "Object");
  in.flags = abc::kClassSealed | abc::kClassProtectedNs;
  in.protectedNs = Ns{NsKind::Protected, "a.b:C"};
  in.interfaces = {abc::qname(pkg, "I")};
  in.iinit = 1;
  abc::Trait slot;
  slot.name = abc::qname(priv, "_x");
  slot.kind = abc::TraitKind::Const;
  slot.type = abc::qname(pub, "int");
  slot.value = abc::Value::integer(-7);
  // Positions in f.metadata: 0 is Event, 1 is Empty.
  slot.metadata = {0, 1};
  abc::Trait getter;
  getter.name = abc::multiname({pkg, Ns{NsKind::Package, std::string("a.b") + "\xEE\x8A\x95"}}, "g");
  getter.kind = abc::TraitKind::Getter;
  getter.index = 0;
  getter.attrs = abc::kTraitFinal | abc::kTraitOverride;
  in.traits = {slot, getter};
  f.instances = {in};
  abc::Class cl;
  cl.cinit = 2;
  abc::Trait ns;
  ns.name = abc::qname(pub, "N");
  ns.kind = abc::TraitKind::Slot;
  ns.value = abc::Value::ns_(Ns{NsKind::Namespace, "urn:x"});
  cl.traits = {ns};
  f.classes = {cl};
  abc::Script s;
  s.init = 2;
  abc::Trait ct;
  ct.name = abc::qname(pkg, "C");
  ct.kind = abc::TraitKind::Class;
  ct.index = 0;
  abc::Trait u;
  u.name = abc::qname(pub, "big");
  u.kind = abc::TraitKind::Slot;
  u.value = abc::Value::uinteger(4294967295u);
  abc::Trait t;
  t.name = abc::qname(pub, "flag");
  t.value = abc::Value::boolean(true);
  s.traits = {ct, u, t};
  f.scripts = {s};
  abc::MethodBody b;
  // The one body belongs to m2, which also serves as class and script initializer. m1 is native
  // and so has none.
  b.method = 2;
  b.maxStack = 3;
  b.localCount = 2;
  b.initScopeDepth = 1;
  b.maxScopeDepth = 4;
  b.code = {0xD0, 0x30, 0x47};
  b.exceptions = {{0, 2, 2, abc::qname(pub, "Error"), abc::qname(pub, "e")}};
  abc::Trait act;
  act.name = abc::qname(pub, "local");
  act.value = abc::Value::null();
  b.traits = {act};
  f.bodies = {b};
  // No definition above uses these constants, so they reach the pools through extras alone.
  f.extras.strings = {"%[0-9]"};
  f.extras.multinames = {abc::qname(Ns{NsKind::Namespace, "urn:AS3"}, "toString")};
  // Kept as bits, because -0.0 == 0.0 as doubles and the sign would be lost in a comparison by
  // value.
  f.extras.doubleBits = {abc::Value::number(-0.0).dbits};
  f.extras.ints = {-2147483647 - 1};
  return f;
}

TEST(AbcWriterTest, EmittedBlockReadsBackToTheSameModel) {
  abc::AbcFile f = sampleFile();
  abc::EmitResult e = abc::emitAbc(f);
  abc::ReadResult r = abc::readAbc(e.bytes);
  EXPECT_TRUE(abc::sameDefinitions(f, r.file));
  EXPECT_EQ(r.pools.strings, e.pools.strings);
  EXPECT_EQ(r.pools.multinames, e.pools.multinames);
  EXPECT_EQ(r.pools.doubles, e.pools.doubles);
  EXPECT_EQ(r.pools.ints, e.pools.ints);
  EXPECT_NE(r.pools.stringIndex("%[0-9]"), 0u) << "extra constants are pooled";
  // Pools are sorted by value, whatever order the model used them in.
  EXPECT_TRUE(std::is_sorted(r.pools.strings.begin() + 1, r.pools.strings.end()));
  // The sorted range starts at entry 1, as entry 0 of an ABC pool is reserved and takes no part in
  // the order.
  EXPECT_TRUE(std::is_sorted(r.pools.namespaces.begin() + 1, r.pools.namespaces.end()));
  EXPECT_TRUE(std::is_sorted(r.pools.multinames.begin() + 1, r.pools.multinames.end()));
}

TEST(AbcWriterTest, BytesDependOnlyOnTheModel) {
  abc::AbcFile a = sampleFile();
  abc::AbcFile b = sampleFile();
  std::reverse(b.extras.strings.begin(), b.extras.strings.end());
  // A string that is both an extra and a name in the model must be pooled once; a second entry
  // would shift later indexes and change the bytes.
  b.extras.strings.push_back("zeta");  // already used as a method name
  EXPECT_EQ(abc::emitAbc(a).bytes, abc::emitAbc(b).bytes);
  EXPECT_EQ(abc::emitAbc(a).bytes, abc::emitAbc(a).bytes);
}

}  // namespace
