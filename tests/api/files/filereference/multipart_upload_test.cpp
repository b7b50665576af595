// tests/api/files/filereference/multipart_upload_test.cpp: the upload's
// multipart framing, the escaping of names in its headers, the checks on the
// request's method and header lines, and download names.
#include "api/files/filereference/multipart_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace filereference;

// Checks the helpers that turn an upload's names, variables, headers and URL into request text,
// with strings in and strings out and no server. The framing tests compare exact bytes or search
// the generated head, while the hostile-name test compares its counts of line ends and quotes with
// those of a harmless head. The remaining tests run accepted and refused inputs through the checks
// on methods, header lines, file names and upload URLs. No state is shared, so the tests can run
// in any order.
TEST(MultipartUploadTest, BoundariesAreTenDashesAndThirtyCharactersOfThreeBitTriples) {
  for (std::int32_t seed : {0, 1, 12345, -7, 0x7fffffff}) {
    const std::string boundary = makeBoundary(seed);
    ASSERT_EQ(boundary.size(), 40u);
    EXPECT_EQ(boundary.substr(0, 10), std::string(10, '-'));
    // Each step reads one triple, whose last character is a digit from 0 to 7 that determines the
    // two letters before it.
    for (std::size_t i = 10; i < 40; i += 3) {
      const int a = boundary[i + 2] - '0';
      ASSERT_GE(a, 0);
      ASSERT_LE(a, 7);
      // Bit 0 of the digit picks the case of the first letter and bit 1 that of the second: 5
      // gives "Ij5" and 6 gives "gL6".
      EXPECT_EQ(boundary[i], char((a & 1) ? 'D' + a : 'a' + a)) << boundary;
      EXPECT_EQ(boundary[i + 1], char((a & 2) ? 'F' + a : 'e' + a)) << boundary;
    }
  }
  EXPECT_EQ(makeContentType("B"), "multipart/form-data; boundary=B");
}

TEST(MultipartUploadTest, HeadAndTailFrameTheFileBetweenTheFilenameAndUploadParts) {
  const std::string head = makeMultipartHead("B", "a.txt", "Filedata", "");
  EXPECT_EQ(head,
            "--B\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\na.txt\r\n--"
            "B\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"a.txt\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n");
  // The leading CR LF belongs to the delimiter and not to the file, so file bytes can be placed
  // between head and tail unchanged. The closing "--" after the boundary marks the end of the
  // body.
  EXPECT_EQ(makeMultipartTail("B"),
            "\r\n--B\r\nContent-Disposition: form-data; name=\"Upload\"\r\n\r\nSubmit Query\r\n--B--");
  // Variables between: the second has no "=" and gives no part; names and
  // values are URL-decoded.
  const std::string withVariables = makeMultipartHead("B", "a.txt", "f", "a=1&b&c%20d=x+y%21");
  EXPECT_NE(withVariables.find("B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--"), std::string::npos);
  // Decoding applies to both sides of the "=": "%20" gives the space in the name, while "+" and
  // "%21" give the space and "!" in the value.
  EXPECT_NE(withVariables.find("name=\"c d\"\r\n\r\nx y!\r\n--"), std::string::npos);
  EXPECT_EQ(withVariables.find("name=\"b\""), std::string::npos);
}

TEST(MultipartUploadTest, PostDataKeepsOnlyPiecesWithANameAndAValue) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parsePostData("a=1&b&c=3"), (Pairs{{"a", "1"}, {"c", "3"}}));
  // "=1" lacks a name, "a=" lacks a value, and the empty piece and "%4" have no "=". "x=y=z"
  // splits at its first "=", so the rest stays in the value.
  EXPECT_EQ(parsePostData("=1&a=&&x=y=z&%4"), (Pairs{{"x", "y=z"}}));
  EXPECT_EQ(parsePostData(""), Pairs{});
}

TEST(MultipartUploadTest, NamesNeverCloseTheirQuotedValueOrStartAHeaderLine) {
  for (const std::string& hostile : {std::string("a\".txt"), std::string("a\r\nX-Evil: 1"), std::string("\"\n\r")}) {
    // The hostile text goes in as file name, field name and part of a variable name, so each place
    // that quotes a name is tried in one head.
    const std::string head = makeMultipartHead("B", hostile, hostile, "n" + hostile + "=v");
    EXPECT_EQ(head.find("\nX-Evil"), std::string::npos) << head;
    // Every CR in the head starts a CR LF of the framing, and there are as
    // many line ends as for a plain name.
    const std::string plain = makeMultipartHead("B", "n", "n", "nn=v");
    auto count = [](const std::string& text, char c) { return std::count(text.begin(), text.end(), c); };
    EXPECT_EQ(count(head, '\r'), count(plain, '\r')) << head;
    EXPECT_EQ(count(head, '\n'), count(plain, '\n')) << head;
    // Quotes: only the framing's own.
    EXPECT_EQ(count(head, '"'), count(plain, '"')) << head;
  }
  EXPECT_EQ(escapeHeaderName("a\"b\rc\nd"), "a%22b%0Dc%0Ad");
}

TEST(MultipartUploadTest, RequestLinesOfTheCallerAreCheckedBeforeTheyAreSent) {
  for (const char* method : {"POST", "PUT", "PATCH"}) EXPECT_TRUE(isValidMethod(method)) << method;
  // The last entry is 17 plain capital letters, so it is refused for its length and not for a
  // character in it.
  for (const char* method : {"", "PO ST", "GET\r\nX: y", "A\"", "SEVENTEENCHARSXXX"}) {
    EXPECT_FALSE(isValidMethod(method)) << method;
  }
  std::int32_t refused = 0;
  // Seven lines go in. The space after the colon is optional, and "host" in lower case is refused,
  // so the match on reserved names ignores case. The CR inside X-C has no LF after it and refuses
  // that line instead of splitting it.
  const auto kept = parseHeaderText(
      "X-A: one\r\nX-B:two\r\nBad Name: x\r\nContent-Length: 9\r\nhost: evil\r\nX-C: a\rb\r\nnocolon\r\n", &refused);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (std::pair<std::string, std::string>{"X-A", "one"}));
  EXPECT_EQ(kept[1], (std::pair<std::string, std::string>{"X-B", "two"}));
  // Five refused and two kept account for all seven lines; the end of text after the last CR LF
  // does not count as a line.
  EXPECT_EQ(refused, 5);
}

TEST(MultipartUploadTest, FileNamesAndDownloadNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Spaces are allowed inside a name; each of the other cases has a single character that refuses
  // it.
  for (const Case& c : {Case{"Report 2 final.txt", true}, Case{"a:b", false}, Case{"50%", false}, Case{"a|b", false},
                        Case{"a\tb", false}, Case{"a*", false}, Case{"q?", false}, Case{"x/y", false}}) {
    EXPECT_EQ(isValidFileName(c.name), c.valid) << c.name;
  }
  // The query is cut off before the last slash is looked for; otherwise the "/y" in it would give
  // "y".
  EXPECT_EQ(downloadDefaultName("http://h/dir/file.zip?x=/y", ""), "file.zip");
  // A URL ending in a slash has no last segment, so the name is empty and not "dir".
  EXPECT_EQ(downloadDefaultName("http://h/dir/", ""), "");
  // A name given by the caller wins over the one in the URL.
  EXPECT_EQ(downloadDefaultName("http://h/dir/file.zip", "mine.bin"), "mine.bin");
}

TEST(MultipartUploadTest, UploadURLsGoOnlyToTheHostAndPortTheAccessCheckReads) {
  struct Case {
    const char* url;
    bool accepted;
    const char* host;
    std::int32_t port;
    const char* path;
  };
  // In the accepted cases the fragment and the user part are dropped, the query stays in the path,
  // the host keeps its case and brackets, and a missing port becomes 80 or 443 by scheme.
  const Case cases[] = {
      {"http://example.com/up?x=1#frag", true, "example.com", 80, "/up?x=1"},
      {"HTTPS://user:pw@Example.com/up", true, "Example.com", 443, "/up"},
      {"http://[::1]:8080/up", true, "[::1]", 8080, "/up"},
      // The check reads these as another host or port than the request
      // would go to.
      {"http://127.0.0.1#.example.com/up", false, "", 0, ""},
      {"http://127.0.0.1?.example.com/up", false, "", 0, ""},
      {"http://example.com:x:25/up", false, "", 0, ""},
      {"http://example.com:0/up", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    UploadTarget target;
    ASSERT_EQ(parseUploadURL(c.url, target), c.accepted) << c.url;
    // For a refused URL only the verdict is checked; the empty host and path and the port 0 in
    // those rows are never compared.
    if (!c.accepted) continue;
    EXPECT_EQ(target.host, c.host) << c.url;
    EXPECT_EQ(target.port, c.port) << c.url;
    EXPECT_EQ(target.path, c.path) << c.url;
  }
}
