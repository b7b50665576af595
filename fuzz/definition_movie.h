// fuzz/definition_movie.h: the movie the definition-tag fuzz targets read
// their input's tags into, tag by tag as the stream hands them over.
#pragma once

#include <cstdint>
#include <vector>

#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"

// A movie host that records corrupt content and offers nothing else.
class CorruptFlagHost : public MovieHost {
 public:
  void flagCorruptContent() override { corrupt = true; }
  bool isCorruptContent() const override { return corrupt; }
  bool corrupt = false;
};

// The input of the font targets: a byte of choices, a 16-bit little-endian
// length, that many bytes of a tag body, and the rest for a second body;
// false when shorter than minSize or the length runs past the input.
inline bool splitDefinitionInput(const std::uint8_t* data, std::size_t size, std::size_t minSize,
                                 std::uint8_t& choices, std::vector<std::uint8_t>& first,
                                 std::vector<std::uint8_t>& rest) {
  if (size < minSize || size < 3) return false;
  choices = data[0];
  std::size_t at = 1;
  const std::size_t firstLength = std::size_t(data[at] | data[at + 1] << 8);
  at += 2;
  if (firstLength > size - at) return false;
  first.assign(data + at, data + at + firstLength);
  at += firstLength;
  rest.assign(data + at, data + size);
  return true;
}

// Pushes the file (which must outlive the movie) into the movie and handles
// its definition tags up to the first ShowFrame or End, at most `limit`.
inline void readDefinitionTags(ScriptPlayer& movie, const std::vector<std::uint8_t>& file, int limit) {
  movie.pushSwfData(file.data(), std::int32_t(file.size()));
  for (int tags = 0; tags < limit; ++tags) {
    const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
    if (code <= 1) break;
    handleDefinitionTag(movie, std::uint16_t(code));
    movie.m_pos = movie.m_tagEnd;
  }
}
