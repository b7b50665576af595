// player/swf/timeline_tags.cpp: the control-tag handlers of a timeline, the
// label searches over its tag stream and the tag-stream measure. The
// searches walk a copy of the timeline's reader, so the timeline's own
// position never moves; labels are read only when their NUL lies inside
// their tag.
#include "player/swf/timeline_tags.h"

#include <cstring>
#include <vector>

#include "player/swf/movie_host.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/swf_tag_codes.h"
#include "player/swf/timeline_display.h"

namespace {

// Applies single control tags to a timeline and answers questions about a tag stream without
// playing it. The handlers that read fields check the reader's error flag before they change the
// display or queue anything, so a truncated tag has no partial effect. Label lookups and
// queueFrameActions walk from m_timelineStart, stepping from tag end to tag end and counting
// ShowFrame tags, so their frame numbers start at 0. On a movie's own timeline these walks stop at
// the bytes loaded so far, so a label or frame not found now may be found later.
bool timelineLabelsEqual(const char* a, const char* b, bool exactCase) {
  if (exactCase) return std::strcmp(a, b) == 0;
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    // Only A to Z are folded: 'Q' (81) becomes 113 and matches 'q', while bytes above 127 must be
    // equal as they stand.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    // Unequal bytes have already returned, so a zero here means both strings ended together; a
    // label that is only a prefix of the other fails above.
    if (x == 0) return true;
  }
}

// Walks the timeline's tags from its first one, calling visit(frame, label)
// for every FrameLabel whose text lies inside its tag, until visit answers
// true (the result is then that frame's label) or the loaded tags end.
template <typename Visit>
const char* timelineWalkLabels(ScriptThread& t, Visit visit) {
  SParser scan = static_cast<const SParser&>(t);
  scan.m_pos = t.m_timelineStart;
  // The copy also takes over the timeline's error flag, which must not carry into this walk.
  scan.m_error = false;
  const std::int32_t available = t.isMovieTimeline() ? t.m_player->m_bytesLoaded : t.m_scriptLength;
  std::int32_t frame = 0;
  for (;;) {
    const std::int32_t code = scan.getTag(available);
    if (code == SParser::kTagCorrupt) {
      t.host().flagCorruptContent();
      return nullptr;
    }
    if (code == SParser::kTagIncomplete || code == swftag::kEnd) return nullptr;
    if (code == swftag::kShowFrame) {
      // A label belongs to the frame that the next ShowFrame closes: one before the first
      // ShowFrame reports 0, one after the second reports 2.
      ++frame;
    } else if (code == swftag::kFrameLabel) {
      const char* label = scan.getTagString();
      if (label != nullptr) {
        const int answer = visit(frame, label);
        if (answer > 0) return label;
        // A negative answer gives up with null, for a visitor that knows no later tag can match;
        // zero goes on.
        if (answer < 0) return nullptr;
      }
    }
    scan.m_pos = scan.m_tagEnd;
  }
}

}  // namespace

void handlePlaceObject(ScriptThread& t) {
  const std::uint16_t id = t.getWordChecked();
  // Only an unreadable id flags corrupt content; a failure in the later fields just drops the
  // placement.
  if (t.m_error) {
    t.host().flagCorruptContent();
    return;
  }
  SCharacter* character = t.m_player->findCharacter(id);
  const std::uint16_t depth = t.getWordChecked();
  if (character == nullptr || t.m_error) return;
  PlaceInfo info;
  info.character = character;
  info.depth = depth;
  info.fromTag = true;
  info.timeline = &t;
  info.swfVersion = t.m_player->swfVersion();
  info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix;
  matrixSetIdentity(info.matrix, t.m_player->usesSwf8Rules());
  t.getMatrixChecked(info.matrix);
  // No flag announces the colour transform in this tag: bytes left after the matrix mean that it
  // is there.
  if (t.m_pos < t.m_tagEnd) {
    t.getColorTransformChecked(info.colorTransform, false);
    info.flags |= PlaceInfo::kHasColorTransform;
  }
  if (t.m_error) return;
  if (TimelineDisplay* display = t.host().timelineDisplay()) display->placeObject(t, info);
}

void handleRemoveObject(ScriptThread& t, std::uint16_t code) {
  // RemoveObject holds a character id before the depth, which is not needed here; RemoveObject2
  // starts with the depth.
  if (code == swftag::kRemoveObject) t.m_pos += 2;
  const std::uint16_t depth = t.getWordChecked();
  if (t.m_error) return;
  if (TimelineDisplay* display = t.host().timelineDisplay()) display->removeObject(t, depth);
}

void handleSetTabIndex(ScriptThread& t) {
  const std::uint16_t depth = t.getWordChecked();
  const std::uint16_t index = t.getWordChecked();
  if (t.m_error) return;
  if (TimelineDisplay* display = t.host().timelineDisplay()) display->setTabIndex(t, depth, index);
}

// The init actions are bounded by their tag, so running them can never read
// into the tags that follow.
void handleDoInitAction(ScriptThread& t) {
  const std::uint16_t id = t.getWordChecked();
  if (t.m_error) return;
  SCharacter* sprite = t.m_player->findOwnDefinition(id);
  // The mark sits on the sprite's definition, so a tag read again after a backward seek does not
  // queue its actions twice.
  if (sprite == nullptr || sprite->type != kCharSprite || sprite->typeData.sprite.initActionsDone) return;
  const std::int32_t length = t.bytesLeftInTag();
  if (length > 0) t.host().queueTimelineActions(0, t, t.atPos(), t.m_pos + t.m_scriptOffset, -1, length);
  sprite->typeData.sprite.initActionsDone = true;
}

void handleShowFrame(ScriptThread& t) {
  t.decodeAbc();
  // A rewind sets the counter to -1, so the first ShowFrame makes frame 0 current.
  ++t.m_currentFrame;
  ScriptPlayer& movie = *t.m_player;
  // gotoFrame clears kSeeking before it parses the target frame, so frames merely passed in a seek
  // are not reported as constructed.
  if (!(t.m_flags & ScriptThread::kSeeking) && t.rootObject() != nullptr && movie.m_isActionScript3 &&
      t.host().hasScriptEngine()) {
    t.host().frameConstructed(t);
  }
  if (t.isMovieTimeline() && !movie.m_isActionScript3 && !movie.m_initSent && t.host().hasLoaderInfo(movie)) {
    // Set before the call, so that a frame closed during it cannot send init again. Without loader
    // info the mark stays clear and a later frame tries again.
    movie.m_initSent = true;
    t.host().sendOlderModelInit(movie);
  }
}

std::int32_t measureTags(MovieHost& host, const std::uint8_t* data, std::int32_t length) {
  if (data == nullptr || length <= 0) return 0;
  SParser scan;
  scan.attach(data, 0, length);
  std::int32_t after = 0;
  for (;;) {
    const std::int32_t code = scan.getTag(length);
    if (code == SParser::kTagCorrupt) {
      host.flagCorruptContent();
      return 0;
    }
    if (code == SParser::kTagIncomplete || code == swftag::kEnd) return after;
    // Moves only past tags that getTag accepted. With tags ending at 10 and 25 and a third cut off
    // by the length, the result is 25.
    scan.m_pos = after = scan.m_tagEnd;
  }
}

std::int32_t ScriptThread::findLabel(const char* label, std::int32_t firstFrame, bool exactCase) {
  if (label == nullptr) return -1;
  std::int32_t found = -1;
  timelineWalkLabels(*this, [&](std::int32_t frame, const char* text) {
    // The first match in stream order at or after firstFrame wins; when none matches, found stays
    // -1.
    if (frame < firstFrame || !timelineLabelsEqual(text, label, exactCase)) return 0;
    found = frame;
    return 1;
  });
  return found;
}

const char* ScriptThread::findLabelInFrame(std::int32_t frame) {
  // Gives the frame's first label, and stops as soon as a label of a later frame shows that this
  // one has none.
  return timelineWalkLabels(*this, [&](std::int32_t at, const char*) { return at == frame ? 1 : at > frame ? -1 : 0; });
}

void ScriptThread::collectLabels(std::vector<FrameLabelRef>& out) {
  static_cast<void>(timelineWalkLabels(*this, [&](std::int32_t frame, const char* text) {
    out.push_back({frame, text});
    return 0;
  }));
}

bool ScriptThread::queueFrameActions(std::int32_t frame) {
  if (frame < 0) return false;
  SParser scan = static_cast<const SParser&>(*this);
  scan.m_pos = m_timelineStart;
  scan.m_error = false;
  const std::int32_t available = isMovieTimeline() ? m_player->m_bytesLoaded : m_scriptLength;
  // The frame's tags are gathered first and queued only once its ShowFrame
  // shows the whole frame is there.
  struct Block {
    std::int32_t start, length;
  };
  std::vector<Block> blocks;
  std::int32_t at = 0;
  for (;;) {
    const std::int32_t code = scan.getTag(available);
    if (code == SParser::kTagCorrupt) {
      host().flagCorruptContent();
      return false;
    }
    if (code == SParser::kTagIncomplete || code == swftag::kEnd) return false;
    // The increment runs only for ShowFrame tags. For frame 2 the comparisons see 0, 1 and 2, so
    // the third ShowFrame ends the walk.
    if (code == swftag::kShowFrame && at++ == frame) break;
    if (code == swftag::kDoAction && at == frame && scan.m_tagEnd > scan.m_pos)
      blocks.push_back({scan.m_pos, scan.m_tagEnd - scan.m_pos});
    scan.m_pos = scan.m_tagEnd;
  }
  for (const Block& block : blocks)
    host().queueTimelineActions(2, *this, scan.m_data + block.start, block.start + m_scriptOffset, -1, block.length);
  return true;
}

void ScriptPlayer::setDebugId(const std::uint8_t* id) {
  // The caller must supply at least sizeof m_debugId readable bytes.
  std::memcpy(m_debugId, id, sizeof m_debugId);
  m_hasDebugId = true;
}
