// media/sound/id3v2.h: ID3V2, the parser of an ID3 version 2 tag at the start
// of a byte buffer: it checks and measures the tag, then hands out its text,
// link and comment frames one by one as a frame id and UTF-8 text. Reads
// never go beyond the tag; compressed frames are inflated with zlib, and a
// frame that declares an implausible inflated size ends the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ID3V2Reader;

class ID3V2 {
 public:
  ID3V2();
  ~ID3V2();
  ID3V2(const ID3V2&) = delete;
  ID3V2& operator=(const ID3V2&) = delete;

  // The tag's length with its header, 0 when the buffer holds less than
  // that, -1 when it is not an acceptable ID3v2 tag.
  int parseHeader(const std::uint8_t* data, int length);
  // The next frame: 1 with id and text (owned here, valid until the next
  // call), 0 when no more frames can be had. version is the SWF version of
  // the content reading the tag.
  int nextFrame(const char** id, const char** text, int version);

  [[nodiscard]] int majorVersion() const { return m_majorVersion; }

 private:
  const std::uint8_t* m_data = nullptr;
  char m_frameId[5] = {};
  std::int32_t m_bufferLength = 0;
  std::int32_t m_tagEnd = -1;
  bool m_unsynchronised = false;
  std::uint8_t m_majorVersion = 4;
  std::string m_text;
  std::unique_ptr<ID3V2Reader> m_reader;
};

// Turns trailing tabs, line feeds, carriage returns and spaces into NULs.
void trimTrailingWhitespace(char* s);
