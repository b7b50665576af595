// net/rtmp/mp4/mp4_metadata.cpp: the descriptive boxes of a movie (item
// lists, 3GPP asset strings, the chapter list, progressive-download
// information) and the script-data records built from the parsed movie:
// "onMetaData", "onTextData" and "onImageData".
//
// The bytes are untrusted: every text, image and table is read only when
// the bytes it claims are present, and every count is held to what its box
// can contain.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/rtmp/files/byte_sources.h"
#include "net/rtmp/mp4/mp4_file.h"

namespace {

// Packs four characters with the first in the top byte, the order a box type has when read as a
// big-endian number, so "data" gives 0x64617461. The array of five admits only four-letter
// literals, and constexpr lets the result serve as a case label.
constexpr std::uint32_t tagCode(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Checks the position actually reached, so a source that stops short of the target counts as an
// error. The flag is only set here, not cleared, so a caller may run several steps and test it
// once.
void skipBytes(BaseIO& io, std::int64_t n, bool& error) {
  std::int64_t before = 0, after = 0;
  if (!io.getPosition(before) || !io.seek(n, SEEK_ORIGIN_CURRENT, after) || after != before + n) error = true;
}

void skipTo(BaseIO& io, std::int64_t target, bool& error) {
  std::int64_t position = 0;
  if (!io.seek(target, SEEK_ORIGIN_START, position) || position != target) error = true;
}

// The length of a tag's text as the writer takes it: up to its NUL, or,
// for UTF-16 text after its byte-order mark, up to its terminating zero
// code unit.
std::size_t textLength(const std::string& text) {
  // The bytes are compared as unsigned, because 0xFE and 0xFF would be negative in a signed char
  // and the mark would not match.
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  if (text.size() >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    // Steps by whole code units, since a single zero byte is ordinary in UTF-16: FE FF 00 41 00 00
    // has length 4, the mark and one letter. Without a terminator, an odd last byte is left out.
    std::size_t n = 2;
    while (n + 1 < text.size() && (p[n] != 0 || p[n + 1] != 0)) n += 2;
    return n;
  }
  return std::strlen(text.c_str());
}

}  // namespace

// Tells whether n more bytes lie between the current position and the end of the source. A
// negative n, or a position or size that can't be had, counts as not present. Callers ask this
// before they size a buffer from a length in the file.
bool MP4File::present(BaseIO& io, std::int64_t n) {
  std::int64_t position = 0, size = 0;
  return n >= 0 && io.getPosition(position) && io.getSize(size) && size - position >= n;
}

// Adds one tag from a box laid out as version, three skipped bytes, a two-byte language and text.
// It returns true throughout: trouble is reported through fReadError, and remaining is lowered by
// what was consumed. With a full tag table or a nonzero version, the rest of the box stays unread
// and counted in remaining.
bool MP4File::assetString(BaseIO& io, std::uint32_t type, std::int64_t& remaining) {
  if (fTagCount >= kMaxTags) return true;
  const auto version = readUInt(io, 1, fReadError);
  remaining -= 1;
  if (fReadError || version != 0) return true;
  skipBytes(io, 3, fReadError);
  const auto language = static_cast<std::uint16_t>(readUInt(io, 2, fReadError));
  remaining -= 5;
  // Below zero means the box was too small for its six fixed bytes, so there is no text length to
  // work with.
  if (fReadError || remaining < 0) return true;
  // Longer text is cut to kMaxTagText; the part not read stays in remaining.
  const auto length = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kMaxTagText));
  // The slot past the last counted tag is filled in place and joins the table only when fTagCount
  // goes up. A failed read can therefore leave it half filled, which is why each user of a slot
  // resets its fields first.
  MP4Tag& tag = fTags[fTagCount];
  tag.type = type;
  tag.kind = 1;
  tag.numberCount = 0;
  tag.language = language;
  tag.data.clear();
  tag.text.clear();
  if (!present(io, length)) {
    // Not all here yet: the movie is read again when more has arrived.
    fReadError = true;
    return true;
  }
  tag.text.resize(length);
  io.readExact(tag.text.data(), length, fReadError);
  if (fReadError) {
    tag.text.clear();
    return true;
  }
  remaining -= length;
  ++fTagCount;
  return true;
}

// Walks two levels: items in the list, then the child boxes of each item. Each usable "data" child
// becomes a tag that carries the type of its item, so one item may yield several tags. Positions
// are computed from the box sizes, not from how much was read.
bool MP4File::itemList(BaseIO& io, std::int64_t& remaining) {
  std::int64_t listStart = 0;
  if (!io.getPosition(listStart)) return false;
  const std::int64_t listEnd = listStart + remaining;
  std::int64_t position = listStart;
  while (fTagCount < kMaxTags && listEnd - position >= 8) {
    const std::int64_t itemStart = position;
    const std::uint64_t itemSize = readUInt(io, 4, fReadError);
    const auto itemType = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    if (fReadError) return true;
    // An item under its own header or past the list ends the list.
    if (itemSize < 8 || static_cast<std::int64_t>(itemSize) > listEnd - itemStart) break;
    const std::int64_t itemEnd = itemStart + static_cast<std::int64_t>(itemSize);
    position = itemStart + 8;
    // More than 7 bytes left means there is room for another child header. A child with a bad size
    // ends only its own item, because the skip to itemEnd below puts the walk back on the next
    // item.
    while (fTagCount < kMaxTags && itemEnd - position > 7) {
      const std::int64_t childStart = position;
      const std::uint64_t childSize = readUInt(io, 4, fReadError);
      const auto childType = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
      if (fReadError) return true;
      if (childSize < 8 || static_cast<std::int64_t>(childSize) > itemEnd - childStart) break;
      const std::int64_t childEnd = childStart + static_cast<std::int64_t>(childSize);
      // The 16 bytes are the child's header, its kind and four skipped bytes. The value starts
      // after them, so a child of size 24 leaves 8 bytes of value.
      if (childType == tagCode("data") && childEnd - childStart >= 16) {
        // All four bytes make up the kind. If the top byte is set, none of the cases below match
        // and the child adds no tag.
        std::uint32_t kind = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
        // These two item types are read as text whatever kind they declare.
        if (itemType == tagCode("purl") || itemType == tagCode("egid")) kind = 1;
        skipBytes(io, 4, fReadError);
        if (fReadError) return true;
        MP4Tag& tag = fTags[fTagCount];
        tag.type = itemType;
        tag.kind = kind;
        tag.numberCount = 0;
        tag.language = 0;
        tag.text.clear();
        tag.data.clear();
        std::int64_t left = childEnd - (childStart + 16);
        if (left > 0) {
          if (kind == 1 || kind == 13 || kind == 14) {
            // Values over the limit for their kind are cut, not refused; the skip to childEnd
            // passes the rest.
            const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, kind == 1 ? kMaxTagText : kMaxTagImage));
            // Checked before the resize, so a size claimed in the file can't cause an allocation
            // for bytes that aren't there.
            if (!present(io, n)) {
              fReadError = true;
              return true;
            }
            if (kind == 1) {
              tag.text.resize(n);
              io.readExact(tag.text.data(), n, fReadError);
            } else {
              tag.data.resize(n);
              io.readExact(tag.data.data(), n, fReadError);
            }
            if (fReadError) return true;
            // Counted only after the read has succeeded, so an incomplete value does not show up
            // in the records.
            ++fTagCount;
          } else if (kind == 0 && (itemType == tagCode("trkn") || itemType == tagCode("disk"))) {
            // Reserved, then the number and the total.
            if (left >= 6) {
              // With 8 bytes of value, 00 00 00 03 00 0C 00 00 gives number 3 and total 12, and
              // the last two bytes are passed over. Fewer than six bytes add no tag.
              skipBytes(io, 2, fReadError);
              tag.numbers[0] = static_cast<std::uint32_t>(readUInt(io, 2, fReadError));
              tag.numbers[1] = static_cast<std::uint32_t>(readUInt(io, 2, fReadError));
              if (fReadError) return true;
              tag.numberCount = 2;
              ++fTagCount;
            }
          } else if (kind == 0 || kind == 21) {
            // Big-endian numbers of 4 bytes, the last one possibly shorter;
            // they never run into the next box.
            while (left > 0 && tag.numberCount < MP4Tag::kMaxNumbers) {
              // Ten bytes left are read as 4, 4 and 2. Numbers beyond kMaxNumbers are dropped and
              // skipped with the rest of the child.
              const int n = static_cast<int>(std::min<std::int64_t>(left, 4));
              tag.numbers[tag.numberCount++] = static_cast<std::uint32_t>(readUInt(io, n, fReadError));
              left -= n;
            }
            if (fReadError) return true;
            ++fTagCount;
          }
        }
      }
      // Moves by the declared size, so unknown kinds, cut values and unread trailing bytes all end
      // up at the next child.
      skipTo(io, childEnd, fReadError);
      if (fReadError) return true;
      position = childEnd;
    }
    skipTo(io, itemEnd, fReadError);
    if (fReadError) return true;
    position = itemEnd;
  }
  // Zero when the items fill the list exactly. A tail too short for a header, or items left when
  // the tag table is full, stay counted here.
  remaining = listEnd - position;
  return true;
}

// Takes the first chapter list only; a later one returns at once with its bytes still in
// remaining. At least one track must already have been parsed, or the list goes to fail().
bool MP4File::chapterList(BaseIO& io, std::int64_t& remaining) {
  if (fTrackCount == 0) return fail();
  if (fChaptersRead) return true;
  const auto version = readUInt(io, 1, fReadError);
  remaining -= 1;
  if (fReadError || version != 0) return true;
  skipBytes(io, 3, fReadError);
  const auto count = static_cast<std::uint32_t>(readUInt(io, 1, fReadError));
  remaining -= 4;
  if (fReadError) return true;
  // Set before the entries are read, and buildMetaData goes by this flag, so a list with no
  // entries is still written as an empty array.
  fChaptersRead = true;
  // The count is a single byte, so at most 255 chapters are made. All exist before the loop, and
  // those not reached keep their default values.
  fChapters.assign(count, MP4Chapter{});
  for (MP4Chapter& chapter : fChapters) {
    const auto start = static_cast<std::int64_t>(readUInt(io, 8, fReadError));
    const auto length = static_cast<std::uint32_t>(readUInt(io, 1, fReadError));
    if (fReadError) return true;
    // The start is eight bytes held in a signed number, so a set top bit shows up as a negative
    // time.
    if (start < 0) return fail();
    chapter.start = start;
    io.readExact(chapter.title, length, fReadError);
    if (fReadError) {
      chapter.title[0] = 0;
      return fail();
    }
    // The length byte can be 255, so title needs room for 256 bytes with this terminator.
    chapter.title[length] = 0;
    // Eight bytes of start, one of length and the title: a five-letter title takes 14.
    remaining -= 9 + std::int64_t{length};
  }
  return true;
}

// Reads a table of rate and delay pairs, eight bytes each. A second such box, an empty table or
// one over kMaxDownloadRates sets fFailed, while another version or a size that is no multiple of
// eight is merely passed over. The return value is true in all these cases, so the flags carry the
// outcome.
bool MP4File::downloadInfo(BaseIO& io, std::int64_t& remaining) {
  if (fDownloadInfoRead) {
    fFailed = true;
    return true;
  }
  // Set ahead of the version check, so a box that is passed over still counts as the one allowed.
  fDownloadInfoRead = true;
  const auto version = readUInt(io, 1, fReadError);
  skipBytes(io, 3, fReadError);
  remaining -= 4;
  if (fReadError || version != 0 || remaining < 0 || remaining % 8 != 0) return true;
  // The four bytes of version and flags are already taken off, so a remaining of 24 means three
  // entries.
  const std::int64_t count = remaining / 8;
  if (count == 0 || count > kMaxDownloadRates) {
    fFailed = true;
    return true;
  }
  if (!present(io, remaining)) {
    fReadError = true;
    return true;
  }
  fDownloadRates.resize(static_cast<std::size_t>(count));
  for (MP4DownloadRate& entry : fDownloadRates) {
    entry.rate = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    entry.initialDelay = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
  }
  remaining = 0;
  return true;
}

// Records.

namespace {

void putCodec(ScriptDataWriter& w, const char* name, std::uint32_t type) {
  char text[9];
  fourCCToUTF8(type, text);
  // The converted type can take eight bytes, as each character from 0x80 up needs two. Plain ASCII
  // types are not affected by the cut.
  text[4] = 0;  // at most four bytes
  w.putStringProperty(name, text);
}

}  // namespace

// Writes one anonymous object, an element of the "trackinfo" array that buildMetaData has opened.
// The writer does not track nesting, so each object marker 0x03 here needs its own putEnd, and
// each array count must equal the number of elements that follow.
void MP4File::writeTrackInfo(const MP4Track& track, bool usableTrack) {
  ScriptDataWriter& w = fWriter;
  w.putByte(0x03);
  // The length is in units of the track's timescale, not in seconds; the reader divides by the
  // next property.
  w.putNumberProperty("length", static_cast<double>(track.duration));
  w.putNumberProperty("timescale", track.timescale);
  if (track.language != 0) {
    char language[4];
    languageCodeToString(track.language, language);
    w.putStringProperty("language", language);
  }
  w.putName("sampledescription");
  w.putByte(0x0A);
  w.put32(static_cast<std::uint32_t>(track.descriptions.size()));
  for (const MP4SampleDescription& d : track.descriptions) {
    w.putByte(0x03);
    char type[9];
    fourCCToUTF8(d.type, type);
    w.putStringProperty("sampletype", type);
    // The layout and style fields are written for usable text tracks only; other tracks give just
    // the sample type.
    if (usableTrack && track.text) {
      w.putNumberProperty("displayflags", d.displayFlags);
      w.putNumberProperty("horizontaljustification", d.horizontalJustification);
      w.putNumberProperty("verticaljustification", d.verticalJustification);
      w.putNumberProperty("backgroundcolor", d.backgroundColor);
      w.putName("defaulttextbox");
      w.putByte(0x03);
      w.putNumberProperty("top", d.boxTop);
      w.putNumberProperty("left", d.boxLeft);
      w.putNumberProperty("bottom", d.boxBottom);
      w.putNumberProperty("right", d.boxRight);
      w.putEnd();
      w.putName("defaultstyle");
      w.putByte(0x03);
      w.putNumberProperty("startchar", d.styleStart);
      w.putNumberProperty("endchar", d.styleEnd);
      w.putNumberProperty("fontid", d.fontId);
      w.putNumberProperty("facestyleflags", d.faceStyle);
      w.putNumberProperty("fontsize", d.fontSize);
      w.putNumberProperty("textcolor", d.textColor);
      w.putEnd();
      if (d.fontCount != 0) {
        w.putName("fonttable");
        w.putByte(0x0A);
        w.put32(d.fontCount);
        std::size_t at = 0;
        std::string name;
        for (std::uint32_t i = 0; i < d.fontCount; ++i) {
          // An entry is a two-byte id, a length byte and the name: 00 01 05 and "Serif" take eight
          // bytes. The walk goes by fontCount alone, so fontTable must hold that many complete
          // entries.
          const std::uint8_t* font = d.fontTable.data() + at;
          // The name reads as a C string: it ends at its first NUL.
          name.assign(reinterpret_cast<const char*>(font + 3), font[2]);
          at += 3 + std::size_t{font[2]};
          w.putByte(0x03);
          w.putNumberProperty("fontid", std::uint32_t{font[0]} << 8 | font[1]);
          w.putStringProperty("fontname", name.c_str());
          w.putEnd();
        }
      }
    }
    w.putEnd();
  }
  w.putEnd();
}

// Builds the record in the shared fWriter, so one record must be released before the next is
// begun. The caller gets the finished buffer, or null with length 0 if the record outgrew the
// writer's limit.
std::uint8_t* MP4File::buildMetaData(bool amf3, std::uint32_t& length) {
  ScriptDataWriter& w = fWriter;
  w.begin();
  // The zero byte goes in front of an AMF3 message whose body is still AMF0. Of the values below,
  // only images differ between the two forms.
  if (amf3) w.putByte(0x00);
  w.putString("onMetaData", true);
  w.putByte(0x08);
  // The count of an ECMA array is only a hint; the end marker closes it, so zero will do although
  // properties follow.
  w.put32(0);

  double duration = 0;
  for (std::uint32_t i = 0; i < fTrackCount; ++i) {
    const MP4Track& t = fTracks[i];
    // The longest usable track decides. Each is turned into seconds first, as timescales differ:
    // 90000 units at 30000 are 3 seconds, 441000 at 44100 are 10.
    if (usable(t) && t.timescale != 0) duration = std::max(duration, static_cast<double>(t.duration) / t.timescale);
  }
  w.putNumberProperty("duration", duration);
  w.putNumberProperty("moovposition", static_cast<double>(fMovieBoxPosition));
  for (std::uint32_t i = 0; i < fTrackCount; ++i) {
    const MP4Track& t = fTracks[i];
    if (!usable(t) || t.descriptions.empty()) continue;
    const MP4SampleDescription& d = t.descriptions[0];
    // The first description stands for the whole track. One with both dimensions is taken as
    // video, otherwise one with a sample rate as audio; a track with neither, such as plain text,
    // writes nothing here.
    if (d.width != 0 && d.height != 0) {
      w.putNumberProperty("width", static_cast<std::uint32_t>(d.width));
      w.putNumberProperty("height", static_cast<std::uint32_t>(d.height));
      putCodec(w, "videocodecid", d.type);
    } else if (d.sampleRate > 0) {
      putCodec(w, "audiocodecid", d.type);
    }
  }
  if (fFlags.avcEnabled) {
    w.putNumberProperty("avcprofile", fAvcProfile);
    w.putNumberProperty("avclevel", fAvcLevel);
  }
  if (fFlags.aacEnabled) w.putNumberProperty("aacaot", fAacObjectType);
  for (std::uint32_t i = 0; i < fTrackCount; ++i) {
    const MP4Track& t = fTracks[i];
    if (!usable(t)) continue;
    if (t.video) {
      // Only the first run of sample times is used: a timescale of 30000 with a delta of 1001
      // gives about 29.97, whatever later runs hold.
      const double delta = t.timeRuns.empty() ? 0.0 : t.timeRuns[0].delta;
      w.putNumberProperty("videoframerate", t.timescale / delta);
      if (!t.syncSamples.empty()) {
        w.putName("seekpoints");
        w.putByte(0x0A);
        w.put32(static_cast<std::uint32_t>(t.syncSamples.size()));
        for (const MP4SyncSample& s : t.syncSamples) {
          const double seconds = t.timescale == 0 ? 0.0 : static_cast<double>(s.time) / t.timescale;
          w.putByte(0x03);
          // Rounded to whole milliseconds, so 1.23456 becomes 1.235.
          w.putNumberProperty("time", static_cast<double>(std::llround(seconds * 1000)) / 1000);
          w.putNumberProperty("offset", static_cast<double>(s.offset));
          w.putEnd();
        }
      }
    } else if (t.audio && !t.descriptions.empty()) {
      w.putNumberProperty("audiosamplerate", t.descriptions[0].sampleRate);
      w.putNumberProperty("audiochannels", t.descriptions[0].channels);
    }
  }
  if (fTagCount > 0) {
    w.putName("tags");
    w.putByte(0x08);
    // Each pass below writes one name and one value, in the default case too, so this count is
    // exact and no name is left without a value.
    w.put32(fTagCount);
    for (std::uint32_t i = 0; i < fTagCount; ++i) {
      const MP4Tag& tag = fTags[i];
      // Room for eight bytes of type and a NUL, the hyphen, and three letters with their NUL, as
      // in "titl-eng".
      char name[9 + 1 + 4];
      fourCCToUTF8(tag.type, name);
      if (tag.language != 0) {
        std::strcat(name, "-");
        languageCodeToString(tag.language, name + std::strlen(name));
      }
      w.putName(name);
      switch (tag.kind) {
        case 1:
          w.putString(tag.text.data(), textLength(tag.text), true);
          break;
        case 0:
        case 21:
          if (tag.numberCount == 1) {
            // A lone number is taken as signed, so 0xFFFFFFFF is written as -1. In the array form
            // below the same bits are written as 4294967295.
            w.putNumber(static_cast<std::int32_t>(tag.numbers[0]));
          } else {
            w.putByte(0x0A);
            w.put32(tag.numberCount);
            for (std::uint32_t k = 0; k < tag.numberCount; ++k) w.putNumber(tag.numbers[k]);
          }
          break;
        case 13:
        case 14:
          if (amf3) {
            // This image and those of the tags of the same kind and type
            // that follow it directly.
            std::uint32_t last = i + 1;
            while (last < fTagCount && fTags[last].kind == tag.kind && fTags[last].type == tag.type) ++last;
            w.putByte(0x0A);
            w.put32(last - i);
            for (std::uint32_t k = i; k < last; ++k)
              w.putByteArray(fTags[k].data.data(), static_cast<std::uint32_t>(fTags[k].data.size()));
          } else {
            // Image bytes are written only as an AMF3 byte array, so in the plain form a zero
            // holds the place and keeps the name paired with a value.
            w.putNumber(0);
          }
          break;
        default:
          w.putNumber(0);
          break;
      }
    }
    w.putEnd();
  }
  if (fChaptersRead) {
    w.putName("chapters");
    w.putByte(0x0A);
    w.put32(static_cast<std::uint32_t>(fChapters.size()));
    for (const MP4Chapter& c : fChapters) {
      w.putByte(0x03);
      // Chapter starts are divided by the movie's timescale, not a track's; without one the time
      // is written as 0.
      w.putNumberProperty("time", fMovieTimescale == 0 ? 0.0 : static_cast<double>(c.start) / fMovieTimescale);
      w.putStringProperty("title", c.title);
      w.putEnd();
    }
  }
  if (!fDownloadRates.empty()) {
    w.putName("progressivedownloadinfo");
    w.putByte(0x0A);
    w.put32(static_cast<std::uint32_t>(fDownloadRates.size()));
    for (const MP4DownloadRate& r : fDownloadRates) {
      w.putByte(0x03);
      w.putNumberProperty("rate", r.rate);
      w.putNumberProperty("initialdelay", r.initialDelay);
      w.putEnd();
    }
  }
  w.putName("trackinfo");
  w.putByte(0x0A);
  // Unusable tracks are listed too, so an element's index is the track index that the text and
  // image records give as "trackid".
  w.put32(fTrackCount);
  for (std::uint32_t i = 0; i < fTrackCount; ++i) writeTrackInfo(fTracks[i], usable(fTracks[i]));
  w.putEnd();
  return w.release(length);
}

namespace {

// Reads big-endian values from a timed-text sample; a value cut by the
// sample's end has only its available bytes.
struct SampleReader {
  const std::uint8_t* p;
  std::uint32_t size;
  std::uint32_t at = 0;
  // The position stops at size, which keeps size - at from wrapping. With only 12 34 left, read(4)
  // returns 0x1234, not padded to four bytes; at the end it returns 0.
  std::uint64_t read(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n && at < size; ++i) v = (v << 8) | p[at++];
    return v;
  }
};

}  // namespace

// Turns one timed-text sample into a record: a length-prefixed text, then boxes that each add
// properties of their own. Unknown box types are skipped. An index out of range gives null with
// length 0.
std::uint8_t* MP4File::buildTextData(std::uint32_t trackIndex, bool amf3, const std::uint8_t* bytes, std::uint32_t size,
                                     std::uint32_t& length) {
  length = 0;
  if (trackIndex >= fTrackCount) return nullptr;
  // A zero timescale becomes 1, so the divisions below stay defined and times come out in raw
  // units.
  const double timescale = fTracks[trackIndex].timescale == 0 ? 1.0 : fTracks[trackIndex].timescale;
  ScriptDataWriter& w = fWriter;
  w.begin();
  if (amf3) w.putByte(0x00);
  w.putString("onTextData", true);
  w.putByte(0x08);
  w.put32(0);
  w.putNumberProperty("trackid", trackIndex);
  SampleReader r{bytes, size};
  const auto textLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.read(2), size - r.at));
  w.putName("text");
  w.putString(reinterpret_cast<const char*>(bytes + r.at), textLength, true);
  r.at += textLength;
  // Two separate statements keep the reads in file order; as arguments of one call their order
  // would not be fixed.
  auto startEnd = [&] {
    w.putNumberProperty("startchar", static_cast<double>(r.read(2)));
    w.putNumberProperty("endchar", static_cast<double>(r.read(2)));
  };
  while (size - r.at >= 8) {
    const std::uint32_t boxStart = r.at;
    std::uint64_t boxSize = r.read(4);
    const auto type = static_cast<std::uint32_t>(r.read(4));
    std::uint64_t header = 8;
    if (boxSize == 0) break;
    // Size 1 means the real size follows as eight bytes, which makes the header 16 bytes long.
    if (boxSize == 1) {
      boxSize = r.read(8);
      header = 16;
    }
    // A box under its own header would go backwards or stand still.
    if (boxSize < header) break;
    const std::uint32_t boxEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(boxStart + boxSize, size));
    // Counts are held to the entries the box can contain.
    auto entries = [&](std::uint32_t count, std::uint32_t entrySize) {
      // The count is an argument and so is read before this runs, which leaves r.at at the first
      // entry. A style box of 34 bytes has 24 left after its header and count: a claimed 50
      // entries of 12 bytes become 2.
      const std::uint32_t room = boxEnd > r.at ? (boxEnd - r.at) / entrySize : 0;
      return std::min(count, room);
    };
    switch (type) {
      case tagCode("styl"): {
        // An entry is 12 bytes: three two-byte fields, two single bytes and a four-byte colour.
        // The size passed here must match the reads in the loop.
        const std::uint32_t count = entries(static_cast<std::uint32_t>(r.read(2)), 12);
        w.putName("style");
        w.putByte(0x0A);
        w.put32(count);
        for (std::uint32_t i = 0; i < count; ++i) {
          w.putByte(0x03);
          startEnd();
          w.putNumberProperty("fontid", static_cast<double>(r.read(2)));
          w.putNumberProperty("facestyleflags", static_cast<double>(r.read(1)));
          w.putNumberProperty("fontsize", static_cast<double>(r.read(1)));
          w.putNumberProperty("textcolor", static_cast<double>(r.read(4)));
          w.putEnd();
        }
        break;
      }
      case tagCode("hlit"):
        w.putName("highlight");
        w.putByte(0x03);
        startEnd();
        w.putEnd();
        break;
      case tagCode("hclr"):
        w.putNumberProperty("highlightcolor", static_cast<double>(r.read(4)));
        break;
      case tagCode("krok"): {
        w.putName("karaoke");
        w.putByte(0x03);
        w.putNumberProperty("starttime", static_cast<double>(r.read(4)) / timescale);
        // Eight bytes an entry: a four-byte end time and two character positions. The start time
        // is given once, ahead of the count.
        const std::uint32_t count = entries(static_cast<std::uint32_t>(r.read(2)), 8);
        w.putName("highlight");
        w.putByte(0x0A);
        w.put32(count);
        for (std::uint32_t i = 0; i < count; ++i) {
          w.putByte(0x03);
          w.putNumberProperty("endtime", static_cast<double>(r.read(4)) / timescale);
          startEnd();
          w.putEnd();
        }
        w.putEnd();
        break;
      }
      case tagCode("dlay"):
        w.putNumberProperty("scrolldelay", static_cast<double>(r.read(4)) / timescale);
        break;
      case tagCode("href"): {
        w.putName("hypertext");
        w.putByte(0x03);
        startEnd();
        for (const char* name : {"url", "alt"}) {
          const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.read(1), size - r.at));
          w.putName(name);
          w.putString(reinterpret_cast<const char*>(bytes + r.at), n, true);
          r.at += n;
        }
        w.putEnd();
        break;
      }
      case tagCode("tbox"):
        w.putName("textbox");
        w.putByte(0x03);
        w.putNumberProperty("top", static_cast<double>(r.read(2)));
        w.putNumberProperty("left", static_cast<double>(r.read(2)));
        w.putNumberProperty("bottom", static_cast<double>(r.read(2)));
        w.putNumberProperty("right", static_cast<double>(r.read(2)));
        w.putEnd();
        break;
      case tagCode("blnk"):
        w.putName("blink");
        w.putByte(0x03);
        startEnd();
        w.putEnd();
        break;
      case tagCode("twrp"):
        w.putNumberProperty("wrapflag", static_cast<double>(r.read(1)));
        break;
      case tagCode("drpo"):
        // The offsets are signed, so the cast to 16 bits turns 0xFFFE into -2.
        w.putNumberProperty("dropshadowoffsetx", static_cast<std::int16_t>(r.read(2)));
        w.putNumberProperty("dropshadowoffsety", static_cast<std::int16_t>(r.read(2)));
        break;
      case tagCode("drpt"):
        w.putNumberProperty("dropshadowalpha", static_cast<double>(r.read(2)));
        break;
      default:
        break;
    }
    // A huge 64-bit size can wrap the sum with boxStart and put the end at or before the start.
    // Going on from there would read the same bytes again without end.
    if (boxEnd <= boxStart) break;
    // Set from the box size whatever the case has read, so a box with extra bytes, or one shorter
    // than its fields, does not shift the next.
    r.at = boxEnd;
  }
  w.putEnd();
  return w.release(length);
}

std::uint8_t* MP4File::buildImageData(std::uint32_t trackIndex, bool amf3, const std::uint8_t* bytes,
                                      std::uint32_t size, std::uint32_t& length) {
  length = 0;
  if (trackIndex >= fTrackCount) return nullptr;
  ScriptDataWriter& w = fWriter;
  w.begin();
  if (amf3) w.putByte(0x00);
  w.putString("onImageData", true);
  w.putByte(0x08);
  w.put32(0);
  w.putNumberProperty("trackid", trackIndex);
  // The image goes only into the AMF3 form, as a byte array; the plain form carries the track id
  // alone.
  if (amf3) {
    w.putName("data");
    w.putByteArray(bytes, size);
  }
  w.putEnd();
  return w.release(length);
}
