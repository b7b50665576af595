// The request rules every URL stream shares: the method setup stores by
// compatibility version and body, the method of a redirect, the referrer
// rule, the final-URL path check, and the movie clip loader events a load's
// notifications turn into.
#include "player/core/url_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Has no loader and refuses to create one, so the tests drive the shared rules directly through
// setup and the notify calls. The fixed 5 and 9 are what progress events report, whatever lengths
// the notifications carry.
class RuleStream final : public URLStream {
 public:
  bool hasLoader() const override { return false; }
  bool createLoader(CorePlayer&) override { return false; }
  void completeLoader(bool, std::int32_t) override {}
  // Keeps a copy of the URL, as the pointer need not stay valid after the call.
  void reportPathEscape(const char* url) override { reported.push_back(url); }
  bool hasTargetMovie() const override { return targetMovie; }
  bool targetMovieFailed() const override { return movieFailed; }
  std::int32_t bytesLoaded() const override { return 5; }
  std::int32_t bytesTotal() const override { return 9; }

  std::vector<std::string> reported;
  // A movie is present by default, which the progress events rely on; the level zero test sets
  // this for each row.
  bool targetMovie = true;
  bool movieFailed = false;
};

// Writes each callback as one string, so a single comparison checks the kind, the arguments and
// the order of the events.
class RecordingLoader final : public MovieClipLoaderEntry {
 public:
  void onLoadStart() override { events.push_back("start"); }
  void onLoadProgress(std::int32_t loaded, std::int32_t total) override {
    events.push_back("progress:" + std::to_string(loaded) + "/" + std::to_string(total));
  }
  void onLoadComplete(std::int32_t status) override { events.push_back("complete:" + std::to_string(status)); }
  void onLoadError(const char* reason, std::int32_t status) override {
    events.push_back(std::string("error:") + reason + ":" + std::to_string(status));
  }
  // Only logs, because the tests keep the loader on the stack and read its events after the
  // release.
  void release() override { events.push_back("released"); }
  std::vector<std::string> events;
};

// The request borrows body without copying it, so the bytes must live until setup has run. A
// length of 0 leaves the body to be taken as text ending in NUL.
URLStream::Request requestFor(const char* method, const char* body, std::uint32_t length) {
  URLStream::Request request;
  request.url.resolve("http://example.com/a", nullptr, false);
  request.method = method;
  request.body = reinterpret_cast<const std::uint8_t*>(body);
  request.bodyLength = length;
  return request;
}

TEST(URLStreamRulesTest, SetupChoosesTheMethod) {
  struct Case {
    const char* name;
    std::int32_t compatibility;
    const char* method;
    const char* body;
    std::uint32_t length;  // 0: the body is text
    const char* expected;
    std::string storedBody;
  };
  // Without a method, a text body gives GET and a raw body gives POST. A POST with a text body is
  // sent as GET below version 668, yet its body is still stored; with a raw body it stays POST
  // even at 661. An explicit GET drops its body. Method names come out in upper case.
  const Case cases[] = {
      {"no_method_text_body", 668, nullptr, "a=1", 0, "GET", "a=1"},
      {"no_method_raw_body", 668, nullptr, "ab\0c", 4, "POST", std::string("ab\0c", 4)},
      {"put_keeps_body", 668, "PUT", "x", 0, "PUT", "x"},
      {"get_drops_body", 668, "get", "x", 0, "GET", ""},
      {"post_text_body_661", 661, "POST", "a=1", 0, "GET", "a=1"},
      {"post_text_body_667", 667, "POST", "a=1", 0, "GET", "a=1"},
      {"post_text_body_668", 668, "POST", "a=1", 0, "POST", "a=1"},
      {"post_raw_body_661", 661, "POST", "a=1", 3, "POST", "a=1"},
      {"post_without_body_668", 668, "post", nullptr, 0, "POST", ""},
      {"head_stays", 661, "HEAD", nullptr, 0, "HEAD", ""},
  };
  for (const Case& c : cases) {
    RuleStream stream;
    stream.m_compatibilityVersion = c.compatibility;
    stream.setup(requestFor(c.method, c.body, c.length));
    EXPECT_EQ(stream.m_method, c.expected) << c.name;
    // Compared by range and not as a C string, because the raw body holds a NUL in the middle.
    EXPECT_EQ(std::string(stream.m_postData.begin(), stream.m_postData.end()), c.storedBody) << c.name;
    EXPECT_EQ(std::string(stream.m_url.m_url.text()), "http://example.com/a") << c.name;
    EXPECT_EQ(std::string(stream.m_requestURL.m_url.text()), "http://example.com/a") << c.name;
  }
}

TEST(URLStreamRulesTest, RedirectMethods) {
  struct Case {
    const char* method;
    std::int32_t status;
    bool followed;
    const char* after;
    bool keepsBody;
  };
  // A POST follows 302 and 303 by turning into a GET without its body. A redirect that is not
  // followed, such as POST with 307 or DELETE with 302, leaves both method and body as they were.
  // HEAD stays HEAD.
  const Case cases[] = {
      {"POST", 302, true, "GET", false}, {"POST", 303, true, "GET", false},  {"POST", 307, false, "POST", true},
      {"DELETE", 302, false, "DELETE", true}, {"HEAD", 301, true, "HEAD", false}, {"GET", 307, true, "GET", false},
  };
  for (const Case& c : cases) {
    RuleStream stream;
    // The length of 4 makes the body raw, so POST survives setup whatever the stream's
    // compatibility version is.
    stream.setup(requestFor(c.method, "body", 4));
    EXPECT_EQ(stream.adjustMethodForRedirect(c.status), c.followed) << c.method << " " << c.status;
    EXPECT_EQ(stream.m_method, c.after) << c.method << " " << c.status;
    EXPECT_EQ(stream.m_hasPostData, c.keepsBody && stream.m_method != "HEAD" && stream.m_method != "GET")
        << c.method << " " << c.status;
  }
}

TEST(URLStreamRulesTest, StatusAndReferrer) {
  RuleStream stream;
  // 0 is the state before any HTTP status has arrived and counts as success; otherwise the range
  // is 200 to 299.
  for (std::int32_t status : {0, 200, 299}) {
    stream.m_httpStatus = status;
    EXPECT_TRUE(stream.isStatusOk()) << status;
  }
  for (std::int32_t status : {199, 300, 404}) {
    stream.m_httpStatus = status;
    EXPECT_FALSE(stream.isStatusOk()) << status;
  }
  struct Case {
    const char* target;
    const char* context;
    bool expected;
  };
  // An https page is not revealed to an http target, while the other direction is allowed. Both
  // app schemes may refer to http, but a file URL or a missing context may not. Scheme case does
  // not matter.
  const Case cases[] = {
      {"http://x", "https://y", false},      {"https://x", "https://y", true}, {"HTTPS://x", "https://y", true},
      {"http://x", "app:/main.swf", true},   {"https://x", "http://y", true},  {"http://x", "app-storage:/a", true},
      {"http://x", "file:///movie.swf", false}, {"http://x", nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(URLStream::mayReferTo(c.target, c.context), c.expected) << c.target << " " << (c.context ? c.context : "null");
}

TEST(URLStreamRulesTest, AFinalUrlWithADotDotSegmentIsRefusedAndReported) {
  // The first URL would stay below the root, yet it is refused: any ".." segment is enough, with
  // its dots or its slash escaped or plain.
  const char* refused[] = {"http://a.com/x/%2e%2e/y", "http://a.com/x/%2E%2E/y", "http://a.com/../y", "http://a.com/x/..%2fy"};
  for (const char* url : refused) {
    RuleStream stream;
    RecordingLoader loader;
    URLStream::Request request = requestFor(nullptr, nullptr, 0);
    request.movieClipLoader = &loader;
    stream.setup(request);
    EXPECT_FALSE(stream.checkFinalURL(url)) << url;
    EXPECT_EQ(stream.reported, std::vector<std::string>{url}) << url;
    EXPECT_TRUE(stream.isClosed()) << url;
    // Nothing had started, so the error is URLNotFound, and 0 is the status never received. The
    // loader is released only after it has been told.
    EXPECT_EQ(loader.events, (std::vector<std::string>{"error:URLNotFound:0", "released"})) << url;
  }
  RuleStream stream;
  stream.setup(requestFor(nullptr, nullptr, 0));
  // The dots stand in the query and inside a longer name, so they form no segment. On success the
  // URL is kept in m_loadURL.
  EXPECT_TRUE(stream.checkFinalURL("http://a.com/x/y.swf?a=..b"));
  EXPECT_TRUE(stream.reported.empty());
  ASSERT_TRUE(stream.m_loadURL.has_value());
  EXPECT_EQ(*stream.m_loadURL, "http://a.com/x/y.swf?a=..b");
  // A content URL replaces the loaded one in the check.
  RuleStream named;
  URLStream::Request request = requestFor(nullptr, nullptr, 0);
  request.contentURL = "http://a.com/%2e%2e/b.swf";
  named.setup(request);
  // The loaded URL is fine by itself; the refusal comes from the content URL given at setup.
  EXPECT_FALSE(named.checkFinalURL("http://a.com/fine.swf"));
}

TEST(URLStreamRulesTest, MovieClipLoaderEvents) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "length", "status:N", "data", "complete", "error", "fail-movie"
    std::vector<std::string> expected;
  };
  // An error before the start event is URLNotFound, and after it LoadNeverCompleted. A failed
  // status suppresses the start, and turns a later completion into an error that carries the
  // status. A failed movie gets no progress and also ends in an error. After the first final event
  // nothing more is sent.
  const Case cases[] = {
      {"fails_before_start", {"error"}, {"error:URLNotFound:0", "released"}},
      {"fails_after_start", {"length", "data", "error"}, {"start", "progress:5/9", "error:LoadNeverCompleted:0", "released"}},
      {"completes", {"length", "status:200", "data", "complete"}, {"start", "progress:5/9", "complete:200", "released"}},
      {"not_found_completion", {"length", "status:404", "complete"}, {"start", "error:LoadNeverCompleted:404", "released"}},
      {"failed_movie_no_progress", {"length", "fail-movie", "data", "complete"}, {"start", "error:LoadNeverCompleted:0", "released"}},
      {"no_start_after_a_failed_status", {"status:500", "length", "error"}, {"error:URLNotFound:500", "released"}},
      {"nothing_after_the_end", {"error", "complete", "data"}, {"error:URLNotFound:0", "released"}},
  };
  for (const Case& c : cases) {
    RuleStream stream;
    RecordingLoader loader;
    URLStream::Request request = requestFor(nullptr, nullptr, 0);
    request.movieClipLoader = &loader;
    stream.setup(request);
    const std::uint8_t byte = 0;
    for (const std::string& step : c.steps) {
      if (step == "length") stream.notifyTotalLength(9);
      // Sets the status without any notification, so it takes effect at the next step. The 7 skips
      // "status:".
      if (step.rfind("status:", 0) == 0) stream.m_httpStatus = std::stoi(step.substr(7));
      if (step == "data") stream.notifyData(&byte, 1);
      if (step == "complete") stream.notifyComplete();
      if (step == "error") stream.notifyError();
      if (step == "fail-movie") stream.movieFailed = true;
    }
    EXPECT_EQ(loader.events, c.expected) << c.name;
    // The pointer must be cleared with the release, or a later notification would call a loader
    // that has been given up.
    EXPECT_EQ(stream.m_movieClipLoader, nullptr) << c.name;
  }
}

TEST(URLStreamRulesTest, LevelZeroTargets) {
  struct Case {
    const char* name;
    std::int32_t level;
    const char* path;
    std::uint32_t flags;
    bool targetMovie;
    bool expected;
  };
  // A level of -1 with no path counts as level zero, but a path rules it out. Each of the flags
  // 0x80, 0x4 and 0x100 rules it out even at level 0, while 0x200 does not. A movie that is
  // already attached rules it out too.
  const Case cases[] = {
      {"level_0", 0, nullptr, 0, false, true},
      {"level_3", 3, nullptr, 0, false, false},
      {"no_target", -1, nullptr, 0, false, true},
      {"path", -1, "_root.clip", 0, false, false},
      {"variables_kind", 0, nullptr, 0x80, false, false},
      {"new_level_kind", 0, nullptr, 0x4, false, false},
      {"import_kind", 0, nullptr, 0x100, false, false},
      {"amf_body_passes", 0, nullptr, 0x200, false, true},
      {"movie_attached", 0, nullptr, 0, true, false},
  };
  for (const Case& c : cases) {
    RuleStream stream;
    stream.targetMovie = c.targetMovie;
    stream.m_level = c.level;
    // Rows without a path leave the member at its initial value instead of assigning a null
    // pointer.
    if (c.path != nullptr) stream.m_targetPath = c.path;
    stream.m_flags = c.flags;
    EXPECT_EQ(stream.isLevelZeroTarget(), c.expected) << c.name;
  }
}

}  // namespace
