// render/filters/shader_filter.cpp: the shader filter's bounds, the bordered
// copy of its source and the machine runs over the destination.
#include "render/filters/shader_filter.h"

#include <memory>

#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"
#include "render/shaders/shader_machine.h"

namespace fs = filter_support;

// Runs a shader program over a destination canvas, with a second canvas as the image it samples.
// apply copies the source into a temporary canvas with a clear border, locks both canvases and
// hands them to applyToSurface, which clips the output, builds a machine from the program and runs
// it over the columns. The program and the shader link are counted references. setShader has to
// supply a program before anything can be drawn, on a clone too, since copyShaderProgram gives
// null.
ShaderProgram* copyShaderProgram(ShaderProgram*) { return nullptr; }

namespace {
// Takes the new reference before dropping the old one, so storing the link already held cannot
// free it midway. The field changes before the release, so code run by the release sees the new
// value.
void storeLink(ShaderLink*& field, ShaderLink* next) {
  if (next != nullptr) next->addRef();
  ShaderLink* old = field;
  field = next;
  if (old != nullptr) old->release();
}
}  // namespace

ShaderFilter::~ShaderFilter() {
  storeShaderProgram(m_program, nullptr);
  storeLink(m_shader, nullptr);
}

void ShaderFilter::setShader(ShaderLink* shader, ShaderProgram* program) {
  storeShaderProgram(m_program, program);
  storeLink(m_shader, shader);
}

// The copy shares the link with its count raised, so it equals the original, but it has no program
// until setShader is called on it.
SurfaceFilter* ShaderFilter::clone() const {
  auto* copy = new ShaderFilter(m_machineContext);
  storeShaderProgram(copy->m_program, copyShaderProgram(m_program));
  copy->m_leftExtension = m_leftExtension;
  copy->m_rightExtension = m_rightExtension;
  copy->m_topExtension = m_topExtension;
  copy->m_bottomExtension = m_bottomExtension;
  storeLink(copy->m_shader, m_shader);
  return copy;
}

bool ShaderFilter::equals(const SurfaceFilter& other) const {
  return other.filterType() == kShader && static_cast<const ShaderFilter&>(other).shader() == shader();
}

void ShaderFilter::outputBounds(const SRECT& sourceBounds, const SRECT&, SRECT& output, std::int32_t unitsPerPixel,
                                const FilterScale&) const {
  // Widened to 64 bits so that the products cannot overflow before grow saturates them; an
  // extension of 3 at 20 units per pixel adds 60.
  const std::int64_t u = unitsPerPixel;
  output = fs::grow(fs::sanitize(sourceBounds), u * m_leftExtension, u * m_topExtension, u * m_rightExtension,
                    u * m_bottomExtension);
}

bool ShaderFilter::apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                         const SRECT& sourceBounds, const FilterScale& scale) {
  if (source == nullptr || destination == nullptr) return false;
  // A 100 x 50 source gets a 102 x 52 copy, with source pixel (0, 0) at (1, 1). The pointer is
  // declared before the locks, so they are released before the canvas is deleted.
  std::unique_ptr<Canvas> bordered(
      fs::createTemporaryCanvas(*source, source->width + 2, source->height + 2, source->pixelFormat));
  if (bordered == nullptr) return false;
  const std::int32_t w = bordered->width, h = bordered->height;
  // Only the source's valid area is copied: past it a canvas kept larger
  // than its drawing holds what its allocation or an older drawing left
  // there, which the shader reads as transparent, as it does its border.
  const SRECT whole = {0, w, 0, h};
  bordered->clearRect(&whole);
  const SRECT valid = fs::intersect(fs::sanitize(sourceBounds), fs::canvasBounds(*source));
  if (fs::hasArea(valid)) {
    static_cast<void>(fs::copyRect(source, valid, bordered.get(), SPOINT{valid.xmin + 1, valid.ymin + 1}, true));
  }
  fs::ScopedLock sourceLock(bordered.get(), nullptr);
  if (!sourceLock.locked()) return false;
  // The area applyToSurface writes, before it clips: with a left extension of 5, an xmin of -5
  // becomes 0.
  const SRECT written = fs::offset(fs::sanitize(destinationRect), m_leftExtension, m_topExtension);
  fs::ScopedLock destinationLock(destination, &written);
  if (!destinationLock.locked()) return false;
  return applyToSurface(bordered.get(), sourceRect, destination, destinationRect, sourceBounds, scale, nullptr,
                        nullptr);
}

namespace {

constexpr std::int32_t kMaxSide = 32767;  // descriptors keep sizes in 16 bits

void describeCanvas(ShaderInputDesc& desc, Canvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height) {
  std::uint8_t* pixels = canvas.getBaseAddress() + std::int64_t(y) * canvas.rowBytes + std::int64_t(x) * 4;
  desc.set(width, height, 4, ShaderInputDesc::kChannels8, std::uint32_t(canvas.rowBytes), pixels);
}

}  // namespace

bool ShaderFilter::applyToSurface(Canvas* source, const SRECT&, Canvas* destination, const SRECT& destinationRect,
                                  const SRECT&, const FilterScale&, Canvas*, const SRECT*) {
  if (source == nullptr || destination == nullptr) return false;
  const SRECT out = fs::intersect(fs::offset(fs::sanitize(destinationRect), m_leftExtension, m_topExtension),
                                  fs::canvasBounds(*destination));
  // Tested before the formats and the program, so an empty output succeeds even on a filter
  // without a program.
  if (!fs::hasArea(out)) return true;
  if (!fs::isWordFormat(source->pixelFormat) || !fs::isWordFormat(destination->pixelFormat)) return false;
  if (m_program == nullptr) return false;
  if (source->getBaseAddress() == nullptr || destination->getBaseAddress() == nullptr) return true;
  // Sizes the descriptors cannot hold, and canvases stored bottom-up, are
  // not drawn.
  if (source->width > kMaxSide || source->height > kMaxSide || fs::width(out) > kMaxSide ||
      fs::height(out) > kMaxSide || source->isBottomUp() || destination->isBottomUp() ||
      source->rowBytes <= 0 || destination->rowBytes <= 0 || source->rowBytes >= (1 << 24) ||
      destination->rowBytes >= (1 << 24)) {
    return false;
  }
  shaders::SSMIR* machine = shaders::buildShaderMachines(m_machineContext, *m_program, false);
  if (machine == nullptr) return true;
  const std::int32_t width = fs::width(out), rows = fs::height(out);
  // Columns go four lanes at a time, and the one to three left over in a narrower run: width 10
  // gives wide 8 and rest 2.
  const std::int32_t wide = width & ~3, rest = width - wide;
  describeCanvas(machine->m_inputs[1], *source, 0, 0, source->width, source->height);
  // Undoes the offset after clipping, so the coordinates follow the clipped corner: out.xmin 0
  // with a left extension of 5 starts at -5.
  const float x0 = float(out.xmin - m_leftExtension), y0 = float(out.ymin - m_topExtension);
  auto runColumns = [&](std::int32_t first, std::int32_t columns, std::int32_t lanes) {
    // The pixel address and the start coordinate must move by the same `first`, or the second run
    // would not continue the first.
    describeCanvas(machine->m_inputs[0], *destination, out.xmin + first, out.ymin, columns, rows);
    machine->m_coords[0].start(x0 + float(first), y0, 1.0f, 1.0f);
    // The source's coordinates: pixel centres of the unbordered source
    // reach the bordered copy through the half-pixel offset.
    ShaderCoordState& input = machine->m_coords[1];
    input.start(-1.0f, -1.0f, 1.0f, 1.0f);
    input.m_originX = 0.5f;
    input.m_originY = 0.5f;
    machine->run(columns, rows, lanes);
  };
  if (wide > 0) runColumns(0, wide, 4);
  if (rest > 0) runColumns(wide, rest, rest);
  shaders::destroyShaderMachines(machine);
  return true;
}
