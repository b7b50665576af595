// platform/host/gles.cpp: the framebuffer-object entry points, looked up
// through EGL on first use.
#include "platform/host/gles.h"

#include <EGL/egl.h>

namespace {

// Every entry point of the extension, looked up together once.
struct GlesFramebufferEntryPoints {
  // A null member is an entry point the lookup did not find; the wrappers below test for that
  // before they call.
  PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers;
  PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers;
  PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DOESPROC framebufferTexture2D;
  PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus;
  PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVOESPROC getFramebufferAttachmentParameteriv;
  PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers;
  PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers;
  PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer;
  PFNGLRENDERBUFFERSTORAGEOESPROC renderbufferStorage;
};

// eglGetProcAddress returns one generic function pointer type, so the compiler cannot check that
// Function fits the name. The two must be paired by hand at each use.
template <typename Function>
Function glesLookUp(const char* name) {
  return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// The first caller fills the table, and C++ makes other threads wait for that; later calls reuse
// the same pointers. The values go in by position, so the list must follow the struct's member
// order. The generate functions for framebuffers and renderbuffers have the same signature, as do
// the bind and delete pairs, so swapping them would still compile.
const GlesFramebufferEntryPoints& glesFramebufferEntryPoints() {
  static const GlesFramebufferEntryPoints points{
      glesLookUp<PFNGLGENFRAMEBUFFERSOESPROC>("glGenFramebuffersOES"),
      glesLookUp<PFNGLDELETEFRAMEBUFFERSOESPROC>("glDeleteFramebuffersOES"),
      glesLookUp<PFNGLBINDFRAMEBUFFEROESPROC>("glBindFramebufferOES"),
      glesLookUp<PFNGLFRAMEBUFFERTEXTURE2DOESPROC>("glFramebufferTexture2DOES"),
      glesLookUp<PFNGLFRAMEBUFFERRENDERBUFFEROESPROC>("glFramebufferRenderbufferOES"),
      glesLookUp<PFNGLCHECKFRAMEBUFFERSTATUSOESPROC>("glCheckFramebufferStatusOES"),
      glesLookUp<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVOESPROC>("glGetFramebufferAttachmentParameterivOES"),
      glesLookUp<PFNGLGENRENDERBUFFERSOESPROC>("glGenRenderbuffersOES"),
      glesLookUp<PFNGLDELETERENDERBUFFERSOESPROC>("glDeleteRenderbuffersOES"),
      glesLookUp<PFNGLBINDRENDERBUFFEROESPROC>("glBindRenderbufferOES"),
      glesLookUp<PFNGLRENDERBUFFERSTORAGEOESPROC>("glRenderbufferStorageOES"),
  };
  return points;
}

void glesZeroNames(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = 0;
}

}  // namespace

void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers) {
  // Zeroing first leaves the caller with name 0, not uninitialised memory, when the entry point is
  // missing or GL rejects the call.
  glesZeroNames(n, framebuffers);
  if (auto f = glesFramebufferEntryPoints().genFramebuffers) f(n, framebuffers);
}

void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers) {
  // GL silently ignores 0 and unused names, so names that stayed 0 on generation can be passed
  // back here.
  if (auto f = glesFramebufferEntryPoints().deleteFramebuffers) f(n, framebuffers);
}

void glBindFramebufferOES(GLenum target, GLuint framebuffer) {
  if (auto f = glesFramebufferEntryPoints().bindFramebuffer) f(target, framebuffer);
}

void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
  if (auto f = glesFramebufferEntryPoints().framebufferTexture2D) f(target, attachment, textarget, texture, level);
}

void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                  GLuint renderbuffer) {
  // Renderbuffer 0 detaches whatever the attachment point held.
  if (auto f = glesFramebufferEntryPoints().framebufferRenderbuffer)
    f(target, attachment, renderbuffertarget, renderbuffer);
}

GLenum glCheckFramebufferStatusOES(GLenum target) {
  auto f = glesFramebufferEntryPoints().checkFramebufferStatus;
  // GL also returns 0 when the check itself raises an error. As 0 differs from
  // GL_FRAMEBUFFER_COMPLETE_OES, a caller comparing against that value sees a missing entry point
  // as not complete.
  return f != nullptr ? f(target) : 0;
}

// The result is set to 0 before the query, so it is defined even when GL raises an error and
// writes nothing; params must therefore point to a valid GLint.
void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname, GLint* params) {
  *params = 0;
  if (auto f = glesFramebufferEntryPoints().getFramebufferAttachmentParameteriv) f(target, attachment, pname, params);
}

void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers) {
  glesZeroNames(n, renderbuffers);
  if (auto f = glesFramebufferEntryPoints().genRenderbuffers) f(n, renderbuffers);
}

void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers) {
  if (auto f = glesFramebufferEntryPoints().deleteRenderbuffers) f(n, renderbuffers);
}

void glBindRenderbufferOES(GLenum target, GLuint renderbuffer) {
  if (auto f = glesFramebufferEntryPoints().bindRenderbuffer) f(target, renderbuffer);
}

void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
  // Acts on the renderbuffer bound to target, so the bind must come first; earlier contents are
  // lost.
  if (auto f = glesFramebufferEntryPoints().renderbufferStorage) f(target, internalformat, width, height);
}

bool glHasFramebufferObjects() {
  // Tests what rendering into a texture takes: generate, bind, attach and check. The renderbuffer
  // pointers have no part in the answer.
  const GlesFramebufferEntryPoints& points = glesFramebufferEntryPoints();
  return points.genFramebuffers != nullptr && points.bindFramebuffer != nullptr &&
         points.framebufferTexture2D != nullptr && points.checkFramebufferStatus != nullptr;
}

GLenum glClearErrors() {
  // Each glGetError call clears the flag it returns, so the first value must be saved before
  // draining. With two flags raised, this call takes one, the loop takes the other and then stops
  // on GL_NO_ERROR. The loop's bound limits the whole function to 17 reads.
  const GLenum first = glGetError();
  if (first == GL_NO_ERROR) return first;
  // GL keeps one flag per error kind; a lost context keeps answering.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  return first;
}
