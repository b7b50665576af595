// api/text/text_line_object.cpp: the natives of TextLine and
// TextLineMirrorRegion: validity, metrics, the atom walk and its cache, the
// line's set-up by its block with its display node and inline graphics,
// and the debug dump.
#include "api/text/text_line_object.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "api/display/display_api_services.h"
#include "api/display/display_class_objects.h"
#include "api/display/display_nodes.h"
#include "api/display/geom/geometry_objects.h"
#include "api/events/event_object.h"
#include "api/events/mouse_event.h"
#include "api/text/content_element_objects.h"
#include "api/text/text_block_object.h"
#include "api/text/text_constants.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/swf/s_character.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/line_dumper.h"
#include "text/engine/layout/line_iterator.h"
#include "text/fields/text_s_object.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Passed to playerClass as a class id; the class it selects is thrown with error 2160 by
// getElement.
constexpr std::uint32_t kLineIllegalOperation = 0;
constexpr std::uint16_t kTextLineCharacterId = 0xFFF1;
// Engine units have 11 fraction bits, so 4096 units are 2 pixels. lineUnits goes the other way.
constexpr double kPixelsPerUnit = 1.0 / 2048.0;

// The order is that of the first six metrics given to setupLine; getBaselinePosition uses the
// index directly on m_baselines.
constexpr const char* kLineBaselineNames[] = {"ideographicTop", "ideographicCenter", "ideographicBottom",
                                          "roman",          "ascent",            "descent"};
// Indexed by the engine's rotation code, which turns counter-clockwise: 1 is rotate270 and 3 is
// rotate90.
constexpr const char* kLineRotationNames[] = {"rotate0", "rotate270", "rotate180", "rotate90"};

// Engine units of a pixel argument: value * 2048 + 0.5 truncated toward
// zero, saturated; NaN 0.
std::int32_t lineUnits(double pixels) {
  // NaN fails both range tests below and would reach the cast, so it is sorted out first.
  if (std::isnan(pixels)) return 0;
  const double v = std::trunc(pixels * 2048.0 + 0.5);
  // Converting a double outside the integer's range is undefined in C++, so both ends are caught
  // before the cast. Within the range, 1 pixel gives 2048.5 and so 2048, while -1 gives -2047.5
  // and so -2047.
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483648.0) return std::int32_t(0x80000000u);
  return std::int32_t(v);
}

}  // namespace

// ---- the atom walk ----

struct AtomFinder {
  // The walk hands back only this visitor, and the casts to AtomFinder work only while it sits at
  // offset 0.
  vqt::LineGlyphVisitor visitor;  // first: the callbacks cast back
  TextLineObject* line;
  TextLineObject::FindMode mode;
  std::int32_t x, y, charIndex, atomIndex;
  std::int32_t graphicY = 0, graphicRotation = 0;
  bool found = false;
  // Needed for FindMode::Every only, where it is called without a null test.
  void (*each)(void* context, TextLineObject& line) = nullptr;
  void* context = nullptr;

  // Notes the baseline position and rotation of an inline graphic, which the cluster callback
  // needs to work out the height of the graphic's atom.
  static void element(vqt::LineGlyphVisitor* v, std::int32_t, std::int32_t y, std::uintptr_t) {
    auto* self = reinterpret_cast<AtomFinder*>(v);
    self->graphicY = y;
    self->graphicRotation = v->state != nullptr ? v->state->rotation : 0;
  }

  // Works out the box of one atom, tests it against the search and, on a match, writes it to the
  // line's atom cache. It returns 1 to go on with the walk and 0 to end it.
  static std::int32_t cluster(vqt::LineGlyphVisitor* v, std::int32_t index, std::uintptr_t pending) {
    auto* self = reinterpret_cast<AtomFinder*>(v);
    const VQT_GlyphRecordState_& s = *v->state;
    // The sums below are made in 64 bits so that extreme origins and extents cannot overflow;
    // clamp32 brings the results back to 32 bits.
    const std::int64_t ox = v->originX, oy = v->originY;
    std::int32_t r = v->rotation;
    // An unknown rotation is treated as upright, so the cached rotation is a valid index for
    // kLineRotationNames.
    if (r < 0 || r > 3) r = 0;
    std::int64_t a = v->records->top, d = v->records->bottom;
    auto* graphic = reinterpret_cast<GraphicElementObject*>(pending);
    if (graphic != nullptr) {
      // The graphic's box hangs down from its origin, with y growing upward in engine space: an
      // element 10 pixels high covers y from 0 to -20480.
      std::int64_t x0 = 0, x1 = lineUnits(graphic->get_elementWidth()), y0 = 0,
                   y1 = -std::int64_t(lineUnits(graphic->get_elementHeight()));
      // Each case turns the box by a quarter, reading all four edges into n before overwriting
      // them. For code 1 a box 30 wide and 10 high ends up reaching from 0 to 30 vertically.
      switch (self->graphicRotation) {
        case 1: { const std::int64_t n[4] = {-y0, -y1, x1, x0}; x0 = n[0]; x1 = n[1]; y0 = n[2]; y1 = n[3]; break; }
        case 2: { const std::int64_t n[4] = {-x1, -x0, -y1, -y0}; x0 = n[0]; x1 = n[1]; y0 = n[2]; y1 = n[3]; break; }
        case 3: { const std::int64_t n[4] = {y1, y0, -x0, -x1}; x0 = n[0]; x1 = n[1]; y0 = n[2]; y1 = n[3]; break; }
        default: break;
      }
      // The atom grows to cover the graphic where it is taller than the line's records, and never
      // shrinks. The horizontal extent still comes from the cluster.
      a = std::max<std::int64_t>(a, y0 + self->graphicY);
      d = std::min<std::int64_t>(d, y1 + self->graphicY);
    }
    const std::int64_t st = s.startX, e = s.endX, c = s.splitX;
    std::int64_t left, right, top, bottom, centre;
    // Turns the extents along and across the text into line space, where y grows downward. Upright
    // at origin 0, a top of 20480 and a bottom of -4096 give -20480 and 4096, that is 10 pixels
    // above the baseline and 2 below.
    switch (r) {
      case 1: left = ox - a; right = ox - d; top = -(oy + e); bottom = -(oy + st); centre = -(oy + c); break;
      case 2: left = ox - e; right = ox - st; top = d - oy; bottom = a - oy; centre = ox - c; break;
      case 3: left = ox + d; right = ox + a; top = st - oy; bottom = e - oy; centre = c - oy; break;
      default: left = ox + st; right = ox + e; top = -(oy + a); bottom = -(oy + d); centre = ox + c; break;
    }
    std::int32_t begin = s.startIndex, end = s.endIndex;
    // At an odd bidi level the text runs right to left and the indices come in reverse, so they
    // are swapped to keep begin below end for the half-open test and the cache.
    if ((s.level & 1) != 0) std::swap(begin, end);
    bool match = false;
    switch (self->mode) {
      case TextLineObject::FindMode::ByPoint:
        // All four edges count as inside, so a point on the border of two atoms finds the one
        // walked first.
        match = left <= self->x && self->x <= right && top <= self->y && self->y <= bottom;
        break;
      case TextLineObject::FindMode::ByChar:
        match = begin <= self->charIndex && self->charIndex < end;
        break;
      case TextLineObject::FindMode::ByIndex:
        match = index == self->atomIndex;
        break;
      case TextLineObject::FindMode::Every:
        match = true;
        break;
    }
    if (!match) return 1;
    auto clamp32 = [](std::int64_t v) {
      return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // The match is handed over through the line's own fields, not through a return value; the
    // getters read them after findAtom succeeds.
    TextLineObject& line = *self->line;
    line.m_atomIndex = index;
    line.m_atomLeft = clamp32(left);
    line.m_atomRight = clamp32(right);
    line.m_atomTop = clamp32(top);
    line.m_atomBottom = clamp32(bottom);
    line.m_atomCentre = clamp32(centre);
    line.m_atomBegin = begin;
    line.m_atomEnd = end;
    line.m_atomRotation = r;
    line.m_atomBidiLevel = s.level;
    line.m_atomWordBoundaryLeft = s.startFlag != 0;
    line.m_atomGraphic = graphic;
    self->found = true;
    if (self->mode == TextLineObject::FindMode::Every) {
      // The callback has to copy what it needs, since the next atom overwrites the same fields.
      self->each(self->context, line);
      return 1;
    }
    return 0;
  }
};

// Searches by walking the whole engine line, so a call costs time in proportion to its length.
// When nothing matches, the cache still holds the earlier atom; callers must look at the result
// before using it.
bool TextLineObject::findAtom(FindMode mode, std::int32_t x, std::int32_t y, std::int32_t charIndex,
                              std::int32_t atomIndex, void (*each)(void* context, TextLineObject& line),
                              void* context) {
  vqt::LineIterator* engine = m_engineLine.get();
  // A cleared line has no engine line and so finds nothing.
  if (engine == nullptr || engine->records == nullptr) return false;
  AtomFinder finder{};
  finder.line = this;
  finder.mode = mode;
  finder.x = x;
  finder.y = y;
  finder.charIndex = charIndex;
  finder.atomIndex = atomIndex;
  finder.each = each;
  finder.context = context;
  finder.visitor.clusterCallback = &AtomFinder::cluster;
  finder.visitor.elementCallback = &AtomFinder::element;
  (void)vqt::forEachLineGlyph(engine, &finder.visitor, vqt::kWalkClusters | vqt::kWalkGraphics);
  return finder.found;
}

// Makes the cache hold the given atom or throws RangeError 2006, so the getters below can read the
// fields at once.
void TextLineObject::fetchAtom(std::int32_t atomIndex) {
  if (atomIndex < 0 || atomIndex >= get_atomCount())
    playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
  // Asking for several properties of one atom costs a single walk. The shortcut relies on
  // setupLine and clearLine resetting m_atomIndex to -1, or values of the former line would be
  // returned.
  if (atomIndex != m_atomIndex && !findAtom(FindMode::ByIndex, 0, 0, 0, atomIndex))
    playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
}

// ---- TextLineObject ----

TextLineObject::TextLineObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
    : ContainerObject(ivtable, prototype, securityContext) {
  // The slot starts as undefined, the value script sees before it stores something.
  m_slots.userData = atom::kUndefined;
  m_validity = core()->internConstantString("valid");
}

TextLineObject::~TextLineObject() { DudCore::clearAtomField(&m_slots.userData); }

bool TextLineObject::validityIs(const char* name) {
  // Comparing pointers is enough because m_validity is only ever assigned interned strings.
  return m_validity.get() == core()->internConstantString(name);
}

bool TextLineObject::isValid() { return validityIs("valid"); }

// The route for script, which may make only certain changes. Native code uses setValidity and
// skips these rules.
void TextLineObject::set_validity(String* value) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(value, "validity");
  String* requested = core()->internString(value);
  String* current = m_validity.get();
  // Storing the present value again is accepted in every state, even "static", and notifies no
  // one.
  if (requested == current) return;
  auto is = [&](String* s, const char* name) { return s == core()->internConstantString(name); };
  bool allowed = true;
  // Nothing leads out of "static". From "invalid" only "static" is allowed; from "possiblyInvalid"
  // everything but "valid"; from any other state everything but "possiblyInvalid".
  if (is(current, "static")) allowed = false;
  else if (is(current, "invalid")) allowed = is(requested, "static");
  else if (is(current, "possiblyInvalid")) allowed = !is(requested, "valid");
  else allowed = !is(requested, "possiblyInvalid");
  if (!allowed)
    playerCore()->throwPlayerError(top->argumentErrorClass(), 2008, core()->internConstantString("validity"));
  setValidityValue(requested, true);
}

void TextLineObject::setValidity(const char* name, bool notifyBlock) {
  setValidityValue(core()->internConstantString(name), notifyBlock);
}

void TextLineObject::setValidityValue(String* value, bool notifyBlock) {
  m_validity = core()->internString(value);
  if (validityIs("static")) {
    // A static line belongs to no block, so it also leaves the block's
    // list: the list holds only lines the block can release and relink.
    if (TextBlockObject* block = m_textBlock.get()) block->unlinkLines(this, this, false);
    // With the block gone, the notification below is skipped for a line that has just become
    // static.
    m_textBlock = nullptr;
    // Placing again while the line is static puts copies of the graphics on it, as placeGraphics
    // shows.
    if (get_hasGraphicElement()) placeGraphics();
  }
  if (notifyBlock)
    if (TextBlockObject* block = m_textBlock.get()) block->lineValidityChanged();
}

// Sets this line's own pointers only; unlike setupLine it leaves the neighbours' pointers alone,
// so the caller has to keep both sides consistent.
void TextLineObject::setLinks(TextBlockObject* block, TextLineObject* previous, TextLineObject* next) {
  m_textBlock = block;
  m_previousLine = previous;
  m_nextLine = next;
}

double TextLineObject::get_ascent() { return m_ascent * kPixelsPerUnit; }

// The engine's descent is negative below the baseline; -4096 becomes 2 pixels.
double TextLineObject::get_descent() { return -m_descent * kPixelsPerUnit; }

std::int32_t TextLineObject::get_atomCount() {
  return m_engineLine != nullptr ? m_engineLine->atomCount : 0;
}

bool TextLineObject::get_hasGraphicElement() {
  return m_engineLine != nullptr && !m_engineLine->graphicElements.empty();
}

std::int32_t TextLineObject::getAtomIndexAtCharIndex(std::int32_t charIndex) {
  // On success the cache holds the found atom, which collectMirrorRegions uses to read the box of
  // a graphic.
  return findAtom(FindMode::ByChar, 0, 0, charIndex, 0) ? m_atomIndex : -1;
}

std::int32_t TextLineObject::doGetAtomIndexAtPoint(double x, double y) {
  // The point is converted to engine units so that it compares directly with the boxes.
  return findAtom(FindMode::ByPoint, lineUnits(x), lineUnits(y), 0, 0) ? m_atomIndex : -1;
}

// The edges are subtracted as doubles, because the difference of two clamped 32-bit values may not
// fit in 32 bits.
RectangleObject* TextLineObject::getAtomBounds(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  PlayerToplevel* top = playerToplevel();
  return reinterpret_cast<RectangleObject*>(top->constructWithFormat<"nnnn">(
      top->playerClass(PlayerToplevel::kRectangleClass), m_atomLeft * kPixelsPerUnit, m_atomTop * kPixelsPerUnit,
      (double(m_atomRight) - m_atomLeft) * kPixelsPerUnit, (double(m_atomBottom) - m_atomTop) * kPixelsPerUnit));
}

double TextLineObject::getAtomCenter(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  return m_atomCentre * kPixelsPerUnit;
}

std::int32_t TextLineObject::getAtomBidiLevel(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  return m_atomBidiLevel;
}

String* TextLineObject::getAtomTextRotation(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  if (m_atomRotation < 0 || m_atomRotation > 3) return nullptr;
  return core()->internConstantString(kLineRotationNames[m_atomRotation]);
}

std::int32_t TextLineObject::getAtomTextBlockBeginIndex(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  return m_atomBegin;
}

std::int32_t TextLineObject::getAtomTextBlockEndIndex(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  return m_atomEnd;
}

bool TextLineObject::getAtomWordBoundaryOnLeft(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  return m_atomWordBoundaryLeft;
}

// Asks the element for its graphic at the time of the call; an atom of plain text gives null.
DisplayObject* TextLineObject::getAtomGraphic(std::int32_t atomIndex) {
  fetchAtom(atomIndex);
  GraphicElementObject* graphic = m_atomGraphic.get();
  return graphic != nullptr ? graphic->get_graphic() : nullptr;
}

double TextLineObject::getBaselinePosition(String* baseline) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(baseline, "baseline");
  const std::int32_t code = text_api::constantIndex(core(), baseline, kLineBaselineNames);
  if (code < 0) playerCore()->throwPlayerError(top->argumentErrorClass(), 2008, core()->internConstantString("baseline"));
  // The sign flips because engine positions grow upward and line positions downward: 20480 gives
  // -10 pixels.
  return -m_baselines[code] * kPixelsPerUnit;
}

String* TextLineObject::dump() {
  // Only a valid line that still has its engine records can be dumped; all others give null.
  if (!isValid() || m_engineLine == nullptr || m_engineLine->records == nullptr) return nullptr;
  vqt::LineDumper dumper(0);
  dumper.dump(nullptr, m_engineLine->records, m_engineLine->rotation);
  const std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n" + dumper.out;
  return core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(out.data()), std::int32_t(out.size()));
}

// ---- set-up ----

void TextLineObject::makeNode(const SRECT& bounds) {
  // Creates the display node that draws the engine line. The node gets its own shared reference to
  // the line, so setupLine and clearLine must also update the node.
  CorePlayer* player = getCorePlayer();
  auto* node = new (player->m_gc) TextSObject(*player, bounds, m_engineLine);
  SCharacter* character = sharedScriptCharacter(playerToplevel(), kTextLineCharacterId, kCharTextLine);
  node->m_character = character;
  node->m_characterType = kCharTextLine;
  node->m_depth = SObject::kScriptDepth;
  // Starts visible but detached, since a new line has no parent until script adds it to a
  // container.
  node->m_flags |= SObject::kVisible | SObject::kScriptControlled | SObject::kActionScript3 | SObject::kDetached;
  node->clearTabIndex();
  bindNode(node);
  if (DisplayApiServices* services = DisplayApiServices::of(playerCore())) services->noteDetachedNode(node);
}

// Called for new and recreated lines alike. The plain fields and links are set first, so that they
// are complete before the later steps run script; after each such step the engine line is compared
// with the one set here.
void TextLineObject::setupLine(TextBlockObject* block, TextLineObject* previousLine, TextLineObject* nextLine,
                               double specifiedWidth, std::int32_t composeStart, std::int32_t beginIndex,
                               std::int32_t regionEndIndex, std::int32_t endIndex, std::int32_t lineRotation,
                               const std::int32_t metrics[8], std::shared_ptr<vqt::LineIterator> engineLine,
                               const TextLineInfo& info, bool forceFit, bool recreated) {
  m_textBlock = block;
  m_previousLine = previousLine;
  // Both neighbours are pointed at this line as well, which keeps the list linked in both
  // directions.
  if (previousLine != nullptr) previousLine->m_nextLine = this;
  m_nextLine = nextLine;
  if (nextLine != nullptr) nextLine->m_previousLine = this;
  m_textBlockBeginIndex = beginIndex;
  // The raw length runs to endIndex, while the mirror regions at the end use regionEndIndex as
  // their limit.
  m_rawTextLength = endIndex - beginIndex;
  m_specifiedWidth = specifiedWidth;
  m_unjustifiedTextWidth = info.unjustifiedWidth * kPixelsPerUnit;
  m_textWidth = info.width * kPixelsPerUnit;
  m_composeStart = composeStart;
  m_regionEndPosition = info.regionEndPosition;
  m_compositionEnd = info.compositionEnd;
  m_forceFit = forceFit;
  m_mirrorRegions = nullptr;
  m_hasTabs = info.tabFlag != 0;
  m_composerFlag = info.composerFlag != 0;
  // The eight metrics are the six baselines in the order of kLineBaselineNames, then the ascent
  // and the descent, all in engine units.
  for (int i = 0; i < 6; ++i) m_baselines[i] = metrics[i];
  m_ascent = metrics[6];
  m_descent = metrics[7];
  // The parameter is empty after the move, so everything below has to use the member.
  m_engineLine = std::move(engineLine);
  // Removing a recreated line's children and placing graphics run script,
  // which may recompose this line again: the rest of this set-up is then
  // stale.
  const std::shared_ptr<vqt::LineIterator> composed = m_engineLine;
  // The cached atom belongs to the former engine line; keeping its index would let fetchAtom skip
  // the walk and return old values.
  m_atomIndex = -1;
  m_atomGraphic = nullptr;
  m_graphics = nullptr;
  if (m_engineLine != nullptr && !m_engineLine->graphicElements.empty()) {
    // The engine line holds its graphic elements as plain integers; this array holds them as
    // script references.
    ArrayObject* graphics = playerToplevel()->newArray(std::uint32_t(m_engineLine->graphicElements.size()));
    std::uint32_t i = 0;
    // The index advances only for elements that are present, so the array has no gaps.
    for (std::uintptr_t element : m_engineLine->graphicElements)
      if (element != 0) graphics->setUintProperty(i++, reinterpret_cast<ScriptObject*>(element)->toAtom());
    m_graphics = graphics;
  }

  // The node's bounds in twips, turned with the line.
  const std::int32_t x0 = 0;
  // Rounding goes outward on each side so that the bounds cover the whole line: an ascent of 10.02
  // pixels is 200.4 twips and gives -201, and a descent of 2.01 gives 41.
  const std::int32_t y0 = std::int32_t(std::floor(get_ascent() * -20));
  const std::int32_t x1 = std::int32_t(std::ceil(m_textWidth * 20));
  const std::int32_t y1 = std::int32_t(std::ceil(get_descent() * 20));
  SRECT bounds;
  rectSetEmpty(bounds);
  // The corners are turned about the line's origin. A box from (0, -200) to (1000, 40) becomes
  // (-200, -1000) to (40, 0) for code 1. An unknown code leaves the empty rectangle.
  switch (lineRotation) {
    case 0: rectSetCorners(x0, y0, x1, y1, bounds); break;
    case 1: rectSetCorners(y0, -x1, y1, -x0, bounds); break;
    case 2: rectSetCorners(-x1, -y1, -x0, -y0, bounds); break;
    case 3: rectSetCorners(-y1, x0, -y0, x1, bounds); break;
    default: break;
  }
  // Only the first neighbour found on display is marked as changed, with the previous line tried
  // before the next.
  for (TextLineObject* neighbour : {previousLine, nextLine})
    if (neighbour != nullptr && neighbour->node() != nullptr && neighbour->node()->parent() != nullptr) {
      neighbour->node()->invalidate(SObject::kContentChanged);
      break;
    }

  // The cast relies on makeNode being what gives a line its node.
  auto* node = static_cast<TextSObject*>(this->node());
  // A recreated line is put back to the state of a new one; a line without a node gets one; a line
  // that has a node but is not recreated only changes its content and keeps its children,
  // listeners and display properties.
  if (recreated && node != nullptr) {
    node->setLine(bounds, m_engineLine);
    node->invalidate(SObject::kContentChanged);
    while (get_numChildren() > 0 && m_engineLine == composed) removeChildAt(0);
    // A listener called by the removal has composed or cleared the line, and that newer state must
    // not be overwritten by what follows.
    if (m_engineLine != composed) return;
    // From here on the display properties go back to their defaults, so nothing script set on the
    // earlier use of the line shows through.
    set_alpha(1);
    set_blendMode(core()->internConstantString("normal"));
    set_mask(nullptr);
    set_rotation(0);
    set_scale9Grid(nullptr);
    set_scaleX(1);
    set_scaleY(1);
    matrixSetIdentity(node->m_matrix, getCorePlayer()->usesSwf8Rules());
    ColorTransform identity;
    identity.setIdentity();
    node->setColorTransform(identity);
    set_visible(true);
    set_x(0);
    set_y(0);
    removeAllListeners();
    // Passing false leaves the block's lineValidityChanged uncalled.
    setValidity("valid", false);
    m_mirrorRegions = nullptr;
  } else if (node == nullptr) {
    makeNode(bounds);
  } else {
    node->setLine(bounds, m_engineLine);
    node->invalidate(SObject::kContentChanged);
  }
  if (m_engineLine != composed) return;
  if (get_hasGraphicElement()) placeGraphics();
  // Placing ran script; a line it recomposed or cleared has its own regions.
  if (m_engineLine != composed) return;
  // The content tree is walked only when the block has event mirrors at all, which spares ordinary
  // lines the cost.
  if (block != nullptr && block->hasMirrors())
    if (ContentElementObject* content = block->get_content())
      collectMirrorRegions(content, beginIndex, regionEndIndex, previousLine);
}

// Drops the composed content but keeps the validity, the links, the node and its children. Setting
// m_engineLine to null also ends any setupLine or placeGraphics still running for this line, since
// both compare it.
void TextLineObject::clearLine() {
  m_engineLine = nullptr;
  m_graphics = nullptr;
  m_atomIndex = -1;
  m_atomGraphic = nullptr;
  m_mirrorRegions = nullptr;
  m_textWidth = m_unjustifiedTextWidth = 0;
  m_rawTextLength = 0;
  m_ascent = m_descent = 0;
  for (std::int32_t& b : m_baselines) b = 0;
  if (auto* node = static_cast<TextSObject*>(this->node())) {
    SRECT empty;
    rectSetCorners(0, 0, 0, 0, empty);
    // The node shares the engine line, so it has to let go of it too.
    node->setLine(empty, nullptr);
    node->invalidate(SObject::kContentChanged);
  }
}

void TextLineObject::placeGraphics() {
  vqt::LineIterator* engine = m_engineLine.get();
  if (engine == nullptr || engine->records == nullptr) return;
  // The elements are collected first and placed after the walk, because placing runs script that
  // may replace the engine line being walked.
  struct Walk {
    vqt::LineGlyphVisitor visitor;  // first
    std::vector<std::tuple<GraphicElementObject*, std::int32_t, std::int32_t, std::int32_t, std::uint32_t>> found;
  } walk;
  walk.visitor.clusterCallback = vqt::continueWalk;
  walk.visitor.elementCallback = [](vqt::LineGlyphVisitor* v, std::int32_t x, std::int32_t y, std::uintptr_t element) {
    auto* self = reinterpret_cast<Walk*>(v);
    if (element == 0) return;
    // The element's rotation is added to that of the line. Without a state only the line's
    // rotation applies, and the colour falls back to an opaque one.
    const std::int32_t rotation = v->state != nullptr ? addTextRotations(v->rotation, v->state->rotation) : v->rotation;
    const std::uint32_t colour = v->state != nullptr ? v->state->clientB : 0xFF000000u;
    self->found.emplace_back(reinterpret_cast<GraphicElementObject*>(element), x, y, rotation, colour);
  };
  (void)vqt::forEachLineGlyph(engine, &walk.visitor, vqt::kWalkGraphics);
  // Placing runs script (removal and insertion events): the walk is done.
  // A listener that recomposes or clears the line ends the placement: the
  // rest of the found elements belong to the old line (which alone kept
  // them alive) and their positions are stale.
  const std::shared_ptr<vqt::LineIterator> placing = m_engineLine;
  const bool isStatic = validityIs("static");
  for (auto& [element, x, y, rotation, colour] : walk.found) {
    // Tested once for each element and again after the removal below, as either step may have run
    // a listener.
    if (m_engineLine != placing) return;
    // The element's holder may still sit in another container, for instance the line that showed
    // it before, and is taken out there first.
    if (DisplayObject* holder = element->getHolder()) {
      if (SObject* holderNode = holder->node(); holderNode != nullptr && holderNode->parent() != nullptr)
        if (DisplayObject* parent = DisplayObject::of(holderNode->parent()))
          static_cast<ContainerObject*>(parent)->removeChild(holder);
    }
    if (m_engineLine != placing) return;
    // y is negated for the downward axis of the display list. The top byte of the colour becomes
    // the alpha, so 0x80 gives about 0.5.
    element->placeHolder(x, -y, rotation, (colour >> 24) / 255.0);
    // A static line shows a copy, so the element keeps its own holder.
    DisplayObject* shown = isStatic ? element->copyHolder() : element->getHolder();
    if (shown != nullptr) addChild(shown);
  }
}

// ---- mirror regions ----

namespace {

// A copy of the cached atom's box, taken because the cache is overwritten as the walk goes on.
struct AtomBox {
  double left, bottom, right, top;  // pixels, line space
  std::int32_t begin;
};

// In pixels and exclusive: edges at 10 and 10.05 touch, edges at 10 and 10.2 do not. The allowance
// absorbs small differences between neighbouring atoms.
constexpr double kTouching = 0.1;

bool touches(double a, double b) { return std::fabs(a - b) < kTouching; }

}  // namespace

// Creates one region and chains it to the preceding region of the same element, so an element
// split over several pieces or lines can be followed both ways. The slot carries the element's
// latest region within this line.
TextLineMirrorRegionObject* TextLineObject::newMirrorRegion(ContentElementObject* element,
                                                            EventDispatcherObject* mirror,
                                                            GraphicElementObject* graphic, RectangleObject* bounds,
                                                            TextLineMirrorRegionObject*& slot,
                                                            TextLineObject* previousLine) {
  TextLineMirrorRegionObject* previous = nullptr;
  // The quiet form gives null for a region whose line is no longer valid, so such a region is not
  // linked.
  if (slot != nullptr && slot->getElement(true) == element) {
    previous = slot;
  } else if (previousLine != nullptr) {
    if (ObjectVectorObject* regions = previousLine->m_mirrorRegions.get()) {
      // Searched from the end, so the link goes to the element's last region on the previous line.
      // Testing before the decrement keeps the unsigned index from running below zero.
      for (std::uint32_t i = regions->get_length(); i-- > 0;) {
        const Atom a = regions->elementAt(i);
        if (!atom::isNonNull(a, AtomKind::Object)) continue;
        auto* candidate = atom::pointer<TextLineMirrorRegionObject>(a);
        if (candidate->getElement(true) == element) {
          previous = candidate;
          break;
        }
      }
    }
  }
  auto* regionClass = static_cast<TextLineMirrorRegionClass*>(
      playerToplevel()->playerClass(TextLineMirrorRegionObject::kPlayerClassId));
  auto* region = static_cast<TextLineMirrorRegionObject*>(regionClass->newInstance());
  region->m_textLine = this;
  region->m_previousRegion = previous;
  region->m_mirror = mirror;
  region->m_element = element;
  region->m_bounds = bounds;
  region->m_graphicElement = graphic;
  // The link back is set on the older region here, as it could not know its successor when it was
  // made.
  if (previous != nullptr) previous->m_nextRegion = region;
  ObjectVectorObject* regions = m_mirrorRegions.get();
  // Writing at the present length appends. The vector must exist already, which addMirrorRegions
  // sees to.
  regions->setUintProperty(regions->get_length(), region->toAtom());
  slot = region;
  return region;
}

// Records one box for every mirrored group around the element, outermost first, and then for the
// element itself if it has a mirror. All these regions share one Rectangle object.
void TextLineObject::addMirrorRegions(double left, double top, double right, double bottom,
                                      ContentElementObject* element, GraphicElementObject* graphic,
                                      std::vector<std::pair<ContentElementObject*, TextLineMirrorRegionObject*>>& groups,
                                      TextLineMirrorRegionObject*& lastRegion, TextLineObject* previousLine) {
  PlayerToplevel* toplevel = playerToplevel();
  auto* bounds = reinterpret_cast<RectangleObject*>(toplevel->constructWithFormat<"nnnn">(
      toplevel->playerClass(PlayerToplevel::kRectangleClass), left, top, right - left, bottom - top));
  // Made on the first region only, so a line without regions keeps a null list, and the event
  // methods can skip it at once.
  if (m_mirrorRegions.get() == nullptr) {
    auto* vectors = static_cast<VectorClass*>(toplevel->coreClass(Toplevel::CoreClass::Vector));
    m_mirrorRegions = vectors->newVector(toplevel->playerClass(TextLineMirrorRegionObject::kPlayerClassId), 0);
  }
  // The slot is bound by reference, so the group remembers its new region for the next box.
  for (auto& [group, slot] : groups)
    newMirrorRegion(group, group->get_eventMirror(), graphic, bounds, slot, previousLine);
  if (EventDispatcherObject* mirror = element->get_eventMirror())
    newMirrorRegion(element, mirror, graphic, bounds, lastRegion, previousLine);
}

// Walks the block's content tree and builds the regions for the part of the text that lies on this
// line. Groups with a mirror are kept in a list while their children are visited, since a region
// is due for each of them too.
void TextLineObject::collectMirrorRegions(ContentElementObject* content, std::int32_t rangeBegin,
                                          std::int32_t rangeEnd, TextLineObject* previousLine) {
  std::vector<std::pair<ContentElementObject*, TextLineMirrorRegionObject*>> groups;
  TextLineMirrorRegionObject* lastRegion = nullptr;
  std::vector<AtomBox> atoms;  // in walk order
  // (text begin, walk index) of every atom, by begin: an element finds its
  // atoms by a search instead of a scan of the whole line.
  std::vector<std::pair<std::int32_t, std::uint32_t>> byBegin;
  std::vector<std::uint32_t> inElement;
  bool atomsRead = false;
  auto readAtoms = [&] {
    // Read at most once, and only when a text element needs it; a line whose mirrored elements are
    // all graphics skips this walk.
    if (atomsRead) return;
    atomsRead = true;
    atoms.reserve(std::size_t(std::max(get_atomCount(), 0)));
    // One walk over the line for all its atoms.
    (void)findAtom(FindMode::Every, 0, 0, 0, 0, [](void* context, TextLineObject& line) {
      static_cast<std::vector<AtomBox>*>(context)->push_back(
          {line.m_atomLeft * kPixelsPerUnit, line.m_atomBottom * kPixelsPerUnit, line.m_atomRight * kPixelsPerUnit,
           line.m_atomTop * kPixelsPerUnit, line.m_atomBegin});
    }, &atoms);
    // The walk leaves its last atom in the cache, so the cache is reset.
    m_atomIndex = -1;
    m_atomGraphic = nullptr;
    byBegin.reserve(atoms.size());
    for (std::uint32_t i = 0; i < atoms.size(); ++i) byBegin.emplace_back(atoms[i].begin, i);
    // Pairs sort by text index first and walk index second, which is what the binary search below
    // needs.
    std::sort(byBegin.begin(), byBegin.end());
  };
  // The tree is walked in text order with a stack of its own; begin
  // indices are counted along, so deep trees cost linear time.
  struct Frame {
    GroupElementObject* group;
    std::uint32_t next;
    bool pushed;
  };
  std::vector<Frame> stack;
  std::int64_t offset = 0;
  auto visitLeaf = [&](ContentElementObject* element) -> bool {
    const std::int64_t begin = offset;
    const std::int64_t end = begin + element->rawLength();
    // Moved on before any of the tests, so elements that are skipped still count towards the begin
    // index of those after them.
    offset = end;
    // The tree is in text order, so everything from here on lies past the line, and false ends the
    // whole walk.
    if (begin >= rangeEnd) return false;
    // Elements that end before the line are passed over, but the walk goes on.
    if (begin < rangeBegin && end <= rangeBegin) return true;
    // With no mirror on the element or on any open group there is nothing to record.
    if (element->get_eventMirror() == nullptr && groups.empty()) return true;
    if (element->kind() == ContentElementObject::Kind::Graphic) {
      auto* graphic = static_cast<GraphicElementObject*>(element);
      if (graphic->get_graphic() == nullptr) return true;
      // This search also fills the cache with the graphic's atom, whose edges are read just below.
      if (getAtomIndexAtCharIndex(std::int32_t(begin)) < 0) return true;
      // Cuts a position to whole twentieths of a pixel: 2100 units are about 1.025 pixels or 20.5
      // twips, which gives 20 and so 1.0.
      auto twips = [](std::int32_t units) { return std::trunc(units * kPixelsPerUnit * 20) / 20; };
      addMirrorRegions(twips(m_atomLeft), twips(m_atomTop), twips(m_atomRight), twips(m_atomBottom), element, graphic,
                       groups, lastRegion, previousLine);
      return true;
    }
    readAtoms();
    // An element may start on an earlier line or run on to a later one. With the text range 10 to
    // 50 on a line from 20 to 40, only 20 to 40 is used.
    const std::int64_t b = std::max<std::int64_t>(begin, rangeBegin), f = std::min<std::int64_t>(end, rangeEnd);
    // The element's atoms in walk order; an atom of other text between two
    // of them (a gap in the walk) ends a region.
    inElement.clear();
    const auto from = std::lower_bound(byBegin.begin(), byBegin.end(), std::pair<std::int32_t, std::uint32_t>(
                                                                           std::int32_t(std::clamp<std::int64_t>(b, INT32_MIN, INT32_MAX)), 0));
    for (auto it = from; it != byBegin.end() && it->first < f; ++it) inElement.push_back(it->second);
    // The search gave the atoms in text order. Sorted by walk index, neighbours in the list are
    // neighbours on the line, also in text of mixed direction.
    std::sort(inElement.begin(), inElement.end());
    bool open = false;
    AtomBox pending{};
    std::uint32_t previousIndex = 0;
    for (const std::uint32_t index : inElement) {
      const AtomBox& box = atoms[index];
      // A jump in the walk index means that other text lies in between, so the box so far is
      // closed even if the edges happen to be near.
      if (open && index != previousIndex + 1) {
        addMirrorRegions(pending.left, pending.top, pending.right, pending.bottom, element, nullptr, groups,
                         lastRegion, previousLine);
        open = false;
      }
      previousIndex = index;
      // An atom that touches the open box extends it on that one side: boxes from 0 to 10 and from
      // 10 to 18 join to 0 to 18. The left side serves text walked from right to left, and top and
      // bottom serve turned lines.
      if (!open) {
        pending = box;
        open = true;
      } else if (touches(pending.left, box.right)) {
        pending.left = box.left;
      } else if (touches(pending.right, box.left)) {
        pending.right = box.right;
      } else if (touches(pending.top, box.bottom)) {
        pending.top = box.top;
      } else if (touches(pending.bottom, box.top)) {
        pending.bottom = box.bottom;
      } else {
        addMirrorRegions(pending.left, pending.top, pending.right, pending.bottom, element, nullptr, groups,
                         lastRegion, previousLine);
        // The atom touches no side, so it starts a box of its own after the former one has been
        // recorded.
        pending = box;
      }
    }
    // The last box has no following atom to close it.
    if (open)
      addMirrorRegions(pending.left, pending.top, pending.right, pending.bottom, element, nullptr, groups, lastRegion,
                       previousLine);
    return true;
  };
  // Opens a group, or returns false when the text position is already past the line. The slot
  // starts out null, since the group has no region on this line yet.
  auto enter = [&](GroupElementObject* group) -> bool {
    if (offset >= rangeEnd) return false;
    const bool pushed = group->get_eventMirror() != nullptr;
    if (pushed) groups.emplace_back(group, nullptr);
    stack.push_back({group, 0, pushed});
    return true;
  };
  if (content->kind() == ContentElementObject::Kind::Group) {
    if (!enter(static_cast<GroupElementObject*>(content))) return;
  } else {
    // Content that is a single element has no groups around it, so only its own mirror counts.
    visitLeaf(content);
    return;
  }
  while (!stack.empty()) {
    // enter may grow the stack and so invalidate this reference, which must not be used after that
    // call.
    Frame& frame = stack.back();
    if (frame.next >= frame.group->childCount()) {
      // Groups close in the reverse order of opening, so the last list entry is the one this frame
      // added.
      if (frame.pushed) groups.pop_back();
      stack.pop_back();
      continue;
    }
    ContentElementObject* child = frame.group->childAt(frame.next++);
    if (child == nullptr) continue;
    const bool goOn = child->kind() == ContentElementObject::Kind::Group
                          ? enter(static_cast<GroupElementObject*>(child))
                          : visitLeaf(child);
    if (!goOn) return;
  }
}

// ---- event mirroring ----

bool TextLineObject::hasListenerOfType(String* type, bool checkSecurity) {
  if (ObjectVectorObject* regions = m_mirrorRegions.get()) {
    // dispatchToMirrors derives mouseOver and mouseOut for the regions from these two events, so a
    // line with regions needs them even when nobody listens for them directly.
    if (type == core()->internConstantString("mouseMove") || type == core()->internConstantString("rollOut"))
      return true;
    for (std::uint32_t i = 0; i < regions->get_length(); ++i) {
      const Atom a = regions->elementAt(i);
      if (!atom::isNonNull(a, AtomKind::Object)) continue;
      EventDispatcherObject* mirror = atom::pointer<TextLineMirrorRegionObject>(a)->get_mirror();
      if (mirror != nullptr && mirror->hasListenerOfType(type, checkSecurity)) return true;
    }
  }
  return ContainerObject::hasListenerOfType(type, checkSecurity);
}

void TextLineObject::callListeners(EventObject* event, PlayerDudCore* core, bool checkSecurity) {
  // Asks the base class, because the version above also says yes when only a mirror is listening.
  if (ContainerObject::hasListenerOfType(event->type(), checkSecurity))
    ContainerObject::callListeners(event, core, checkSecurity);
  // Mirrors get the event after the line's own listeners, and only if those did not stop it and
  // the line is the object now being served.
  if (event->propagationStopped() || event->currentTarget() != asScriptObject(this)) return;
  dispatchToMirrors(event, core, checkSecurity);
}

void TextLineObject::dispatchToMirrors(EventObject* event, PlayerDudCore* playerCore, bool checkSecurity) {
  // The regions of this delivery: a listener that recreates or releases
  // the line replaces the list or the validity, which ends the delivery.
  ObjectVectorObject* regions = m_mirrorRegions.get();
  if (regions == nullptr || !isValid()) return;
  // Comparing the list's address detects a recreated line, because addMirrorRegions makes a new
  // vector after setupLine has dropped the old one.
  auto stillCurrent = [&] { return m_mirrorRegions.get() == regions && isValid(); };
  // The regions are copied out so that the loops below do not depend on the script-visible vector
  // while listeners run.
  std::vector<TextLineMirrorRegionObject*> all;
  for (std::uint32_t i = 0; i < regions->get_length(); ++i) {
    const Atom a = regions->elementAt(i);
    if (atom::isNonNull(a, AtomKind::Object)) all.push_back(atom::pointer<TextLineMirrorRegionObject>(a));
  }
  std::vector<TextLineMirrorRegionObject*> receivers, entered, left;
  PlayerToplevel* toplevel = playerToplevel();
  String* type = event->type();
  auto is = [&](const char* name) { return type == core()->internConstantString(name); };
  // An event without a position goes to all regions.
  if (!toplevel->isPlayerClassInstance(event->toAtom(), MouseEventClass::kPlayerClassId)) {
    receivers = all;
  } else {
    auto* mouse = static_cast<MouseEventObject*>(event);
    double px = mouse->get_localX(), py = mouse->get_localY();
    ScriptObject* target = event->target();
    // The position is relative to the target, which may be a child of the line such as an inline
    // graphic, so it is converted before it is compared with the regions.
    if (target != asScriptObject(this) && target != nullptr) {
      // From the target's space through the stage into the line's, in twips.
      SPOINT p{std::int32_t(std::lround(px * 20)), std::int32_t(std::lround(py * 20))};
      reinterpret_cast<EventDispatcherObject*>(target)->localToGlobal(p);
      globalToLocal(p);
      px = p.x / 20.0;
      py = p.y / 20.0;
    }
    auto hit = [&](TextLineMirrorRegionObject* region) {
      RectangleObject* r = region->get_bounds();
      if (r == nullptr) return false;
      const auto& b = r->m_slots;
      // The right and bottom edges are left out, so a point on the border of two adjoining regions
      // hits only one of them.
      return b.x <= px && px < b.x + b.width && b.y <= py && py < b.y + b.height;
    };
    // A region gets mouseOver or mouseOut only when its hover state changes, not on each move. All
    // states are updated before the first listener runs.
    if (is("mouseMove")) {
      for (TextLineMirrorRegionObject* region : all) {
        const bool inside = hit(region);
        if (inside) receivers.push_back(region);
        if (inside && !region->m_hovered) {
          region->m_hovered = true;
          entered.push_back(region);
        } else if (!inside && region->m_hovered) {
          region->m_hovered = false;
          left.push_back(region);
        }
      }
    } else if (is("mouseOver") || is("mouseOut") || is("rollOver")) {
      // These are not passed on, because regions get their own mouseOver and mouseOut from the
      // movement.
      return;
    } else if (is("rollOut")) {
      // Leaving the line produces no further mouseMove on it, so the regions still marked as
      // hovered are told here.
      if (target == asScriptObject(this))
        for (TextLineMirrorRegionObject* region : all)
          if (region->m_hovered) {
            region->m_hovered = false;
            left.push_back(region);
          }
    } else {
      for (TextLineMirrorRegionObject* region : all)
        if (hit(region)) receivers.push_back(region);
    }
  }
  // The order is the original event first, then mouseOut for the regions left, then mouseOver for
  // those entered.
  for (TextLineMirrorRegionObject* region : receivers) {
    EventDispatcherObject* mirror = region->get_mirror();
    if (mirror == nullptr || !mirror->hasListenerOfType(type, checkSecurity)) continue;
    // The mirror receives the same event object, so its target and current target still name the
    // line's side, not the mirror.
    mirror->callListeners(event, playerCore, checkSecurity);
    if (event->immediatePropagationStopped() || !stillCurrent()) return;
  }
  for (TextLineMirrorRegionObject* region : left) {
    sendMirrorMouseEvent(region, "mouseOut", event, playerCore, checkSecurity);
    if (!stillCurrent()) return;
  }
  for (TextLineMirrorRegionObject* region : entered) {
    sendMirrorMouseEvent(region, "mouseOver", event, playerCore, checkSecurity);
    if (!stillCurrent()) return;
  }
}

// Builds a new mouse event for one mirror and calls its listeners directly. Nothing is constructed
// when the mirror does not listen for the type.
void TextLineObject::sendMirrorMouseEvent(TextLineMirrorRegionObject* region, const char* typeName,
                                          EventObject* source, PlayerDudCore* playerCore, bool checkSecurity) {
  EventDispatcherObject* mirror = region->get_mirror();
  String* type = core()->internConstantString(typeName);
  if (mirror == nullptr || !mirror->hasListenerOfType(type, checkSecurity)) return;
  PlayerToplevel* toplevel = playerToplevel();
  double x = 0, y = 0;
  bool ctrl = false, alt = false, shift = false, buttonDown = false;
  // For a source that is not a mouse event the position stays 0 and the keys stay false.
  if (toplevel->isPlayerClassInstance(source->toAtom(), MouseEventClass::kPlayerClassId)) {
    auto* mouse = static_cast<MouseEventObject*>(source);
    x = mouse->get_localX();
    y = mouse->get_localY();
    ctrl = mouse->m_slots.m_ctrlKey != 0;
    alt = mouse->m_slots.m_altKey != 0;
    shift = mouse->m_slots.m_shiftKey != 0;
    buttonDown = mouse->m_slots.m_buttonDown != 0;
  }
  // The format letters must match the arguments one by one; the two false values make the event
  // neither bubble nor cancelable.
  auto* made = static_cast<EventObject*>(toplevel->constructWithFormat<"Sbbnnobbbbi">(
      toplevel->playerClass(MouseEventClass::kPlayerClassId), type, false, false, x, y, asScriptObject(this), ctrl,
      alt, shift, buttonDown, 0));
  // The event does not pass through the normal dispatch, so target, current target and phase are
  // set by hand.
  made->setTarget(asScriptObject(this));
  made->setCurrentTarget(asScriptObject(this));
  made->setPhase(EventObject::kAtTarget);
  mirror->callListeners(made, playerCore, checkSecurity);
}

// ---- TextLineMirrorRegionObject ----

ContentElementObject* TextLineMirrorRegionObject::getElement(bool quiet) {
  TextLineObject* line = m_textLine.get();
  // A region is usable only while its line is valid. The quiet form is for native callers that
  // treat a stale region as no match; script gets error 2160.
  if (line == nullptr || !line->isValid()) {
    if (quiet) return nullptr;
    PlayerToplevel* top = playerToplevel();
    playerCore()->throwPlayerError(top->playerClass(kLineIllegalOperation), 2160);
  }
  return m_element.get();
}

// ---- class objects ----

Atom TextLineClass::construct(std::int32_t, Atom*) { throwNotInstantiable(this); }

ScriptObject* TextLineClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The security context has to be ready before the object is constructed, because its constructor
  // passes it on to ContainerObject.
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  return new (allocScriptObject(ivtable, sizeof(TextLineObject))) TextLineObject(ivtable, prototype, context);
}

// Script cannot construct a line, as construct throws; native code gets its lines here through
// newInstance instead.
TextLineObject* TextLineClass::allocateLine() { return static_cast<TextLineObject*>(newInstance()); }

Atom TextLineMirrorRegionClass::construct(std::int32_t, Atom*) { throwNotInstantiable(this); }

// Reached through newInstance in newMirrorRegion, which then fills in the fields of the empty
// region.
ScriptObject* TextLineMirrorRegionClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(TextLineMirrorRegionObject)))
      TextLineMirrorRegionObject(ivtable, prototype);
}

}  // namespace zemplar
