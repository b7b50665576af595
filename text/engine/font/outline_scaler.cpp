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
  std::vector<double> stemEdges;   // horizontal stems: lower, upper pairs in font units
  std::vector<double> vstems;
  std::vector<bool> activeStems;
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

struct PathBuilder {
  VQT_FCM_Scaler_* s;
  VQT_Error* err;
  VQT_FCM_Outline_* out;
  double m[6];           // font units to device pixels
  bool open = false;
  Point current{0, 0};   // device
  Point start{0, 0};
  // Hinting: sorted font-unit y edges and their device positions.
  std::vector<std::pair<double, double>> edgeMap;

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
  // Maps a font-unit point to device pixels, through the hint edges for y.
  Point map(double x, double y) const {
    double hy = y;
    if (!edgeMap.empty()) {
      // Interpolate between neighbouring edges; outside them the plain scale.
      const double scale = m[3];
      auto it = std::lower_bound(edgeMap.begin(), edgeMap.end(), std::make_pair(y, -1e300));
      double dy;
      if (it == edgeMap.begin()) dy = it->second + (y - it->first) * scale;
      else if (it == edgeMap.end()) dy = (it - 1)->second + (y - (it - 1)->first) * scale;
      else {
        const auto& lo = *(it - 1);
        const auto& hi = *it;
        dy = hi.first == lo.first ? lo.second : lo.second + (y - lo.first) * (hi.second - lo.second) / (hi.first - lo.first);
      }
      return {m[0] * x + m[2] * y + m[4], dy};
    }
    return {m[0] * x + m[2] * hy + m[4], m[1] * x + m[3] * hy + m[5]};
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
  void moveTo(double dx, double dy) {
    x += dx, y += dy;
    path.moveTo(path.map(x, y));
  }
  void lineTo(double dx, double dy) {
    x += dx, y += dy;
    path.lineTo(path.map(x, y));
  }
  void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    const double x1 = x + dx1, y1 = y + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
    x = x2 + dx3, y = y2 + dy3;
    path.curveTo(path.map(x1, y1), path.map(x2, y2), path.map(x, y));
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
    for (int i = first; i + 1 < stack.top; i += 2) {
      const double a = edge + stack.values[i], b = a + stack.values[i + 1];
      edge = b;
      if (horizontal && s->stemEdges.size() < 2 * kMaxStems) s->stemEdges.push_back(a), s->stemEdges.push_back(b);
      ++stems;
    }
    stack.top = 0;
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
          if (b0 == 19) {
            // The mask selects the active horizontal stems.
            // Only the bytes of kept stems are read; the rest are skipped,
            // so masks of hostile stem counts cost no more than real ones.
            s->activeStems.assign(s->stemEdges.size() / 2, false);
            const std::int64_t kept = std::min<std::int64_t>(bytes, std::int64_t(s->activeStems.size() + 7) / 8);
            std::size_t h = 0;
            for (std::int64_t i = 0; i < kept; ++i) {
              const std::uint32_t mask = tableReadU8(r, err, at + i);
              for (int bit = 0; bit < 8; ++bit, ++h)
                if (h < s->activeStems.size() && (mask & (0x80 >> bit))) s->activeStems[h] = true;
            }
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

// Device positions of the active horizontal stem edges and the blue zones:
// each lands on a whole pixel; y between edges interpolates.
void buildEdgeMap(VQT_FCM_Scaler_* s, PathBuilder& path) {
  path.edgeMap.clear();
  const PrivateDict& p = s->parsed.priv;
  const double scale = path.m[3], origin = path.m[5];
  auto device = [&](double y) { return y * scale + origin; };
  auto inZone = [&](double y, bool lower, double* flat) {
    // Bottom zones: the first BlueValues pair and OtherBlues; top zones the rest.
    for (int i = 0; i + 1 < p.blueCount; i += 2) {
      const bool bottom = i == 0;
      if (bottom != lower) continue;
      if (y >= p.blueValues[i] - p.blueFuzz && y <= p.blueValues[i + 1] + p.blueFuzz) {
        *flat = bottom ? p.blueValues[i + 1] : p.blueValues[i];
        return true;
      }
    }
    for (int i = 0; lower && i + 1 < p.otherCount; i += 2)
      if (y >= p.otherBlues[i] - p.blueFuzz && y <= p.otherBlues[i + 1] + p.blueFuzz) {
        *flat = p.otherBlues[i + 1];
        return true;
      }
    return false;
  };
  const std::size_t pairs = s->stemEdges.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    if (!s->activeStems.empty() && (i >= s->activeStems.size() || !s->activeStems[i])) continue;
    double lo = s->stemEdges[2 * i], hi = s->stemEdges[2 * i + 1];
    const double width = hi - lo;
    if (width == -21) lo = hi = lo + 21;  // ghost bottom edge at the end
    if (width == -20) hi = lo;            // ghost top edge at the start
    if (hi < lo) std::swap(lo, hi);
    double flat = 0;
    const double sign = scale < 0 ? -1 : 1;
    const double deviceWidth = hi == lo ? 0 : std::max(std::round(std::abs((hi - lo) * scale)), 1.0) * sign;
    double low, high;
    if (inZone(lo, true, &flat)) {
      low = std::round(device(flat));
      high = low + deviceWidth;
    } else if (inZone(hi, false, &flat)) {
      high = std::round(device(flat));
      low = high - deviceWidth;
    } else {
      low = std::round(device(lo));
      high = low + deviceWidth;
    }
    path.edgeMap.push_back({lo, low});
    if (hi != lo) path.edgeMap.push_back({hi, high});
  }
  std::sort(path.edgeMap.begin(), path.edgeMap.end());
  // Keep the map monotonic: overlapping stems keep the first edge.
  std::vector<std::pair<double, double>> kept;
  for (const auto& e : path.edgeMap)
    if (kept.empty() || (e.first > kept.back().first && (e.second - kept.back().second) * scale >= 0)) kept.push_back(e);
  path.edgeMap = std::move(kept);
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
  PathBuilder path{s, err, out, {}, false, {0, 0}, {0, 0}, {}};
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
  s->path.clear();
  s->stemEdges.clear();
  s->activeStems.clear();
  std::int64_t start = 0, end = 0;
  if (indexElement(s->cff, err, s->parsed.charStrings, glyph, &start, &end)) {
    Interpreter pass{s, err, path, {}, 0, 0, double(s->parsed.priv.defaultWidthX)};
    if (hinting && t.b == 0 && t.c == 0) {
      // A first pass collects the stems; the second draws through their edges.
      PathBuilder probe{s, err, out, {path.m[0], path.m[1], path.m[2], path.m[3], path.m[4], path.m[5]}, false, {0, 0}, {0, 0}, {}};
      Interpreter hints{s, err, probe, {}, 0, 0, double(s->parsed.priv.defaultWidthX)};
      hints.run(start, end, 0);
      // Every stem of the glyph takes part; overlapping ones are thinned
      // out when the map is made monotonic.
      s->activeStems.clear();
      buildEdgeMap(s, path);
      s->path.clear();
      out->moveCount = out->lineCount = out->quadCount = out->cubicCount = 0;
      s->stemEdges.clear();
    }
    pass.run(start, end, 0);
    if (*err == 0) {
      const double advance = pass.width;
      out->endX = toInt32(std::round((path.m[0] * advance + ox) * 65536.0));
      out->endY = toInt32(std::round((path.m[1] * advance + oy) * 65536.0));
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
