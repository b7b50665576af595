// tests/player/swf/script_player_test.cpp: the streaming load of movies
// written by the SWF writer: file headers, FWS and CWS fed whole and in
// pieces, the memory the header can make a movie take, the first tag, the
// movie header and the frame count, the first frame, reset and the handle.
#include "player/swf/script_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gc/system_alloc.h"
#include "player/swf/movie_buffer.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A movie of `frames` frames, each with a binary blob of 100 bytes.
Bytes makeMovie(int frames, swfw::Compression compression, bool withFileAttributes = true, std::uint8_t version = 10) {
  // The order of the tags matters to the tests: FileAttributes, when wanted, comes first, and each
  // frame is a blob followed by its ShowFrame. The blob's bytes carry the frame's index and its
  // character id is the index plus 1, so frames differ.
  swfw::TagStream tags;
  if (withFileAttributes) tags.add(swfw::fileAttributes(swfw::kActionScript3));
  for (int i = 0; i < frames; ++i) {
    tags.add(swfw::defineBinaryData(static_cast<std::uint16_t>(i + 1), Bytes(100, static_cast<std::uint8_t>(i))));
    tags.add(swfw::showFrame());
  }
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = version;
  // The rectangle is in twips, 20 to a pixel, so the stage is 320 by 480. Its largest value needs
  // 15 signed bits, which makes the RECT 9 bytes long and the first tag start at byte 8 + 9 + 4 =
  // 21.
  header.frame = {0, 6400, 0, 9600};
  return swfw::writeSwf(header, tags, compression);
}

// Feeds one slice of a file. The caller keeps from + count within the vector, as nothing is
// checked here.
void push(ScriptPlayer& movie, const Bytes& b, std::size_t from, std::size_t count) {
  movie.pushSwfData(b.data() + from, static_cast<std::int32_t>(count));
}

TEST(ScriptPlayerLoadTest, FedOneByteAtATimeLoadsAsFedWhole) {
  for (swfw::Compression compression : {swfw::Compression::kNone, swfw::Compression::kZlib}) {
    const Bytes file = makeMovie(4, compression);
    TestMovieHost wholeHost, pieceHost;
    ScriptPlayer whole(wholeHost), pieces(pieceHost);
    push(whole, file, 0, file.size());
    std::vector<std::int32_t> framesSeen;
    for (std::size_t i = 0; i < file.size(); ++i) {
      push(pieces, file, i, 1);
      // Recording just the changes turns the load into the sequence of values that m_framesLoaded
      // went through, however many bytes lie between them.
      if (framesSeen.empty() || framesSeen.back() != pieces.m_framesLoaded) framesSeen.push_back(pieces.m_framesLoaded);
      if (i < 7) {
        EXPECT_EQ(pieces.m_totalLength, -1) << "nothing happens before the eighth header byte";
      }
    }
    for (ScriptPlayer* m : {&whole, &pieces}) {
      EXPECT_EQ(m->m_status, 0);
      EXPECT_TRUE(m->isComplete());
      EXPECT_EQ(m->m_framesLoaded, ScriptPlayer::kAllFramesLoaded);
      EXPECT_EQ(m->m_frameCount, 4);
      EXPECT_EQ(m->m_fileAttributes, swfw::kActionScript3);
      EXPECT_TRUE(m->m_isActionScript3);
      EXPECT_EQ(m->m_frameRect.xmax, 6400);
      EXPECT_EQ(m->buffer()[0], 'F') << "the buffer always holds an uncompressed file";
    }
    ASSERT_EQ(whole.m_totalLength, pieces.m_totalLength);
    // Both buffers are compared over the whole movie length, so inflating in one-byte pieces has
    // to give the same bytes as inflating in one go.
    EXPECT_EQ(std::memcmp(whole.buffer(), pieces.buffer(), static_cast<std::size_t>(whole.m_totalLength)), 0);
    // zlib may hand out the last frame together with the End tag.
    if (compression == swfw::Compression::kNone) {
      // m_framesLoaded is the index of the last complete frame: -1 before any, 0 after the first
      // ShowFrame and 3 after the fourth. The End tag then replaces it with kAllFramesLoaded.
      EXPECT_EQ(framesSeen, (std::vector<std::int32_t>{-1, 0, 1, 2, 3, ScriptPlayer::kAllFramesLoaded}));
      EXPECT_EQ(pieceHost.clipEvents, (std::vector<std::uint32_t>(4, 0x100))) << "a data event per frame counted";
    } else {
      // Steps may be missing here, so the test asks just for values that never go down. This also
      // needs kAllFramesLoaded to be greater than any frame index.
      EXPECT_TRUE(std::is_sorted(framesSeen.begin(), framesSeen.end()));
      EXPECT_EQ(framesSeen.front(), -1);
      EXPECT_EQ(framesSeen.back(), ScriptPlayer::kAllFramesLoaded);
    }
  }
}

TEST(ScriptPlayerLoadTest, BadHeaders) {
  struct Case {
    const char* name;
    Bytes header;
    bool rootMovie;
    std::int16_t status;
  };
  // Bytes 4 to 7 are the file length, little-endian. A length of 7 is shorter than the file header
  // itself, and 0x80000000 does not fit a signed 32-bit length. Version 31 is refused for a root
  // movie because the host's maximum is set to 30; at exactly 30 the movie goes on waiting for its
  // other bytes with status 0.
  const Case cases[] = {
      {"version_0", {'F', 'W', 'S', 0, 100, 0, 0, 0}, false, ScriptPlayer::kStatusBadHeader},
      {"signature_z", {'Z', 'W', 'S', 10, 100, 0, 0, 0}, false, ScriptPlayer::kStatusBadHeader},
      {"lower_case", {'f', 'w', 's', 10, 100, 0, 0, 0}, false, ScriptPlayer::kStatusBadHeader},
      {"length_7", {'F', 'W', 'S', 10, 7, 0, 0, 0}, false, ScriptPlayer::kStatusBadHeader},
      {"length_2_gib", {'F', 'W', 'S', 10, 0, 0, 0, 0x80}, false, ScriptPlayer::kStatusBadHeader},
      {"root_above_max", {'F', 'W', 'S', 31, 100, 0, 0, 0}, true, ScriptPlayer::kStatusBadHeader},
      {"root_at_max", {'F', 'W', 'S', 30, 100, 0, 0, 0}, true, 0},
      // The file header passes; the complete file then has no movie header.
      {"length_8", {'F', 'W', 'S', 10, 8, 0, 0, 0}, false, ScriptPlayer::kStatusCorrupt},
  };
  for (const Case& c : cases) {
    TestMovieHost host;
    host.rootMovie = c.rootMovie;
    host.maxVersion = 30;
    ScriptPlayer movie(host);
    push(movie, c.header, 0, c.header.size());
    EXPECT_EQ(movie.m_status, c.status) << c.name;
  }
}

TEST(ScriptPlayerLoadTest, RootMovieLowersTheBehaviourLevel) {
  struct Case {
    std::uint8_t version;
    int levelBefore;
    int levelAfter;
  };
  // The level is lowered to a limit that depends on the file version and is not raised: 700
  // becomes 668 for version 10 and 661 for version 9, while 600 is already below the limit and
  // stays.
  const Case cases[] = {{10, 700, 668}, {9, 700, 661}, {9, 600, 600}, {12, 668, 668}};
  for (const Case& c : cases) {
    TestMovieHost host;
    host.rootMovie = true;
    host.level = c.levelBefore;
    ScriptPlayer movie(host);
    // The eight bytes of the file header are enough to change the level; the remaining 92 of the
    // declared 100 are never sent.
    const Bytes header = {'F', 'W', 'S', c.version, 100, 0, 0, 0};
    push(movie, header, 0, header.size());
    EXPECT_EQ(host.level, c.levelAfter) << int{c.version};
  }
}

TEST(ScriptPlayerLoadTest, CompressedFileLongerThanItsHeaderSaysFails) {
  Bytes file = makeMovie(3, swfw::Compression::kZlib);
  // Just the low byte of the little-endian length is changed, so it has to be at least 50 for this
  // movie. A smaller one would wrap and make the declared length 206 larger.
  file[4] = static_cast<std::uint8_t>(file[4] - 50);  // declared 50 bytes short
  TestMovieHost host;
  ScriptPlayer movie(host);
  push(movie, file, 0, file.size());
  EXPECT_EQ(movie.m_status, ScriptPlayer::kStatusInflateFailed);
  push(movie, file, 0, file.size());
  EXPECT_EQ(movie.m_status, ScriptPlayer::kStatusInflateFailed) << "once failed, data is ignored";

  Bytes junk = makeMovie(1, swfw::Compression::kZlib);
  // The first eight bytes are not compressed, so the zlib stream starts at byte 8 and its two-byte
  // header ends at byte 9.
  junk[9] ^= 0xFF;  // corrupt the zlib header
  TestMovieHost junkHost;
  ScriptPlayer junkMovie(junkHost);
  push(junkMovie, junk, 0, junk.size());
  EXPECT_EQ(junkMovie.m_status, ScriptPlayer::kStatusInflateFailed);
}

TEST(ScriptPlayerLoadTest, HeaderAloneCannotMakeTheMovieTakeMemory) {
  // An uncompressed file that claims 2 GiB - 1 bytes, with 40 of them sent.
  Bytes huge = makeMovie(1, swfw::Compression::kNone);
  // The four bytes now read 0x7FFFFFFF, the largest length a signed 32-bit value holds, so the
  // file header is accepted and the load goes on.
  huge[4] = huge[5] = huge[6] = 0xFF;
  huge[7] = 0x7F;
  TestMovieHost host;
  ScriptPlayer movie(host);
  push(movie, huge, 0, 40);
  EXPECT_EQ(movie.m_status, 0);
  EXPECT_EQ(movie.m_totalLength, 0x7FFFFFFF);
  // The capacity may run ahead of the bytes by one commit step and another 65536 bytes for
  // rounding. A buffer sized from the header's claim would be far beyond that.
  const std::size_t margin = MovieBuffer::kCommitStep + 65536;
  EXPECT_LE(movie.bufferCapacity(), 40 + margin);

  // A compressed one: memory follows the bytes inflated, not the claim.
  Bytes packed = makeMovie(40, swfw::Compression::kZlib);
  packed[4] = packed[5] = packed[6] = 0xFF;
  packed[7] = 0x7F;
  TestMovieHost packedHost;
  ScriptPlayer packedMovie(packedHost);
  push(packedMovie, packed, 0, packed.size());
  EXPECT_EQ(packedMovie.m_status, 0);
  EXPECT_LE(packedMovie.bufferCapacity(), static_cast<std::size_t>(packedMovie.m_bytesLoaded) + margin);
  // Without this check the capacity test would also pass for a movie that inflated nothing. The 40
  // blobs alone hold 4000 bytes.
  EXPECT_GT(packedMovie.m_bytesLoaded, 4000);
}

TEST(ScriptPlayerLoadTest, MovieHeaderRateAndStageSize) {
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.frame = {0, 1440, 0, 1440};
  // The rate is 8.8 fixed point with the fraction first, so 0x00 0x18 is 24.0. That makes the
  // frame interval 1000 / 24 = 41.67 and the rate given to the host 240 tenths.
  const Bytes file = swfw::writeSwf(header, tags);  // rate bytes 0x00 0x18
  TestMovieHost host;
  host.rootMovie = true;
  ScriptPlayer movie(host);
  std::int32_t w = 0, h = 0;
  EXPECT_FALSE(movie.getStageSize(w, h)) << "no size before the header";
  push(movie, file, 0, file.size());
  ASSERT_TRUE(file.size() < 35) << "a complete file shorter than 35 bytes is examined too";
  ASSERT_TRUE(movie.m_headerParsed);
  EXPECT_DOUBLE_EQ(movie.m_frameRate, 24.0);
  EXPECT_NEAR(movie.m_frameInterval, 41.67, 0.01);
  ASSERT_TRUE(movie.getStageSize(w, h));
  // The rectangle is in twips: 1440 / 20 = 72 pixels each way.
  EXPECT_EQ(w, 72);
  EXPECT_EQ(h, 72);
  EXPECT_EQ(host.rootRateTenths, 240u);
  EXPECT_EQ(host.rootWidth, 72);
  EXPECT_EQ(movie.m_fileAttributes, 0u) << "no FileAttributes: the older script model";
  EXPECT_FALSE(movie.m_isActionScript3);

  header.frameRate = 0;
  const Bytes still = swfw::writeSwf(header, tags);
  TestMovieHost stillHost;
  ScriptPlayer stillMovie(stillHost);
  push(stillMovie, still, 0, still.size());
  // A rate of 0 has no interval to compute, as 1000 / 0 is not a usable time, so the interval is
  // 1.
  EXPECT_DOUBLE_EQ(stillMovie.m_frameInterval, 1.0);
}

TEST(ScriptPlayerLoadTest, FirstTagExamination) {
  // A pending FileAttributes is waited for: its body (20 bytes here) ends
  // at byte 43, after the 35 bytes the examination first needs.
  swfw::TagStream tags;
  swfw::Tag attributes = swfw::fileAttributes(swfw::kActionScript3);
  // Growing the body keeps the flags at its start and adds zeros. The tag begins at byte 21 and
  // has a two-byte header, so its body ends at 21 + 2 + 20 = 43, and the 42 bytes pushed first
  // leave it one byte short.
  attributes.body.resize(20);
  tags.add(attributes).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.frame = {0, 6400, 0, 9600};
  const Bytes pending = swfw::writeSwf(header, tags);
  TestMovieHost host;
  ScriptPlayer movie(host);
  push(movie, pending, 0, 42);
  EXPECT_FALSE(movie.m_headerChecked);
  push(movie, pending, 42, 1);
  EXPECT_TRUE(movie.m_headerChecked);
  EXPECT_TRUE(movie.m_isActionScript3);

  const Bytes file = makeMovie(2, swfw::Compression::kNone);
  // The older model keeps its movies even with the ActionScript 3 bit.
  TestMovieHost older;
  older.olderScript = true;
  ScriptPlayer olderMovie(older);
  push(olderMovie, file, 0, file.size());
  // The flags are stored as the file states them; the host's older script model affects just
  // m_isActionScript3.
  EXPECT_EQ(olderMovie.m_fileAttributes, swfw::kActionScript3);
  EXPECT_FALSE(olderMovie.m_isActionScript3);

  // A refused security set-up leaves the header unchecked.
  TestMovieHost refused;
  refused.allowSecurity = false;
  ScriptPlayer refusedMovie(refused);
  push(refusedMovie, file, 0, file.size());
  // The whole file has arrived by now, so it is the host's refusal and not missing data that keeps
  // both flags false.
  EXPECT_FALSE(refusedMovie.m_headerChecked);
  EXPECT_FALSE(refusedMovie.m_headerParsed);
}

TEST(ScriptPlayerLoadTest, CorruptTagLengthInTheFrameScanFlagsCorruptContent) {
  swfw::TagStream tags;
  tags.add(swfw::showFrame());
  const Bytes runaway = {0xFF, 0x15, 0xFF, 0xFF, 0x00, 0x00};  // a body far past the file's end
  tags.raw(runaway);
  tags.raw(Bytes(40, 0));
  swfw::MovieHeader header;
  Bytes file = swfw::writeSwf(header, tags);
  TestMovieHost host;
  ScriptPlayer movie(host);
  // The last byte is held back so that the file is not complete while its frames are scanned. The
  // frame before the runaway tag still counts, which leaves m_framesLoaded at index 0.
  push(movie, file, 0, file.size() - 1);
  EXPECT_EQ(movie.m_framesLoaded, 0);
  EXPECT_EQ(host.corruptFlags, 1);
}

TEST(ScriptPlayerLoadTest, ACorruptFirstTagEndsTheMovieAsCorrupt) {
  // The first tag's length runs past the end of a complete file: the movie
  // header is never read, so the load must end here rather than wait.
  swfw::TagStream tags;
  tags.raw(Bytes{0xFF, 0x15, 0xFF, 0xFF, 0x00, 0x00});
  tags.raw(Bytes(40, 0));
  const Bytes file = swfw::writeSwf(swfw::MovieHeader{}, tags);
  // The tag claims 0xFFFF body bytes, more than the declared file length allows. It is therefore
  // corrupt as soon as its header is read, and holding back the last byte has to give the same end
  // as sending everything.
  for (const bool whole : {true, false}) {
    TestMovieHost host;
    host.rootMovie = true;
    // The flag starts false so that the last check can tell that a corrupt movie never showed a
    // first frame.
    host.shownFirstFrame = false;
    ScriptPlayer movie(host);
    push(movie, file, 0, whole ? file.size() : file.size() - 1);
    movie.processData();
    EXPECT_EQ(host.corruptFlags, 1) << whole;
    EXPECT_EQ(movie.m_status, ScriptPlayer::kStatusCorrupt) << whole;
    EXPECT_FALSE(movie.m_headerChecked) << whole;
    EXPECT_FALSE(host.shownFirstFrame) << whole;
  }
}

TEST(ScriptPlayerLoadTest, FirstFrameOfTheRootMovie) {
  const Bytes packed = makeMovie(2, swfw::Compression::kZlib);
  TestMovieHost host;
  host.rootMovie = true;
  host.shownFirstFrame = false;
  ScriptPlayer movie(host);
  // Twelve bytes are the file header and four bytes of the zlib stream, too few to yield a frame.
  // The movie must not go to its first frame on this call of processData.
  push(movie, packed, 0, 12);
  movie.processData();
  EXPECT_EQ(host.gotoCalls, 0) << "a compressed movie waits for its first frame";
  EXPECT_FALSE(host.shownFirstFrame);
  push(movie, packed, 12, packed.size() - 12);
  movie.processData();
  EXPECT_EQ(host.gotoCalls, 1);
  EXPECT_TRUE(host.shownFirstFrame);

  // A loaded movie gets its load event once its first frame is complete.
  TestMovieHost loadedHost;
  ScriptPlayer loaded(loadedHost);
  const Bytes file = makeMovie(2, swfw::Compression::kNone);
  // Forty bytes end inside the first frame's blob, so the first processData finds no complete
  // frame and sends no event. The two calls after the rest has arrived may send just one load
  // event between them.
  push(loaded, file, 0, 40);
  loaded.processData();
  EXPECT_TRUE(loadedHost.clipEvents.empty());
  push(loaded, file, 40, file.size() - 40);
  loaded.processData();
  loaded.processData();
  EXPECT_EQ(loadedHost.clipEvents, (std::vector<std::uint32_t>{0x1}));
}

TEST(ScriptPlayerLifecycleTest, ResetAcceptsANewFileAndHandlesOutliveTheMovie) {
  TestMovieHost host;
  ScriptPlayerHandle* handle = nullptr;
  {
    ScriptPlayer movie(host);
    EXPECT_EQ(host.timelines.size(), 1u);
    const Bytes bad = {'Z', 'W', 'S', 10, 100, 0, 0, 0};
    push(movie, bad, 0, bad.size());
    EXPECT_NE(movie.m_status, 0);
    // The refused signature leaves a status that makes the movie ignore data, so without the reset
    // the file pushed next would not load.
    movie.reset();
    const Bytes file = makeMovie(1, swfw::Compression::kZlib);
    push(movie, file, 0, file.size());
    EXPECT_EQ(movie.m_status, 0);
    EXPECT_TRUE(movie.isComplete());

    handle = movie.getHandle();
    // Asking again gives the same handle and adds no reference: the count stays 1, which is the
    // movie's own. A caller that wants to keep the handle has to call addRef itself.
    EXPECT_EQ(movie.getHandle(), handle);
    EXPECT_EQ(handle->count, 1);
    handle->addRef();
  }
  EXPECT_TRUE(host.timelines.empty()) << "a timeline leaves the registry with its movie";
  // The destructor clears the back pointer and gives up the movie's reference, so the count falls
  // from 2 to the test's 1. Holders of a handle have to check player before they use it.
  EXPECT_EQ(handle->player, nullptr);
  EXPECT_EQ(handle->count, 1);
  // This is the last reference, and without the release the handle would leak.
  handle->release();
}

// The reset frees every record of the movie's first record table with its
// buffers (none may be left: the ASan build reports a leak otherwise), and a
// null record or null buffers are no trouble.
TEST(ScriptPlayerLifecycleTest, ResetFreesTheFirstRecordTable) {
  TestMovieHost host;
  ScriptPlayer movie(host);
  // Builds a table value by hand. The record and its buffers come from systemAlloc because the
  // movie frees them once they are in the table; the test must not free them itself.
  auto record = [](bool buffers) {
    auto* r = static_cast<MovieTableRecord*>(Vxgc::systemAlloc(sizeof(MovieTableRecord), 0));
    *r = MovieTableRecord{{1, 2}, buffers ? Vxgc::systemAlloc(16, 0) : nullptr,
                          buffers ? Vxgc::systemAlloc(32, 0) : nullptr};
    return reinterpret_cast<HashTable::Word>(r);
  };
  EXPECT_EQ(movie.m_recordTable.chainCount(), MovieRecordTable::kChains);
  // Even keys get records with both buffers and odd keys get records without them, so 300 keys
  // cover both kinds, over however many chains the table has. Key 300 then adds the null record.
  for (HashTable::Word key = 0; key < 300; ++key) ASSERT_TRUE(movie.m_recordTable.insert(key, record(key % 2 == 0)));
  ASSERT_TRUE(movie.m_recordTable.insert(300, 0));
  movie.reset();
  EXPECT_EQ(movie.m_recordTable.count(), 0);
  // Records added after a reset go with the movie.
  ASSERT_TRUE(movie.m_recordTable.insert(1, record(true)));
}

TEST(ScriptPlayerLifecycleTest, DataLoadGrowsByWhatArrivesPlus2049) {
  TestMovieHost host;
  ScriptPlayer movie(host);
  // With a script target set, the bytes are stored as plain data and no file header is looked for,
  // so a run of 'x' is accepted.
  movie.m_hasScriptTarget = true;
  const Bytes piece(1000, 'x');
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 5; ++i) {
    push(movie, piece, 0, piece.size());
    capacities.push_back(movie.bufferCapacity());
  }
  EXPECT_EQ(movie.m_bytesLoaded, 5000);
  // A buffer that is too small grows to the bytes needed plus 2049. The first piece gives 1000 +
  // 2049 = 3049, which also holds 2000 and 3000 bytes; the fourth piece needs 4000 and gives 6049,
  // which holds the fifth as well.
  EXPECT_EQ(capacities, (std::vector<std::size_t>{3049, 3049, 3049, 6049, 6049}));
}

TEST(ScriptPlayerLifecycleTest, PointBuffer) {
  TestMovieHost host;
  ScriptPlayer movie(host);
  SPOINT* first = movie.getPointBuffer(10);
  // Although 10 points were asked for, index 63 is written: the buffer has room for at least 64,
  // so asking for 64 returns the same pointer.
  first[63] = SPOINT{1, 2};
  EXPECT_EQ(movie.getPointBuffer(64), first);
  // Going beyond the capacity may move the buffer, so first is not used from here on. Asking again
  // for the same size has to find the points still there.
  SPOINT* grown = movie.getPointBuffer(100);
  grown[99] = SPOINT{3, 4};
  EXPECT_EQ(movie.getPointBuffer(100)[99].y, 4);
}

}  // namespace
