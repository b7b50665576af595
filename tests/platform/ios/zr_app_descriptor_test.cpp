// tests/platform/ios/zr_app_descriptor_test.cpp: the descriptor's defaults
// table, the conversions of present keys, caching, and the refusal of keys
// of the wrong kind.
#include "platform/ios/app/zr_app_descriptor.h"

#include <gtest/gtest.h>

#include "platform/host/main_bundle.h"

namespace {

using Value = PropertyListValue;

// A null dictionary must be accepted and must give every property its built-in value.
TEST(ZRAppDescriptorTest, EveryPropertyHasItsDefaultWithoutKeys) {
  ZRAppDescriptor none(nullptr);
  // The main bundle's name (the executable's directory) and "/initialContent".
  const std::string bundle = HostBundle::mainBundle().bundlePath();
  // The text after the last slash is the directory's own name: a bundle path of "/opt/tests" would
  // give "tests/initialContent".
  EXPECT_EQ(none.initialWindowContent(), bundle.substr(bundle.rfind('/') + 1) + "/initialContent");
  EXPECT_EQ(none.initialWindowTitle(), "TestApp");
  EXPECT_EQ(none.version(), "1.0");
  EXPECT_EQ(none.namespaceURI(), "http://ns.quarn.com/kyn/application/2.0");
  EXPECT_EQ(none.appID(), "com.quarn.kyn.TestApp");
  EXPECT_EQ(none.renderMode(), "auto");
  EXPECT_TRUE(none.initialWindowVisible());
  EXPECT_FALSE(none.autoOrients());
  EXPECT_FALSE(none.wantsLandscape());
  EXPECT_TRUE(none.wantsFullScreen());
  EXPECT_FALSE(none.resolveURLAgainstRootSWF());
  EXPECT_EQ(none.maxSWFMajorVersion(), 10);
  // Arguments and the URL to open have no default value; they stay empty until a setter runs.
  EXPECT_FALSE(none.args());
  EXPECT_FALSE(none.urlToOpen());
}

TEST(ZRAppDescriptorTest, PresentKeysAreReadOnceWithThePlatformConversions) {
  // The value kinds are mixed on purpose: flags come as the strings "YES" and "no", as a boolean
  // and as an integer, and the version limit comes as the string "9". Most values differ from the
  // defaults, so a key that was ignored would show.
  const Value info = Value::dictionary({
      {"ZRInitialWindowContent", Value::string("game.swf")},
      {"CFBundleIdentifier", Value::string("org.example.tapper")},
      {"CFBundleShortVersionString", Value::string("2.5")},
      {"ZRAutoOrients", Value::string("YES")},
      {"UIInterfaceOrientation", Value::string("UIInterfaceOrientationLandscapeLeft")},
      {"UIStatusBarHidden", Value::boolean(false)},
      {"ZRResolveURLAgainstRootSWF", Value::integer(1)},
      {"ZRMaxSWFMajorVersion", Value::string("9")},
      {"ZRInitialWindowVisible", Value::string("no")},
  });
  ZRAppDescriptor d(&info);
  EXPECT_EQ(d.initialWindowContent(), "game.swf");
  EXPECT_EQ(d.appID(), "org.example.tapper");
  EXPECT_EQ(d.version(), "2.5");
  EXPECT_TRUE(d.autoOrients());
  EXPECT_FALSE(d.wantsLandscape()) << "only the right-hand landscape counts";
  // UIStatusBarHidden decides this one: false here turns off the default of true.
  EXPECT_FALSE(d.wantsFullScreen());
  EXPECT_TRUE(d.resolveURLAgainstRootSWF());
  EXPECT_EQ(d.maxSWFMajorVersion(), 9);
  EXPECT_FALSE(d.initialWindowVisible());
  // A key missing from a dictionary that has others falls back just as it does with no dictionary.
  EXPECT_EQ(d.initialWindowTitle(), "TestApp");

  const Value right = Value::dictionary({{"UIInterfaceOrientation", Value::string("UIInterfaceOrientationLandscapeRight")}});
  ZRAppDescriptor landscape(&right);
  EXPECT_TRUE(landscape.wantsLandscape());

  // These two values do not come from the dictionary, so they can be set after the keys have been
  // read.
  d.setArgs({"sprax", "a.txt"});
  d.setUrlToOpen("app:/x");
  EXPECT_EQ(d.args()->size(), 2u);
  EXPECT_EQ(*d.urlToOpen(), "app:/x");
}

// The second argument of each Value maker below is the line the value claims to come from.
// checkTypes has to hand that line back with the message, which lets the user find the entry.
TEST(ZRAppDescriptorTest, KeysOfTheWrongKindAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    Value info;
    bool accepted;
    int line;
    const char* message;
  };
  // The accepted row also holds an array under "Other", so a key the descriptor does not know may
  // have any kind. The rejected rows use lines that differ from each other and from the values:
  // integer(3, 7) must report 7, not 3.
  const Case cases[] = {
      {"all_fine", Value::dictionary({{"CFBundleIdentifier", Value::string("a")}, {"ZRAutoOrients", Value::boolean(true)},
                                      {"ZRMaxSWFMajorVersion", Value::integer(9)}, {"Other", Value::array({})}}),
       true, 0, ""},
      {"string_key_integer", Value::dictionary({{"CFBundleIdentifier", Value::integer(3, 7)}}), false, 7,
       "\"CFBundleIdentifier\" must hold a <string>"},
      {"orientation_boolean", Value::dictionary({{"UIInterfaceOrientation", Value::boolean(true, 4)}}), false, 4,
       "\"UIInterfaceOrientation\" must hold a <string>"},
      {"flag_array", Value::dictionary({{"UIStatusBarHidden", Value::array({}, 9)}}), false, 9,
       "\"UIStatusBarHidden\" must hold a <string>, <integer>, <true/> or <false/>"},
  };
  for (const Case& c : cases) {
    // A new error for each row keeps the line and message of an earlier refusal out of the
    // accepted case, which expects 0 and an empty text.
    PropertyListError error;
    EXPECT_EQ(ZRAppDescriptor::checkTypes(c.info, error), c.accepted) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
  }
}

}  // namespace
