/* render/image/jpeg_library.c: libjpeg calls behind a jump target, so that
 * the library's fatal errors come back as negative codes (see the header). */
#include "render/image/jpeg_library.h"

#include <string.h>

#include <jerror.h>

/* The library's message code as our code: the two codes callers act on get
 * their fixed numbers; any other code is negated, moved out of the way when
 * its number is one of those two. */
static int jpegLibraryCodeOf(int messageCode) {
  if (messageCode == JERR_BAD_HUFF_TABLE) return kJpegBadHuffmanTable;
  if (messageCode == JERR_OUT_OF_MEMORY) return kJpegOutOfMemory;
  if (messageCode <= 0) return -1;
  if (-messageCode == kJpegBadHuffmanTable || -messageCode == kJpegOutOfMemory) return -1000 - messageCode;
  return -messageCode;
}

int jpegLibraryConversionNotImplemented(void) { return jpegLibraryCodeOf(JERR_CONVERSION_NOTIMPL); }

static void jpegLibraryErrorExit(j_common_ptr cinfo) {
  /* The decompression context is the first member of ours. */
  JpegLibraryContext* context = (JpegLibraryContext*)cinfo;
  context->failure = jpegLibraryCodeOf(cinfo->err->msg_code);
  longjmp(context->errorJump, 1);
}

/* Warnings (corrupt data the library can go on with) and trace messages are
 * dropped: the decode goes on with what the library produces. */
static void jpegLibraryEmitMessage(j_common_ptr cinfo, int level) { (void)cinfo; (void)level; }
static void jpegLibraryOutputMessage(j_common_ptr cinfo) { (void)cinfo; }

int jpegLibraryCreate(JpegLibraryContext* context, struct jpeg_source_mgr* source, long maxMemory) {
  if (context->created) return context->failure;
  context->cinfo.err = jpeg_std_error(&context->error);
  context->error.error_exit = jpegLibraryErrorExit;
  context->error.emit_message = jpegLibraryEmitMessage;
  context->error.output_message = jpegLibraryOutputMessage;
  context->failure = 0;
  if (setjmp(context->errorJump)) {
    jpeg_destroy_decompress(&context->cinfo);
    return context->failure;
  }
  jpeg_create_decompress(&context->cinfo);
  context->created = 1;
  context->cinfo.mem->max_memory_to_use = maxMemory;
  context->cinfo.src = source;
  /* The first bytes of every APP14 segment are kept for the deblocking
   * strength; the library still reads its own colour-transform segment. */
  jpeg_save_markers(&context->cinfo, JPEG_APP0 + 14, 14);
  return 0;
}

int jpegLibraryReadHeader(JpegLibraryContext* context, int requireImage) {
  if (!context->created || context->failure < 0) return context->failure < 0 ? context->failure : -1;
  if (setjmp(context->errorJump)) return context->failure;
  return jpeg_read_header(&context->cinfo, requireImage ? TRUE : FALSE);
}

int jpegLibraryStartDecompress(JpegLibraryContext* context) {
  if (!context->created || context->failure < 0) return context->failure < 0 ? context->failure : -1;
  if (setjmp(context->errorJump)) return context->failure;
  jpeg_start_decompress(&context->cinfo);
  return 0;
}

int jpegLibraryReadScanline(JpegLibraryContext* context, unsigned char* row) {
  if (!context->created || context->failure < 0) return context->failure < 0 ? context->failure : -1;
  if (setjmp(context->errorJump)) return context->failure;
  JSAMPROW rows[1];
  rows[0] = row;
  return (int)jpeg_read_scanlines(&context->cinfo, rows, 1);
}

int jpegLibraryFinish(JpegLibraryContext* context) {
  if (!context->created || context->failure < 0) return context->failure < 0 ? context->failure : -1;
  if (setjmp(context->errorJump)) return context->failure;
  jpeg_finish_decompress(&context->cinfo);
  return 0;
}

void jpegLibraryDestroy(JpegLibraryContext* context) {
  if (!context->created) return;
  /* Destroying only frees the library's pools; it raises no error. */
  jpeg_destroy_decompress(&context->cinfo);
  context->created = 0;
}
