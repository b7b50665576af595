// net/transport/socket/xml_message_split.h: the two ways the XML socket
// protocol (messages each ended by one zero byte) is cut out of received
// data. XmlMessageAssembler is the older script model's: it collects the
// non-zero bytes and hands each message on at its zero byte.
// scanXmlSocketBuffer is the newer XMLSocket class's scan over its receive
// buffer: it dispatches every message the buffer completes and moves the
// unfinished rest to the buffer's front. Both keep an unfinished message
// until later data completes it; neither knows of sockets or scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class XmlMessageAssembler {
 public:
  // Calls onMessage(const std::string&) for every message the bytes end,
  // in order (an empty one for a zero byte right after another).
  template <typename OnMessage>
  void feed(const std::uint8_t* bytes, std::size_t length, OnMessage&& onMessage) {
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[i] != 0) {
        m_message.push_back(char(bytes[i]));
        continue;
      }
      onMessage(static_cast<const std::string&>(m_message));
      m_message.clear();
    }
  }
  // The bytes of the message received so far.
  [[nodiscard]] const std::string& pending() const { return m_message; }

 private:
  std::string m_message;
};

// The scan over a receive buffer with a position, as the byte array of the
// newer class offers it. Buffer provides: position() and setPosition(n),
// length() and setLength(n), available() (bytes from the position to the
// end), byteAt(i) and setByteAt(i, value). Before the call the new bytes
// were stored at the old position (the end of the kept bytes), which the
// position still marks. For each message dispatch(count) runs with the
// position at the message's first byte; count includes the zero byte and
// dispatch reads the message there (moving the position is allowed).
// bytesInPacket carries the unfinished message's length across calls.
template <typename Buffer, typename Dispatch>
void scanXmlSocketBuffer(Buffer& buffer, std::uint32_t keptEnd, std::uint32_t& bytesInPacket, Dispatch&& dispatch) {
  buffer.setPosition(keptEnd);
  const std::uint32_t end = buffer.available() + bytesInPacket;
  std::uint32_t start = 0;
  for (std::uint32_t i = bytesInPacket; i < end; ++i) {
    ++bytesInPacket;
    if (buffer.byteAt(i) != 0) continue;
    buffer.setPosition(start);
    dispatch(bytesInPacket);
    start += bytesInPacket;
    bytesInPacket = 0;
  }
  if (bytesInPacket == 0) {
    buffer.setLength(0);
    buffer.setPosition(0);
    return;
  }
  for (std::uint32_t d = 0; d < bytesInPacket; ++d) buffer.setByteAt(d, buffer.byteAt(start++));
  buffer.setLength(bytesInPacket);
  buffer.setPosition(bytesInPacket);
}
