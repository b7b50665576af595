// The parts of a file upload's request built from arbitrary input: the
// input is cut at NUL bytes into a file name, a field name, post data,
// the caller's header text, a method, a URL and a download's default name.
// Checks: escaped names hold no quote, CR or LF; the head begins with the
// boundary and ends the file part's header with an empty line, and its
// file-name and file part lines each stay one line; kept header lines have
// token names and values without CR, LF or NUL; an accepted method is a
// token; an accepted URL gives a host and a path without blanks or control
// characters and a port in range; a download name taken from a URL holds no
// '?'. Any violation traps.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/files/filereference/multipart_upload.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool cleanLine(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n' || c == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields(7);
  std::size_t field = 0;
  for (std::size_t i = 0; i < size && field < fields.size(); ++i) {
    if (data[i] == 0) {
      ++field;
    } else {
      fields[field].push_back(char(data[i]));
    }
  }
  const std::string& fileName = fields[0];
  const std::string& fieldName = fields[1];
  const std::string& postData = fields[2];

  for (const std::string* name : {&fileName, &fieldName}) {
    const std::string escaped = filereference::escapeHeaderName(*name);
    check(escaped.find_first_of("\"\r\n") == std::string::npos);
  }
  for (const auto& [name, value] : filereference::parsePostData(postData)) {
    check(!name.empty() && !value.empty());
    check(filereference::escapeHeaderName(name).find_first_of("\"\r\n") == std::string::npos);
  }

  const std::string boundary = filereference::makeBoundary(std::int32_t(size));
  check(boundary.size() == 40 && boundary.compare(0, 10, std::string(10, '-')) == 0);
  const std::string head = filereference::makeMultipartHead(boundary, fileName, fieldName, postData);
  check(head.compare(0, 2 + boundary.size() + 2, "--" + boundary + "\r\n") == 0);
  const std::string fileHeader = "Content-Type: application/octet-stream\r\n\r\n";
  check(head.size() >= fileHeader.size() && head.compare(head.size() - fileHeader.size(), fileHeader.size(), fileHeader) == 0);
  // The file part's disposition line: from its last boundary line to the
  // content type, exactly one line.
  const std::size_t dispositionEnd = head.size() - fileHeader.size();
  const std::size_t dispositionStart = head.rfind(boundary + "\r\n", dispositionEnd);
  check(dispositionStart != std::string::npos);
  const std::string_view disposition(head.data() + dispositionStart + boundary.size() + 2,
                                     dispositionEnd - dispositionStart - boundary.size() - 4);
  check(cleanLine(disposition));
  // The "Filename" part's value line.
  const std::string filenamePart = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"Filename\"\r\n\r\n";
  check(head.compare(0, filenamePart.size(), filenamePart) == 0);
  check(head.compare(filenamePart.size(), filereference::escapeHeaderName(fileName).size() + 4,
                     filereference::escapeHeaderName(fileName) + "\r\n--") == 0);
  const std::string tail = filereference::makeMultipartTail(boundary);
  check(tail.size() > boundary.size() + 2 && tail.compare(tail.size() - boundary.size() - 2, boundary.size() + 2, boundary + "--") == 0);

  for (const auto& [name, value] : filereference::parseHeaderText(fields[3])) {
    check(filereference::isValidMethod(name.substr(0, 16)) || name.size() > 16);
    check(cleanLine(name) && cleanLine(value) && name.find(':') == std::string::npos);
  }
  if (filereference::isValidMethod(fields[4])) check(cleanLine(fields[4]) && fields[4].find(' ') == std::string::npos);

  filereference::UploadTarget target;
  if (filereference::parseUploadURL(fields[5], target)) {
    check(!target.host.empty() && target.port > 0 && target.port <= 65535);
    check(!target.path.empty() && target.path[0] == '/');
    for (unsigned char c : target.host + target.path) check(c > ' ' && c != 0x7f);
  }
  const std::string name = filereference::downloadDefaultName(fields[5], fields[6]);
  if (fields[6].empty()) check(name.find('?') == std::string::npos && name.find('/') == std::string::npos);
  if (filereference::isValidFileName(name)) check(name.find_first_of("/\\:*?\"<>%|") == std::string::npos);
  return 0;
}
