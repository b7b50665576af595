// Error ids of result codes, runtime detail texts, and quoting of names and
// texts that the runtime's statements carry.
#include "api/sql/sql_error_codes.h"

#include <gtest/gtest.h>

#include "api/sql/sql_operations.h"

namespace {

using namespace sqlwork;

// Checks functions that map numbers to ids or texts and build SQL strings, with no database open.
// A result code without an error id gives -1, as 9 and 0 do here, while 1 gives 3115.
TEST(SQLErrorCodesTest, ResultCodesToErrorIds) {
  const struct {
    int code;
    int id;
  } cases[] = {{1, 3115}, {4, 3118}, {8, 3122}, {9, -1}, {10, 3128}, {11, 3123}, {12, -1}, {14, 3125},
               {26, 3138}, {27, -1}, {0, -1}, {-1, -1}, {101, -1}, {102, 3143}, {103, -1}};
  for (const auto& c : cases) EXPECT_EQ(sqlResultCodeToErrorId(c.code), c.id) << c.code;
}

TEST(SQLErrorCodesTest, RuntimeDetailTexts) {
  EXPECT_STREQ(sqlRuntimeDetailMessage(1001), "Connection closed.");
  EXPECT_STREQ(sqlRuntimeDetailMessage(1010), "No schema objects in database '%s' were found.");
  EXPECT_STREQ(sqlRuntimeDetailMessage(1011),
               "An encryption key cannot be specified when the database is not encrypted.");
  // Ids just outside 1001 to 1011 give an empty string, not a null pointer.
  EXPECT_STREQ(sqlRuntimeDetailMessage(1000), "");
  EXPECT_STREQ(sqlRuntimeDetailMessage(1012), "");
}

TEST(SQLErrorCodesTest, QuotingDoublesTheMark) {
  EXPECT_EQ(sqlQuotedLiteral("it's.db"), "'it''s.db'");
  EXPECT_EQ(sqlQuotedLiteral(""), "''");
  // The inner double quote is doubled, so the drop stays part of one identifier and cannot start a
  // statement.
  EXPECT_EQ(sqlQuotedIdentifier("a\"; drop table t; --"), "\"a\"\"; drop table t; --\"");
  EXPECT_EQ(savepointStatement("release savepoint", "x\"y"), "release savepoint \"x\"\"y\";");
  // An apostrophe needs no doubling between double quotes.
  EXPECT_EQ(detachStatement("it's"), "detach \"it's\";");
  EXPECT_EQ(analyzeStatement(std::nullopt), "analyze;");
  EXPECT_EQ(analyzeStatement("t"), "analyze \"t\";");
  EXPECT_EQ(userVersionPragmaName(std::nullopt), "\"main\".user_version");
}

}  // namespace
