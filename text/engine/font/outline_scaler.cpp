// text/engine/font/outline_scaler.cpp: CFF parsing, Type 2 charstrings,
// hinting and curve conversion.
#include "text/engine/font/outline_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "text/engine/font/table_reader.h"

namespace {

constexpr std::int32_t kOutlineModule = kModuleOutline;
constexpr int kStackSize = 48;
constexpr int kMaxSubroutineDepth = 10;
constexpr std::int64_t kMaxOperators = 20000000;

struct CffIndex {
  std::uint32_t count = 0;
  std::uint32_t offSize = 0;
  std::int64_t offsets = 0;  // position of the offset array
  std::int64_t data = 0;     // the byte before the first element
  std::int64_t end = 0;      // first byte after the INDEX
};

struct PrivateDict {
  std::int32_t blueValues[14] = {};
  std::int32_t blueCount = 0;
  std::int32_t otherBlues[10] = {};
  std::int32_t otherCount = 0;
  std::int32_t familyBlues[14] = {};
  std::int32_t familyCount = 0;
  std::int32_t familyOtherBlues[10] = {};
  std::int32_t familyOtherCount = 0;
  std::int32_t stdHW = -1, stdVW = -1;
  std::int32_t blueScale = 2597;  // 16.16
  std::int32_t blueShift = 7, blueFuzz = 1;
  std::int32_t defaultWidthX = 0, nominalWidthX = 0;
  std::int64_t subrs = 0;  // offset from the Private DICT
};

struct CffFont {
  CffIndex names, topDicts, strings, globalSubrs, charStrings, localSubrs, fdArray;
  double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  std::int32_t bbox[4] = {};
  std::int64_t charStringsAt = 0;
  std::int64_t privateSize = 0, privateAt = -1;
  bool cid = false;
  std::int64_t fdArrayAt = 0, fdSelectAt = 0;
  std::int32_t currentFd = -1;
  PrivateDict priv;
};

// Conversions of operands from font data: saturating, NaN as 0.
std::int64_t toInt64(double v) {
  if (!(v == v)) return 0;
  return std::int64_t(std::clamp(v, -9.0e15, 9.0e15));
}
std::int32_t toInt32(double v) {
  if (!(v == v)) return 0;
  return std::int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}
// Type 2 fonts have at most 96 stems; more are counted (for the mask
// bytes) but not kept.
constexpr std::size_t kMaxStems = 96;

// Operand of the DICT and charstring interpreters, as a double: exact for
// every integer and 16.16 value the formats can hold.
struct Stack {
  double values[kStackSize];
  int top = 0;
};

}  // namespace

struct VQT_FCM_Scaler_ {
  VQT_Memory_* memory = nullptr;
  VQT_Memory_* bufferMemory = nullptr;
  VQT_FCM_Font_* font = nullptr;
  VQT_FCM_TableReader_* cff = nullptr;
  std::int32_t curveMode = 2;
  std::int32_t flags = 0;
  CffFont parsed;
  std::vector<std::int32_t> path;  // words of the glyph being built
  // Stems of the glyph as declared: start, end pairs in font units (at most
  // kMaxStems of each direction kept); which of them the last hint mask
  // selected (empty: all).
  std::vector<double> hstems, vstems;
  std::int32_t hstemsDeclared = 0;
  std::vector<bool> activeH, activeV;
  std::vector<bool> maskH, maskV;  // the mask being read
};

namespace {

using Reader = VQT_FCM_TableReader_;

// ---- INDEX and DICT ----
CffIndex readIndex(Reader* r, VQT_Error* err, std::int64_t at) {
  CffIndex index;
  index.count = tableReadU16(r, err, at);
  if (index.count == 0) {
    index.end = at + 2;
    return index;
  }
  index.offSize = tableReadU8(r, err, at + 2);
  if (index.offSize < 1 || index.offSize > 4) {
    engineFail(err, kEngineInvalidFont, kOutlineModule, 1);
    index.offSize = 1;
  }
  index.offsets = at + 3;
  index.data = index.offsets + std::int64_t{index.count + 1} * index.offSize - 1;
  std::uint32_t last = 0;
  for (std::uint32_t k = 0; k < index.offSize; ++k)
    last = last << 8 | tableReadU8(r, err, index.offsets + std::int64_t{index.count} * index.offSize + k);
  index.end = index.data + last;
  return index;
}

std::uint32_t readOffset(Reader* r, VQT_Error* err, const CffIndex& index, std::uint32_t i) {
  std::uint32_t v = 0;
  for (std::uint32_t k = 0; k < index.offSize; ++k)
    v = v << 8 | tableReadU8(r, err, index.offsets + std::int64_t{i} * index.offSize + k);
  return v;
}

// Element i as [start, end); false (kind 7) outside the table or reversed.
bool indexElement(Reader* r, VQT_Error* err, const CffIndex& index, std::uint32_t i, std::int64_t* start,
                  std::int64_t* end) {
  if (i >= index.count) {
    engineFail(err, kEngineBadArgument, kOutlineModule, 2);
    return false;
  }
  const std::uint32_t a = readOffset(r, err, index, i), b = readOffset(r, err, index, i + 1);
  *start = index.data + a;
  *end = index.data + b;
  const std::int64_t length = tableEnsureLength(r, err);
  if (*err != 0 || a == 0 || b < a || *end > length) {
    engineFail(err, kEngineInvalidFont, kOutlineModule, 3);
    return false;
  }
  return true;
}

// Reads one DICT operand at *at; false when the byte is an operator.
bool readDictOperand(Reader* r, VQT_Error* err, std::int64_t* at, double* out) {
  const std::uint32_t b0 = tableReadU8(r, err, *at);
  if (b0 >= 32 && b0 <= 246) {
    *out = double(std::int32_t(b0) - 139);
    *at += 1;
  } else if (b0 >= 247 && b0 <= 250) {
    *out = double((std::int32_t(b0) - 247) * 256 + std::int32_t(tableReadU8(r, err, *at + 1)) + 108);
    *at += 2;
  } else if (b0 >= 251 && b0 <= 254) {
    *out = double(-(std::int32_t(b0) - 251) * 256 - std::int32_t(tableReadU8(r, err, *at + 1)) - 108);
    *at += 2;
  } else if (b0 == 28) {
    *out = double(std::int16_t(tableReadU16(r, err, *at + 1)));
    *at += 3;
  } else if (b0 == 29) {
    *out = double(std::int32_t(tableReadU32(r, err, *at + 1)));
    *at += 5;
  } else if (b0 == 30) {
    // Nibble-coded real: digits, '.', exponents, '-', end.
    std::int64_t mantissa = 0;
    int scale = 0, exponent = 0, exponentSign = 1;
    bool negative = false, fraction = false, inExponent = false, done = false;
    *at += 1;
    while (!done && *err == 0) {
      const std::uint32_t byte = tableReadU8(r, err, (*at)++);
      for (std::uint32_t nibble : {byte >> 4, byte & 0xF}) {
        if (done) break;
        if (nibble <= 9) {
          if (inExponent) {
            exponent = std::min(exponent * 10 + int(nibble), 1000);
          } else if (mantissa > 214748363) {
            engineFail(err, kEngineInvalidFont, kOutlineModule, 4);
            done = true;
          } else {
            mantissa = mantissa * 10 + nibble;
            if (fraction) --scale;
          }
        } else if (nibble == 0xA) {
          fraction = true;
        } else if (nibble == 0xB || nibble == 0xC) {
          inExponent = true;
          exponentSign = nibble == 0xB ? 1 : -1;
        } else if (nibble == 0xE) {
          negative = true;
        } else if (nibble == 0xF) {
          done = true;
        }
      }
    }
    const double value = mantissa == 0 ? 0.0 : double(mantissa) * std::pow(10.0, scale + exponentSign * exponent);
    *out = negative ? -value : value;
  } else {
    return false;
  }
  return true;
}

void parseDict(Reader* r, VQT_Error* err, std::int64_t start, std::int64_t end, CffFont* font, bool isPrivate) {
  Stack s;
  std::int64_t at = start;
  PrivateDict& p = font->priv;
  auto deltas = [&](std::int32_t* out, std::int32_t* count, int limit) {
    double sum = 0;
    *count = 0;
    for (int i = 0; i < s.top && *count < limit; ++i) out[(*count)++] = toInt32(sum += s.values[i]);
  };
  auto arg = [&](int i) { return i < s.top ? s.values[i] : 0.0; };
  while (at < end && *err == 0) {
    double operand = 0;
    if (readDictOperand(r, err, &at, &operand)) {
      if (s.top >= kStackSize) {
        engineFail(err, kEngineStackOverflow, kOutlineModule, 5);
        return;
      }
      s.values[s.top++] = operand;
      continue;
    }
    std::uint32_t op = tableReadU8(r, err, at++);
    if (op == 12) op = 1200 + tableReadU8(r, err, at++);
    switch (op) {
      case 0: case 1: case 2: case 3: case 4: case 13: case 14: case 15: case 16:
      case 1200: case 1201: case 1202: case 1203: case 1204: case 1205: case 1208: case 1214: case 1217:
      case 1218: case 1219: case 1221: case 1222: case 1223: case 1231: case 1232: case 1238: case 1240:
      case 1241:
        break;  // read and not needed, or ignored
      case 5: for (int i = 0; i < 4; ++i) font->bbox[i] = toInt32(arg(i)); break;
      case 6: deltas(p.blueValues, &p.blueCount, 14); break;
      case 7: deltas(p.otherBlues, &p.otherCount, 10); break;
      case 8: deltas(p.familyBlues, &p.familyCount, 14); break;
      case 9: deltas(p.familyOtherBlues, &p.familyOtherCount, 10); break;
      case 10: p.stdHW = toInt32(arg(0)); break;
      case 11: p.stdVW = toInt32(arg(0)); break;
      case 17: font->charStringsAt = toInt64(arg(0)); break;
      case 18: font->privateSize = toInt64(arg(0)), font->privateAt = toInt64(arg(1)); break;
      case 19: p.subrs = toInt64(arg(0)); break;
      case 20: p.defaultWidthX = toInt32(arg(0)); break;
      case 21: p.nominalWidthX = toInt32(arg(0)); break;
      case 1206:
        if (arg(0) != 2 && arg(0) != 3) engineFail(err, kEngineInvalidFont, kOutlineModule, 6);
        break;
      case 1207:
        for (int i = 0; i < 6; ++i) font->fontMatrix[i] = arg(i);
        break;
      case 1209: p.blueScale = toInt32(arg(0) * 65536.0); break;
      case 1210: p.blueShift = toInt32(arg(0)); break;
      case 1211: p.blueFuzz = toInt32(arg(0)); break;
      case 1216:  // lenIV: Type 2 charstrings are never encrypted
        if (arg(0) != -1) engineFail(err, kEngineInvalidFont, kOutlineModule, 15);
        break;
      case 1212: case 1213: break;  // stem snap widths: the hinting here rounds stems itself
      case 1230: font->cid = true; break;
      case 1233:
        if (arg(0) != 0) engineFail(err, kEngineInvalidFont, kOutlineModule, 7);
        break;
      case 1234: case 1235: break;
      case 1236: font->fdArrayAt = toInt64(arg(0)); break;
      case 1237: font->fdSelectAt = toInt64(arg(0)); break;
      default: engineFail(err, kEngineInvalidFont, kOutlineModule, 8); return;
    }
    (void)isPrivate;
    s.top = 0;
  }
}

void parsePrivate(Reader* r, VQT_Error* err, CffFont* font, std::int64_t size, std::int64_t at) {
  font->priv = PrivateDict{};
  if (size < 0 || at < 0) {
    engineFail(err, kEngineInvalidFont, kOutlineModule, 9);
    return;
  }
  parseDict(r, err, at, at + size, font, true);
  font->localSubrs = CffIndex{};
  if (*err == 0 && font->priv.subrs != 0) font->localSubrs = readIndex(r, err, at + font->priv.subrs);
}

// Selects the glyph's Font DICT in a CID font (kind 7 when it has none).
void selectFontDict(VQT_FCM_Scaler_* s, VQT_Error* err, std::uint32_t glyph) {
  CffFont& f = s->parsed;
  Reader* r = s->cff;
  std::int32_t fd = -1;
  const std::uint32_t format = tableReadU8(r, err, f.fdSelectAt);
  if (format == 0) {
    fd = std::int32_t(tableReadU8(r, err, f.fdSelectAt + 1 + glyph));
  } else if (format == 3) {
    const std::uint32_t ranges = tableReadU16(r, err, f.fdSelectAt + 1);
    for (std::uint32_t i = 0; i < ranges && *err == 0; ++i) {
      const std::int64_t at = f.fdSelectAt + 3 + 3 * std::int64_t{i};
      const std::uint32_t first = tableReadU16(r, err, at), next = tableReadU16(r, err, at + 3);
      if (glyph >= first && glyph < next) {
        fd = std::int32_t(tableReadU8(r, err, at + 2));
        break;
      }
    }
  }
  if (*err != 0) return;
  if (fd < 0 || std::uint32_t(fd) >= f.fdArray.count) {
    engineFail(err, kEngineInvalidFont, kOutlineModule, 10);
    return;
  }
  if (fd == f.currentFd) return;
  std::int64_t start = 0, end = 0;
  if (!indexElement(r, err, f.fdArray, std::uint32_t(fd), &start, &end)) return;
  CffFont fontDict;
  parseDict(r, err, start, end, &fontDict, false);
  parsePrivate(r, err, &f, fontDict.privateSize, fontDict.privateAt);
  f.currentFd = *err == 0 ? fd : -1;
}

void cffOpen(VQT_FCM_Scaler_* s, VQT_Error* err) {
  Reader* r = s->cff;
  CffFont& f = s->parsed;
  if (tableReadU8(r, err, 0) != 1) {
    engineFail(err, kEngineInvalidFont, kOutlineModule, 11);
    return;
  }
  const std::int64_t headerSize = tableReadU8(r, err, 2);
  f.names = readIndex(r, err, headerSize);
  f.topDicts = readIndex(r, err, f.names.end);
  f.strings = readIndex(r, err, f.topDicts.end);
  f.globalSubrs = readIndex(r, err, f.strings.end);
  std::int64_t start = 0, end = 0;
  if (*err != 0 || !indexElement(r, err, f.topDicts, 0, &start, &end)) return;
  parseDict(r, err, start, end, &f, false);
  if (*err == 0 && f.charStringsAt == 0) engineFail(err, kEngineInvalidFont, kOutlineModule, 12);
  if (*err != 0) return;
  f.charStrings = readIndex(r, err, f.charStringsAt);
  if (f.cid) {
    f.fdArray = readIndex(r, err, f.fdArrayAt);
    if (*err == 0 && (f.fdArray.count < 1 || f.fdArray.count > 256 || f.fdSelectAt == 0))
      engineFail(err, kEngineInvalidFont, kOutlineModule, 13);
    return;
  }
  if (f.privateAt < 0) {
    engineFail(err, kEngineInvalidFont, kOutlineModule, 14);
    return;
  }
  parsePrivate(r, err, &f, f.privateSize, f.privateAt);
}

// ---- path building ----
struct Point {
  double x, y;  // device units (pixels)
};

struct PathBuilder;
void buildEdgeMaps(VQT_FCM_Scaler_* s, PathBuilder& path);

// A hint map: sorted font-unit edge positions and their device positions.
using EdgeMap = std::vector<std::pair<double, double>>;

// Maps rebuilt for one glyph at most this often (hint masks of hostile
// glyphs repeat by the million); later masks keep the last map. Masks are
// read at most kMaxMaskReads times (a repeated mask changes no map but costs
// its bits); later ones keep the last selection.
constexpr int kMaxMapBuilds = 1024;
constexpr int kMaxMaskReads = 4096;

struct PathBuilder {
  VQT_FCM_Scaler_* s;
  VQT_Error* err;
  VQT_FCM_Outline_* out;
  double m[6];           // font units to device pixels
  bool open = false;
  Point current{0, 0};   // device
  Point start{0, 0};
  // Hinting (unrotated transforms only): the maps of the active stems' edges,
  // y from horizontal stems and blue zones, x from vertical stems; built
  // before the first point and again after a hint mask changes them.
  bool hinting = false;
  bool mapsValid = false;
  int mapBuilds = 0;
  int maskReads = 0;
  EdgeMap yMap, xMap;
  // Stem darkening: how far upper and right edges move (2 × the amounts,
  // font units), applied to the outline by Interpreter and to the hint edges.
  double darkenX = 0, darkenY = 0;

  void hintsChanged() {
    if (mapsValid && mapBuilds < kMaxMapBuilds) mapsValid = false;
  }
  static double through(const EdgeMap& map, double v, double scale, double plain) {
    // Interpolate between neighbouring edges; outside them the plain scale.
    if (map.empty()) return plain;
    auto it = std::lower_bound(map.begin(), map.end(), std::make_pair(v, -1e300));
    if (it == map.begin()) return it->second + (v - it->first) * scale;
    if (it == map.end()) return (it - 1)->second + (v - (it - 1)->first) * scale;
    const auto& lo = *(it - 1);
    const auto& hi = *it;
    return hi.first == lo.first ? lo.second : lo.second + (v - lo.first) * (hi.second - lo.second) / (hi.first - lo.first);
  }

  bool room(std::size_t words) {
    if (s->path.size() + words > std::size_t(kMaxOutlineWords)) {
      engineFail(err, kEngineCharstring, kOutlineModule, 20);
      return false;
    }
    return true;
  }
  void emitPoint(const Point& p) {
    s->path.push_back(toInt32(std::round(p.x * 65536.0)));
    s->path.push_back(toInt32(std::round(p.y * 65536.0)));
  }
  void element(std::int32_t kind, std::initializer_list<Point> points) {
    if (*err != 0 || !room(1 + 2 * points.size())) return;
    s->path.push_back(kind);
    for (const Point& p : points) emitPoint(p);
    (kind == kPathMove ? out->moveCount : kind == kPathLine ? out->lineCount : kind == kPathQuad ? out->quadCount
                                                                                              : out->cubicCount)++;
  }
  // Maps a font-unit point to device pixels, through the hint edges.
  Point map(double x, double y) {
    if (hinting) {
      if (!mapsValid) {
        mapsValid = true;
        ++mapBuilds;
        buildEdgeMaps(s, *this);
      }
      // Hinting is on only when the transform neither rotates nor skews;
      // the font matrix may (an oblique font): its cross terms apply after
      // the stem maps.
      return {through(xMap, x, m[0], m[0] * x + m[4]) + m[2] * y, through(yMap, y, m[3], m[3] * y + m[5]) + m[1] * x};
    }
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
  }
  void close() {
    if (open && (current.x != start.x || current.y != start.y)) element(kPathLine, {start});
    open = false;
  }
  void moveTo(const Point& p) {
    close();
    element(kPathMove, {p});
    current = start = p;
    open = true;
  }
  void lineTo(const Point& p) {
    if (!open) moveTo(current);
    element(kPathLine, {p});
    current = p;
  }
  void flatten(const Point& p0, const Point& p1, const Point& p2, const Point& p3, int depth) {
    const double dx = std::abs(p0.x - 3 * p1.x + 3 * p2.x - p3.x), dy = std::abs(p0.y - 3 * p1.y + 3 * p2.y - p3.y);
    if (std::max(dx, dy) <= 0.25) {
      element(kPathLine, {p3});
      return;
    }
    if (depth >= 10) {
      engineFail(err, kEngineCharstring, kOutlineModule, 21);
      return;
    }
    const Point a{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2}, b{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2},
        c{(p2.x + p3.x) / 2, (p2.y + p3.y) / 2};
    const Point ab{(a.x + b.x) / 2, (a.y + b.y) / 2}, bc{(b.x + c.x) / 2, (b.y + c.y) / 2};
    const Point mid{(ab.x + bc.x) / 2, (ab.y + bc.y) / 2};
    flatten(p0, a, ab, mid, depth + 1);
    flatten(mid, bc, c, p3, depth + 1);
  }
  void curveTo(const Point& p1, const Point& p2, const Point& p3) {
    if (!open) moveTo(current);
    const Point p0 = current;
    switch (s->curveMode) {
      case 1: quadratics(p0, p1, p2, p3); break;
      case 3: flatten(p0, p1, p2, p3, 0); break;
      default: element(kPathCubic, {p1, p2, p3}); break;
    }
    current = p3;
  }
  // A cubic as n quadratics, n from its third difference in whole pixels.
  void quadratics(const Point& p0, const Point& p1, const Point& p2, const Point& p3) {
    static constexpr double kLimits[] = {1, 80, 270, 640, 1250, 2160, 3430, 5120, 7290, 10000, 13310, 17280, 21970, 27440, 65535};
    const double f = std::ceil(std::max(std::abs(p3.x - 3 * p2.x + 3 * p1.x - p0.x), std::abs(p3.y - 3 * p2.y + 3 * p1.y - p0.y)));
    int n = 15;
    for (int k = 0; k < 15; ++k)
      if (f <= kLimits[k]) {
        n = k + 1;
        break;
      }
    auto at = [&](double u) -> Point {
      const double v = 1 - u;
      return {v * v * v * p0.x + 3 * v * v * u * p1.x + 3 * v * u * u * p2.x + u * u * u * p3.x,
              v * v * v * p0.y + 3 * v * v * u * p1.y + 3 * v * u * u * p2.y + u * u * u * p3.y};
    };
    auto derivative = [&](double u) -> Point {
      const double v = 1 - u;
      return {3 * (v * v * (p1.x - p0.x) + 2 * v * u * (p2.x - p1.x) + u * u * (p3.x - p2.x)),
              3 * (v * v * (p1.y - p0.y) + 2 * v * u * (p2.y - p1.y) + u * u * (p3.y - p2.y))};
    };
    for (int k = 1; k <= n; ++k) {
      const double u0 = double(k - 1) / n, u1 = double(k) / n;
      const Point a = at(u0), b = k == n ? p3 : at(u1), da = derivative(u0), db = derivative(u1);
      const Point control{(a.x + b.x) / 2 + (da.x - db.x) * (u1 - u0) / 4, (a.y + b.y) / 2 + (da.y - db.y) * (u1 - u0) / 4};
      element(kPathQuad, {control, b});
    }
  }
};

// ---- charstrings ----
struct Interpreter {
  VQT_FCM_Scaler_* s;
  VQT_Error* err;
  PathBuilder& path;
  Stack stack;
  double x = 0, y = 0;  // font units
  double width = 0;
  bool widthTaken = false;
  int stems = 0;
  bool hintsDone = false;
  std::int64_t operators = 0;
  bool ended = false;

  double pop(int i) const { return stack.values[i]; }
  void takeWidth(int needed) {
    if (widthTaken) return;
    widthTaken = true;
    if (stack.top > needed) width = stack.values[0] + s->parsed.priv.nominalWidthX;
  }
  void shiftWidth(bool odd) {
    // Stem operators take pairs: an odd count means a width in front.
    if (!widthTaken) {
      widthTaken = true;
      if (odd) width = stack.values[0] + s->parsed.priv.nominalWidthX;
    }
  }
  // Stem darkening: each segment moves outward by half the darkening of its
  // direction (assuming counter-clockwise outer contours when orient is 1,
  // clockwise when -1) and the glyph up and right by as much, so lower and
  // left edges stay and upper and right edges move by the whole darkening.
  // Segments whose offsets differ are joined by lines.
  bool darken = false;
  double orient = 1;
  bool pendingMove = false;
  double startX = 0, startY = 0;  // the contour's first point, font units

  static double sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }
  void offsetOf(double dx, double dy, double* ox, double* oy) const {
    *ox = path.darkenX / 2 * (1 + orient * sign(dy));
    *oy = path.darkenY / 2 * (1 - orient * sign(dx));
  }
  void startSegment(double px, double py) {
    const Point p = path.map(px, py);
    if (pendingMove) {
      path.moveTo(p);
      pendingMove = false;
    } else if (!path.open || p.x != path.current.x || p.y != path.current.y) {
      path.lineTo(p);
    }
  }
  void darkLine(double x0, double y0, double x1, double y1) {
    double ox, oy;
    offsetOf(x1 - x0, y1 - y0, &ox, &oy);
    startSegment(x0 + ox, y0 + oy);
    path.lineTo(path.map(x1 + ox, y1 + oy));
  }
  void closeDarkContour() {
    if (!pendingMove && path.open && (x != startX || y != startY)) darkLine(x, y, startX, startY);
    pendingMove = false;
  }

  void moveTo(double dx, double dy) {
    x += dx, y += dy;
    if (!darken) {
      path.moveTo(path.map(x, y));
      return;
    }
    closeDarkContour();
    path.close();
    pendingMove = true;
    startX = x, startY = y;
  }
  void lineTo(double dx, double dy) {
    const double x0 = x, y0 = y;
    x += dx, y += dy;
    if (darken) darkLine(x0, y0, x, y);
    else path.lineTo(path.map(x, y));
  }
  void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    const double x0 = x, y0 = y;
    const double x1 = x + dx1, y1 = y + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
    x = x2 + dx3, y = y2 + dy3;
    if (!darken) {
      path.curveTo(path.map(x1, y1), path.map(x2, y2), path.map(x, y));
      return;
    }
    double ox, oy;
    offsetOf(x - x0, y - y0, &ox, &oy);
    startSegment(x0 + ox, y0 + oy);
    path.curveTo(path.map(x1 + ox, y1 + oy), path.map(x2 + ox, y2 + oy), path.map(x + ox, y + oy));
  }
  bool need(int n) {
    if (stack.top < n) {
      engineFail(err, kEngineStackOverflow, kOutlineModule, 30);
      return false;
    }
    return true;
  }
  void stemHints(bool horizontal) {
    const int first = stack.top % 2;
    shiftWidth(first == 1);
    double edge = 0;
    std::vector<double>& kept = horizontal ? s->hstems : s->vstems;
    for (int i = first; i + 1 < stack.top; i += 2) {
      const double a = edge + stack.values[i], b = a + stack.values[i + 1];
      edge = b;
      if (kept.size() < 2 * kMaxStems) kept.push_back(a), kept.push_back(b);
      ++stems;
      if (horizontal) ++s->hstemsDeclared;
    }
    stack.top = 0;
  }
  // The hint mask's bits: the horizontal stems in declaration order, then
  // the vertical ones. Only the bytes of kept stems are read, so masks of
  // hostile stem counts cost no more than real ones.
  void readHintMask(std::int64_t at, std::int64_t bytes) {
    std::vector<bool>& h = s->maskH;
    std::vector<bool>& v = s->maskV;
    h.assign(s->hstems.size() / 2, false);
    v.assign(s->vstems.size() / 2, false);
    const std::int64_t vFirst = s->hstemsDeclared;
    const std::int64_t lastBit = std::min<std::int64_t>(bytes * 8, vFirst + std::int64_t(v.size()));
    std::uint32_t mask = 0;
    for (std::int64_t bit = 0; bit < lastBit; ++bit) {
      if (bit >= std::int64_t(h.size()) && bit < vFirst) {
        bit = vFirst - 1;  // past the kept horizontal stems: on to the vertical ones
        mask = tableReadU8(s->cff, err, at + vFirst / 8);
        continue;
      }
      if (bit % 8 == 0) mask = tableReadU8(s->cff, err, at + bit / 8);
      if ((mask & (0x80u >> (bit % 8))) == 0) continue;
      if (bit < vFirst) h[std::size_t(bit)] = true;
      else v[std::size_t(bit - vFirst)] = true;
    }
    if (h != s->activeH || v != s->activeV) {
      s->activeH.swap(h);
      s->activeV.swap(v);
      path.hintsChanged();
    }
  }

  void run(std::int64_t start, std::int64_t end, int depth) {
    Reader* r = s->cff;
    std::int64_t at = start;
    while (*err == 0 && !ended) {
      if (at >= end) {
        if (depth == 0) endchar();
        return;  // the end of a subroutine's data acts as return
      }
      if (++operators > kMaxOperators) {
        engineFail(err, kEngineCharstring, kOutlineModule, 31);
        return;
      }
      const std::uint32_t b0 = tableReadU8(r, err, at++);
      if (b0 >= 32 || b0 == 28) {
        double v = 0;
        if (b0 == 28) {
          v = double(std::int16_t(tableReadU16(r, err, at)));
          at += 2;
        } else if (b0 <= 246) {
          v = double(std::int32_t(b0) - 139);
        } else if (b0 <= 250) {
          v = double((std::int32_t(b0) - 247) * 256 + std::int32_t(tableReadU8(r, err, at++)) + 108);
        } else if (b0 <= 254) {
          v = double(-(std::int32_t(b0) - 251) * 256 - std::int32_t(tableReadU8(r, err, at++)) - 108);
        } else {
          v = double(std::int32_t(tableReadU32(r, err, at))) / 65536.0;
          at += 4;
        }
        if (stack.top >= kStackSize) {
          engineFail(err, kEngineStackOverflow, kOutlineModule, 32);
          return;
        }
        stack.values[stack.top++] = v;
        continue;
      }
      switch (b0) {
        case 1: case 18: stemHints(true); break;
        case 3: case 23: stemHints(false); break;
        case 19: case 20: {
          if (stack.top > 0) stemHints(false);
          shiftWidth(false);
          const std::int64_t bytes = (stems + 7) / 8;
          if (b0 == 19 && path.hinting && path.maskReads < kMaxMaskReads) {
            ++path.maskReads;
            readHintMask(at, bytes);
          }
          at += bytes;
          stack.top = 0;
          break;
        }
        case 21: if (!need(2)) return; takeWidth(2); moveTo(pop(stack.top - 2), pop(stack.top - 1)); stack.top = 0; break;
        case 22: if (!need(1)) return; takeWidth(1); moveTo(pop(stack.top - 1), 0); stack.top = 0; break;
        case 4: if (!need(1)) return; takeWidth(1); moveTo(0, pop(stack.top - 1)); stack.top = 0; break;
        case 5:
          for (int i = 0; i + 1 < stack.top; i += 2) lineTo(pop(i), pop(i + 1));
          stack.top = 0;
          break;
        case 6: case 7: {
          bool horizontal = b0 == 6;
          for (int i = 0; i < stack.top; ++i, horizontal = !horizontal)
            horizontal ? lineTo(pop(i), 0) : lineTo(0, pop(i));
          stack.top = 0;
          break;
        }
        case 8:
          for (int i = 0; i + 5 < stack.top; i += 6) curve(pop(i), pop(i + 1), pop(i + 2), pop(i + 3), pop(i + 4), pop(i + 5));
          stack.top = 0;
          break;
        case 24: {
          int i = 0;
          for (; i + 7 < stack.top; i += 6) curve(pop(i), pop(i + 1), pop(i + 2), pop(i + 3), pop(i + 4), pop(i + 5));
          if (i + 1 < stack.top) lineTo(pop(i), pop(i + 1));
          stack.top = 0;
          break;
        }
        case 25: {
          int i = 0;
          for (; i + 7 < stack.top; i += 2) lineTo(pop(i), pop(i + 1));
          if (i + 5 < stack.top) curve(pop(i), pop(i + 1), pop(i + 2), pop(i + 3), pop(i + 4), pop(i + 5));
          stack.top = 0;
          break;
        }
        case 26: {
          int i = 0;
          double dx1 = 0;
          if (stack.top % 4 == 1) dx1 = pop(i++);
          for (; i + 3 < stack.top; i += 4, dx1 = 0) curve(dx1, pop(i), pop(i + 1), pop(i + 2), 0, pop(i + 3));
          stack.top = 0;
          break;
        }
        case 27: {
          int i = 0;
          double dy1 = 0;
          if (stack.top % 4 == 1) dy1 = pop(i++);
          for (; i + 3 < stack.top; i += 4, dy1 = 0) curve(pop(i), dy1, pop(i + 1), pop(i + 2), pop(i + 3), 0);
          stack.top = 0;
          break;
        }
        case 30: case 31: {
          bool horizontal = b0 == 31;
          for (int i = 0; i + 3 < stack.top; i += 4, horizontal = !horizontal) {
            const double last = (stack.top - i == 5) ? pop(i + 4) : 0;
            if (horizontal) curve(pop(i), 0, pop(i + 1), pop(i + 2), last, pop(i + 3));
            else curve(0, pop(i), pop(i + 1), pop(i + 2), pop(i + 3), last);
          }
          stack.top = 0;
          break;
        }
        case 10: case 29: {
          if (!need(1)) return;
          const bool global = b0 == 29;
          const CffIndex& subrs = global ? s->parsed.globalSubrs : s->parsed.localSubrs;
          const std::int32_t bias = subrs.count < 1240 ? 107 : subrs.count < 33900 ? 1131 : 32768;
          const std::int64_t index = toInt64(pop(--stack.top)) + bias;
          if (depth + 1 > kMaxSubroutineDepth) {
            engineFail(err, kEngineStackOverflow, kOutlineModule, 33);
            return;
          }
          if (index < 0 || index >= subrs.count) {
            engineFail(err, kEngineInvalidFont, kOutlineModule, 34);
            return;
          }
          std::int64_t a = 0, b = 0;
          if (!indexElement(s->cff, err, subrs, std::uint32_t(index), &a, &b)) {
            engineSetError(err, engineErrorCode(kEngineInvalidFont, kOutlineModule, 35));
            return;
          }
          run(a, b, depth + 1);
          break;
        }
        case 11:
          if (depth == 0) {
            engineFail(err, kEngineCharstring, kOutlineModule, 36);
          }
          return;
        case 14: endchar(); return;
        case 12: {
          const std::uint32_t e = tableReadU8(r, err, at++);
          flex(e);
          stack.top = 0;
          break;
        }
        default: stack.top = 0; break;  // 2, 9, 13, 15-17 and the rest: arguments dropped
      }
    }
  }
  void endchar() {
    if (!widthTaken) {
      widthTaken = true;
      if (stack.top == 1) width = stack.values[0] + s->parsed.priv.nominalWidthX;
    }
    if (stack.top > 1) {
      engineFail(err, kEngineCharstring, kOutlineModule, 37);  // the accent form
      return;
    }
    if (darken) closeDarkContour();
    path.close();
    ended = true;
  }
  void flex(std::uint32_t e) {
    const int n = stack.top;
    auto v = [&](int i) { return i < n ? pop(i) : 0.0; };
    switch (e) {
      case 35:  // flex
        curve(v(0), v(1), v(2), v(3), v(4), v(5));
        curve(v(6), v(7), v(8), v(9), v(10), v(11));
        break;
      case 34: {  // hflex
        const double y0 = y;
        curve(v(0), 0, v(1), v(2), v(3), 0);
        curve(v(4), 0, v(5), y0 - y, v(6), 0);
        break;
      }
      case 36: {  // hflex1
        const double y0 = y;
        curve(v(0), v(1), v(2), v(3), v(4), 0);
        curve(v(5), 0, v(6), v(7), v(8), y0 - (y + v(7)));
        break;
      }
      case 37: {  // flex1
        const double x0 = x, y0 = y;
        double dx = 0, dy = 0;
        for (int i = 0; i < 10; i += 2) dx += v(i), dy += v(i + 1);
        curve(v(0), v(1), v(2), v(3), v(4), v(5));
        if (std::abs(dx) > std::abs(dy)) curve(v(6), v(7), v(8), v(9), v(10), y0 - (y + v(7) + v(9)));
        else curve(v(6), v(7), v(8), v(9), x0 - (x + v(6) + v(8)), v(10));
        break;
      }
      default: break;  // arithmetic and storage escapes: arguments dropped
    }
  }
};

// One blue zone: its font-unit span, its flat (after the family zones) and
// the flat's whole-pixel device position.
struct BlueZone {
  double lo, hi, flat;
  bool bottom;
  double deviceFlat;
};

// The zones of the Private DICT at the vertical scale (device pixels per
// font unit, signed) and origin: family flats within a pixel replace the
// zone's own, overshoot suppression below BlueScale moves the flats outward
// by up to half a pixel, and every device flat lands on a whole pixel.
// Returns whether overshoots are suppressed.
bool blueZones(const PrivateDict& p, double scale, double origin, std::vector<BlueZone>* zones) {
  const double size = std::abs(scale);
  auto add = [&](const std::int32_t* values, std::int32_t count, int maxPairs, bool firstIsBottom, bool allBottom) {
    for (int i = 0; i + 1 < count && i / 2 < maxPairs; i += 2) {
      const bool bottom = allBottom || (firstIsBottom && i == 0);
      const double lo = values[i], hi = values[i + 1];
      zones->push_back({lo, hi, bottom ? hi : lo, bottom, 0});
    }
  };
  add(p.blueValues, p.blueCount, 7, true, false);
  add(p.otherBlues, p.otherCount, 5, false, true);
  // A family flat less than a pixel away takes the zone's place: bottom
  // zones look at FamilyOtherBlues and the first FamilyBlues pair (their
  // upper values), top zones at the further FamilyBlues pairs (lower ones).
  for (BlueZone& z : *zones) {
    double best = z.flat, bestDistance = 1.0;
    auto consider = [&](double familyFlat) {
      const double distance = std::abs(familyFlat - z.flat) * size;
      if (distance < bestDistance) best = familyFlat, bestDistance = distance;
    };
    if (z.bottom) {
      for (int i = 0; i + 1 < p.familyOtherCount; i += 2) consider(p.familyOtherBlues[i + 1]);
      if (p.familyCount >= 2) consider(p.familyBlues[1]);
    } else {
      for (int i = 2; i + 1 < p.familyCount; i += 2) consider(p.familyBlues[i]);
    }
    z.flat = best;
  }
  double blueScale = double(p.blueScale) / 65536.0, tallest = 0;
  for (const BlueZone& z : *zones) tallest = std::max(tallest, z.hi - z.lo);
  if (tallest > 0 && 1.0 / tallest < blueScale) blueScale = 1.0 / tallest;
  const bool suppress = size < blueScale;
  const double shift = suppress ? std::min(0.6 * (1.0 - size / blueScale), 0.5) : 0.0;
  const double up = scale < 0 ? -1.0 : 1.0;  // the device direction of font up
  for (BlueZone& z : *zones) {
    double device = z.flat * scale + origin;
    device += (z.bottom ? -shift : shift) * up;
    z.deviceFlat = std::floor(device + 0.5);
  }
  return suppress;
}

// Places stems on the device axis. Each stem is a lower and an upper
// font-unit edge (a ghost has one); `align` may fix one edge to a device
// position (a blue zone's rule), the other edge following at the stem's
// rounded width. A stem no zone aligned moves as a whole to the nearer
// pixel boundary, or the farther one when the nearer would cross the stem
// placed below it. The result, sorted and kept monotonic, is the map.
struct StemEdge {
  double lower, upper;  // font units; equal for a ghost
  bool hasLower, hasUpper;
};

template <typename Align>
EdgeMap placeStems(std::vector<StemEdge> stems, double scale, double origin, Align align) {
  EdgeMap map;
  const double up = scale < 0 ? -1.0 : 1.0;
  std::sort(stems.begin(), stems.end(), [](const StemEdge& a, const StemEdge& b) { return a.lower < b.lower; });
  double below = -1e300;  // the upward device position of the last upper edge placed
  for (const StemEdge& stem : stems) {
    const double width = stem.hasLower && stem.hasUpper
                             ? std::max(std::floor(std::abs((stem.upper - stem.lower) * scale) + 0.5), 1.0) * up
                             : 0.0;
    double low = 0, high = 0;
    double fixed = 0;
    const int aligned = align(stem, &fixed);  // 1 lower edge fixed, 2 upper edge fixed, 0 none
    if (aligned == 1) {
      low = fixed;
      high = low + width;
    } else if (aligned == 2) {
      high = fixed;
      low = high - width;
    } else {
      const double exact = (stem.hasLower ? stem.lower : stem.upper) * scale + origin;
      const double down = std::floor(exact), upward = std::ceil(exact);
      double first = exact - down <= upward - exact ? down : upward;
      const double second = first == down ? upward : down;
      // Crossing the stem below: the lower edge would sit under its top.
      if ((first * up) < below && (second * up) >= below) first = second;
      if (stem.hasLower) low = first, high = first + width;
      else high = low = first;
    }
    if (stem.hasLower) map.push_back({stem.lower, low});
    if (stem.hasUpper) map.push_back({stem.upper, stem.hasLower ? high : low});
    below = std::max(below, (stem.hasUpper ? (stem.hasLower ? high : low) : low) * up);
  }
  std::sort(map.begin(), map.end());
  // Keep the map monotonic: overlapping stems keep the first edge.
  EdgeMap kept;
  for (const auto& e : map)
    if (kept.empty() || (e.first > kept.back().first && (e.second - kept.back().second) * scale >= 0)) kept.push_back(e);
  return kept;
}

// The stems of one direction that the hint mask selects, as edges: a width
// of -21 is a lower ghost edge at the stem's end, -20 an upper ghost edge at
// its start; upper edges move up by the darkening.
std::vector<StemEdge> activeEdges(const std::vector<double>& stems, const std::vector<bool>& active, double darken) {
  std::vector<StemEdge> out;
  for (std::size_t i = 0; 2 * i + 1 < stems.size(); ++i) {
    if (!active.empty() && (i >= active.size() || !active[i])) continue;
    const double a = stems[2 * i], b = stems[2 * i + 1], width = b - a;
    if (width == -21) out.push_back({b, b, true, false});
    else if (width == -20) out.push_back({a + darken, a + darken, false, true});
    else out.push_back({std::min(a, b), std::max(a, b) + darken, true, true});
  }
  return out;
}

// The hint maps of the active stems at the glyph's transform: horizontal
// stems with the blue zones give y, vertical stems x.
void buildEdgeMaps(VQT_FCM_Scaler_* s, PathBuilder& path) {
  const PrivateDict& p = s->parsed.priv;
  const double yScale = path.m[3], yOrigin = path.m[5];
  std::vector<BlueZone> zones;
  const bool suppress = blueZones(p, yScale, yOrigin, &zones);
  const double up = yScale < 0 ? -1.0 : 1.0;
  const double fuzz = p.blueFuzz, blueShift = p.blueShift;
  auto alignToZone = [&](const StemEdge& stem, double* fixed) -> int {
    for (const BlueZone& z : zones) {
      const bool lowerIn = z.bottom && stem.hasLower && stem.lower >= z.lo - fuzz && stem.lower <= z.hi + fuzz;
      const bool upperIn = !z.bottom && stem.hasUpper && stem.upper >= z.lo - fuzz && stem.upper <= z.hi + fuzz;
      if (!lowerIn && !upperIn) continue;
      const double edge = lowerIn ? stem.lower : stem.upper;
      if (suppress) {
        *fixed = z.deviceFlat;
      } else {
        *fixed = std::floor(edge * yScale + yOrigin + 0.5);
        // An overshoot of BlueShift or more stays beyond the flat, by a
        // pixel at least: below it for bottom zones, above for top zones.
        if (std::abs(edge - z.flat) >= blueShift) {
          const double outward = z.bottom ? -up : up;
          if ((*fixed - z.deviceFlat) * outward <= 0) *fixed = z.deviceFlat + outward;
        }
      }
      return lowerIn ? 1 : 2;
    }
    return 0;
  };
  path.yMap = placeStems(activeEdges(s->hstems, s->activeH, path.darkenY), yScale, yOrigin, alignToZone);
  path.xMap = placeStems(activeEdges(s->vstems, s->activeV, path.darkenX), path.m[0], path.m[4],
                         [](const StemEdge&, double*) { return 0; });
}

// Twice the signed area of a path's polygon of points (controls included),
// in 16.16 units squared.
double pathArea(const std::vector<std::int32_t>& words) {
  double area = 0, firstX = 0, firstY = 0, lastX = 0, lastY = 0;
  bool open = false;
  auto closeContour = [&] {
    if (open) area += lastX * firstY - firstX * lastY;
    open = false;
  };
  for (std::size_t i = 0; i < words.size();) {
    const std::int32_t kind = words[i++];
    const int points = kind == kPathQuad ? 2 : kind == kPathCubic ? 3 : 1;
    for (int k = 0; k < points && i + 1 < words.size(); ++k, i += 2) {
      const double px = words[i], py = words[i + 1];
      if (kind == kPathMove) {
        closeContour();
        firstX = lastX = px, firstY = lastY = py;
        open = true;
        continue;
      }
      area += lastX * py - px * lastY;
      lastX = px, lastY = py;
    }
  }
  closeContour();
  return area;
}

// Stem darkening: how far one side of a stem of width w (font units) moves
// at the pixel size: c scales font units to a 1000-unit em, s is the pixel
// size (at least 4); nothing when c is below 0.01.
double darkeningAmount(double w, double c, double size) {
  if (c < 0.01) return 0;
  const double s = std::max(size, 4.0);
  w *= c;
  const double f = w * s;
  double amount = 0;
  if (f < 500) amount = 500 / s;
  else if (f < 1000) amount = 667 / s - w / 3;
  else if (f < 1667) amount = 333 / s;
  else if (f <= 2333) amount = 1167 / s - w / 2;
  return std::max(amount, 0.0) / (2 * c);
}

}  // namespace

VQT_FCM_Scaler_* outlineScalerCreate(VQT_Memory_* memory, VQT_Error* err, VQT_FCM_Font_* font,
                                     VQT_Memory_* bufferMemory, std::int32_t mode, std::int32_t flags) {
  if (*err != 0) return nullptr;
  if (font == nullptr || bufferMemory == nullptr) {
    engineFail(err, kEngineBadArgument, kOutlineModule, 40);
    return nullptr;
  }
  if (!fontHasCFF(font)) {
    engineFail(err, kEngineUnsupported, kOutlineModule, 41);
    return nullptr;
  }
  if (mode < 0 || mode >= 3 || flags < 0 || flags >= 16) {
    engineFail(err, kEngineBadArgument, kOutlineModule, 42);
    return nullptr;
  }
  void* block = engineAllocZeroed(memory, err, sizeof(VQT_FCM_Scaler_), kOutlineModule);
  if (block == nullptr) return nullptr;
  auto* s = new (block) VQT_FCM_Scaler_();
  s->memory = memory;
  s->bufferMemory = bufferMemory;
  s->font = font;
  s->cff = font->CFF;
  s->flags = flags;
  cffOpen(s, err);
  if (*err != 0) {
    outlineScalerDestroy(s);
    return nullptr;
  }
  return s;
}

void outlineScalerDestroy(VQT_FCM_Scaler_* s) {
  if (s == nullptr) return;
  VQT_Memory_* memory = s->memory;
  s->~VQT_FCM_Scaler_();
  memory->free(memory, s);
}

void outlineSetCurveMode(VQT_FCM_Scaler_* s, VQT_Error* err, std::int32_t mode) {
  if (*err != 0 || s == nullptr) return;
  if (mode < 0 || mode > 3) {
    engineFail(err, kEngineBadArgument, kOutlineModule, 43);
    return;
  }
  s->curveMode = mode;
}

std::int32_t outlineGetGlyphCount(VQT_FCM_Scaler_* s) { return s != nullptr ? std::int32_t(s->parsed.charStrings.count) : 0; }

void outlineGetGlyph(VQT_FCM_Scaler_* s, VQT_Error* err, std::uint32_t glyph, const VQT_Transform& t,
                     VQT_FCM_Outline_* out) {
  std::int32_t* buffer = out->buffer;
  const std::int32_t bufferSize = out->bufferSize;
  *out = VQT_FCM_Outline_{};
  out->buffer = buffer;
  out->bufferSize = bufferSize;
  out->endX = t.tx;
  out->endY = t.ty;
  if (*err != 0 || s == nullptr) return;
  auto fixed = [](std::int32_t v) { return double(v) / 65536.0; };
  const double a = fixed(t.a), b = fixed(t.b), c = fixed(t.c), d = fixed(t.d);
  if (std::abs(a) > 2000 || std::abs(b) > 2000 || std::abs(c) > 2000 || std::abs(d) > 2000 ||
      std::abs(fixed(t.tx)) > 24000 || std::abs(fixed(t.ty)) > 24000) {
    engineFail(err, kEngineTransformRange, kOutlineModule, 50);
    return;
  }
  if (glyph >= s->parsed.charStrings.count) {
    engineFail(err, kEngineBadArgument, kOutlineModule, 51);
    return;
  }
  if (s->parsed.cid) selectFontDict(s, err, glyph);
  if (*err != 0) return;
  PathBuilder path{s, err, out, {}, false, {0, 0}, {0, 0}, false, false, 0, 0, {}, {}, 0, 0};
  const double* fm = s->parsed.fontMatrix;
  // Device = transform × font matrix; font units in, pixels out.
  path.m[0] = a * fm[0] + c * fm[1];
  path.m[1] = b * fm[0] + d * fm[1];
  path.m[2] = a * fm[2] + c * fm[3];
  path.m[3] = b * fm[2] + d * fm[3];
  double ox = fixed(t.tx), oy = fixed(t.ty);
  const bool hinting = (s->flags & 1) != 0;
  if (hinting) {
    // Whole-pixel origins: y when nothing of x reaches y, x when nothing of
    // x stays in x, both otherwise.
    if (t.b == 0) oy = std::round(oy);
    else if (t.a == 0) ox = std::round(ox);
    else ox = std::round(ox), oy = std::round(oy);
  }
  path.m[4] = a * fm[4] + c * fm[5] + ox;
  path.m[5] = b * fm[4] + d * fm[5] + oy;
  // Stems snap only when the axes stay apart (no rotation or skew).
  path.hinting = hinting && t.b == 0 && t.c == 0;
  const bool darken = (s->flags & 2) != 0;
  if (darken) {
    // Horizontal darkening from StdVW (75 units when the font has none),
    // vertical from 75 units, at the transform's largest factor.
    const double size = std::max({std::abs(a), std::abs(b), std::abs(c), std::abs(d)});
    const double stdVW = s->parsed.priv.stdVW > 0 ? s->parsed.priv.stdVW : 75.0;
    path.darkenX = 2 * darkeningAmount(stdVW, 1000 * std::abs(fm[0]), size);
    path.darkenY = 2 * darkeningAmount(75.0, 1000 * std::abs(fm[3]), size);
  }
  std::int64_t start = 0, end = 0;
  if (indexElement(s->cff, err, s->parsed.charStrings, glyph, &start, &end)) {
    // A darkened glyph whose contours turn against the transform's
    // orientation was offset inward: it is drawn again with the offsets
    // reversed.
    const double orientation = path.m[0] * path.m[3] - path.m[1] * path.m[2];
    for (double orient : {1.0, -1.0}) {
      s->path.clear();
      s->hstems.clear();
      s->vstems.clear();
      s->hstemsDeclared = 0;
      s->activeH.clear();
      s->activeV.clear();
      out->moveCount = out->lineCount = out->quadCount = out->cubicCount = 0;
      path.open = false;
      path.current = path.start = {0, 0};
      path.mapsValid = false;
      path.mapBuilds = 0;
      path.maskReads = 0;
      path.yMap.clear();
      path.xMap.clear();
      Interpreter pass{s, err, path, {}, 0, 0, double(s->parsed.priv.defaultWidthX)};
      pass.darken = darken && (path.darkenX != 0 || path.darkenY != 0);
      pass.orient = orient;
      pass.run(start, end, 0);
      if (*err == 0) {
        const double advance = pass.width;
        out->endX = toInt32(std::round((path.m[0] * advance + ox) * 65536.0));
        out->endY = toInt32(std::round((path.m[1] * advance + oy) * 65536.0));
      }
      if (*err != 0 || !pass.darken || orient < 0 || pathArea(s->path) * orientation >= 0) break;
    }
  }
  if (*err == 0 && !s->path.empty()) {
    const std::size_t bytes = s->path.size() * sizeof(std::int32_t);
    if (out->buffer == nullptr || std::size_t(out->bufferSize) < bytes) {
      void* grown = s->bufferMemory->realloc(s->bufferMemory, out->buffer, bytes);
      if (grown == nullptr) {
        engineFail(err, kEnginePathBuffer, kOutlineModule, 52);
      } else {
        out->buffer = static_cast<std::int32_t*>(grown);
        out->bufferSize = std::int32_t(bytes);
      }
    }
  }
  if (*err != 0) {
    std::int32_t* keep = out->buffer;
    const std::int32_t size = out->bufferSize;
    *out = VQT_FCM_Outline_{};
    out->buffer = keep;
    out->bufferSize = size;
    out->endX = t.tx;
    out->endY = t.ty;
    return;
  }
  if (!s->path.empty()) std::memcpy(out->buffer, s->path.data(), s->path.size() * sizeof(std::int32_t));
  out->wordCount = std::int32_t(s->path.size());
  // Bounding box of every emitted point.
  bool any = false;
  for (std::size_t i = 0; i < s->path.size();) {
    const std::int32_t kind = s->path[i++];
    const int points = kind == kPathQuad ? 2 : kind == kPathCubic ? 3 : 1;
    for (int k = 0; k < points; ++k, i += 2) {
      const std::int32_t px = s->path[i], py = s->path[i + 1];
      if (!any) out->xMin = out->xMax = px, out->yMin = out->yMax = py, any = true;
      out->xMin = std::min(out->xMin, px), out->xMax = std::max(out->xMax, px);
      out->yMin = std::min(out->yMin, py), out->yMax = std::max(out->yMax, py);
    }
  }
}
