// player/swf/bitmap_tags.cpp: the DefineBits-family and JPEGTables handlers
// and the lazy decoding of bitmap characters.
#include "player/swf/bitmap_tags.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "player/core/bitmap_size_limit.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"
#include "player/swf/swf_tag_codes.h"
#include "render/bitmap/sbitmap_core_cache_item.h"
#include "render/image/gif_reader.h"
#include "render/image/image_signatures.h"
#include "render/image/jpeg_decoder.h"
#include "render/image/png_reader.h"

namespace {

constexpr std::int32_t kDecodeHeaderOnly = 1;
// The alpha plane of a JPEG image is inflated through a window of this size.
constexpr std::size_t kAlphaWindow = 2048;

class MovieBitmapDecoder final : public BitmapCharacterDecoder {
 public:
  void decodeCharacter(SBitmapCore& bitmap, SCharacter* character, ScriptPlayer* movie, std::int32_t flag) override {
    decodeBitmapCharacter(bitmap, character, movie, flag == kDecodeHeaderOnly);
  }
};

std::uint32_t readLE(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Switches the bitmap's allocations to the failing kind for a decode: a size
// read from a file must not abort the player when memory runs out.
class SoftAllocation {
 public:
  explicit SoftAllocation(SBitmapCore& bitmap) : m_bitmap(bitmap), m_saved(bitmap.m_softAlloc) {
    bitmap.m_softAlloc = true;
  }
  ~SoftAllocation() { m_bitmap.m_softAlloc = m_saved; }
  SoftAllocation(const SoftAllocation&) = delete;
  SoftAllocation& operator=(const SoftAllocation&) = delete;

 private:
  SBitmapCore& m_bitmap;
  bool m_saved;
};

// zlib data read into caller buffers.
class BitmapInflater {
 public:
  enum class Result { kFull, kEnded, kError };

  BitmapInflater(const std::uint8_t* data, std::size_t length) {
    m_stream.next_in = const_cast<Bytef*>(data);
    m_stream.avail_in = uInt(std::min<std::size_t>(length, UINT32_MAX));
    m_ready = inflateInit2(&m_stream, 15) == Z_OK;
  }
  ~BitmapInflater() {
    if (m_ready) inflateEnd(&m_stream);
  }
  BitmapInflater(const BitmapInflater&) = delete;
  BitmapInflater& operator=(const BitmapInflater&) = delete;

  // Up to count bytes; *produced tells how many came. kEnded when the stream
  // ended first, kError for damaged data (or data that simply stops).
  Result read(std::uint8_t* out, std::size_t count, std::size_t* produced) {
    *produced = 0;
    if (!m_ready) return Result::kError;
    if (m_ended) return count == 0 ? Result::kFull : Result::kEnded;
    while (*produced < count) {
      const std::size_t chunk = std::min<std::size_t>(count - *produced, UINT32_MAX);
      m_stream.next_out = out + *produced;
      m_stream.avail_out = uInt(chunk);
      const int result = inflate(&m_stream, Z_NO_FLUSH);
      *produced += chunk - m_stream.avail_out;
      if (result == Z_STREAM_END) {
        m_ended = true;
        return *produced == count ? Result::kFull : Result::kEnded;
      }
      if (result != Z_OK) return Result::kError;
    }
    return Result::kFull;
  }

 private:
  z_stream m_stream{};
  bool m_ready = false;
  bool m_ended = false;
};

// One bitmap tag read again from the character's data.
struct BitmapTag {
  std::uint16_t code = 0;
  const std::uint8_t* body = nullptr;  // after the character id
  std::size_t length = 0;
};

MovieHost* hostOf(const SCharacter* character) {
  return character != nullptr && character->player != nullptr ? &character->player->host() : nullptr;
}

void flagCorrupt(const SCharacter* character) {
  if (MovieHost* host = hostOf(character)) host->flagCorruptContent();
}

// The SWF version whose size rule a decoded image must pass.
std::int32_t sizeRuleVersion(const SCharacter* character) {
  return character != nullptr && character->player != nullptr ? character->player->swfVersion()
                                                               : kLargeBitmapsSwfVersion;
}

bool sizeAllowed(const SCharacter* character, std::int64_t width, std::int64_t height) {
  return isBitmapSizeAllowedForVersion(sizeRuleVersion(character), width, height);
}

// JPEG data in SWF files often starts with an end-of-image marker before the
// real start of the image; the library would take it for a damaged file.
void skipEmptyJpegPrefix(const std::uint8_t*& data, std::size_t& length) {
  if (length >= 4 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8) {
    data += 4;
    length -= 4;
  }
}

// The lossless formats (20 and 36): format, width, height, for the indexed
// formats the colour count, then zlib data of the colour table and the rows.
void decodeLossless(SBitmapCore& bitmap, const SCharacter* character, const BitmapTag& tag, bool headerOnly) {
  if (tag.length < 5) return;
  const std::uint8_t* p = tag.body;
  std::size_t left = tag.length;
  const std::int32_t format = p[0];
  // The file's formats end at 32-bit colour. The pixel store's next kind is
  // a video frame (pixels from a decoder, a size no rule bounds): a tag
  // naming it, or any unknown kind, makes no bitmap.
  if (format > kBitmapArgb32) return;
  const std::int32_t width = std::int32_t(readLE(p + 1, 2));
  const std::int32_t height = std::int32_t(readLE(p + 3, 2));
  p += 5, left -= 5;
  const bool withAlpha = tag.code == swftag::kDefineBitsLossless2;
  const bool indexed = format <= kBitmapPalette8;
  std::int32_t colorCount = 0;
  if (indexed) {
    if (left < 1) return;
    colorCount = p[0] + 1;
    ++p, --left;
  }
  if (headerOnly) {
    bitmap.m_format = format;
    bitmap.m_width = width;
    bitmap.m_height = height;
    bitmap.m_transparent = withAlpha;
    return;
  }
  if (!sizeAllowed(character, width, height)) return;
  BitmapInflater inflater(p, left);
  SColorTable table{};
  if (indexed) {
    const std::size_t entryBytes = withAlpha ? 4 : 3;
    std::uint8_t entries[256 * 4];
    std::size_t produced = 0;
    // A stream that ends inside the table builds nothing.
    if (inflater.read(entries, std::size_t(colorCount) * entryBytes, &produced) != BitmapInflater::Result::kFull)
      return;
    table.count = colorCount;
    for (std::int32_t i = 0; i < colorCount; ++i) {
      const std::uint8_t* e = entries + std::size_t(i) * entryBytes;
      const std::uint32_t alpha = withAlpha ? e[3] : 0xFF;
      table.colors[i] = alpha << 24 | std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2];
    }
  }
  {
    SoftAllocation soft(bitmap);
    if (!bitmap.allocBits(format, width, height, indexed ? &table : nullptr, false, false)) {
      bitmap.freeBits(false);
      return;
    }
  }
  bitmap.m_transparent = withAlpha;
  if (bitmap.m_bits == nullptr) return;  // a format without pixels of its own
  // The rows are stored with the format's row padding, so the whole image
  // inflates straight into the bitmap.
  const std::size_t total = std::size_t(bitmap.m_rowBytes) * std::size_t(height);
  std::size_t produced = 0;
  if (inflater.read(bitmap.m_bits, total, &produced) == BitmapInflater::Result::kError) {
    bitmap.freeBits(false);
    return;
  }
  // Rows the stream did not deliver are blank, not what the memory held.
  std::memset(bitmap.m_bits + produced, 0, total - produced);
  SBitmapCore::swapPixelBytes(bitmap.m_bits, total, format);
  if (format == kBitmapArgb32 && !withAlpha) {
    // The first byte of a pixel without alpha is reserved: the pixel is opaque.
    auto* words = reinterpret_cast<std::uint32_t*>(bitmap.m_bits);
    for (std::size_t i = 0; i < total / 4; ++i) words[i] |= 0xFF000000u;
  }
}

// Stores the alpha plane of a JPEG3/JPEG4 image: each alpha byte goes into
// its pixel and no colour stays above it. Damaged data stops the plane
// where it went wrong.
void applyAlphaPlane(SBitmapCore& bitmap, const std::uint8_t* data, std::size_t length) {
  bitmap.m_transparent = true;
  if (bitmap.m_format != kBitmapArgb32 || bitmap.m_width <= 0 || bitmap.m_height <= 0) return;
  bitmap.lockBits();
  if (bitmap.m_baseAddr == nullptr) {
    bitmap.unlockBits();
    return;
  }
  BitmapInflater inflater(data, length);
  const std::size_t width = std::size_t(bitmap.m_width);
  const std::size_t expected = width * std::size_t(bitmap.m_height);
  std::uint8_t window[kAlphaWindow];
  for (std::size_t done = 0; done < expected;) {
    std::size_t produced = 0;
    const BitmapInflater::Result result = inflater.read(window, std::min(kAlphaWindow, expected - done), &produced);
    for (std::size_t i = 0; i < produced; ++i, ++done) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_baseAddr + std::ptrdiff_t(done / width) * bitmap.m_rowBytes);
      std::uint32_t& pixel = row[done % width];
      const std::uint32_t a = window[i];
      const std::uint32_t r = std::min(pixel >> 16 & 0xFF, a), g = std::min(pixel >> 8 & 0xFF, a);
      const std::uint32_t b = std::min(pixel & 0xFF, a);
      pixel = a << 24 | r << 16 | g << 8 | b;
    }
    if (result != BitmapInflater::Result::kFull) break;
  }
  bitmap.unlockBits();
}

// Fills the header fields or decodes a JPEG whose decoder has read up to (or
// through) the image header. False when the decoder reports its error flag.
bool finishJpeg(SBitmapCore& bitmap, const SCharacter* character, JPEGDecoder& decoder, std::int32_t deblocking,
                bool headerOnly) {
  if (!decoder.getInfo(bitmap, false)) return true;
  if (headerOnly) return true;
  if (!sizeAllowed(character, bitmap.m_width, bitmap.m_height)) return true;
  bool errorFlag = false;
  SoftAllocation soft(bitmap);
  if (decoder.decode(bitmap, &errorFlag, deblocking, false, 1)) return true;
  return !errorFlag;
}

// DefineBitsJPEG2, 3 and 4: JPEG, or PNG or GIF data in the same place.
void decodeJpegFamily(SBitmapCore& bitmap, const SCharacter* character, const BitmapTag& tag, bool headerOnly) {
  const std::uint8_t* image = tag.body;
  std::size_t imageLength = tag.length;
  const std::uint8_t* alpha = nullptr;
  std::size_t alphaLength = 0;
  std::int32_t deblocking = 0;
  if (tag.code != swftag::kDefineBitsJpeg2) {
    std::size_t left = tag.length;
    if (left < 4) return;
    // The image ends AlphaDataOffset bytes after that field; in JPEG4 the
    // deblocking word that follows the field counts among them.
    std::size_t offset = readLE(image, 4);
    image += 4, left -= 4;
    if (tag.code == swftag::kDefineBitsJpeg4) {
      if (left < 2 || offset < 2) return;
      deblocking = std::int32_t(readLE(image, 2));
      image += 2, left -= 2;
      offset -= 2;
    }
    if (offset > left) return;
    imageLength = offset;
    alpha = image + offset;
    alphaLength = left - offset;
  }
  if (hasPngSignature(image, imageLength)) {
    PNGReader reader(image, imageLength, &bitmap, nullptr);
    if (!reader.readHeader()) return;
    if (headerOnly) {
      bitmap.m_format = kBitmapArgb32;
      bitmap.m_width = reader.width();
      bitmap.m_height = reader.height();
      bitmap.m_transparent = reader.hasAlpha();
      return;
    }
    if (!sizeAllowed(character, reader.width(), reader.height())) return;
    SoftAllocation soft(bitmap);
    if (!reader.decode(false)) bitmap.freeBits(false);
    return;
  }
  if (hasGifSignature(image, imageLength)) {
    GIFReader reader(image, imageLength, &bitmap);
    if (!reader.readHeader()) return;
    if (headerOnly) {
      bitmap.m_format = kBitmapPalette8;
      bitmap.m_width = reader.screenWidth();
      bitmap.m_height = reader.screenHeight();
      bitmap.m_transparent = true;
      return;
    }
    if (!sizeAllowed(character, reader.screenWidth(), reader.screenHeight())) return;
    SoftAllocation soft(bitmap);
    if (!reader.readImage()) bitmap.freeBits(false);
    return;
  }
  skipEmptyJpegPrefix(image, imageLength);
  JPEGMemorySource source(image, imageLength);
  JPEGDecoder decoder;
  bool errorFlag = false;
  if (!decoder.start(&source, &errorFlag)) {
    if (errorFlag) flagCorrupt(character);
    return;
  }
  const bool hasAlphaPlane = tag.code == swftag::kDefineBitsJpeg3 || alphaLength > 0;
  if (!finishJpeg(bitmap, character, decoder, deblocking, headerOnly)) flagCorrupt(character);
  if (headerOnly) {
    if (hasAlphaPlane) bitmap.m_transparent = true;
    return;
  }
  if (bitmap.m_bits != nullptr && hasAlphaPlane) applyAlphaPlane(bitmap, alpha, alphaLength);
}

// Whether JPEG tables read: a decoder starts on them.
bool jpegTablesRead(const std::uint8_t* data, std::int32_t length) {
  const std::uint8_t* tables = data;
  std::size_t tablesLength = std::size_t(length);
  skipEmptyJpegPrefix(tables, tablesLength);
  JPEGMemorySource source(tables, tablesLength);
  JPEGDecoder decoder;
  return decoder.start(&source, nullptr);
}

// The movie's JPEG tables, read the first time they are asked for: tables
// that do not read are dropped, as if their tag had not come.
const std::uint8_t* movieJpegTables(ScriptPlayer& movie) {
  if (movie.m_jpegTables != nullptr && !movie.m_jpegTablesChecked) {
    movie.m_jpegTablesChecked = true;
    if (!jpegTablesRead(movie.m_jpegTables, movie.m_jpegTablesLength)) {
      movie.m_jpegTables = nullptr;
      movie.m_jpegTablesLength = 0;
    }
  }
  return movie.m_jpegTables;
}

// DefineBits: a JPEG image that needs the tables of the movie's JPEGTables.
void decodeWithMovieTables(SBitmapCore& bitmap, const SCharacter* character, ScriptPlayer* movie,
                           const BitmapTag& tag, bool headerOnly) {
  if (movie == nullptr || movieJpegTables(*movie) == nullptr) return;
  bitmap.m_pinned = true;  // the cache has no movie to decode it again with
  const std::uint8_t* tables = movie->m_jpegTables;
  std::size_t tablesLength = std::size_t(movie->m_jpegTablesLength);
  skipEmptyJpegPrefix(tables, tablesLength);
  const std::uint8_t* image = tag.body;
  std::size_t imageLength = tag.length;
  skipEmptyJpegPrefix(image, imageLength);
  JPEGMemorySource tableSource(tables, tablesLength);
  JPEGMemorySource imageSource(image, imageLength);
  JPEGDecoder decoder;
  bool errorFlag = false;
  if (!decoder.start(&tableSource, &errorFlag) || !decoder.start(&imageSource, &errorFlag)) {
    if (errorFlag) flagCorrupt(character);
    return;
  }
  if (!finishJpeg(bitmap, character, decoder, 0, headerOnly)) flagCorrupt(character);
}

}  // namespace

BitmapCharacterObject::BitmapCharacterObject(const std::uint8_t* tagData, std::int32_t tagLength) {
  bitmap.m_charData = tagData;
  bitmap.m_charDataLen = tagLength;
}

BitmapCharacterDecoder& movieBitmapDecoder() {
  static MovieBitmapDecoder decoder;  // stateless
  return decoder;
}

void handleDefineBits(ScriptThread& t) {
  const std::int32_t tagStart = t.m_tagStart;
  const std::uint16_t id = t.getWord();
  SCharacter* c = t.m_player->createCharacter(id);
  if (c == nullptr) return;
  c->type = kCharBitmap;
  c->tagCode = t.m_tagCode;
  // The whole tag, so that its header (short or long) is read again when
  // the bitmap is decoded.
  c->data = t.m_data + tagStart;
  c->dataLength = t.m_tagEnd - tagStart;
  c->typeData.object = new BitmapCharacterObject(c->data, c->dataLength);
  c->flags |= SCharacter::kOwnsObject;
}

void handleJpegTables(ScriptThread& t) {
  ScriptPlayer& movie = *t.m_player;
  // The first tables that read stay; this tag counts only when the earlier
  // ones do not read.
  if (movieJpegTables(movie) != nullptr) return;
  const std::int32_t length = t.bytesLeftInTag();
  if (length <= 0 || t.m_pos < 0) return;
  // Read when an image first needs them: no decoder starts here for a
  // movie that draws none of its images yet.
  movie.m_jpegTables = t.atPos();
  movie.m_jpegTablesLength = length;
  movie.m_jpegTablesChecked = false;
}

void decodeBitmapCharacter(SBitmapCore& bitmap, SCharacter* character, ScriptPlayer* movie, bool headerOnly) {
  if (bitmap.m_cacheItem == nullptr) {
    MovieHost* host = hostOf(character);
    if (BitmapCache* cache = host != nullptr ? host->bitmapCache() : nullptr) {
      bitmap.m_cacheItem = new SBitmapCoreCacheItem(cache, &bitmap, &movieBitmapDecoder(), character, nullptr, 0);
    }
  } else if (!headerOnly) {
    bitmap.m_cacheItem->touch();
  }
  if (bitmap.m_bits != nullptr || bitmap.m_external) return;
  bitmap.freeBits(false);
  SParser reader;
  reader.attach(bitmap.m_charData, 0, bitmap.m_charDataLen);
  const std::int32_t code = reader.getTag(bitmap.m_charDataLen);
  if (code == SParser::kTagCorrupt && !reader.m_error) flagCorrupt(character);
  if (code < 0 || reader.m_tagEnd - reader.m_pos < 2) return;
  BitmapTag tag;
  tag.code = std::uint16_t(code);
  tag.body = bitmap.m_charData + reader.m_pos + 2;
  tag.length = std::size_t(reader.m_tagEnd - reader.m_pos - 2);
  switch (tag.code) {
    case swftag::kDefineBits:
      decodeWithMovieTables(bitmap, character, movie, tag, headerOnly);
      break;
    case swftag::kDefineBitsLossless:
    case swftag::kDefineBitsLossless2:
      decodeLossless(bitmap, character, tag, headerOnly);
      break;
    case swftag::kDefineBitsJpeg2:
    case swftag::kDefineBitsJpeg3:
    case swftag::kDefineBitsJpeg4:
      decodeJpegFamily(bitmap, character, tag, headerOnly);
      break;
    default:
      break;
  }
  if (bitmap.m_bits != nullptr && bitmap.m_cacheItem != nullptr) bitmap.m_cacheItem->addToCache();
}

SBitmapCore* bitmapOfCharacter(SCharacter& character) {
  if (character.type != kCharBitmap || character.typeData.object == nullptr) return nullptr;
  SBitmapCore& bitmap = static_cast<BitmapCharacterObject*>(character.typeData.object)->bitmap;
  if (bitmap.m_bits == nullptr) {
    const bool restorable = bitmap.m_cacheItem != nullptr || (hostOf(&character) != nullptr &&
                                                              hostOf(&character)->bitmapCache() != nullptr);
    // A DefineBits image needs its movie's tables, which a restore does not
    // have: it is decoded whole at once.
    const bool whole = !restorable || character.tagCode == swftag::kDefineBits;
    bitmap.decode(movieBitmapDecoder(), &character, whole ? character.player : nullptr,
                  whole ? 0 : kDecodeHeaderOnly);
  }
  if (bitmap.m_width <= 0 || bitmap.m_height <= 0) return nullptr;
  return &bitmap;
}
