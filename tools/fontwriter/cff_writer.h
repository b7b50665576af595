// tools/fontwriter/cff_writer.h: CFF tables of one non-CID font: header,
// Name, Top DICT, String and Global Subrs INDEXes, CharStrings, the Private
// DICT and its local Subrs; and a builder of Type 2 charstrings. Offsets in
// the Top and Private DICTs are written as 32-bit operands so their sizes do
// not depend on where things land.
#pragma once

#include <string>

#include "tools/fontwriter/byte_out.h"

namespace fontwriter {

// A Type 2 charstring, operands and operators in order.
struct Charstring {
  Bytes bytes;
  Charstring& num(std::int32_t v);        // integer operand
  Charstring& fixed(double v);            // 16.16 operand (255)
  Charstring& op(std::uint8_t code);      // one-byte operator
  Charstring& esc(std::uint8_t code);     // escaped operator (12 code)
  Charstring& raw(std::uint8_t byte);     // a byte as is (hint mask bytes)
};
enum Type2Op : std::uint8_t {
  kHstem = 1, kVstem = 3, kVmoveto = 4, kRlineto = 5, kHlineto = 6, kVlineto = 7, kRrcurveto = 8,
  kCallsubr = 10, kReturn = 11, kEndchar = 14, kHstemhm = 18, kHintmask = 19, kCntrmask = 20,
  kRmoveto = 21, kHmoveto = 22, kVstemhm = 23, kRcurveline = 24, kRlinecurve = 25, kVvcurveto = 26,
  kHhcurveto = 27, kCallgsubr = 29, kVhcurveto = 30, kHvcurveto = 31,
};

struct CffPrivate {
  std::vector<std::int32_t> blueValues;  // absolute values (written as deltas)
  std::vector<std::int32_t> otherBlues;
  std::vector<std::int32_t> familyBlues;
  std::vector<std::int32_t> familyOtherBlues;
  std::int32_t stdHW = 0, stdVW = 0;     // 0: not written
  std::int32_t defaultWidthX = 0, nominalWidthX = 0;
  std::vector<std::int32_t> lenIV;       // empty: not written; else its one value
};

struct CffFont {
  std::string name = "Fixture";
  std::vector<Bytes> charstrings;
  std::vector<Bytes> globalSubrs;
  std::vector<Bytes> localSubrs;
  CffPrivate privateDict;
  std::vector<std::int32_t> fontBBox = {0, 0, 0, 0};
  // FontMatrix as six decimal numbers ("0.001"); empty: not written.
  std::vector<std::string> fontMatrix;
};

[[nodiscard]] Bytes cffTable(const CffFont& font);
// An INDEX of the elements (count 0: two bytes).
[[nodiscard]] Bytes cffIndex(const std::vector<Bytes>& elements);

}  // namespace fontwriter
