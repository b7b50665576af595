// render/gpu/gl_instrumentation.h: texture-upload tracking, a developer
// overlay that makes uploads visible. With the Info dictionary switch
// "ZRTextureUploadTracking" on, every uploaded pixel is tinted red and
// tagged with an age code in the lowest bits of its red and green bytes,
// draws from tracked textures mark their target, and a per-frame pass fades
// tagged pixels back step by step (twice a second for each texture and the
// window). GLInstrumentable is the wrapper set through which the GL canvas and
// the GL display context make their texture calls; without the switch every
// wrapper is the plain GL call and no tracker is made. The tracker,
// GLInstrumentation, is one per platform globals record, made on first use.
// Main thread only; the GL context must be current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/gles.h"
#include "player/core/geometry.h"
#include "render/gpu/render_view.h"

// One tracked texture.
struct TextureRecord {
  GLuint name;
  GLuint framebuffer;  // the framebuffer it is the colour of; 0 if none
  std::int32_t width, height;
  SRECT dirtyRect;     // changed since it last settled
  std::uint8_t age;    // 0 just changed .. 4 settled
  GLenum format;       // pixel format of its definition, for writing faded pixels back
};

class GLInstrumentation;

class GLInstrumentable {
 public:
  // Tracking is on when the globals say so (the Info dictionary switch).
  explicit GLInstrumentable(RenderPlatformGlobals* globals);
  GLInstrumentable(const GLInstrumentable&) = delete;
  GLInstrumentable& operator=(const GLInstrumentable&) = delete;

  [[nodiscard]] bool isTracking() const { return trackingEnabled; }

  void genTextures(GLsizei count, GLuint* names);
  // Defines the texture bound to GL_TEXTURE_2D; tracking starts it settled.
  void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels);
  // With tracking, 32-bit BGRA pixels are uploaded tinted (the caller's
  // memory is left as it is) and the bound texture's record turns dirty.
  void texSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                     GLenum type, const void* pixels);
  void deleteTextures(GLsizei count, const GLuint* names);
  void framebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
  // With tracking, a textured draw from a tracked texture into a tracked
  // texture marks the target changed over its whole size.
  void drawArrays(GLenum mode, GLint first, GLsizei count);
  // With tracking, colours keep their tag bits clear: channels lose their
  // lowest bit and alpha becomes 0 or 1.
  void clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
  void color4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
  // The window's framebuffer, recorded by the back canvas on restore.
  void recordWindowFramebuffer(GLuint name, std::int32_t width, std::int32_t height);
  void forgetWindowFramebuffer();
  // The per-frame pass, after each present.
  void frameTick();

  RenderPlatformGlobals* globals;
  bool trackingEnabled;

 protected:
  ~GLInstrumentable() = default;

 private:
  // Made on first use; null without globals.
  GLInstrumentation* tracker();
};

class GLInstrumentation : public GLInstrumentable {
 public:
  static constexpr std::size_t kReadBufferBytes = 131072;
  static constexpr std::uint32_t kInitialRecordCapacity = 128;

  // Builds the tables and the tracker's own GL objects (the context must be
  // current).
  explicit GLInstrumentation(RenderPlatformGlobals* globals);
  ~GLInstrumentation();

  // The record of a texture; null when untracked.
  [[nodiscard]] TextureRecord* findRecord(GLuint name);
  [[nodiscard]] TextureRecord* findRecordByFramebuffer(GLuint framebuffer);
  void addRecord(GLuint name, std::int32_t width, std::int32_t height, GLenum format);
  void removeRecord(GLuint name);
  // Marks a record changed over the rectangle: replaces a settled record's
  // dirty rectangle, else extends it; the age becomes 0.
  static void markDirty(TextureRecord& record, const SRECT& rect);
  // Tints 32-bit BGRA words as an upload does.
  void tintPixels(std::uint32_t* words, std::size_t count) const;
  // Fades read-back words (red in the low byte) by their age codes.
  void recolourPixels(std::uint32_t* words, std::size_t count) const;
  // Reads the rectangle of the bound framebuffer, recolours it and writes
  // it back into the texture bound to GL_TEXTURE_2D, in `format`.
  void recolourRectangle(const SRECT& rect, GLenum format);
  void visitWindow();
  void visitRecord(TextureRecord& record);
  void tick();

  GLuint scratchFramebuffer = 0;
  GLuint overlayTexture = 0;
  double lastTime = 0.0;  // seconds
  std::vector<std::unique_ptr<TextureRecord>> records;
  std::uint32_t recordCapacity = kInitialRecordCapacity;
  std::vector<std::uint8_t> readBuffer;
  std::int32_t cursor = -1;
  std::int32_t cursorOffset = 0;
  double stepCarry = 0.0;
  GLuint windowFramebuffer = 0;
  std::int32_t windowWidth = 0;
  std::int32_t windowHeight = 0;
  std::uint8_t fadeRed[4][256];
  std::uint8_t fadeGreen[4][256];
  std::uint8_t fadeBlue[4][256];
  std::uint8_t tintTable[256][256];  // [alpha][channel]
};
