// text/engine/layout/engine_font_client.cpp: outline fonts through the font
// engine.
#include "text/engine/layout/engine_font_client.h"

#include <cstdlib>

#include "player/core/text_engine_home.h"
#include "text/engine/font/font_source.h"
#include "text/engine/font/outline_scaler.h"

namespace vqt {
namespace {

// Engine objects of outline fonts live in ordinary memory: their lifetime
// follows the SWF character, not the collector.
VQT_Memory_* clientMemory() {
  // Static, so the record stays valid for engine objects whatever client made them. Sizes of 0
  // become 1 because malloc(0) may return null, which would look like a failure, and realloc to 0
  // may free the block.
  static VQT_Memory_ memory{
      [](VQT_Memory_*, std::size_t size) { return std::malloc(size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p, std::size_t size) { return std::realloc(p, size == 0 ? 1 : size); },
      [](VQT_Memory_*, void* p) { std::free(p); }};
  return &memory;
}

// Holds the guard for one call; nests inside a held guard of the thread.
class CallGuard {
 public:
  // Waits for the engine if need be and allows re-entry, so calls made between enterGuard and
  // leaveGuard do not block on their own thread.
  explicit CallGuard(TextEngineHome& home) : m_home(home) { m_home.enter(false, true); }
  ~CallGuard() { m_home.leave(); }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

 private:
  TextEngineHome& m_home;
};

struct Instance {
  VQT_FCM_Scaler_* scaler;
};

}  // namespace

// One outline record serves every instance of this client, so its path buffer is reused from glyph
// to glyph. It must be touched only under the guard, or two threads would overwrite each other's
// path.
struct EngineFontClient::Scratch {
  VQT_FCM_Outline_ outline;
};

EngineFontClient::EngineFontClient(TextEngineHome& home) : m_home(home), m_scratch(new Scratch) {}

EngineFontClient::~EngineFontClient() {
  // std::free fits because createInstance names clientMemory, which uses malloc, as the memory for
  // path buffers.
  std::free(m_scratch->outline.buffer);
  delete m_scratch;
}

void* EngineFontClient::openFile(const std::uint8_t* data, std::int32_t length) {
  CallGuard guard(m_home);
  VQT_Error err = 0;
  // The error word stays here; the caller has only the returned pointer to go by.
  return fontSourceCreateFromMemory(clientMemory(), &err, data, length, 0, nullptr);
}

void EngineFontClient::disposeFile(void* file) {
  CallGuard guard(m_home);
  auto* source = static_cast<VQT_FCM_FontSource_*>(file);
  if (source != nullptr) source->release(source);
}

void* EngineFontClient::createFont(void* file) {
  CallGuard guard(m_home);
  VQT_Error err = 0;
  return fontOpen(clientMemory(), &err, static_cast<VQT_FCM_FontSource_*>(file), 0);
}

void EngineFontClient::setFontClientData(void* font, SCharacter* character) {
  CallGuard guard(m_home);
  fontSetClientData(static_cast<VQT_FCM_Font_*>(font), character, nullptr);
}

void EngineFontClient::releaseFont(void* font) {
  CallGuard guard(m_home);
  fontClose(static_cast<VQT_FCM_Font_*>(font));
}

void* EngineFontClient::createInstance(void* font, std::int32_t first, std::int32_t second, std::int32_t& error) {
  CallGuard guard(m_home);
  VQT_Error err = 0;
  VQT_FCM_Scaler_* scaler =
      outlineScalerCreate(clientMemory(), &err, static_cast<VQT_FCM_Font_*>(font), clientMemory(), first, second);
  error = err;
  return scaler;
}

std::int32_t EngineFontClient::instanceGlyphCount(void* instance) {
  CallGuard guard(m_home);
  return outlineGetGlyphCount(static_cast<VQT_FCM_Scaler_*>(instance));
}

std::int32_t EngineFontClient::setInstanceMode(void* instance, std::int32_t mode) {
  CallGuard guard(m_home);
  VQT_Error err = 0;
  outlineSetCurveMode(static_cast<VQT_FCM_Scaler_*>(instance), &err, mode);
  return err;
}

void EngineFontClient::releaseInstance(void* instance) {
  CallGuard guard(m_home);
  outlineScalerDestroy(static_cast<VQT_FCM_Scaler_*>(instance));
}

std::int32_t EngineFontClient::glyphForCode(void* font, std::uint32_t code, std::uint16_t& glyph) {
  CallGuard guard(m_home);
  VQT_Error err = 0;
  // The glyph is written even when the lookup fails, so the returned error word has to be checked
  // before using it.
  glyph = static_cast<std::uint16_t>(fontGetGlyph(&err, static_cast<VQT_FCM_Font_*>(font), code));
  return err;
}

std::int32_t EngineFontClient::instanceOutline(void* instance, std::uint16_t glyph, const std::int32_t matrix[6],
                                               std::vector<OutlineCommand>& out) {
  CallGuard guard(m_home);
  // Emptied before anything can fail, so no commands of an earlier glyph remain when an error is
  // returned.
  out.clear();
  VQT_Error err = 0;
  const VQT_Transform transform{matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]};
  VQT_FCM_Outline_& outline = m_scratch->outline;
  outlineGetGlyph(static_cast<VQT_FCM_Scaler_*>(instance), &err, glyph, transform, &outline);
  if (err != 0) return err;
  const std::int32_t* w = outline.buffer;
  // Each record is a kind word followed by its coordinates, so the step depends on the kind. For
  // the words 1, x, y, 3, cx, cy, x, y the index goes from 0 to 3 and then to 8, where the loop
  // ends.
  for (std::int32_t i = 0; i < outline.wordCount;) {
    const std::int32_t kind = w[i++];
    OutlineCommand c;
    switch (kind) {
      case kPathMove: c = {OutlineCommand::kMoveTo, w[i], w[i + 1], 0, 0}; i += 2; break;
      case kPathLine: c = {OutlineCommand::kLineTo, w[i], w[i + 1], 0, 0}; i += 2; break;
      case kPathQuad: c = {OutlineCommand::kCurveTo, w[i], w[i + 1], w[i + 2], w[i + 3]}; i += 4; break;
      // Cubics land here too, so the instance's curve mode must be set through setInstanceMode to
      // one that yields none, such as 1 for quadratics only.
      default:
        // The renderer asks for quadratics; anything else is a broken path.
        out.clear();
        return engineErrorCode(kEngineCharstring, kModuleOutline, 60);
    }
    out.push_back(c);
  }
  return 0;
}

// Blocks from here must go back through deallocate, which uses the matching free.
void* EngineFontClient::allocate(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void EngineFontClient::deallocate(void* block) { std::free(block); }
// Each call needs a matching leaveGuard, since no object releases the engine at the end of a scope
// here.
void EngineFontClient::enterGuard() { m_home.enter(false, true); }
void EngineFontClient::leaveGuard() { m_home.leave(); }

}  // namespace vqt
