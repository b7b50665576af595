// tests/player/swf/test_movie_host.h: a MovieHost for tests that records what
// movies ask of it and answers from settable fields.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "player/swf/movie_host.h"

class TestMovieHost : public MovieHost {
 public:
  void flagCorruptContent() override { ++corruptFlags; }
  bool isCorruptContent() const override { return corruptFlags > 0; }

  void registerTimeline(ScriptThread& t) override { timelines.insert(&t); }
  void unregisterTimeline(ScriptThread& t) override { timelines.erase(&t); }
  void sendClipEvent(ScriptThread&, std::uint32_t event) override { clipEvents.push_back(event); }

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
  int gotoFirstFrame(ScriptPlayer&) override {
    ++gotoCalls;
    return gotoResult;
  }
  void showFirstFrame(ScriptPlayer&) override { shownFirstFrame = true; }

  bool displayShowsCharacter(const SCharacter& c) const override { return shown.count(&c) > 0; }
  void markDeviceTextPresent(ScriptThread&) override { ++deviceTextMarks; }

  int corruptFlags = 0;
  std::set<ScriptThread*> timelines;
  std::vector<std::uint32_t> clipEvents;
  bool rootMovie = false;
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
};
