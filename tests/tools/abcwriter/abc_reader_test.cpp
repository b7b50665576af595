// tests/tools/abcwriter/abc_reader_test.cpp: the reader refuses malformed
// blocks with a clear error instead of reading out of bounds.
#include <gtest/gtest.h>

#include <functional>

#include "tools/abcwriter/abc_reader.h"
#include "tools/abcwriter/byte_writer.h"

namespace {

// A minimal valid block: empty pools, one method, one script; `patch` may
// replace any part to make it malformed.
struct Parts {
  std::function<void(abc::ByteWriter&)> version = [](abc::ByteWriter& w) {
    w.u16(16);
    w.u16(46);
  };
  std::function<void(abc::ByteWriter&)> pools = [](abc::ByteWriter& w) {
    for (int i = 0; i < 7; ++i) w.u30(0);
  };
  std::function<void(abc::ByteWriter&)> methods = [](abc::ByteWriter& w) {
    w.u30(1);
    w.raw(std::vector<std::uint8_t>{0, 0, 0, 0});  // no params, any return, no name, flags 0
  };
  std::function<void(abc::ByteWriter&)> rest = [](abc::ByteWriter& w) {
    w.u30(0);                                          // metadata
    w.u30(0);                                          // classes
    w.raw(std::vector<std::uint8_t>{1, 0, 0});         // one script: init 0, no traits
    w.u30(0);                                          // bodies
  };
  std::vector<std::uint8_t> bytes() const {
    abc::ByteWriter w;
    version(w);
    pools(w);
    methods(w);
    rest(w);
    return w.take();
  }
};

TEST(AbcReaderTest, MinimalBlockReads) { EXPECT_NO_THROW(abc::readAbc(Parts().bytes())); }

TEST(AbcReaderTest, MalformedBlocksAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Parts&)> patch;
    const char* message;
  };
  const Case cases[] = {
      {"three bytes", [](Parts& p) { p = Parts(); p.pools = p.methods = p.rest = [](abc::ByteWriter&) {}; p.version = [](abc::ByteWriter& w) { w.raw(std::vector<std::uint8_t>{16, 0, 46}); }; }, "read out of bounds"},
      {"version 46.15", [](Parts& p) { p.version = [](abc::ByteWriter& w) { w.u16(15); w.u16(46); }; }, "not an ABC 46.16 block (major 46, minor 15)"},
      {"truncated after the pools", [](Parts& p) { p.methods = p.rest = [](abc::ByteWriter&) {}; }, "read out of bounds"},
      {"count larger than the bytes left", [](Parts& p) { p.pools = [](abc::ByteWriter& w) { w.u30(1000); }; }, "count 1000 larger than the bytes left"},
      {"u30 of 2^30", [](Parts& p) { p.methods = [](abc::ByteWriter& w) { w.raw(std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0x80, 0x04}); }; }, "u30 value out of range"},
      {"string reaching the end", [](Parts& p) { p.pools = [](abc::ByteWriter& w) { w.u30(0); w.u30(0); w.u30(0); w.u30(2); w.u30(3); w.raw(std::vector<std::uint8_t>{'a', 'b', 'c'}); }; p.methods = p.rest = [](abc::ByteWriter&) {}; }, "string constant reaches the end of the block"},
      {"overlong UTF-8", [](Parts& p) { p.pools = [](abc::ByteWriter& w) { w.u30(0); w.u30(0); w.u30(0); w.u30(2); w.u30(2); w.raw(std::vector<std::uint8_t>{0xC0, 0x80}); for (int i = 0; i < 3; ++i) w.u30(0); }; }, "not valid UTF-8"},
      {"surrogate in UTF-8", [](Parts& p) { p.pools = [](abc::ByteWriter& w) { w.u30(0); w.u30(0); w.u30(0); w.u30(2); w.u30(3); w.raw(std::vector<std::uint8_t>{0xED, 0xA0, 0x80}); for (int i = 0; i < 3; ++i) w.u30(0); }; }, "not valid UTF-8"},
      {"unknown namespace kind", [](Parts& p) { p.pools = [](abc::ByteWriter& w) { for (int i = 0; i < 4; ++i) w.u30(0); w.u30(2); w.u8(0x42); w.u30(0); w.u30(0); w.u30(0); }; }, "namespace entry 1 has an unknown kind"},
      {"type name with two parameters", [](Parts& p) { p.pools = [](abc::ByteWriter& w) { for (int i = 0; i < 6; ++i) w.u30(0); w.u30(3); w.u8(0x11); w.u8(0x1D); w.u30(1); w.u30(2); }; }, "parameter count other than 1"},
      {"return type outside the pool", [](Parts& p) { p.methods = [](abc::ByteWriter& w) { w.u30(1); w.raw(std::vector<std::uint8_t>{0, 5, 0, 0}); }; }, "multiname index 5 out of range"},
      {"optional count above the parameters", [](Parts& p) { p.methods = [](abc::ByteWriter& w) { w.u30(1); w.raw(std::vector<std::uint8_t>{0, 0, 0, 0x08, 1, 0, 0}); }; }, "optional parameter count out of range"},
      {"script init outside the methods", [](Parts& p) { p.rest = [](abc::ByteWriter& w) { w.u30(0); w.u30(0); w.raw(std::vector<std::uint8_t>{1, 3, 0}); w.u30(0); }; }, "method index 3 out of range"},
      {"unsupported trait kind", [](Parts& p) { p.pools = [](abc::ByteWriter& w) { for (int i = 0; i < 6; ++i) w.u30(0); w.u30(2); w.u8(0x07); w.u30(0); w.u30(0); }; p.rest = [](abc::ByteWriter& w) { w.u30(0); w.u30(0); w.raw(std::vector<std::uint8_t>{1, 0, 1, 1, 5, 0, 0}); w.u30(0); }; }, "unsupported trait kind 5"},
  };
  for (const Case& c : cases) {
    Parts p;
    c.patch(p);
    try {
      abc::readAbc(p.bytes());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const abc::AbcReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

}  // namespace
