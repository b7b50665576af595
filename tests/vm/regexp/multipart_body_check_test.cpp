// The multipart body check on clean and unclean form bodies.
#include "vm/regexp/multipart_body_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the multipart check on bodies put together from one boundary, AaB03x. part() frames headers
// and content with a delimiter line and line ends, kClosing finishes the body, and many rows
// change one thing against a clean form. isFlaggedMultipartBody takes the content type and the
// bytes with their length and gives 1 for a flagged body, 0 for one that passes. The last two
// tests call the boundary reader and the line-end scan on their own.
const char* const kFormType = "multipart/form-data; boundary=AaB03x";

// headers must bring a CRLF for each of its lines; the "\r\n" added after it is the empty line
// that ends the header block. part("", "v") gives "--AaB03x\r\n\r\nv\r\n".
std::string part(const std::string& headers, const std::string& content) {
  return "--AaB03x\r\n" + headers + "\r\n" + content + "\r\n";
}
const std::string kClosing = "--AaB03x--\r\n";
const std::string kField = "Content-Disposition: form-data; name=\"field\"\r\n";
// Built at start-up from the strings above, which are initialised in the order they are defined,
// so this one has to stay below them.
const std::string kCleanBody = part(kField, "Larry") +
                               part("Content-Disposition: form-data; name=\"other\"\r\n", "x") +
                               kClosing;

TEST(MultipartBodyCheckTest, FlagsUncleanOrFileBodies) {
  struct Case {
    const char* name;
    const char* contentType;
    std::string body;
    int flagged;
  };
  // A text/plain body passes even with a delimiter in it and no closing one, but the clean form is
  // flagged when its type is missing, empty or without a boundary.
  const Case cases[] = {
      {"plain_text_passes", "text/plain", "--AaB03x\r\nanything", 0},
      {"empty_body_passes", kFormType, "", 0},
      {"clean_form_passes", kFormType, kCleanBody, 0},
      {"no_boundary", "multipart/form-data", kCleanBody, 1},
      {"no_content_type", nullptr, kCleanBody, 1},
      {"empty_content_type", "", kCleanBody, 1},
      {"file_name",
       kFormType,
       part("Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n", "data") +
           kClosing,
       1},
      {"nested_multipart",
       kFormType,
       part(kField + "Content-Type: multipart/mixed; boundary=BbC04y\r\n", "x") + kClosing, 1},
      {"quoted_boundary_passes", "multipart/form-data; boundary=\"AaB03x\"", kCleanBody, 0},
      {"quoted_boundary_ending_in_space", "multipart/form-data; boundary=\"AaB03x \"",
       kCleanBody, 1},
      {"delimiter_inside_a_line", kFormType, part(kField, "Larry--AaB03x") + kClosing, 1},
      {"text_after_closing_delimiter", kFormType, part(kField, "Larry") + "--AaB03x-- tail\r\n",
       1},
      {"text_after_delimiter", kFormType,
       "--AaB03x junk\r\n" + kField + "\r\nv\r\n" + kClosing, 1},
      {"bare_lf_in_headers", kFormType,
       part("Content-Disposition: form-data; name=\"a\"\nX-Other: b\r\n", "v") + kClosing, 1},
      {"folded_header_passes", kFormType,
       part("Content-Disposition: form-data;\r\n\tname=\"a\"\r\n", "v") + kClosing, 0},
      {"header_line_without_colon", kFormType,
       part(kField + "no colon here\r\nX-A: b\r\n", "v") + kClosing, 1},
      {"part_without_headers_passes", kFormType, part("", "v") + kClosing, 0},
      {"only_one_delimiter", kFormType, "--AaB03x\r\n" + kField + "\r\nv", 1},
      {"empty_disposition_value", kFormType, part("Content-Disposition:\r\n", "v") + kClosing,
       1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(multipart::isFlaggedMultipartBody(c.contentType, c.body.data(),
                                                int(c.body.size())),
              c.flagged)
        << c.name;
}

TEST(MultipartBodyCheckTest, Boundary) {
  spcre_string boundary;
  EXPECT_EQ(multipart::getMultipartBoundary("multipart/mixed; BOUNDARY = a'b+c-d.e_f", &boundary),
            1);
  EXPECT_EQ(std::string(boundary.buffer, boundary.length), "a'b+c-d.e_f");
  EXPECT_EQ(multipart::getMultipartBoundary("multipart/mixed; boundary=\"a b:c\"; x=y", &boundary),
            1);
  EXPECT_EQ(std::string(boundary.buffer, boundary.length), "a b:c");
  EXPECT_EQ(multipart::getMultipartBoundary("multipart/mixed", &boundary), 0);
  // 71 characters is one more than the 70 a multipart boundary may have.
  const std::string tooLong = "multipart/mixed; boundary=" + std::string(71, 'a');
  EXPECT_EQ(multipart::getMultipartBoundary(tooLong.c_str(), &boundary), 0);
}

TEST(MultipartBodyCheckTest, CrlfLineEnds) {
  EXPECT_EQ(multipart::hasOnlyCRLFLineEnds("a\r\nb\r\n", 6), 1);
  EXPECT_EQ(multipart::hasOnlyCRLFLineEnds("", 0), 1);
  EXPECT_EQ(multipart::hasOnlyCRLFLineEnds("a\rb", 3), 0);
  EXPECT_EQ(multipart::hasOnlyCRLFLineEnds("a\nb", 3), 0);
  // A CR as the last byte is refused, since no LF follows within the given length.
  EXPECT_EQ(multipart::hasOnlyCRLFLineEnds("a\r", 2), 0);
}

}  // namespace
