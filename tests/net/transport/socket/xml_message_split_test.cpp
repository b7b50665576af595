/*
 * Runs one table of byte streams through two splitters of zero-terminated messages and expects the
 * same messages and the same unfinished rest from both. The assembler keeps its partial message
 * itself, while the buffer scan works on a buffer and a byte count that the caller keeps between
 * reads. A new row in the table therefore tests both.
 */
#include "net/transport/socket/xml_message_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A byte array with a position, as the newer class's receive buffer.
struct VectorBuffer {
  // The scan reaches these bytes only through the accessors below, while the test also fills and
  // reads them directly.
  std::vector<std::uint8_t> bytes;
  std::uint32_t at = 0;
  std::uint32_t position() const { return at; }
  void setPosition(std::uint32_t p) { at = p; }
  std::uint32_t length() const { return std::uint32_t(bytes.size()); }
  void setLength(std::uint32_t n) { bytes.resize(n); }
  std::uint32_t available() const { return at < length() ? length() - at : 0; }
  std::uint8_t byteAt(std::uint32_t i) const { return bytes[i]; }
  void setByteAt(std::uint32_t i, std::uint8_t v) { bytes[i] = v; }
};

struct Case {
  const char* name;
  std::vector<std::string> reads;  // what each poll delivers
  std::vector<std::string> messages;
  std::string pending;
};

// In the first row the read "a\0bc" completes "a" and keeps "bc"; "d\0" then completes "bcd".
// Strings with an inner zero need the explicit length, or they would end at that zero.
const Case kCases[] = {
    {"split_across_reads", {std::string("a\0bc", 4), std::string("d\0", 2)}, {"a", "bcd"}, ""},
    {"empty_messages", {std::string("\0\0", 2)}, {"", ""}, ""},
    {"unfinished_kept", {"ab", std::string("c\0d", 3)}, {"abc"}, "d"},
    {"one_byte_reads", {"x", "y", std::string(1, '\0')}, {"xy"}, ""},
};

TEST(XmlMessageSplitTest, OlderModelAssembler) {
  for (const Case& c : kCases) {
    XmlMessageAssembler assembler;
    std::vector<std::string> messages;
    for (const std::string& read : c.reads)
      assembler.feed(reinterpret_cast<const std::uint8_t*>(read.data()), read.size(),
                     [&](const std::string& m) { messages.push_back(m); });
    EXPECT_EQ(messages, c.messages) << c.name;
    EXPECT_EQ(assembler.pending(), c.pending) << c.name;
  }
}

TEST(XmlMessageSplitTest, NewerClassBufferScan) {
  for (const Case& c : kCases) {
    VectorBuffer buffer;
    std::uint32_t bytesInPacket = 0;
    std::vector<std::string> messages;
    for (const std::string& read : c.reads) {
      // The position left by the last scan marks the end of the kept bytes, and new data goes
      // there. In unfinished_kept the second read starts at 2, after "ab".
      const std::uint32_t keptEnd = buffer.position();
      buffer.bytes.resize(keptEnd + read.size());
      std::memcpy(buffer.bytes.data() + keptEnd, read.data(), read.size());
      scanXmlSocketBuffer(buffer, keptEnd, bytesInPacket, [&](std::uint32_t count) {
        std::string text(reinterpret_cast<const char*>(buffer.bytes.data() + buffer.at), count);
        // The handler must consume its count bytes by moving the position, as a real reader would.
        buffer.at += count;
        // Cutting at the first zero gives the same text whether or not the count includes the
        // terminator.
        messages.push_back(text.substr(0, text.find('\0')));
      });
    }
    EXPECT_EQ(messages, c.messages) << c.name;
    EXPECT_EQ(std::string(buffer.bytes.begin(), buffer.bytes.end()), c.pending) << c.name;
    EXPECT_EQ(bytesInPacket, c.pending.size()) << c.name;
  }
}

}  // namespace
