// net/rtmp/mp4/script_data_writer.h: ScriptDataWriter, a small AMF0 writer
// for the script-data records the file source delivers ("onMetaData",
// "onTextData", "onImageData", "onXMPData"). It writes bytes straight into
// a doubling buffer; the finished buffer is handed to the caller, who frees
// it with Vxgc::systemFree.
#pragma once
#include <cstddef>
#include <cstdint>

class ScriptDataWriter {
 public:
  ScriptDataWriter() = default;
  ~ScriptDataWriter();
  ScriptDataWriter(const ScriptDataWriter&) = delete;
  ScriptDataWriter& operator=(const ScriptDataWriter&) = delete;

  // Starts a record in a fresh 2048-byte buffer.
  void begin();
  // A record longer than a message can carry.
  static constexpr std::uint32_t kMaxLength = 0xFFFFFF;

  // The finished record, or null with length 0 when it grew past
  // kMaxLength; the writer holds nothing afterwards.
  std::uint8_t* release(std::uint32_t& length);
  void clear();

  void putByte(std::uint8_t byte);
  void putBytes(const void* bytes, std::size_t length);
  void put16(std::uint32_t v);
  void put32(std::uint32_t v);
  void putU29(std::uint32_t v);
  void putDouble(double value);
  void putNumber(double value) {
    putByte(0x00);
    putDouble(value);
  }
  // A text of length bytes. With its marker: 0x02 and a 16-bit length, or
  // 0x0C and a 32-bit length above 65,535 bytes. Without it (a property
  // name): a 16-bit length of at most 65,535 and that many bytes. A text
  // starting with 0xFF 0xFF is written empty; one starting with the UTF-16
  // big-endian byte-order mark is converted to UTF-8.
  void putString(const char* text, std::size_t length, bool marker);
  void putString(const char* text, bool marker);
  void putName(const char* name) { putString(name, false); }
  void putStringProperty(const char* name, const char* text);
  void putNumberProperty(const char* name, double number);
  // A property name of length 0 and the object end marker.
  void putEnd();
  // 0x11 (to AMF3), 0x0C and the bytes as an AMF3 byte array.
  void putByteArray(const std::uint8_t* bytes, std::uint32_t length);

 private:
  void writeRaw(const char* text, std::size_t length, bool marker);
  std::uint8_t* data = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;
  // The record grew past kMaxLength: nothing more is written.
  bool tooLong = false;
};

// The four bytes of a code, most significant first, each a Latin-1
// character in UTF-8, and a NUL (at most 9 bytes).
void fourCCToUTF8(std::uint32_t code, char out[9]);
// A packed 15-bit ISO-639-2/T code as three letters and a NUL.
void languageCodeToString(std::uint32_t code, char out[4]);
