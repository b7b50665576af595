// player/swf/content_sniffing.h: the signature tests by which arriving data is
// recognised (XML, SWF, GIF, PNG). Pure functions over the first bytes; too
// few bytes never match.
#pragma once

#include <cstddef>
#include <cstdint>

// "<?", letters in either case (3 bytes needed).
bool isXmlPrefix(const std::uint8_t* data, std::size_t length);
// "FWS" or "CWS", letters in either case (3 bytes needed).
bool isSwfSignature(const std::uint8_t* data, std::size_t length);
// "GIF87a" or "GIF89a", exact case.
bool isGifSignature(const std::uint8_t* data, std::size_t length);
// The 8-byte PNG signature.
bool isPngSignature(const std::uint8_t* data, std::size_t length);
