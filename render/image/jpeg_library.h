/* render/image/jpeg_library.h: the one place libjpeg's error exit is caught.
 * libjpeg reports a fatal error by calling its error manager's exit, which
 * must not return; these C wrappers set a jump target before every library
 * call that can fail and turn an exit into a negative code. The jump only
 * ever crosses libjpeg's own C frames and these wrappers, never C++ frames:
 * the source manager's callbacks never call back into the library. */
#ifndef RENDER_IMAGE_JPEG_LIBRARY_H
#define RENDER_IMAGE_JPEG_LIBRARY_H

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h> /* jpeglib.h needs FILE */

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes the callers act on, with the numbers of the IJG 6b message table
 * whatever the installed library numbers them. */
enum {
  kJpegBadHuffmanTable = -8,
  kJpegOutOfMemory = -54,
};

/* The library context, its error manager and the jump target of its exit.
 * `failure` is sticky: after a library error every further call answers it
 * without touching the broken context. */
typedef struct JpegLibraryContext {
  struct jpeg_decompress_struct cinfo;
  struct jpeg_error_mgr error;
  jmp_buf errorJump;
  int created;
  int failure;
} JpegLibraryContext;

/* Creates the context over a source manager, with the library's working
 * memory limited to maxMemory bytes. 0 or a negative code. */
int jpegLibraryCreate(JpegLibraryContext* context, struct jpeg_source_mgr* source, long maxMemory);
/* The library's answer to jpeg_read_header (JPEG_HEADER_OK or
 * JPEG_HEADER_TABLES_ONLY), or a negative code. */
int jpegLibraryReadHeader(JpegLibraryContext* context, int requireImage);
/* The code of the library's "unsupported colour conversion" error, for a
 * colour space the caller refuses itself. */
int jpegLibraryConversionNotImplemented(void);
/* jpeg_start_decompress: 0 or a negative code. */
int jpegLibraryStartDecompress(JpegLibraryContext* context);
/* One scanline into row: the lines read (0 or 1) or a negative code. */
int jpegLibraryReadScanline(JpegLibraryContext* context, unsigned char* row);
/* jpeg_finish_decompress: 0 or a negative code. */
int jpegLibraryFinish(JpegLibraryContext* context);
/* Ends the context (safe after a failure and when never created). */
void jpegLibraryDestroy(JpegLibraryContext* context);

#ifdef __cplusplus
}
#endif

#endif
