// vm/regexp/multipart_body_check.h: the check the player makes before sending
// a request body it did not produce itself: a multipart body is flagged when
// its structure is not clean, or when a part announces a file name or nests
// another multipart body. Built on the byte-mode utility layer; stateless.
// These are the player's checks (the player object is not used), kept here
// so the player's request code can call them as they are.
#pragma once

#include <string>

#include "vm/regexp/regex_utility.h"

namespace multipart {

// 1 to flag the body, 0 to let it pass; every error inside flags it.
int isFlaggedMultipartBody(const char* contentType, const char* body, int bodyLength);

// 1 with the raw boundary stored, 0 when no usable boundary is present,
// negative on an engine or argument error.
int getMultipartBoundary(const char* contentType, spcre_string* boundary);

// 1 when the delimiter lines are clean, 0 when not, negative on error.
int checkMultipartDelimiters(const char* body, int length, const std::string& quotedBoundary,
                             const spcre_string& rawBoundary);

// 1 when the headers of one part (as cut by the split) are acceptable, 0 when
// not, negative on error.
int checkMultipartPartHeaders(const char* part, int length);

// 1 when every CR is followed by LF and every LF preceded by CR (an empty
// block gives 1), 0 otherwise, negative on error.
int hasOnlyCRLFLineEnds(const char* bytes, int length);

}  // namespace multipart
