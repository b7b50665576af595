// platform/host/eagl_context.cpp: EGL display, contexts, renderbuffer storage
// and presenting.
#include "platform/host/eagl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/host/core_animation.h"

namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

struct EaglDisplayState {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // null: the driver takes contexts without one
  std::string error;           // why the display could not be opened
};

bool eaglHasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == ' ' || at[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

// The surfaceless platform needs neither a window system nor a GPU device;
// without its client extension the default display is taken, which follows
// the EGL_PLATFORM environment variable.
EGLDisplay eaglOpenDisplay() {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (eaglHasExtension(clientExtensions, "EGL_MESA_platform_surfaceless") &&
      eaglHasExtension(clientExtensions, "EGL_EXT_platform_base")) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr) {
      EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (display != EGL_NO_DISPLAY) return display;
    }
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

EaglDisplayState& eaglDisplayState() {
  static EaglDisplayState state;
  static std::once_flag opened;
  std::call_once(opened, [] {
    // Mesa's software rasterizer wakes each of its threads for every frame
    // and waits for them all at the end; for stage-sized frames of textured
    // quads that costs more than the rasterizing, so it runs with one thread
    // unless the environment already says how many.
    setenv("LP_NUM_THREADS", "1", 0);
    EGLDisplay display = eaglOpenDisplay();
    if (display == EGL_NO_DISPLAY) {
      state.error = "no EGL display";
      return;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
      state.error = "eglInitialize failed with error " + std::to_string(eglGetError());
      return;
    }
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count == 0) config = nullptr;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (config == nullptr && !eaglHasExtension(extensions, "EGL_KHR_no_config_context")) {
      state.error = "no EGL configuration renders OpenGL ES 1";
      return;
    }
    if (!eaglHasExtension(extensions, "EGL_KHR_surfaceless_context")) {
      state.error = "the EGL display cannot make a context current without a surface";
      return;
    }
    state.display = display;
    state.config = config;
  });
  return state;
}

std::string& eaglLastError() {
  static std::string error;
  return error;
}

thread_local EAGLContext* eaglCurrent = nullptr;

}  // namespace

std::unique_ptr<EAGLContext> EAGLContext::initWithAPI(EAGLRenderingAPI api) {
  std::string& error = eaglLastError();
  if (api != kEAGLRenderingAPIOpenGLES1) {
    error = "only OpenGL ES 1 contexts are offered";
    return nullptr;
  }
  const EaglDisplayState& state = eaglDisplayState();
  if (state.display == EGL_NO_DISPLAY) {
    error = state.error;
    return nullptr;
  }
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    error = "EGL does not offer OpenGL ES";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLContext context = eglCreateContext(state.display, state.config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    error = "eglCreateContext failed with error " + std::to_string(eglGetError());
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<EAGLContext>(new EAGLContext(api, context));
}

std::string EAGLContext::lastError() { return eaglLastError(); }

EAGLContext::~EAGLContext() {
  if (eaglCurrent == this) setCurrentContext(nullptr);
  eglDestroyContext(eaglDisplayState().display, static_cast<EGLContext>(m_context));
}

bool EAGLContext::setCurrentContext(EAGLContext* context) {
  if (context == eaglCurrent) return true;
  const EaglDisplayState& state = eaglDisplayState();
  if (state.display == EGL_NO_DISPLAY) return context == nullptr;
  EGLContext egl = context != nullptr ? static_cast<EGLContext>(context->m_context) : EGL_NO_CONTEXT;
  if (eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl) != EGL_TRUE) return false;
  eaglCurrent = context;
  return true;
}

EAGLContext* EAGLContext::currentContext() { return eaglCurrent; }

bool EAGLContext::renderbufferStorage(GLenum target, CAEAGLLayer* drawable) {
  if (eaglCurrent != this || drawable == nullptr || target != GL_RENDERBUFFER_OES) return false;
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &bound);
  if (bound == 0) return false;
  const GLenum format = drawable->colorFormat == EAGLColorFormat::kRGB565 ? GL_RGB565_OES : GL_RGBA8_OES;
  glClearErrors();
  glRenderbufferStorageOES(target, format, drawable->drawableWidth, drawable->drawableHeight);
  if (glClearErrors() != GL_NO_ERROR) return false;
  m_layers[GLuint(bound)] = drawable;
  return true;
}

bool EAGLContext::presentRenderbuffer(GLenum target) {
  if (eaglCurrent != this || target != GL_RENDERBUFFER_OES) return false;
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &bound);
  const auto found = m_layers.find(GLuint(bound));
  if (bound == 0 || found == m_layers.end()) return false;
  GLint kind = 0;
  GLint name = 0;
  glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                           GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES, &kind);
  glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                           GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_OES, &name);
  if (kind != GL_RENDERBUFFER_OES || name != bound) return false;
  CAEAGLLayer* layer = found->second;
  ++layer->presentCount;
  if (!layer->keepsPresentedPixels) {
    // Nothing reads the frame here: it only goes to the renderer.
    layer->presentedPixels.clear();
    glFlush();
    return true;
  }
  const std::int32_t width = layer->drawableWidth;
  const std::int32_t height = layer->drawableHeight;
  // Cleared first: GL leaves the part of the drawable outside the
  // renderbuffer (a layer resized without new storage) unwritten, and the
  // buffer still holds an earlier frame.
  m_readBack.assign(std::size_t(width) * std::size_t(height) * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_readBack.data());
  // GL counts rows from the bottom; the layer keeps the top row first.
  layer->presentedPixels.resize(m_readBack.size() / 4);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = m_readBack.data() + std::size_t(height - 1 - y) * std::size_t(width) * 4;
    std::uint32_t* out = layer->presentedPixels.data() + std::size_t(y) * std::size_t(width);
    for (std::int32_t x = 0; x < width; ++x, row += 4)
      out[x] = std::uint32_t(row[3]) << 24 | std::uint32_t(row[0]) << 16 | std::uint32_t(row[1]) << 8 | row[2];
  }
  return true;
}
