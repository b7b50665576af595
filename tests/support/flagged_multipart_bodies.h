// tests/support/flagged_multipart_bodies.h: POST bodies of the type
// "multipart/form-data; boundary=AaB03x" that untrusted content may send
// only with the user's action (a part uploading a file, a nested multipart
// part, a bare LF in a part's header block, text after the closing
// delimiter), each well formed otherwise, and a plain form beside them that
// passes. The request paths' tests run the same table.
#pragma once

#include <string>
#include <vector>

namespace multipart_bodies {

inline constexpr const char* kContentType = "multipart/form-data; boundary=AaB03x";

struct Body {
  const char* name;
  std::string bytes;
  bool flagged;
};

inline std::vector<Body> bodies() {
  const std::string field = "Content-Disposition: form-data; name=\"a\"";
  return {
      {"plain_form", "--AaB03x\r\n" + field + "\r\n\r\nx\r\n--AaB03x--\r\n", false},
      {"file_upload",
       "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"; filename=\"secret.txt\"\r\n\r\nx\r\n--AaB03x--\r\n",
       true},
      {"nested_multipart", "--AaB03x\r\nContent-Type: multipart/mixed; boundary=BbC04y\r\n\r\nx\r\n--AaB03x--\r\n",
       true},
      {"bare_lf_in_headers", "--AaB03x\r\n" + field + "\nX-More: 1\r\n\r\nx\r\n--AaB03x--\r\n", true},
      {"text_after_closing_delimiter", "--AaB03x\r\n" + field + "\r\n\r\nx\r\n--AaB03x-- more\r\n", true},
  };
}

}  // namespace multipart_bodies
