// vm/regexp/multipart_body_check.cpp: the multipart body check. All pattern
// work runs in byte mode through the utility layer; the patterns are written
// for extended mode, so their spaces are layout and "\ " is a literal space.
// The boundary is inserted quoted (regexQuoteLiteral) where a pattern says %s.
#include "vm/regexp/multipart_body_check.h"

#include <cstring>

namespace multipart {
namespace {

// Decides whether a request body whose content type mentions "multipart" has to be flagged.
// isFlaggedMultipartBody drives the helpers in a fixed order: the boundary is taken from the
// content type and quoted for use in patterns, the delimiter lines are judged, and only then is
// the body cut at the delimiters and each inner piece passed to the header check. The helpers
// answer 1, 0 or a negative code, and the driver treats everything below 1 as a reason to flag.
constexpr const char* kBareCr = " \\x0D (?! \\x0A) ";
constexpr const char* kBareLf = " (?<! \\x0D) \\x0A ";
constexpr const char* kBoundaryToken =
    " ; \\s* boundary \\s* = \\s*  ( [\\'\\+\\-\\.0-9A-Z\\_a-z]{1,70} )  ( ; | $ ) ";
constexpr const char* kBoundaryQuoted =
    " ; \\s* boundary \\s* = \\s*  \" ( [\\ \\'\\(\\)\\+\\,\\-\\.\\/0-9\\:\\=\\?A-Z\\_a-z]{1,70} ) \"  "
    "( ; | $ ) ";
// The lookbehind needs a preceding byte, so a delimiter that opens the body is not a hit.
constexpr const char* kDelimiterInsideLine = " (?<= [^\\x0D\\x0A] ) -- %s ";
constexpr const char* kTextAfterDelimiter = " -- %s ( [\\ \\t]* [^\\x0D\\x0A\\ \\t]+ ) ";
constexpr const char* kTextAfterClosing = " -- %s -- [\\ \\t]* [^\\x0D\\x0A\\ \\t]+ ";
// The line ends around a delimiter belong to the separator, so a piece starts directly with its
// header lines, or with CRLF when it has none.
constexpr const char* kBodySplit = " ( \\x0D\\x0A )?  -- %s  ( -- )?  [\\ \\t]*  ( \\x0D\\x0A )? ";
constexpr const char* kPartWithoutHeaders = " ^ \\x0D\\x0A ";
constexpr const char* kHeaderBlock = " ^ ( .+? \\x0D\\x0A )  ( \\x0D\\x0A | $ ) ";
constexpr const char* kFoldedLine = "  \\x0D\\x0A [\\ \\t]+ ";
constexpr const char* kLineWithoutColon = " \\x0D\\x0A [^\\:\\x0D\\x0A]+ \\x0D\\x0A ";
constexpr const char* kLineSplit = "\\x0D\\x0A";
constexpr const char* kNestedMultipart = "multipart";
constexpr const char* kContentDisposition = " ^ \\s* Content-Disposition \\s* : \\s* ( .* ) ";
constexpr const char* kFileName = "filename";

}  // namespace

// Two searches, one for each kind of stray byte. For a, LF, b the second one hits and the answer
// is 0; a, CR, LF, b passes both.
int hasOnlyCRLFLineEnds(const char* bytes, int length) {
  RegexMatchRecord record{};
  int rc = regexMatch(bytes, length, kBareCr, "sx", &record);
  if (rc != 0) return rc < 0 ? rc : 0;
  rc = regexMatch(bytes, length, kBareLf, "sx", &record);
  if (rc != 0) return rc < 0 ? rc : 0;
  return 1;
}

int getMultipartBoundary(const char* contentType, spcre_string* boundary) {
  if (contentType == nullptr || boundary == nullptr) return -1;
  const int length = int(std::strlen(contentType));
  RegexMatchRecord record{};
  // The unquoted form goes first. Its class has no double quote, so a quoted value falls through
  // to the second pattern.
  int rc = regexMatch(contentType, length, kBoundaryToken, "ix", &record);
  if (rc < 0) return rc;
  if (rc > 0) {
    const int copied = regexGroup(contentType, &record, 1, boundary);
    return copied < 0 ? copied : 1;
  }
  rc = regexMatch(contentType, length, kBoundaryQuoted, "ix", &record);
  if (rc <= 0) return rc;
  // The group holds 1 to 70 bytes, so the last-byte test has a byte to read.
  const int copied = regexGroup(contentType, &record, 1, boundary);
  if (copied < 0) return copied;
  // A quoted boundary may not end with a space.
  return boundary->buffer[boundary->length - 1] == ' ' ? 0 : 1;
}

int checkMultipartDelimiters(const char* body, int length, const std::string& quotedBoundary,
                             const spcre_string& rawBoundary) {
  const char* quoted = quotedBoundary.c_str();
  RegexMatchRecord record{};
  int rc = regexMatch(body, length, kDelimiterInsideLine, "sx", &record, quoted);
  if (rc < 0) return rc;
  if (rc > 0) {
    bool onlyHyphens = true;
    for (int i = 0; i < rawBoundary.length; ++i) onlyHyphens &= rawBoundary.buffer[i] == '-';
    if (!onlyHyphens) return 0;
    // A boundary of hyphens can be hit inside a line-start delimiter, shifted.
    const int hit = record.offsets[0];
    // With boundary --- a closing line is CRLF and seven hyphens, while the pattern wants five
    // after a byte other than CR or LF: it hits at the second hyphen, offset 3 if the body starts
    // with that CRLF. Testing hit < 3 first keeps the reads inside the body.
    if (hit < 3 || body[hit - 3] != '\r' || body[hit - 2] != '\n' || body[hit - 1] != '-')
      return 0;
  }
  rc = regexMatch(body, length, kTextAfterDelimiter, "sx", &record, quoted);
  if (rc < 0) return rc;
  if (rc > 0) {
    const int start = record.offsets[2];
    const int end = record.offsets[3];
    // The captured text includes leading blanks, so only the bare -- of a closing delimiter
    // passes. In --abc-- xyz the capture is just --, and xyz is left for the next pattern to
    // catch.
    if (end - start != 2 || body[start] != '-' || body[start + 1] != '-') return 0;
  }
  rc = regexMatch(body, length, kTextAfterClosing, "sx", &record, quoted);
  if (rc < 0) return rc;
  return rc > 0 ? 0 : 1;
}

int checkMultipartPartHeaders(const char* part, int length) {
  RegexMatchRecord record{};
  int rc = regexMatch(part, length, kPartWithoutHeaders, "sx", &record);
  if (rc < 0) return rc;
  if (rc > 0) return 1;
  rc = regexMatch(part, length, kHeaderBlock, "sx", &record);
  if (rc <= 0) return rc;
  const char* block = part + record.offsets[2];
  const int blockLength = record.offsets[3] - record.offsets[2];
  // Checked before unfolding, since the folding, colon and split patterns all recognise lines by
  // CRLF pairs.
  rc = hasOnlyCRLFLineEnds(block, blockLength);
  if (rc < 1) return rc;
  spcre_string unfolded;
  // Folded lines are joined first so that the tests below see a whole header: a filename on a
  // continuation line ends up on its Content-Disposition line.
  rc = regexReplaceAll(block, blockLength, kFoldedLine, "sx", " ", 1, &unfolded);
  if (rc < 0) return rc;
  rc = regexMatch(unfolded.buffer, unfolded.length, kLineWithoutColon, "sx", &record);
  if (rc < 0) return rc;
  if (rc > 0) return 0;
  spcre_string_list lines;
  rc = regexSplit(unfolded.buffer, unfolded.length, kLineSplit, "s", &lines);
  if (rc < 0) return rc;
  for (int i = 0; i < lines.count; ++i) {
    const spcre_string* line = lines.items[i];
    rc = regexMatch(line->buffer, line->length, kNestedMultipart, "i", &record);
    if (rc < 0) return rc;
    if (rc > 0) return 0;
    rc = regexMatch(line->buffer, line->length, kContentDisposition, "ix", &record);
    if (rc < 0) return rc;
    if (rc == 0) continue;
    spcre_string value;
    rc = regexGroup(line->buffer, &record, 1, &value);
    if (rc < 0) return rc;  // an empty value
    rc = regexMatch(value.buffer, value.length, kFileName, "i", &record);
    if (rc < 0) return rc;
    if (rc > 0) return 0;
  }
  return 1;
}

int isFlaggedMultipartBody(const char* contentType, const char* body, int bodyLength) {
  // Tested before the pointers, so a null body of length 0 passes.
  if (bodyLength == 0) return 0;
  if (contentType == nullptr || body == nullptr || *contentType == 0 || bodyLength < 0) return 1;
  RegexMatchRecord record{};
  const int isMultipart = regexMatch(contentType, int(std::strlen(contentType)),
                                     kNestedMultipart, "i", &record);
  if (isMultipart < 0) return 1;
  if (isMultipart == 0) return 0;
  spcre_string boundary;
  if (getMultipartBoundary(contentType, &boundary) < 1) return 1;
  std::string quoted;
  if (regexQuoteLiteral(boundary.buffer, boundary.length, &quoted) < 1) return 1;
  if (checkMultipartDelimiters(body, bodyLength, quoted, boundary) < 1) return 1;
  spcre_string_list pieces;
  const int count = regexSplit(body, bodyLength, kBodySplit, "sx", &pieces, quoted.c_str());
  if (count < 3) return 1;  // an error, or fewer than two delimiters
  // The preamble (first piece) and the epilogue (last) are not examined.
  for (int i = 1; i < count - 1; ++i) {
    if (checkMultipartPartHeaders(pieces.items[i]->buffer, pieces.items[i]->length) < 1)
      return 1;
  }
  return 0;
}

}  // namespace multipart
