// player/swf/code_tags.cpp: ScriptThread::decodeAbc, the code and symbol
// tags of a frame. The dispatcher only records where a frame's first code
// tag lies; at the frame's end this walks the frame twice, handing every
// DoABC block not yet seen to the script core in stream order, then every
// SymbolClass entry not yet seen, so all of a frame's classes exist before
// any is bound. Tags are remembered by position, so a frame read again (a
// seek back) loads nothing twice. Every string and block is bounded by its tag.
// The sampler of the script core sees the decode as an "[abc-decode]" frame.
#include "player/core/player_dud_core.h"
#include "player/core/sampler_label.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/swf_tag_codes.h"

namespace {

// A marker value: the handled-tag map only records keys.
int codeTagsHandledMarker;

// Walks the frame's tags from the first code tag until End, ShowFrame or an
// incomplete or bad tag, calling visit with the reader at each tag's body.
template <typename Visit>
void codeTagsWalkFrame(ScriptThread& t, Visit visit) {
  SParser scan = static_cast<const SParser&>(t);
  scan.m_pos = t.m_firstCodeTag;
  scan.m_error = false;
  const std::int32_t available = t.isMovieTimeline() ? t.m_player->m_bytesLoaded : t.m_scriptLength;
  for (;;) {
    const std::int32_t code = scan.getTag(available);
    if (code < 0 || code == swftag::kEnd || code == swftag::kShowFrame) return;
    if (!visit(scan, static_cast<std::uint16_t>(code))) return;
    scan.m_pos = scan.m_tagEnd;
  }
}

// Records the tag's position; false when it was handled before.
bool codeTagsFirstVisit(ScriptThread& t, const SParser& scan) {
  if (t.m_handledCodeTags.contains(scan.m_tagStart)) return false;
  t.m_handledCodeTags.set(scan.m_tagStart, &codeTagsHandledMarker);
  return true;
}

}  // namespace

void ScriptThread::decodeAbc() {
  if (m_firstCodeTag == -1) return;
  ScriptPlayer& movie = *m_player;
  if (!host().codeEnabled(movie)) return;
  host().ensureScriptCore();
  // The whole decode is one "[abc-decode]" frame of the core's sampler.
  const zemplar::SamplerLabelScope frame(host().ensureDudCore(), "[abc-decode]");

  codeTagsWalkFrame(*this, [&](SParser& scan, std::uint16_t code) {
    if (code != swftag::kDoAbc && code != swftag::kDoAbcOld) return true;
    if (!codeTagsFirstVisit(*this, scan)) return true;
    bool runEntry = true;
    if (code == swftag::kDoAbc) {
      const std::uint32_t flags = std::uint32_t{scan.getWordChecked()} | std::uint32_t{scan.getWordChecked()} << 16;
      if (scan.m_error || scan.getTagString() == nullptr) return true;  // a malformed header loads nothing
      runEntry = (flags & 1) == 0;
    }
    const std::int32_t length = scan.bytesLeftInTag();
    if (length > 0) host().loadContentAbc(movie, scan.atPos(), length, runEntry);
    return true;
  });

  codeTagsWalkFrame(*this, [&](SParser& scan, std::uint16_t code) {
    if (code != swftag::kSymbolClass) return true;
    if (!codeTagsFirstVisit(*this, scan)) return true;
    const std::uint16_t count = scan.getWordChecked();
    for (std::uint32_t i = 0; i < count && !scan.m_error; ++i) {
      const std::uint16_t id = scan.getWordChecked();
      const char* name = scan.getTagString();
      if (scan.m_error || name == nullptr) break;  // entries past the tag's end are not read
      if (!host().bindSymbolClass(movie, id, id != 0 ? movie.findOwnDefinition(id) : nullptr, name)) return false;
    }
    return true;
  });

  host().frameCodeComplete(movie);
  m_firstCodeTag = -1;
}
