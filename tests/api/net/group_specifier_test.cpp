// sprax.net.GroupSpecifier: the texts it builds (flags, names, passwords
// and their hashes against sha256sum, IP multicast addresses in both
// readings, bootstrap peers), the errors of bad arguments, that the group
// layer's parser accepts and understands its texts, and the two natives.
#include "api/net/groupspec_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/rtmfp/app/group_specifier.h"
#include "tests/api/net/net_test_support.h"

namespace {

using namespace zemplar;
using net_test::Bytes;
using net_test::NetFixture;

// sha256sum of the bytes, as its 64 hexadecimal digits.
std::string shellSha256(const std::string& bytes) {
  // Each byte becomes a backslash and three octal digits, so 'a' (97) is written \141. Quotes,
  // zero bytes and bytes above 127 thus reach sha256sum without the shell reading them as syntax.
  std::string escaped;
  // The loop variable must be unsigned: a signed 0xff would widen to -1 and print as eleven octal
  // digits instead of 377.
  for (const unsigned char c : bytes) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    escaped += octal;
  }
  const std::string command = "printf '" + escaped + "' | sha256sum";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  // sha256sum prints the digest first and a file name after it, so only the first 64 characters
  // are kept. A failed run gives an empty string, which cannot equal a real digest.
  return read ? std::string(line, 64) : std::string();
}

std::string hexOf(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// An empty text passes too, so callers check the length separately.
bool isLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reports failure with 0 and leaves the buffer untouched. Tests install it to reach the error
// paths of makeUnique and GetCryptoRandomString, then put the default back with
// setRandomSource(nullptr).
int failingRandom(unsigned char*, int) { return 0; }

// The helpers construct objects and reach their members through the player's class, by public
// name, so the tests take the path that script takes. Each test gets a fresh NetFixture and
// therefore its own class object.
class GroupSpecifierTest : public ::testing::Test {
 protected:
  GroupspecClass* cls() { return static_cast<GroupspecClass*>(f.top->playerClass(GroupspecClass::kPlayerClassId)); }
  String* utf8(const char* text) { return f.p.core->newStringUTF8CString(text); }
  Atom s(const char* text) { return utf8(text)->toAtom(); }
  Atom num(double value) { return f.p.core->doubleToAtom(value); }

  ScriptObject* make(const char* name) {
    return f.p.kept->keep(f.top->constructWithFormat<"S">(cls(), utf8(name)));
  }
  // The default, toString, gives the specifier with its authorizations appended; the other method
  // names used in the tests select one of the two parts.
  std::string text(ScriptObject* spec, const char* method = "toString") { return f.text(f.call(spec, method)); }
  void set(ScriptObject* spec, const char* property, bool on) {
    f.top->setPublicProperty(spec->toAtom(), f.str(property), on ? atom::kTrue : atom::kFalse);
  }
  bool get(ScriptObject* spec, const char* property) {
    return f.top->getPublicProperty(spec->toAtom(), f.str(property)) == atom::kTrue;
  }
  // A static member of the class called by name.
  Atom callStatic(const char* method, std::vector<Atom> args) { return f.call(cls(), method, std::move(args)); }

  NetFixture f;
};

TEST_F(GroupSpecifierTest, FlagsAndNameMakeTheTextInItsOrder) {
  ScriptObject* spec = make("abc");
  // Each record is a length, a type and a body, in hexadecimal. Here 04 counts the type byte 0e
  // and the three bytes of "abc", and the final 00 ends this part of the text.
  EXPECT_EQ(text(spec), "G:040e61626300");
  EXPECT_EQ(text(spec, "groupspecWithoutAuthorizations"), "G:040e61626300");
  EXPECT_EQ(text(spec, "authorizations"), "");
  EXPECT_EQ(f.text(spec->toAtom()), "G:040e61626300");  // string conversion calls toString

  const char* const flags[] = {"routingEnabled",       "multicastEnabled",   "objectReplicationEnabled",
                               "postingEnabled",       "serverChannelEnabled", "peerToPeerDisabled",
                               "ipMulticastMemberUpdatesEnabled"};
  for (const char* flag : flags) {
    EXPECT_FALSE(get(spec, flag)) << flag;
    set(spec, flag, true);
    EXPECT_TRUE(get(spec, flag)) << flag;
  }
  // Records stand in ascending order of type, not in the order they were set. A flag is a length
  // of 01 and its type, and the name (0e) falls between 010d and 011b.
  EXPECT_EQ(text(spec), "G:0100010101020103010c010d040e616263011b00");
  set(spec, "multicastEnabled", false);
  set(spec, "peerToPeerDisabled", false);
  set(spec, "routingEnabled", true);  // setting twice keeps one record
  // Clearing a flag removes its whole record: 0101 and 010d are gone, and the rest keeps its
  // order.
  EXPECT_EQ(text(spec), "G:010001020103010c040e616263011b00");
  EXPECT_FALSE(get(spec, "multicastEnabled"));
}

TEST_F(GroupSpecifierTest, NamesAreUtf8WithTheirLengthAsVariableLengthNumber) {
  struct Case {
    std::string name;
    std::string record;
  };
  // The sizes lie around the point where the length, which includes the type byte, outgrows seven
  // bits. 127 + 1 = 128 is written 81 00 (1 * 128 + 0), and 299 + 1 = 300 is written 82 2c (2 *
  // 128 + 44).
  const std::string n126(126, 'x'), n127(127, 'x'), n299(299, 'x');
  const Case cases[] = {
      {"\xc3\xa9", "030ec3a9"},                // two UTF-8 bytes
      {n126, "7f0e" + hexOf(n126)},            // 127 bytes with the type: one length byte
      {n127, "81000e" + hexOf(n127)},          // 128: two
      {n299, "822c0e" + hexOf(n299)},          // 300
  };
  for (const Case& c : cases) {
    ScriptObject* spec = make(c.name.c_str());
    EXPECT_EQ(text(spec), "G:" + c.record + "00") << c.name.size();
  }
  for (Atom bad : {atom::kNullString, s("")}) {
    const vm_test::ThrownError e =
        f.thrownBy([&] { f.top->constructWithFormat<"a">(cls(), bad); });
    EXPECT_EQ(e.className, "ArgumentError");
    EXPECT_EQ(e.message, "Name can not be empty");
  }
}

TEST_F(GroupSpecifierTest, MakeUniqueAddsThirtyTwoRandomBytesOrRefuses) {
  // Both objects have the same name, so only the random bytes can make their texts differ.
  ScriptObject* a = make("abc");
  ScriptObject* b = make("abc");
  f.call(a, "makeUnique");
  f.call(b, "makeUnique");
  const std::string ta = text(a), tb = text(b);
  // The added record takes 68 digits: 21 (33, the type and 32 random bytes), the type 0e and 64
  // digits. The last 2 are the closing 00. This must be an ASSERT, because substr throws when it
  // starts past the end of a shorter text.
  ASSERT_EQ(ta.size(), std::string("G:040e616263").size() + 68 + 2);
  EXPECT_EQ(ta.substr(0, 16), "G:040e616263210e");
  EXPECT_TRUE(isLowerHex(ta.substr(16, 64)));
  EXPECT_EQ(ta.substr(80), "00");
  EXPECT_NE(ta, tb);

  cls()->setRandomSource(&failingRandom);
  ScriptObject* c = make("abc");
  const vm_test::ThrownError e = f.thrownBy([&] { f.call(c, "makeUnique"); });
  cls()->setRandomSource(nullptr);
  EXPECT_EQ(e.className, "Error");
  // The refused call leaves no partial record behind.
  EXPECT_EQ(text(c), "G:040e61626300");
}

TEST_F(GroupSpecifierTest, PasswordsGiveHashesInTheTextAndClearRecordsOnlyInAuthorizations) {
  ScriptObject* spec = make("abc");
  f.call(spec, "setPublishPassword", {s("a")});
  // The length 21 is 33: one type byte and the 32 bytes of the digest.
  const std::string hash = "2105" + shellSha256("a");
  // Stops the test here if the shell gave no digest, since the later comparisons would then be
  // misleading.
  ASSERT_EQ(hash.size(), 68u);
  EXPECT_EQ(text(spec, "groupspecWithoutAuthorizations"), "G:" + hash + "040e61626300");
  EXPECT_EQ(text(spec, "authorizations"), "021561");
  // toString is the text without authorizations, including its closing 00, followed directly by
  // the clear password records.
  EXPECT_EQ(text(spec), "G:" + hash + "040e61626300021561");

  // A salt: its bytes, then the digest of salt and password bytes.
  f.call(spec, "setPostingPassword", {s("pw"), s("salt")});
  // The length 25 is 37: one type byte, four bytes of salt and 32 of digest. The salt has to be in
  // the text, as a reader needs it to repeat the digest.
  const std::string postingHash = "2507" + hexOf("salt") + shellSha256("saltpw");
  EXPECT_EQ(text(spec, "groupspecWithoutAuthorizations"), "G:" + hash + postingHash + "040e61626300");
  EXPECT_EQ(text(spec, "authorizations"), "021561" "03177077");
  for (const char* part : {"021561", "03177077"})
    EXPECT_EQ(text(spec, "groupspecWithoutAuthorizations").find(part), std::string::npos) << part;

  // A null or empty password takes back both the hash and the clear record, even when a salt is
  // passed with it.
  f.call(spec, "setPublishPassword", {atom::kNullString});
  f.call(spec, "setPostingPassword", {s(""), s("salt")});
  EXPECT_EQ(text(spec), "G:040e61626300");

  // The static encoders return just the clear record, as authorizations would hold it. In the next
  // line the length is 03 because the one character takes two UTF-8 bytes.
  EXPECT_EQ(f.text(callStatic("encodePublishAuthorization", {s("a")})), "021561");
  EXPECT_EQ(f.text(callStatic("encodePostingAuthorization", {s("\xc3\xa9")})), "0317c3a9");
  EXPECT_EQ(f.thrownBy([&] { callStatic("encodePostingAuthorization", {atom::kNullString}); }).id, 2007);
}

TEST_F(GroupSpecifierTest, IPMulticastAddressesInBothReadings) {
  struct Case {
    const char* address;
    Atom port;
    const char* record;     // null: an error
    const char* errorClass;
    const char* message;
  };
  // With a null port argument the port has to come from the address text.
  const Atom none = atom::kNullObject;
  const Case cases[] = {
      {"225.225.0.1:30000", none, "070ae1e100017530", nullptr, nullptr},
      {"[1.2.3.4]:80", none, "070a010203040050", nullptr, nullptr},
      {"1.2.3.4", s("80"), "070a010203040050", nullptr, nullptr},
      {"1.2.3.4:5", num(6), "070a010203040006", nullptr, nullptr},  // the argument wins
      {"[::ffff:1.2.3.4]:1935", none, "130a00000000000000000000ffff01020304078f", nullptr, nullptr},
      {"ff0e::1", num(2000), "130aff0e000000000000000000000000000107d0", nullptr, nullptr},
      {"0:0:0:0:0:ffff:1.2.3.4", num(1), "130a00000000000000000000ffff010203040001", nullptr, nullptr},
      {"ff0e::1", none, nullptr, "ArgumentError", "Invalid address"},
      {"[::1]:5", num(6), nullptr, "ArgumentError", "Invalid address"},  // port given twice
      {"", none, nullptr, "ArgumentError", "Invalid address"},
      {"1.2.3.256:80", none, nullptr, "RangeError", ""},
      {"1.2.3.4:65536", none, nullptr, "RangeError", ""},
      // Ports and groups out of range are refused, never wrapped into range.
      {"1.2.3.4", num(-1), nullptr, "RangeError", ""},
      {"1.2.3.4", num(4294967297.0), nullptr, "RangeError", ""},
      {"1.2.3.4", s("http"), nullptr, "RangeError", ""},
      {"ff0e::100000001", num(1), nullptr, "ArgumentError", "Invalid address"},
      // A port written with an exponent is read by its value: zero, however large the exponent.
      {"[ff0e::1]:0e400", none, "130aff0e00000000000000000000000000010000", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Atom result = atom::kUndefined;
    const vm_test::ThrownError e = f.thrownBy(
        [&] { result = callStatic("encodeIPMulticastAddressSpec", {s(c.address), c.port}); });
    if (c.record != nullptr) {
      EXPECT_FALSE(e.thrown) << c.address << ": " << e.className << " " << e.message;
      if (!e.thrown) {
        EXPECT_EQ(f.text(result), c.record) << c.address;
      }
      // Rows that succeed must stop here: their errorClass and message are null and cannot be
      // compared as strings.
      continue;
    }
    EXPECT_EQ(e.className, c.errorClass) << c.address;
    EXPECT_EQ(e.message, c.message) << c.address;
  }

  // Source-specific multicast is refused; a failed call adds nothing.
  ScriptObject* spec = make("abc");
  set(spec, "routingEnabled", true);
  set(spec, "multicastEnabled", true);
  const vm_test::ThrownError ssm =
      f.thrownBy([&] { f.call(spec, "addIPMulticastAddress", {s("225.0.0.1"), num(1), s("10.0.0.1")}); });
  EXPECT_EQ(ssm.message, "Source-Specific Multicast not supported");
  EXPECT_TRUE(f.thrownBy([&] { f.call(spec, "addIPMulticastAddress", {s("nowhere")}); }).thrown);
  f.call(spec, "addIPMulticastAddress", {s("225.225.0.1:30000")});
  // Addresses follow the 00 that closes the name part. Only the third call left a record.
  EXPECT_EQ(text(spec), "G:01000101040e61626300070ae1e100017530");

  // Long hostile texts are read in linear time.
  for (const char separator : {'.', ':'}) {
    std::string hostile(400000, '1');
    // Puts the separator at each odd index, giving 200000 one-digit groups.
    for (std::size_t i = 1; i < hostile.size(); i += 2) hostile[i] = separator;
    const Atom address = f.p.core->newStringLatin1(hostile.c_str())->toAtom();
    EXPECT_EQ(f.thrownBy([&] { callStatic("encodeIPMulticastAddressSpec", {address}); }).message, "Invalid address");
  }
}

TEST_F(GroupSpecifierTest, BootstrapPeersAreAppendedUnchecked) {
  const std::string peer(64, 'a');
  ScriptObject* spec = make("abc");
  f.call(spec, "addBootstrapPeer", {s(peer.c_str())});
  f.call(spec, "addBootstrapPeer", {s("zz")});
  // The length is half the number of characters plus one for the type: 64 gives 21 (33) and 2
  // gives 02. The text itself is copied as it stands, even "zz", and peers keep the order of the
  // calls.
  EXPECT_EQ(text(spec), "G:040e61626300210b" + peer + "020bzz");
  EXPECT_EQ(f.text(callStatic("encodeBootstrapPeerIDSpec", {s("abc")})), "020babc");  // odd length: truncated
}

// The group layer reads what the class writes: flags, addresses, peers,
// and passwords that match their hashes (salted or not).
TEST_F(GroupSpecifierTest, TheGroupLayerAcceptsItsTexts) {
  ScriptObject* spec = make("room");
  for (const char* flag : {"routingEnabled", "multicastEnabled", "objectReplicationEnabled", "postingEnabled",
                           "serverChannelEnabled", "ipMulticastMemberUpdatesEnabled"})
    set(spec, flag, true);
  f.call(spec, "makeUnique");
  f.call(spec, "setPublishPassword", {s("pub")});
  f.call(spec, "setPostingPassword", {s("post"), s("pepper")});
  f.call(spec, "addIPMulticastAddress", {s("[ff0e::1]:2000")});
  // One address carries its port in the text and the other takes it from the argument, so the
  // parser sees the results of both readings and both address families.
  f.call(spec, "addIPMulticastAddress", {s("225.0.0.1"), num(30000)});
  const std::string peer(64, 'b');
  f.call(spec, "addBootstrapPeer", {s(peer.c_str())});

  RTMFP::GroupSpecifier parsed;
  ASSERT_TRUE(parsed.parse(text(spec).c_str())) << text(spec);
  EXPECT_TRUE(parsed.routing && parsed.multicast && parsed.replication && parsed.posting && parsed.serverChannel &&
              parsed.memberUpdates);
  EXPECT_FALSE(parsed.peerToPeerDisabled);
  // Publishing is allowed because the clear password in the authorizations matches the hash;
  // posting also needs the salt to be read back correctly.
  EXPECT_TRUE(parsed.publishAllowed());
  EXPECT_TRUE(parsed.postingAllowed());
  EXPECT_EQ(parsed.ipMulticastAddresses.size(), 2u);
  ASSERT_EQ(parsed.bootstrapPeers.size(), 1u);
  // Two 'b' digits make one byte 0xbb, so the 64 digits come back as 32 bytes.
  EXPECT_EQ(parsed.bootstrapPeers[0], Bytes(32, 0xbb));
  EXPECT_EQ(RTMFP::checkGroupSpecifier(text(spec).c_str()), 1);

  // Without the clear passwords, or with wrong ones, nothing is allowed.
  RTMFP::GroupSpecifier bare;
  ASSERT_TRUE(bare.parse(text(spec, "groupspecWithoutAuthorizations").c_str()));
  EXPECT_FALSE(bare.publishAllowed() || bare.postingAllowed());
  // Authorizations can simply be appended, as toString does. "Post" differs from the real password
  // only in its capital letter.
  const std::string wrong = text(spec, "groupspecWithoutAuthorizations") +
                            f.text(callStatic("encodePublishAuthorization", {s("bad")})) +
                            f.text(callStatic("encodePostingAuthorization", {s("Post")}));
  RTMFP::GroupSpecifier guessed;
  // A password that does not match withholds the permission but does not make the text invalid.
  ASSERT_TRUE(guessed.parse(wrong.c_str()));
  EXPECT_FALSE(guessed.publishAllowed() || guessed.postingAllowed());

  set(spec, "peerToPeerDisabled", true);
  // Setting peerToPeerDisabled is the only change since the check above returned 1.
  EXPECT_EQ(RTMFP::checkGroupSpecifier(text(spec).c_str()), 2);
}

TEST_F(GroupSpecifierTest, RandomStringsAreHexOfTheRequestedLength) {
  const std::string random = f.text(cls()->GetCryptoRandomString(32));
  EXPECT_EQ(random.size(), 64u);
  EXPECT_TRUE(isLowerHex(random)) << random;
  EXPECT_NE(random, f.text(cls()->GetCryptoRandomString(32)));
  // 32 bytes is the largest request granted here; one more gives null, whereas a request for zero
  // gives an empty string.
  EXPECT_EQ(cls()->GetCryptoRandomString(33), nullptr);
  EXPECT_EQ(f.text(cls()->GetCryptoRandomString(0)), "");
  EXPECT_EQ(f.text(cls()->GetCryptoRandomString(1)).size(), 2u);
  cls()->setRandomSource(&failingRandom);
  EXPECT_EQ(cls()->GetCryptoRandomString(16), nullptr);
  cls()->setRandomSource(nullptr);
}

TEST_F(GroupSpecifierTest, DigestsCoverTheWholeArrayWhateverItsPosition) {
  EXPECT_EQ(f.text(cls()->calcSHA256Digest(f.newByteArray())), shellSha256(""));
  ByteArrayObject* bytes = f.newByteArray({'a', 'b', 'c', 0, 0xff});
  // With the position at the end, a digest that began there would cover no bytes at all.
  bytes->set_position(bytes->get_length());
  // The length 5 is given explicitly because the zero byte would otherwise end the string after
  // "abc".
  EXPECT_EQ(f.text(cls()->calcSHA256Digest(bytes)), shellSha256(std::string("abc\0\xff", 5)));
  // Computing the digest must not move the position that script sees.
  EXPECT_EQ(bytes->get_position(), 5u);
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(cls()->calcSHA256Digest(nullptr)); }).id, 2007);
}

}  // namespace
