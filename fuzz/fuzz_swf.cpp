// Whole SWF files through the header, the streaming load and a tag walk. The
// first input byte chooses how the rest arrives: bit 0 compresses the file
// here (so mutations of the uncompressed bytes reach the CWS path), the other
// bits seed the sizes of the pieces it is fed in. After each piece the movie
// counts frames and shows its first frame; once all is fed, every tag of the
// root timeline and of each sprite runs its definition handler, and the
// characters are looked at and freed. A crash, a hang, a read outside the
// data or memory beyond what the file can justify is a finding.

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "fuzz/swf_fuzz_input.h"

namespace {

class FuzzMovieHost : public MovieHost {
 public:
  void flagCorruptContent() override { corrupt = true; }
  bool isCorruptContent() const override { return corrupt; }
  bool isBoundToOlderScript(const ScriptThread&) const override { return false; }
  bool isRootMovie(const ScriptPlayer&) const override { return true; }
  bool firstFrameShown() const override { return false; }
  int gotoFirstFrame(ScriptPlayer&) override { return 1; }
  bool displayShowsCharacter(const SCharacter& c) const override { return (c.id & 1) != 0; }

  bool corrupt = false;
};

// Runs the definition handlers over a tag stream until End or a bad tag;
// each sprite's own stream is walked once, where it is defined, down to
// 16 levels of sprites within sprites.
void walkTags(ScriptThread& t, std::int32_t available, int depth, FuzzMovieHost& host,
              std::set<const SCharacter*>& walked) {
  for (int tags = 0; tags < 100000; ++tags) {
    const std::int32_t code = t.getTag(available);
    if (code <= 0) return;
    SParser peek = t;  // the id at the start of the body
    const std::uint16_t id = peek.getWord();
    if (code == 61)
      handleVideoFrame(t);
    else
      handleDefinitionTag(t, static_cast<std::uint16_t>(code));
    const SCharacter* c = code == 39 && depth < 16 ? t.m_player->findCharacter(id) : nullptr;
    if (c && c->type == kCharSprite && c->hasData() && walked.insert(c).second) {
      ScriptThread sprite(host);
      sprite.m_player = t.m_player;
      const auto start = static_cast<std::int32_t>(c->data - t.m_data);
      sprite.attach(t.m_data, start, start + c->dataLength, available);
      sprite.m_frameCount = c->typeData.sprite.frameCount;
      walkTags(sprite, start + c->dataLength, depth + 1, host, walked);
    }
    t.m_pos = t.m_tagEnd;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> file = (mode & 1) ? swfFuzzCompressedCopy(data + 1, size - 1)
                                              : std::vector<std::uint8_t>(data + 1, data + size);
  FuzzMovieHost host;
  ScriptPlayer movie(host);
  std::uint32_t seed = 0x9E3779B9u ^ mode;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t piece = std::min<std::size_t>(file.size() - at, 1 + swfFuzzNextSeed(seed) % 97);
    movie.pushSwfData(file.data() + at, static_cast<std::int32_t>(piece));
    movie.processData();
    at += piece;
  }
  movie.readMovieHeader();
  if (movie.m_status != 0 || !movie.m_headerParsed) return 0;
  movie.m_pos = movie.m_timelineStart;
  std::set<const SCharacter*> walked;
  walkTags(movie, movie.m_bytesLoaded, 0, host, walked);
  for (std::uint32_t id = 0; id < 64; ++id) {
    if (SCharacter* c = movie.findCharacter(static_cast<std::uint16_t>(id))) {
      SRECT grid;
      c->getScalingGrid(grid);
    }
    movie.freeCharacter(static_cast<std::uint16_t>(id), true);
  }
  movie.releaseRetiredCharacters();
  return 0;
}
