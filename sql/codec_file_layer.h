// sql/codec_file_layer.h: the file layer that carries the page codec. It
// sits over the engine's unix layer as the default layer: pages of a main
// database with a codec are encoded on their way to the file and decoded on
// their way back, and so are the page images of its rollback journal, whose
// checksums then cover the stored images. Statement journals stay in memory.
// These functions are what the engine's added entry points call; the file
// is one the engine opened through this layer.
#pragma once

#include "sqlite3.h"

#ifdef __cplusplus
extern "C" {
#endif

// The layer's name; registered as the default by the engine's initialisation.
#define SQL_CODEC_FILE_LAYER "codec"
// File control that answers the codec layer's file (argument: a
// sqlite3_file** to fill), through layers stacked above it that forward
// file controls they do not know.
#define SQL_FCNTL_CODEC_FILE 0x53715843

int sqlCodecRegisterFileLayer(const char* unused);
// Gives the database file a codec with this key in both slots, replacing
// any codec it had. 0, 7 out of memory, 1 when the file is not on this layer.
int sqlCodecFileAttach(sqlite3_file* file, const void* key, int keyLength);
int sqlCodecFileHasCodec(sqlite3_file* file);
// The page size and reserve the engine uses for the database file: the
// codec's layout while the file holds no page-1 header (a new database,
// whose first pages may be written before page 1 is), so that every page
// is encoded. Called when a codec is attached and whenever the engine sets
// the page size or reserve; ignored for files without a codec. A keyed file
// whose layout is still unknown refuses writes.
void sqlCodecFileLayout(sqlite3_file* file, int pageSize, int reserve);
// A key change: the write slot takes the new key (pages written to the file
// from now on), the read slot keeps the old one (pages read, and journal
// images) until the change is committed or reverted.
int sqlCodecFileStageKey(sqlite3_file* file, const void* key, int keyLength);
void sqlCodecFileCommitKey(sqlite3_file* file);
void sqlCodecFileRevertKey(sqlite3_file* file);
void sqlCodecFileKey(sqlite3_file* file, const void** key, int* keyLength);

#ifdef __cplusplus
}
#endif
