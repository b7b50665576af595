// net/rtmfp/util/vlu.h: variable-length unsigned integers (7-bit groups,
// most significant first, bit 7 set on every byte but the last) and options
// (VLU length of what follows, VLU type, value bytes). Decoders never read
// at or past a given end and answer 0 for null, truncated or overrunning
// input; appenders leave the buffer's length as it was when they fail.
#pragma once
#include <cstdint>

namespace RTMFPUtil {

class Data;

// The shortest form (1 to 10 bytes), written to `buffer` when given.
std::uint32_t vluEncode(std::uint64_t value, std::uint8_t* buffer);
// Bytes consumed, or 0. A null end reads up to a byte with bit 7 clear;
// longer forms are accepted and a value past 64 bits saturates to all ones.
std::uint32_t vluDecode(const std::uint8_t* bytes, std::uint64_t* value, const std::uint8_t* end);
// As vluDecode; a value past 32 bits gives 0xFFFFFFFF.
std::uint32_t vluDecode32(const std::uint8_t* bytes, std::uint32_t* value, const std::uint8_t* end);
// A VLU length L followed by at least L bytes before `end` (required):
// the prefix size, or 0. The field's bytes start after the prefix.
std::uint32_t vluDecodeField(const std::uint8_t* bytes, std::uint32_t* length, const std::uint8_t* end);

bool appendVLU(std::uint64_t value, Data* buffer);
bool appendOption(std::uint64_t type, const void* value, std::uint32_t valueLength, Data* buffer);

}  // namespace RTMFPUtil
