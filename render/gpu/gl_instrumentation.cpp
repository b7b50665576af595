// render/gpu/gl_instrumentation.cpp: the tracking wrappers, the tint and fade
// tables and the per-frame fading pass.
#include "render/gpu/gl_instrumentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/clock.h"
#include "platform/host/shared_helpers.h"

namespace {

double glTrackingNowSeconds() { return double(hostClock().monotonicMicroseconds()) / 1e6; }

// Keeps a colour's tag bits clear: the channel times 255 loses its lowest bit.
GLfloat glTrackingUntaggedChannel(GLfloat value) { return GLfloat(std::int32_t(value * 255.0f) & ~1) / 255.0f; }

// Both rectangles must be non-empty, as the bounds of an empty one would distort the result;
// markDirty checks the stored one first.
void glTrackingUnionRect(SRECT& into, const SRECT& rect) {
  into.xmin = std::min(into.xmin, rect.xmin);
  into.xmax = std::max(into.xmax, rect.xmax);
  into.ymin = std::min(into.ymin, rect.ymin);
  into.ymax = std::max(into.ymax, rect.ymax);
}

}  // namespace

RenderPlatformGlobals::~RenderPlatformGlobals() { delete glInstrumentation; }

// The tracking flag is copied at construction; changing it in the globals later does not by itself
// reach this copy.
GLInstrumentable::GLInstrumentable(RenderPlatformGlobals* globals)
    : globals(globals), trackingEnabled(globals != nullptr && globals->textureUploadTracking) {}

// The first call creates the tracker shared through the globals. Its constructor makes GL objects,
// so a GL context must be current. The result is null only without globals.
GLInstrumentation* GLInstrumentable::tracker() {
  if (globals == nullptr) return nullptr;
  if (globals->glInstrumentation == nullptr) globals->glInstrumentation = new GLInstrumentation(globals);
  return globals->glInstrumentation;
}

void GLInstrumentable::genTextures(GLsizei count, GLuint* names) {
  if (isTracking()) {
    // Called for its side effect: the tracker exists before the first texture is named.
    tracker();
    std::fill(names, names + count, 0u);
  }
  glGenTextures(count, names);
}

void GLInstrumentable::texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                  GLint border, GLenum format, GLenum type, const void* pixels) {
  glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
  if (!isTracking()) return;
  GLInstrumentation* tracking = tracker();
  if (tracking == nullptr) return;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  // New storage makes the old record obsolete. The fresh one starts at age 4 with an empty dirty
  // rectangle and no framebuffer, so pixels passed to texImage2D are neither tinted nor scheduled
  // for fading.
  tracking->removeRecord(GLuint(bound));
  tracking->addRecord(GLuint(bound), width, height, format);
}

void GLInstrumentable::texSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                     GLenum format, GLenum type, const void* pixels) {
  GLInstrumentation* tracking = isTracking() ? tracker() : nullptr;
  if (tracking == nullptr) {
    glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
    return;
  }
  // The tint goes into a copy: the pixels may be a bitmap's own memory.
  if (format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE && pixels != nullptr && width > 0 && height > 0) {
    std::vector<std::uint32_t> tinted(std::size_t(width) * std::size_t(height));
    // Copied as one block, so the caller's rows must follow each other without gaps, width * 4
    // bytes each.
    std::memcpy(tinted.data(), pixels, tinted.size() * 4);
    tracking->tintPixels(tinted.data(), tinted.size());
    glTexSubImage2D(target, level, x, y, width, height, format, type, tinted.data());
  } else {
    glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (TextureRecord* record = tracking->findRecord(GLuint(bound)))
    GLInstrumentation::markDirty(*record, SRECT{x, x + width, y, y + height});
}

void GLInstrumentable::deleteTextures(GLsizei count, const GLuint* names) {
  glDeleteTextures(count, names);
  if (!isTracking()) return;
  if (GLInstrumentation* tracking = tracker()) {
    // GL may hand a deleted name out again, and a stale record would then describe the wrong
    // texture. Names without a record are skipped.
    for (GLsizei i = 0; i < count; ++i) tracking->removeRecord(names[i]);
  }
}

// Keeps each record's link to the framebuffer it is attached to, which drawArrays uses to find the
// texture being drawn into and visitRecord uses to read it back. Texture 0 means a detach and
// clears the link.
void GLInstrumentable::framebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                            GLint level) {
  if (isTracking()) {
    if (GLInstrumentation* tracking = tracker()) {
      GLint framebuffer = 0;
      glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
      if (texture != 0) {
        if (TextureRecord* record = tracking->findRecord(texture)) record->framebuffer = GLuint(framebuffer);
      } else if (TextureRecord* record = tracking->findRecordByFramebuffer(GLuint(framebuffer))) {
        record->framebuffer = 0;
      }
    }
  }
  glFramebufferTexture2DOES(target, attachment, textarget, texture, level);
}

void GLInstrumentable::drawArrays(GLenum mode, GLint first, GLsizei count) {
  GLInstrumentation* tracking = isTracking() ? tracker() : nullptr;
  if (tracking != nullptr) {
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    // The texture binding and the GL_TEXTURE_2D switch belong to the active unit, so unit 0 is
    // selected for the queries and the caller's unit is put back before the draw.
    glActiveTexture(GL_TEXTURE0);
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    TextureRecord* target = framebuffer != 0 ? tracking->findRecordByFramebuffer(GLuint(framebuffer)) : nullptr;
    const TextureRecord* source = tracking->findRecord(GLuint(bound));
    if (glIsEnabled(GL_TEXTURE_2D) && target != nullptr && target->name != tracking->overlayTexture &&
        source != nullptr && source != target && source->age <= 4) {
      // Drawing from one tracked texture into another can carry tinted pixels along. The area
      // covered is not known from the call's arguments, so the whole target is marked.
      GLInstrumentation::markDirty(*target, SRECT{0, target->width, 0, target->height});
    }
    glActiveTexture(GLenum(activeUnit));
  }
  glDrawArrays(mode, first, count);
}

void GLInstrumentable::clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  if (!isTracking()) {
    glClearColor(red, green, blue, alpha);
    return;
  }
  // The low bits of red and green are the age tags that recolourPixels reads, so a cleared area
  // must not set them: 1.0 becomes 254/255. Alpha snaps to 0 or 1 around one eighth, about where
  // tintPixels separates transparent from opaque.
  glClearColor(glTrackingUntaggedChannel(red), glTrackingUntaggedChannel(green), glTrackingUntaggedChannel(blue),
               alpha > 0.125f ? 1.0f : 0.0f);
}

void GLInstrumentable::color4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  // Under GL's default modulate environment white leaves texels as they are, tags included;
  // masking it to 254 would darken them and disturb the tags.
  const bool white = red == 1.0f && green == 1.0f && blue == 1.0f && alpha == 1.0f;
  if (!isTracking() || white) {
    glColor4f(red, green, blue, alpha);
    return;
  }
  // Cuts to a byte and drops the tag bit: 0.5 gives 127, then 126.
  const auto byte = [](GLfloat v) { return GLubyte(std::int32_t(v * 255.0f) & 0xFE); };
  glColor4ub(byte(red), byte(green), byte(blue), alpha > 0.125f ? 255 : 0);
}

void GLInstrumentable::recordWindowFramebuffer(GLuint name, std::int32_t width, std::int32_t height) {
  if (!isTracking()) return;
  if (GLInstrumentation* tracking = tracker()) {
    tracking->windowFramebuffer = name;
    tracking->windowWidth = width;
    tracking->windowHeight = height;
  }
}

void GLInstrumentable::forgetWindowFramebuffer() {
  // Checks the pointer instead of calling tracker(), which would create a tracker and its GL
  // objects merely to forget a window.
  if (!isTracking() || globals == nullptr || globals->glInstrumentation == nullptr) return;
  GLInstrumentation* tracking = globals->glInstrumentation;
  tracking->windowFramebuffer = 0;
  tracking->windowWidth = tracking->windowHeight = 0;
}

void GLInstrumentable::frameTick() {
  if (!isTracking()) return;
  if (GLInstrumentation* tracking = tracker()) tracking->tick();
}

GLInstrumentation::GLInstrumentation(RenderPlatformGlobals* globals)
    : GLInstrumentable(globals), lastTime(glTrackingNowSeconds()), readBuffer(kReadBufferBytes) {
  records.reserve(kInitialRecordCapacity);
  std::fill(&tintTable[0][0], &tintTable[0][0] + 256, std::uint8_t(1));
  for (std::int32_t a = 1; a < 256; ++a) {
    tintTable[a][0] = 1;
    // Undoes the premultiplication, then quarters the channel and sets its tag bit. At alpha 255,
    // 200 becomes 50 and then 51; at alpha 128, 64 becomes 127 and then 31. Premultiplied input
    // has v no greater than a, so the result stays at or below 63, which tintPixels relies on.
    for (std::int32_t v = 1; v < 256; ++v) tintTable[a][v] = std::uint8_t(((v * 255) / a) >> 2 | 1);
  }
  // k / 65536 is about 1.5874, whose cube is about 4, so three fade steps undo the division by 4
  // in the tint table.
  constexpr std::int64_t k = 104031;
  for (std::int32_t w = 0; w < 256; ++w) {
    const std::int32_t e = w & ~1;
    fadeRed[0][w] = fadeGreen[0][w] = fadeBlue[0][w] = std::uint8_t(e);
    for (std::int32_t i = 1; i < 4; ++i) {
      // Brightens an even value by one step, capped at 255. Green 100 is tinted to 25 and then
      // fades through 39 and 60 to 94, close to where it began; the rounding loses a little.
      const std::int32_t high = std::int32_t(std::min<std::int64_t>(255, (e * k) >> 16)) & ~1;
      fadeBlue[i][w] = std::uint8_t(high);
      // The tags written are those of age i - 1: its high bit goes into green here and its low bit
      // into red below.
      fadeGreen[i][w] = std::uint8_t(high | (((i - 1) >> 1) & 1));
      // Red also carries an offset of 64 per age, taken off before scaling and put back for the
      // next age. Red 200 is tinted to 243, then becomes 206 at age 2, 187 at age 1 and 192 at age
      // 0.
      std::int64_t low = (i - 1) * 64 + (std::int64_t(e - 64 * i) * k) / 65536;
      low = low < 1 ? 0 : std::min<std::int64_t>(255, low) & ~1;
      fadeRed[i][w] = std::uint8_t(low | ((i - 1) & 1));
    }
  }
  // These are plain GL calls because the inherited genTextures would call tracker(), which finds
  // no tracker while this constructor is still running and would construct another.
  glGenFramebuffersOES(1, &scratchFramebuffer);
  glGenTextures(1, &overlayTexture);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, overlayTexture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The default minifying filter needs mipmaps, without which the texture would be incomplete.
  // Nearest sampling also copies texels without mixing neighbours, which keeps the tag bits exact.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

// The tracker outlives GL contexts it cannot know about; its two GL names
// are left to the context they belong to.
GLInstrumentation::~GLInstrumentation() = default;

// Records are held by pointer, so the result survives growth of the vector but not removal of that
// record.
TextureRecord* GLInstrumentation::findRecord(GLuint name) {
  for (auto& record : records) {
    if (record->name == name) return record.get();
  }
  return nullptr;
}

TextureRecord* GLInstrumentation::findRecordByFramebuffer(GLuint framebuffer) {
  // Records of unattached textures hold 0, so searching for 0 would return an unrelated one.
  if (framebuffer == 0) return nullptr;
  for (auto& record : records) {
    if (record->framebuffer == framebuffer) return record.get();
  }
  return nullptr;
}

void GLInstrumentation::addRecord(GLuint name, std::int32_t width, std::int32_t height, GLenum format) {
  if (records.size() == recordCapacity) {
    recordCapacity += recordCapacity / 2;
    records.reserve(recordCapacity);
  }
  SRECT empty;
  rectSetEmpty(empty);
  // Age 4 means nothing is left to fade. The caller removes any record of the same name first, as
  // texImage2D does, since findRecord returns the first match.
  records.push_back(std::make_unique<TextureRecord>(TextureRecord{name, 0, width, height, empty, 4, format}));
}

void GLInstrumentation::removeRecord(GLuint name) {
  std::erase_if(records, [name](const std::unique_ptr<TextureRecord>& r) { return r->name == name; });
}

void GLInstrumentation::markDirty(TextureRecord& record, const SRECT& rect) {
  // A finished fade leaves its old rectangle behind, which is replaced here. During a fade the two
  // are joined: {0, 10, 0, 10} and {20, 30, 0, 5} give {0, 30, 0, 10}. Older pixels inside keep
  // their own pace, as their age is in their tags.
  if (record.age == 4 || rectIsEmpty(record.dirtyRect)) {
    record.dirtyRect = rect;
  } else {
    glTrackingUnionRect(record.dirtyRect, rect);
  }
  record.age = 0;
}

void GLInstrumentation::tintPixels(std::uint32_t* words, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    // Alpha below 32 becomes fully transparent, and recolourPixels later leaves such pixels alone.
    if (w < 0x20000000u) {
      words[i] = 0;
      continue;
    }
    const std::uint8_t* t = tintTable[w >> 24];
    // The table's red is at most 63, so the subtraction borrows through the top byte, setting
    // alpha to 0xFF and adding 192 to red. 0xFFC86432 becomes 0x33190D and then 0xFFF3190D:
    // opaque, strongly red, with both tag bits set for age 3.
    words[i] = (std::uint32_t(t[(w >> 16) & 0xFF]) << 16 | std::uint32_t(t[(w >> 8) & 0xFF]) << 8 | t[w & 0xFF]) -
               0x400000u;
  }
}

void GLInstrumentation::recolourPixels(std::uint32_t* words, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    if (w <= 0x1FFFFFFFu) continue;
    // The words were read as RGBA bytes, so red is the low byte here, unlike in tintPixels, where
    // blue is.
    const std::uint32_t r = w & 0xFF;
    const std::uint32_t g = (w >> 8) & 0xFF;
    const std::uint32_t b = (w >> 16) & 0xFF;
    // Odd red counts 1 and odd green 2, giving ages 0 to 3. Age 0 only has its low bits cleared.
    const std::uint32_t age = (r & 1) + 2 * (g & 1);
    words[i] = 0xFF000000u | std::uint32_t(fadeBlue[age][b]) << 16 | std::uint32_t(fadeGreen[age][g]) << 8 |
               fadeRed[age][r];
  }
}

// Reads from the bound framebuffer and writes to the bound texture at the same coordinates, so the
// caller binds both first. The work goes in bands of as many whole rows as fit the read buffer.
void GLInstrumentation::recolourRectangle(const SRECT& rect, GLenum format) {
  if (rectIsEmpty(rect)) return;
  const std::int32_t width = rect.xmax - rect.xmin;
  const std::int32_t height = rect.ymax - rect.ymin;
  if (width <= 0 || height <= 0) return;
  const std::int32_t rowsPerChunk = std::int32_t(kReadBufferBytes / (std::size_t(width) * 4));
  if (rowsPerChunk == 0) return;
  auto* words = reinterpret_cast<std::uint32_t*>(readBuffer.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (std::int32_t row = 0; row < height; row += rowsPerChunk) {
    const std::int32_t rows = std::min(rowsPerChunk, height - row);
    const std::size_t count = std::size_t(width) * std::size_t(rows);
    glReadPixels(rect.xmin, rect.ymin + row, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, words);
    recolourPixels(words, count);
    // A BGRA texture takes its own byte order back.
    if (format == GL_BGRA_EXT) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t w = words[i];
        // Swaps red and blue and keeps alpha and green: 0xAABBCCDD becomes 0xAADDCCBB.
        words[i] = (w & 0xFF00FF00u) | (w & 0xFF) << 16 | ((w >> 16) & 0xFF);
      }
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect.xmin, rect.ymin + row, width, rows, format, GL_UNSIGNED_BYTE, words);
  }
}

// The window framebuffer is not backed by a tracked texture, so its faded pixels go into the
// overlay texture, which is then drawn over the whole window. Scissor test and blending are left
// off and the current colour white.
void GLInstrumentation::visitWindow() {
  if (windowFramebuffer == 0 || windowWidth <= 0 || windowHeight <= 0) return;
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, windowFramebuffer);
  glBindTexture(GL_TEXTURE_2D, overlayTexture);
  const std::uint32_t textureWidth = nextPowerOfTwo(std::uint32_t(windowWidth));
  const std::uint32_t textureHeight = nextPowerOfTwo(std::uint32_t(windowHeight));
  // Written below with RGBA rows, so defined as RGBA.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(textureWidth), GLsizei(textureHeight), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  recolourRectangle(SRECT{0, windowWidth, 0, windowHeight}, GL_RGBA);
  glDisable(GL_SCISSOR_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrthof(0, GLfloat(windowWidth), 0, GLfloat(windowHeight), -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor4f(1, 1, 1, 1);
  glDisable(GL_BLEND);
  // Only the window's part of the power-of-two texture is drawn: a 320 by 480 window in a 512 by
  // 512 texture gives s = 0.625 and t = 0.9375.
  const GLfloat s = GLfloat(windowWidth) / GLfloat(textureWidth);
  const GLfloat t = GLfloat(windowHeight) / GLfloat(textureHeight);
  const GLfloat w = GLfloat(windowWidth);
  const GLfloat h = GLfloat(windowHeight);
  // Each corner is x, y, s, t, hence the stride of four floats and the texture coordinates
  // starting at vertices + 2.
  const GLfloat vertices[16] = {0, 0, 0, 0, w, 0, s, 0, 0, h, 0, t, w, h, s, t};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), vertices);
  glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), vertices + 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

void GLInstrumentation::visitRecord(TextureRecord& record) {
  // A marked record gets four visits and then rests until markDirty resets its age; a fresh tint
  // needs three of them to reach age 0.
  if (record.age >= 4) return;
  ++record.age;
  glBindTexture(GL_TEXTURE_2D, record.name);
  if (record.framebuffer == 0) {
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, scratchFramebuffer);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, record.name, 0);
    recolourRectangle(record.dirtyRect, record.format);
    // Detached so that the scratch framebuffer does not hold on to a texture that may be deleted
    // before the next visit.
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0);
  } else {
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, record.framebuffer);
    recolourRectangle(record.dirtyRect, record.format);
  }
}

void GLInstrumentation::tick() {
  const double now = glTrackingNowSeconds();
  const double elapsed = now - lastTime;
  lastTime = now;
  GLint framebuffer = 0;
  GLint texture = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
  // The bindings saved and changed in this pass are those of unit 0, which stays active afterwards
  // with texturing disabled.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glEnable(GL_TEXTURE_2D);
  const std::int32_t n = std::int32_t(records.size());
  // A round covers n records and the window and takes about half a second whatever n is. With 29
  // records and 0.02 s elapsed this gives 1.2 steps: one now, 0.2 carried over. The cap limits a
  // tick after a long pause to one round.
  double steps = std::min(stepCarry + double(n + 1) * 2.0 * elapsed, double(n + 1));
  const std::int32_t whole = std::int32_t(std::floor(steps));
  stepCarry = steps - whole;
  for (std::int32_t step = 0; step < whole; ++step) {
    // Cursor -1 stands for the window and 0 to n - 1 for records. Testing against the current n
    // also copes with records removed since the last tick, and with no records each step visits
    // the window, so the modulo below never divides by zero.
    if (++cursor >= n) {
      cursor = -1;
      cursorOffset = n / 2;
    }
    if (cursor == -1) {
      visitWindow();
    } else {
      // The offset only rotates the order: with n = 5 and offset 2 the records come as 2, 3, 4, 0,
      // 1.
      visitRecord(*records[std::size_t((cursor + cursorOffset) % n)]);
    }
  }
  // The pass leaves the bindings as the frame left them.
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, GLuint(framebuffer));
  glBindTexture(GL_TEXTURE_2D, GLuint(texture));
  glDisable(GL_TEXTURE_2D);
}
