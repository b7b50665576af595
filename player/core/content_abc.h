// player/core/content_abc.h: the ABC blocks of SWF content as the scripting
// host reads them. PlayerScriptBufferImpl lies over the block's bytes inside
// the movie's data block without copying them and holds a share of that
// block, so the bytes outlive the movie while a pool reads them.
// SharedDataBlock is the counted share a movie keeps of its data block. The
// loading itself is PlayerDudCore::loadContentAbc (content_abc.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/core/script_movie.h"
#include "vm/core/script_buffer.h"

namespace zemplar {

class PlayerScriptBufferImpl : public ScriptBufferImpl {
 public:
  // Make with new (gc, 0). Takes a share of the block (null: the bytes
  // outlive the buffer anyway).
  PlayerScriptBufferImpl(const std::uint8_t* data, std::size_t length, DataBlockShare* share);
  // Drops the share; the last share frees the block.
  ~PlayerScriptBufferImpl() override;
  PlayerScriptBufferImpl(const PlayerScriptBufferImpl&) = delete;
  PlayerScriptBufferImpl& operator=(const PlayerScriptBufferImpl&) = delete;

 private:
  DataBlockShare* m_share;
};

}  // namespace zemplar

// A movie's data block and the count of its shares. The count exists from
// the first share a buffer takes; that share counts the movie's own as well
// (a count that reaches 1 becomes 2). Dropping a share lowers it; at 0 or
// below the block is freed and the record deletes itself. Without a count
// (no buffer ever shared the block) the movie's drop frees it at once.
// Player thread only.
class SharedDataBlock : public DataBlockShare {
 public:
  using FreeBlock = void (*)(void* block);
  // Made with new; the movie holds it until its own drop.
  SharedDataBlock(void* block, FreeBlock freeBlock) : m_block(block), m_freeBlock(freeBlock) {}
  SharedDataBlock(const SharedDataBlock&) = delete;
  SharedDataBlock& operator=(const SharedDataBlock&) = delete;

  void take() override;
  void drop() override;
  // The count; 0 before the first share.
  [[nodiscard]] std::int32_t shareCount() const { return m_count != nullptr ? *m_count : 0; }

 private:
  ~SharedDataBlock() override;

  void* m_block;
  FreeBlock m_freeBlock;
  std::int32_t* m_count = nullptr;  // plain memory, made on the first share
};
