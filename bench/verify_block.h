// bench/verify_block.h: a generated ABC block of many method bodies for the
// verifier's benchmark (and the seeds of fuzz_abc): each body is the
// initialiser of a script of its own, takes a String, and runs loops that
// call a method of the String, read its length, branch back to labels, add
// and convert, so that merges, loop headers and early binding all take part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/byte_writer.h"

namespace bench {

struct VerifyBlock {
  std::vector<std::uint8_t> bytes;
  std::uint64_t codeBytes = 0;  // bytes of byte code in all bodies
};

inline VerifyBlock makeVerifyBlock(std::uint32_t methods, std::uint32_t loopsPerBody) {
  const abc::Ns pub{abc::NsKind::Package, ""};
  const abc::Ns as3{abc::NsKind::Namespace, "http://zemplar.invalid/AS3/2024"};
  const abc::Multiname charAt = abc::qname(as3, "charAt");
  const abc::Multiname length = abc::qname(pub, "length");
  abc::AbcFile file;
  file.extras.multinames = {charAt, length};
  file.extras.strings = {"x"};
  for (std::uint32_t i = 0; i < methods; ++i) {
    abc::MethodInfo m;
    m.paramTypes.push_back(abc::qname(pub, "String"));
    m.returnType = abc::qname(pub, "String");
    file.methods.push_back(m);
    abc::Script s;
    s.init = i;
    file.scripts.push_back(s);
  }
  const abc::AbcPools pools = abc::emitAbc(file).pools;
  std::vector<std::uint8_t> code;
  const auto op = [&](std::uint8_t b) { code.push_back(b); };
  const auto u30 = [&](std::uint32_t v) {
    abc::ByteWriter w;
    w.u30(v);
    code.insert(code.end(), w.bytes().begin(), w.bytes().end());
  };
  const auto s24 = [&](std::int32_t v) {
    for (int k = 0; k < 3; ++k) code.push_back(std::uint8_t(std::uint32_t(v) >> (8 * k)));
  };
  const auto patch = [&](std::size_t at, std::int32_t v) {
    for (int k = 0; k < 3; ++k) code[at + std::size_t(k)] = std::uint8_t(std::uint32_t(v) >> (8 * k));
  };
  VerifyBlock out;
  for (std::uint32_t i = 0; i < methods; ++i) {
    code.clear();
    op(0xD0);  // getlocal0
    op(0x30);  // pushscope
    for (std::uint32_t l = 0; l < loopsPerBody; ++l) {
      op(0x24), op(0), op(0xD7);  // pushbyte 0; setlocal3
      op(0x10);                  // jump cond
      const std::size_t jumpAt = code.size();
      s24(0);
      const std::size_t loop = code.size();
      op(0x09);                                                         // label
      op(0xD1), op(0xD3), op(0x46), u30(pools.multinameIndex(charAt)), u30(1), op(0x29);  // s.charAt(i); pop
      op(0xD3), op(0xC0), op(0xD7);                                     // i = i + 1 (int)
      const std::size_t cond = code.size();
      patch(jumpAt, std::int32_t(cond - (jumpAt + 3)));
      op(0xD3), op(0xD1), op(0x66), u30(pools.multinameIndex(length));  // i; s.length
      op(0x15);                                                         // iflt loop
      s24(std::int32_t(loop) - std::int32_t(code.size() + 3));
      op(0x2C), u30(pools.stringIndex("x")), op(0xD1), op(0xA0), op(0x85), op(0xD5);  // s = "x" + s
    }
    op(0xD1), op(0x48);  // return s
    abc::MethodBody body;
    body.method = i;
    body.maxStack = 4;
    body.localCount = 4;
    body.initScopeDepth = 0;
    body.maxScopeDepth = 1;
    body.code = code;
    out.codeBytes += code.size();
    file.bodies.push_back(body);
  }
  out.bytes = abc::emitAbc(file).bytes;
  return out;
}

}  // namespace bench
