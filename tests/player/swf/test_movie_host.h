// tests/player/swf/test_movie_host.h: a MovieHost for tests that records what
// movies ask of it and answers from settable fields.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "render/bitmap/bitmap_cache.h"

// Stands in for the player's host around movies under test: queries are answered from public
// fields, and most notifications bump a counter or append to a log that the test reads afterwards.
// Where a setting has both a setter and a getter, they share one field, so what a movie stores is
// what it reads back. Loader, progress and network notifications go into one string log, which
// keeps their order relative to each other. Sound decoders write into a vector of this host, so
// the host has to outlive them.
class TestMovieHost : public MovieHost {
 public:
  void flagCorruptContent() override { ++corruptFlags; }
  // Derived from the count, so one flag keeps the content corrupt until a test resets the counter.
  bool isCorruptContent() const override { return corruptFlags > 0; }

  // A set of addresses: registering a timeline twice leaves one entry, and unregistering an absent
  // one does nothing.
  void registerTimeline(ScriptThread& t) override { timelines.insert(&t); }
  void unregisterTimeline(ScriptThread& t) override { timelines.erase(&t); }
  void sendClipEvent(ScriptThread&, std::uint32_t event) override { clipEvents.push_back(event); }

  // One answer for all movies on this host; the movie passed in is not looked at.
  bool isRootMovie(const ScriptPlayer&) const override { return rootMovie; }
  int maxSwfVersion() const override { return maxVersion; }
  int behaviorLevel() const override { return level; }
  void setBehaviorLevel(int l) override { level = l; }
  void rootMovieHeaderRead(ScriptPlayer&, std::uint32_t rateTenths, int width, int height) override {
    rootRateTenths = rateTenths;
    rootWidth = width;
    rootHeight = height;
  }
  bool isBoundToOlderScript(const ScriptThread&) const override { return olderScript; }
  bool setUpSecurity(ScriptPlayer&) override { return allowSecurity; }

  bool firstFrameShown() const override { return shownFirstFrame; }
  // Counts the call and returns the preset result, but leaves shownFirstFrame alone; only
  // showFirstFrame or the test sets that.
  int gotoFirstFrame(ScriptPlayer&) override {
    ++gotoCalls;
    return gotoResult;
  }
  void showFirstFrame(ScriptPlayer&) override { shownFirstFrame = true; }

  // Matches by address, so a test has to insert the very character object, not one with an equal
  // id.
  bool displayShowsCharacter(const SCharacter& c) const override { return shown.count(&c) > 0; }
  void markDeviceTextPresent(ScriptThread&) override { ++deviceTextMarks; }
  void releaseSharedData(ScriptPlayer& m) override { sharedReleased.push_back(&m); }
  void networkOperationDone(ScriptPlayer&) override { calls.push_back("operation done"); }

  bool usesCodePage() const override { return codePage; }
  void recordCodePageUsed() override { ++codePageUses; }
  int debuggerMode() const override { return mode; }
  void setDebuggerMode(int m) override { mode = m; }
  // The text is copied, so url may go away after the call, but it must not be null because a
  // std::string is built from it.
  void requestDebugInfo(ScriptPlayer&, const char* url) override { debugRequests.emplace_back(url); }

  // The loader info and display API: calls are recorded in order.
  bool hasLoaderInfo(const ScriptPlayer&) const override { return loaderInfo; }
  bool loadedBytesForbidCode(const ScriptPlayer&) const override { return forbidCode; }
  bool loadedFromBytesMarked(const ScriptPlayer&) const override { return fromBytesMarked; }
  void cancelLoaderLoad(ScriptPlayer&) override { calls.push_back("cancel"); }
  void dispatchLoaderError(ScriptPlayer&, std::int32_t id) override { calls.push_back("event " + std::to_string(id)); }
  // Only logs, for example "throw 5" for id 5; no C++ exception leaves here, so the caller carries
  // on after the call.
  void throwLoaderSecurityError(ScriptPlayer&, std::int32_t id) override {
    calls.push_back("throw " + std::to_string(id));
  }
  void clearLoaderInfo(ScriptPlayer&) override { calls.push_back("clear"); }
  void loaderInfoBytesLoaded(ScriptPlayer&, std::int32_t n) override { calls.push_back("bytes " + std::to_string(n)); }
  void forgetTimeline(ScriptThread&) override { calls.push_back("forget"); }
  bool hasScriptEngine() const override { return scriptEngine; }
  // Null gives null; every other object maps to the same preset pointer, whichever object it is.
  const void* displayObjectOf(SObject* o) const override { return o != nullptr ? displayObject : nullptr; }
  const void* parentDisplayObjectOf(SObject* o) const override { return o != nullptr ? parentObject : nullptr; }
  bool isStageDisplayObject(const void* d) const override { return d == stage; }
  bool displayObjectOwnedBy(const void* d, const ScriptPlayer&) const override { return d == ownedObject; }
  // Logs "?" for an object other than the preset one, so a misdirected progress event shows up in
  // the log.
  void dispatchProgressOfDisplayObject(const void* d) override { calls.push_back(d == displayObject ? "progress" : "?"); }

  BitmapCache* bitmapCache() override { return &bitmaps; }
  // The host keeps no pointer to the new object. Clearing makeSurfaces makes the call answer null,
  // as for a failed creation.
  CharacterObject* createSharedBitmapSurface(const SCharacter&) override {
    return makeSurfaces ? new CharacterObject() : nullptr;
  }
  void placeBitmapRecord(ScriptThread& t, SCharacter* record, std::uint16_t depth) override {
    // Recorded before the base call, so the entry shows the record as it arrived. The braces fill
    // PlacedImage in its declaration order.
    placedImages.push_back({record->id, record->type, record->tagCode, depth, record->bounds, record->flags});
    MovieHost::placeBitmapRecord(t, record, depth);
  }
  // Holds copies of the record's fields, so entries stay readable after the record is gone.
  struct PlacedImage {
    std::uint16_t id;
    std::int32_t type;
    std::uint16_t tagCode, depth;
    SRECT bounds;
    std::uint8_t flags;
  };

  std::unique_ptr<SoundDecoder> createSoundDecoder(ScriptThread&, const SCharacter& sound) override {
    // A refused request returns before the counter, so decodersMade counts only decoders really
    // handed out.
    if (!makeDecoders) return nullptr;
    ++decodersMade;
    return std::make_unique<Decoder>(&sound, decodes);
  }
  struct Decoder : SoundDecoder {
    Decoder(const SCharacter* s, std::vector<const SCharacter*>& log) : SoundDecoder(s), log(log) {}
    // Ignores the data and logs which sound was asked for; the fixed result lets a test recognise
    // that it came from here.
    std::int32_t decode(const std::uint8_t*, ScriptThread&) override {
      log.push_back(sound());
      return 7;
    }
    std::vector<const SCharacter*>& log;
  };

  // The bitmap cache of the movies, which tests make after their host.
  BitmapCache bitmaps;
  int corruptFlags = 0;
  std::set<ScriptThread*> timelines;
  std::vector<std::uint32_t> clipEvents;
  bool rootMovie = false;
  // The largest value the one-byte version field of a SWF header can hold.
  int maxVersion = 255;
  int level = 0;
  std::uint32_t rootRateTenths = 0;
  int rootWidth = 0, rootHeight = 0;
  bool olderScript = false;
  bool allowSecurity = true;
  bool shownFirstFrame = false;
  int gotoCalls = 0;
  int gotoResult = 0;
  std::set<const SCharacter*> shown;
  int deviceTextMarks = 0;
  std::vector<ScriptPlayer*> sharedReleased;
  bool codePage = false;
  int codePageUses = 0;
  int mode = 2;
  std::vector<std::string> debugRequests;
  bool loaderInfo = false, forbidCode = false, fromBytesMarked = false, scriptEngine = false;
  const void* displayObject = nullptr;
  const void* parentObject = nullptr;
  const void* stage = nullptr;
  const void* ownedObject = nullptr;
  std::vector<std::string> calls;
  bool makeDecoders = true;
  bool makeSurfaces = true;
  std::vector<PlacedImage> placedImages;
  int decodersMade = 0;
  std::vector<const SCharacter*> decodes;
};
