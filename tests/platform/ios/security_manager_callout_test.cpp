// tests/platform/ios/security_manager_callout_test.cpp: which sandbox may use
// which capability, and the syntax of application and publisher identifiers
// with the storage-name encoder this platform lacks.
#include "platform/ios/app/security_manager_callout.h"

#include <gtest/gtest.h>

#include <string>

#include "player/core/script_security_context.h"

namespace {

using runtime::SecurityManagerCallout;

TEST(SecurityManagerCalloutTest, CapabilitiesBySandbox) {
  constexpr int kApplication = ScriptSecurityContext::kApplication;
  for (const char* name : {"file", "fileRead", "fileWrite", "fileAppstore", "filePathAccess", "fileTemp", "httpAll",
                           "html", "window", "screen"})
    EXPECT_TRUE(SecurityManagerCallout::allows(kApplication, name)) << name;
  // Names must match exactly: a change of case or a trailing space is enough to be refused, and so
  // is the empty name.
  for (const char* name : {"clipboard", "File", "FILEREAD", "fileRead ", ""})
    EXPECT_FALSE(SecurityManagerCallout::allows(kApplication, name)) << '"' << name << '"';
  // The application sandbox was refused this same name above, so the answer depends on the sandbox
  // as well as the name.
  EXPECT_TRUE(SecurityManagerCallout::allows(ScriptSecurityContext::kRuntime, "clipboard"));
  // The application sandbox has fileRead, but these other values do not, including -1.
  for (int sandbox : {0, 1, 2, 3, 6, -1})
    EXPECT_FALSE(SecurityManagerCallout::allows(sandbox, "fileRead")) << sandbox;
}

TEST(SecurityManagerCalloutTest, IdentifierSyntaxAndStorageNames) {
  // 212 characters is the greatest length accepted; one more is refused. Letters of both cases,
  // digits, dots and hyphens pass, while an underscore does not.
  const std::string longest(212, 'a');
  EXPECT_TRUE(runtime::isValidApplicationID(longest.c_str()));
  EXPECT_FALSE(runtime::isValidApplicationID((longest + "b").c_str()));
  EXPECT_TRUE(runtime::isValidApplicationID("com.example.My-App9"));
  EXPECT_FALSE(runtime::isValidApplicationID("com.example_app"));
  EXPECT_FALSE(runtime::isValidApplicationID(""));
  EXPECT_FALSE(runtime::isValidApplicationID(nullptr));

  // A publisher identifier is 40 upper-case hexadecimal digits followed by ".1". Unlike the
  // application identifier it may be empty or null. The last refusal below has 41 digits before
  // the dot.
  const std::string hex = "0123456789ABCDEF0123456789ABCDEF01234567";
  EXPECT_TRUE(runtime::isValidPublisherID((hex + ".1").c_str()));
  EXPECT_TRUE(runtime::isValidPublisherID(""));
  EXPECT_TRUE(runtime::isValidPublisherID(nullptr));
  EXPECT_FALSE(runtime::isValidPublisherID(("0123456789abcdef0123456789ABCDEF01234567" + std::string(".1")).c_str()));
  EXPECT_FALSE(runtime::isValidPublisherID((hex + ".2").c_str()));
  EXPECT_FALSE(runtime::isValidPublisherID((hex + "0.1").c_str()));

  // The codes tell the cases apart: -1 for a bad application identifier, -2 for a bad publisher
  // identifier, and -3 when both are valid but no name can be encoded.
  EXPECT_EQ(runtime::getStorageNameLength("a_b", ""), -1);
  EXPECT_EQ(runtime::getStorageNameLength("ab", "x"), -2);
  EXPECT_EQ(runtime::getStorageNameLength("ab", (hex + ".1").c_str()), -3);
  char buffer[8];
  EXPECT_EQ(runtime::writeStorageName("ab", "", buffer, 8), -3);
  // A buffer of size 0 has its own code, -4, where the same identifiers with 8 bytes of room give
  // -3.
  EXPECT_EQ(runtime::writeStorageName("ab", "", buffer, 0), -4);
  EXPECT_EQ(runtime::writeStorageName("", "", buffer, 8), -1);
}

}  // namespace
