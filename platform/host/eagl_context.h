// platform/host/eagl_context.h: the host's stand-in for the phone's EAGL
// contexts: an OpenGL ES 1.1 context of Mesa's EGL on the surfaceless
// platform. There is no window surface: every picture lives in framebuffer
// objects, and the window's renderbuffer takes its size from a CAEAGLLayer's
// drawable. Presenting that renderbuffer can copy its pixels into the layer,
// where tests read them. A context is current on one thread at
// a time; the display is opened once per process and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/gles.h"

class CAEAGLLayer;

enum EAGLRenderingAPI : std::int32_t {
  kEAGLRenderingAPIOpenGLES1 = 1,
};

class EAGLContext {
 public:
  // A new context of the API, or null when no EGL display, configuration or
  // context can be made (for example without Mesa's EGL driver); the reason
  // is then kept for lastError. Only OpenGL ES 1 is offered.
  [[nodiscard]] static std::unique_ptr<EAGLContext> initWithAPI(EAGLRenderingAPI api);
  // Why the last initWithAPI failed; empty after a success.
  [[nodiscard]] static std::string lastError();

  // Stops being current first if it is.
  ~EAGLContext();
  EAGLContext(const EAGLContext&) = delete;
  EAGLContext& operator=(const EAGLContext&) = delete;

  // Makes the context current on the calling thread (null: none); false
  // when EGL refuses.
  static bool setCurrentContext(EAGLContext* context);
  [[nodiscard]] static EAGLContext* currentContext();

  [[nodiscard]] EAGLRenderingAPI API() const { return m_api; }

  // Gives the renderbuffer bound to `target` storage of the layer's drawable
  // size and colour format, and ties it to the layer for presenting. False
  // without a current context, a bound renderbuffer or a layer, or on a GL
  // error. The layer must outlive the renderbuffer's use.
  bool renderbufferStorage(GLenum target, CAEAGLLayer* drawable);
  // Shows the renderbuffer bound to `target`, which must be the colour
  // attachment of the bound framebuffer: the frame is submitted and, when the
  // layer keepsPresentedPixels, read back into its presentedPixels, top row
  // first. False when it has no layer or is not attached there.
  bool presentRenderbuffer(GLenum target);

 private:
  EAGLContext(EAGLRenderingAPI api, void* context) : m_api(api), m_context(context) {}

  EAGLRenderingAPI m_api;
  void* m_context;  // the EGLContext
  std::unordered_map<GLuint, CAEAGLLayer*> m_layers;  // renderbuffer name -> layer
  std::vector<std::uint8_t> m_readBack;                // a kept frame's RGBA rows, bottom first
};
