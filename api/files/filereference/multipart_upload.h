// api/files/filereference/multipart_upload.h: the bytes of a file upload's
// request around the file itself: the multipart boundary, the Content-Type
// value, the head (the "Filename" part, one part per variable of the post
// data, the file part's header) and the tail (the "Upload" part and the
// closing boundary). Also the checks on what goes into the request's own
// header lines (the method and the caller's header text) and the default
// name of a download.
//
// Names reach the multipart headers escaped: a double quote, CR and LF in a
// file name, field name or variable name become %22, %0D and %0A, so no name
// can close its quoted value or start a header line of its own. Variable
// values sit in the part bodies and are sent as they are. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace filereference {

// Ten '-' and 30 characters from the noise of seed (three characters per
// three bits): 40 characters in all.
[[nodiscard]] std::string makeBoundary(std::int32_t seed);
// "multipart/form-data; boundary=" and the boundary.
[[nodiscard]] std::string makeContentType(const std::string& boundary);
// A name made safe inside a quoted header value.
[[nodiscard]] std::string escapeHeaderName(std::string_view name);
// "a=1&b&c=3": pieces split at '&', each at its first '='; name and value
// URL-decoded ('+' is a blank); only pieces with a non-empty name and value.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parsePostData(std::string_view postData);
// What precedes the file's bytes.
[[nodiscard]] std::string makeMultipartHead(const std::string& boundary, std::string_view fileName,
                                            std::string_view fieldName, std::string_view postData);
// What follows them.
[[nodiscard]] std::string makeMultipartTail(const std::string& boundary);

// Where an upload goes: host, port and the path with its query.
struct UploadTarget {
  std::string host;
  std::int32_t port = 0;
  std::string path;
  bool secure = false;
};
// scheme://[user@]host[:port]/path?query of an HTTP or HTTPS URL (scheme in
// any case); the port defaults by the scheme, the fragment is dropped.
// False for any other URL, and for a host or path holding a blank or a
// control character, so nothing of the URL can end a request line, and for
// a URL whose host or port the player's URL parser (the access check's)
// reads otherwise.
bool parseUploadURL(const std::string& url, UploadTarget& out);

// An HTTP method: one to sixteen token characters (letters, digits and
// "!#$%&'*+-.^_`|~").
[[nodiscard]] bool isValidMethod(std::string_view method);
// The caller's header lines ("Name: value", separated by CR LF) kept as
// pairs. A line whose name is not a token, whose value holds a CR, LF or NUL
// or whose name is one the connection sets itself (Host, Content-Length,
// Content-Type, Transfer-Encoding, Connection, Expect) is refused; refused
// counts them when given.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parseHeaderText(std::string_view text,
                                                                               std::int32_t* refused = nullptr);
// The default name of a download: the given one when non-empty, else the
// last path segment of the URL cut before its first '?'.
[[nodiscard]] std::string downloadDefaultName(std::string_view url, std::string_view given);
// No character below 32 and none of / \ : * ? " < > % |.
[[nodiscard]] bool isValidFileName(std::string_view name);

}  // namespace filereference
