// Print writers and string streams, the VM error messages and the throw of
// a VM error, and the XML escapes.
#include "vm/core/output_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/error_messages.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"

namespace {

using namespace zemplar;
using vm_test::CoreFixture;
using vm_test::text;

// Collects what a writer hands it and takes at most `limit` bytes over all calls together, so a
// test can provoke a short write.
class Capture : public OutputStream {
 public:
  std::int32_t write(const void* bytes, std::int32_t count) override {
    // With limit 2 and count 3 this takes 2 and leaves limit at 0, so later writes take nothing
    // until a test raises it again.
    const std::int32_t taken = count < limit ? count : limit;
    out.append(static_cast<const char*>(bytes), std::size_t(taken));
    limit -= taken;
    return taken;
  }
  std::string out;
  std::int32_t limit = 1 << 30;
};

TEST(OutputStreamTest, PrintWriterFormsAndColumns) {
  CoreFixture f;
  Capture sink;
  PrintWriter w(f.core, &sink);
  w.writeChar('a').writeChar('\t').writeChar('b');
  // The 'a' ends at column 1, the tab moves on to 8 and the 'b' makes 9, which fits tab stops
  // eight columns apart.
  EXPECT_EQ(w.column(), 9);
  w.writeChar('\n');
  EXPECT_EQ(w.column(), 0);
  sink.out.clear();

  // The closing 0 ends the string, since it is passed with length -1. The surrogate pair D83D DE00
  // is expected as two three-byte sequences, one per unit, not as a single four-byte one.
  const char16_t units[] = {'x', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
  struct Case {
    const char* name;
    std::function<void(PrintWriter&)> write;
    std::string expected;
  };
  // In formats a null argument writes nothing, while writeString(nullptr) writes "(null)". In
  // "a%xb%3c%" the unknown "%x" and the lone "%" at the end vanish and "%3" takes the third
  // argument, which leaves "ab3c".
  const Case cases[] = {
      {"hex_byte", [](PrintWriter& p) { p.writeHexByte(10); }, "0A"},
      {"hex_word", [](PrintWriter& p) { p.writeHexWord(255); }, "00FF"},
      {"unicode_ascii", [](PrintWriter& p) { p.writeUnicodeChar('q'); }, "q"},
      {"unicode_two", [](PrintWriter& p) { p.writeUnicodeChar(0xE9); }, "\xC3\xA9"},
      {"unicode_six", [](PrintWriter& p) { p.writeUnicodeChar(0x7FFFFFFF); }, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {"null_string", [](PrintWriter& p) { p.writeString(nullptr); }, "(null)"},
      {"string_units", [&](PrintWriter& p) { p.writeString(f.core->newStringUTF16(units, -1)); },
       "x\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80"},
      {"format", [&](PrintWriter& p) { p.writeFormat("%1 and %2", f.core->newStringLatin1("one"), nullptr); },
       "one and "},
      {"format_other", [&](PrintWriter& p) { p.writeFormat("a%xb%3c%", nullptr, nullptr, f.core->newStringLatin1("3")); },
       "ab3c"},
      {"namespace_null", [](PrintWriter& p) { p.writeNamespace(nullptr); }, "null"},
      {"namespace", [&](PrintWriter& p) { p.writeNamespace(f.core->newNamespace(f.core->internStringLatin1("u.v"), 0)); },
       "u.v"},
      {"multiname", [&](PrintWriter& p) {
         p.writeMultiname(Multiname(f.core->newNamespace(f.core->internStringLatin1("u.v"), 0),
                                    f.core->internStringLatin1("N")));
       }, "u.v::N"},
      {"double", [](PrintWriter& p) { p.writeDouble(0.1); }, "0.1"},
      {"double_nan", [](PrintWriter& p) { p.writeDouble(__builtin_nan("")); }, "NaN"},
      {"int", [](PrintWriter& p) { p.writeInt(-7); }, "-7"},
      {"uint", [](PrintWriter& p) { p.writeUint(4294967295u); }, "4294967295"},
  };
  for (const Case& c : cases) {
    sink.out.clear();
    c.write(w);
    EXPECT_EQ(sink.out, c.expected) << c.name;
  }
  // Must be checked before the limit is lowered below: it shows that no case above left the writer
  // in the failed state.
  EXPECT_FALSE(w.failed());

  // Without a stream everything is swallowed; a short sink is reported.
  PrintWriter silent(f.core);
  EXPECT_EQ(silent.write("abc", 3), 0);
  EXPECT_FALSE(silent.failed());
  // The short write comes last because it uses up the sink. Two of the three bytes go through, and
  // the writer reports both the count and the failure.
  sink.limit = 2;
  EXPECT_EQ(w.write("abc", 3), 2);
  EXPECT_TRUE(w.failed());
}

TEST(OutputStreamTest, StringStreamGrowsAndStaysTerminated) {
  CoreFixture f;
  StringOutputStream stream(f.gc);
  EXPECT_EQ(stream.length(), 0);
  EXPECT_STREQ(stream.c_str(), "");
  EXPECT_GE(stream.capacity(), 256);
  const std::string bytes(300, 'q');
  EXPECT_EQ(stream.write(bytes.data(), 300), 300);
  // 602 is twice 301, the 300 bytes plus their terminator, so growth has to leave spare room
  // beyond what this write needs.
  EXPECT_GE(stream.capacity(), 602);
  EXPECT_EQ(stream.length(), 300);
  EXPECT_EQ(std::strlen(stream.c_str()), 300u);
  EXPECT_EQ(stream.write("end", 3), 3);
  EXPECT_EQ(std::string(stream.c_str()), bytes + "end");

  TextBufferWriter writer(f.core);
  // A valid pair followed by a lone low surrogate: the round trip must neither merge, replace nor
  // drop units, so four come back, the closing 0 not counted.
  const char16_t units[] = {'a', 0xD83D, 0xDE00, 0xDC00, 0};
  writer.writeString(f.core->newStringUTF16(units, -1));
  String* back = writer.toString();
  // Fatal on purpose, so the loop never indexes past the end of a shorter string.
  ASSERT_EQ(back->length(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back->codeUnitAt(i), units[i]) << i;
}

// A debugger stand-in: the core only tests that one is attached.
Debugger* someDebugger() {
  // Only the address matters: it is non-null and stays valid for the whole run, but no Debugger
  // lives there, so nothing may call through it.
  static char token;
  return reinterpret_cast<Debugger*>(&token);
}

TEST(ErrorMessageTest, MessagesWithAndWithoutADebugger) {
  CoreFixture f;
  DudCore* core = f.core;
  EXPECT_EQ(text(core->getErrorMessage(1009)), "Error #1009");
  EXPECT_EQ(text(core->getErrorMessage(1036)), "Error #1036");
  core->setDebugger(someDebugger());
  EXPECT_EQ(text(core->getErrorMessage(1009)),
            "Error #1009: Cannot access a property or method of a null object reference.");
  // A debugger adds text only for ids that have a row. 1036 has none, and 999 and 1511 lie just
  // outside 1000 and 1510, which do.
  EXPECT_EQ(text(core->getErrorMessage(1036)), "Error #1036");
  EXPECT_EQ(text(core->getErrorMessage(999)), "Error #999");
  EXPECT_EQ(text(core->getErrorMessage(1511)), "Error #1511");
  EXPECT_EQ(text(core->getErrorMessage(1000)), "Error #1000: The system is out of memory.");
  EXPECT_EQ(text(core->getErrorMessage(1510)),
            "Error #1510: When the callback argument is a method of a class, the optional this argument must be null.");
  // The lookup leaves %1 and %2 as they are; they are filled in when the error is thrown.
  EXPECT_EQ(text(core->getErrorMessage(1083)), "Error #1083: The prefix \"%1\" for element \"%2\" is not bound.");

  // Every id of the index is found at its own row, and the absent ones are not.
  std::int32_t found = 0;
  for (std::int32_t id = 990; id < 1520; ++id) {
    String* m = core->lookupMessage(id, kVmErrorIndex, kVmErrorMessages[0], kVmErrorCount);
    if (m == nullptr) continue;
    ++found;
    // The ids are tried in rising order, so the nth one found must carry the text of row n - 1. An
    // index entry that is out of order or shifted by one fails here.
    EXPECT_EQ(text(m), kVmErrorMessages[0][found - 1]) << id;
  }
  // Catches rows that no id in the range reaches, which the comparison in the loop can't notice.
  EXPECT_EQ(found, kVmErrorCount);
  for (std::int32_t absent : {1036, 1048, 1055, 1062, 1099, 1105, 1106, 1129, 1499}) {
    EXPECT_EQ(core->lookupMessage(absent, kVmErrorIndex, kVmErrorMessages[0], kVmErrorCount), nullptr) << absent;
  }
}

TEST(ErrorMessageTest, ThrowFillsThePlaceholders) {
  CoreFixture f;
  DudCore* core = f.core;
  // Needed for the full texts: without a debugger the message stops after the number, as the last
  // part of this test checks.
  core->setDebugger(someDebugger());
  struct Case {
    const char* name;
    std::int32_t id;
    const char* t1;
    const char* t2;
    const char* t3;
    std::string expected;
  };
  // A missing argument leaves its place empty, hence the two spaces in "A and  cannot". The
  // Latin-1 byte E9 comes out as UTF-8 C3 A9.
  const Case cases[] = {
      {"two_arguments", 1034, "5", "int", nullptr, "Error #1034: Type Coercion failed: cannot convert 5 to int."},
      {"missing_second", 1068, "A", nullptr, nullptr, "Error #1068: A and  cannot be reconciled."},
      {"three_arguments", 1063, "f()", "1", "2", "Error #1063: Argument count mismatch on f(). Expected 1, got 2."},
      {"quoted", 1083, "p", "e", nullptr, "Error #1083: The prefix \"p\" for element \"e\" is not bound."},
      {"non_ascii", 1065, "caf\xE9", nullptr, nullptr, "Error #1065: Variable caf\xC3\xA9 is not defined."},
  };
  for (const Case& c : cases) {
    auto arg = [&](const char* t) { return t != nullptr ? core->newStringLatin1(t) : nullptr; };
    try {
      core->throwErrorV(ErrorKind::TypeError, c.id, arg(c.t1), arg(c.t2), arg(c.t3));
      // Reached only when nothing was thrown; FAIL then leaves the whole test, so later cases
      // don't run.
      FAIL() << c.name;
    } catch (const VMErrorException& e) {
      EXPECT_EQ(e.kind, ErrorKind::TypeError) << c.name;
      EXPECT_EQ(e.id, c.id) << c.name;
      EXPECT_EQ(e.message, c.expected) << c.name;
      // An argument that was not passed is recorded as absent, not as an empty string.
      EXPECT_EQ(e.arguments[1].has_value(), c.t2 != nullptr) << c.name;
    }
  }
  core->setDebugger(nullptr);
  try {
    core->throwErrorV(ErrorKind::RangeError, 1125, core->newStringLatin1("7"), core->newStringLatin1("3"));
    FAIL();
  } catch (const VMErrorException& e) {
    EXPECT_EQ(e.message, "Error #1125");
    // The arguments are recorded even when the message, lacking a debugger, has no text to put
    // them in.
    EXPECT_EQ(e.arguments[0], "7");
    EXPECT_EQ(e.arguments[1], "3");
    EXPECT_FALSE(e.arguments[2].has_value());
  }
}

TEST(ErrorMessageTest, XmlEscapes) {
  CoreFixture f;
  DudCore* core = f.core;
  struct Case {
    const char* name;
    String* value;
    const char* expected;
  };
  // The zero sits inside the value, so its length 3 is passed explicitly.
  const char nul[] = {'a', 0, 'b'};
  // Element text escapes & < > and keeps quotes, tabs and blanks unless trimming is asked for.
  // Attribute values also escape quotes, tab, line feed and carriage return but keep >.
  // toXMLString trims a string's outer blanks before escaping.
  const Case cases[] = {
      {"element_trim_blank", core->escapeElementValue(core->newStringLatin1("  "), true), ""},
      {"element_lt", core->escapeElementValue(core->newStringLatin1("<"), false), "&lt;"},
      {"element_all", core->escapeElementValue(core->newStringLatin1(" a&b<c>\"d\" "), true),
       "a&amp;b&lt;c&gt;\"d\""},
      {"element_untrimmed", core->escapeElementValue(core->newStringLatin1(" x\t"), false), " x\t"},
      {"element_nul", core->escapeElementValue(core->newStringLatin1(nul, 3), false), "a&#x0;b"},
      {"attribute", core->escapeAttributeValue(vm_test::str(core, "a>\t\n\r\"&<")),
       "a>&#x9;&#xA;&#xD;&quot;&amp;&lt;"},
      {"attribute_number", core->escapeAttributeValue(atom::fromInteger(3)), "3"},
      {"xml_true", core->toXMLString(atom::kTrue), "true"},
      {"xml_null", core->toXMLString(atom::kNullObject), "null"},
      {"xml_undefined", core->toXMLString(atom::kUndefined), "undefined"},
      {"xml_string", core->toXMLString(vm_test::str(core, " <a> ")), "&lt;a&gt;"},
      {"xml_number", core->toXMLString(core->allocDouble(0.5)), "0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.value), c.expected) << c.name;
  // 0x3A9 is 3 * 256 + 169 = 937, and the expected text spells it in decimal.
  const char16_t wide[] = {'<', 0x3A9, 0};
  EXPECT_EQ(text(core->escapeElementValue(core->newStringUTF16(wide, -1), false)), "&lt;\\u937");
}

}  // namespace
