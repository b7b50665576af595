// platform/host/gles.h: OpenGL ES 1.1 as the runtime calls it: the core
// functions of the system's library and the framebuffer-object extension
// (GL_OES_framebuffer_object), whose entry points Mesa hands out only through
// eglGetProcAddress. The extension functions below have C++ linkage, so they
// never meet a driver's own symbols; each looks its entry point up once. On a
// driver without the extension they do nothing: generated names stay 0,
// queries write 0 and the framebuffer status is 0.
#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers);
void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers);
void glBindFramebufferOES(GLenum target, GLuint framebuffer);
void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                  GLuint renderbuffer);
[[nodiscard]] GLenum glCheckFramebufferStatusOES(GLenum target);
void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname, GLint* params);
void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers);
void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers);
void glBindRenderbufferOES(GLenum target, GLuint renderbuffer);
void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);

// True when the current context's driver offers the framebuffer extension.
[[nodiscard]] bool glHasFramebufferObjects();

// Drains GL's error flags (a driver may hold several); returns the first.
GLenum glClearErrors();
