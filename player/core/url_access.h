// player/core/url_access.h: the questions the player's URL access rules ask
// of a URL record and of URL text, each in one small function, so that the
// rules (core_player_url_access.cpp) do not depend on how the record
// encodes them.
#pragma once

#include <cstdint>
#include <string>

struct UrlResolution;

// The URL names a local file: the file protocol, text without a scheme (a
// local path), or text that starts with "file:" whatever the record made of
// it (a "file:" URL without "//" is still a file).
[[nodiscard]] bool urlRecordNamesLocalFile(const UrlResolution& url);
// The URL names a place to reach: a host for network URLs; for files a
// "file://" URL, a UNC path ("\\\\") or a drive letter followed by ':' or
// '|'.
[[nodiscard]] bool urlRecordHasLocation(const UrlResolution& url);
// The scheme of the URL text as the access check reads it: the text before
// the first ':', unless the text starts with ':' or a character before the
// ':' is one of ";=#/ ?" (then there is none, and false is answered).
[[nodiscard]] bool urlSchemeForAccessCheck(const char* url, std::string& scheme);
// Every character is an ASCII letter, digit or '-'.
[[nodiscard]] bool urlSchemeIsPlain(const std::string& scheme);
// The URL begins with the name of an entry of the directory (entries that
// start with '.' are no volumes); false for an empty directory path or one
// that cannot be read.
[[nodiscard]] bool urlBeginsWithVolumeName(const char* url, const std::string& volumesDirectory);
