// vm/regexp/regex_match.h: the state of one regex_exec call, shared by the
// start-position loop (regex_exec.cpp) and the matcher (regex_match.cpp).
// Everything lives in the caller's frame and the matcher's frame arena; the
// compiled block is only read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/regexp/regex_internal.h"

// Frames and their save areas come from chunks, pushed and popped in stack
// order, so each backtracking point costs a pointer bump. The first chunk is
// part of the arena itself (most matches need only a few frames, and a match
// attempt then allocates nothing); further chunks come from regex_alloc.
class RegexFrameArena {
 public:
  explicit RegexFrameArena(std::size_t budget);
  RegexFrameArena(const RegexFrameArena&) = delete;
  RegexFrameArena& operator=(const RegexFrameArena&) = delete;
  ~RegexFrameArena();

  // None when the arena would grow past its budget.
  void* allocate(std::size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (current_->size - current_->used < size) return allocateInNextChunk(size);
    void* block = dataOf(current_) + current_->used;
    current_->used += size;
    return block;
  }
  // Releases `block` and everything allocated after it.
  void releaseFrom(void* block) {
    auto* p = static_cast<std::uint8_t*>(block);
    if (p >= dataOf(current_) && p <= dataOf(current_) + current_->size) {
      current_->used = std::size_t(p - dataOf(current_));
      return;
    }
    releaseAcrossChunks(p);
  }

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  struct Chunk {
    Chunk* previous;
    Chunk* next;
    std::size_t size;  // usable bytes after the header
    std::size_t used;
  };
  static std::uint8_t* dataOf(Chunk* chunk) {
    return reinterpret_cast<std::uint8_t*>(chunk) + sizeof(Chunk);
  }
  void* allocateInNextChunk(std::size_t size);
  void releaseAcrossChunks(std::uint8_t* p);

  static constexpr std::size_t kInlineBytes = 6 * 1024;
  [[nodiscard]] bool isInline(const Chunk* chunk) const {
    return static_cast<const void*>(chunk) == static_cast<const void*>(inline_);
  }

  Chunk* current_ = nullptr;
  std::size_t total_ = 0;
  std::size_t budget_;
  alignas(std::max_align_t) std::uint8_t inline_[kInlineBytes];
};

struct RecursionInfo;

struct MatchData {
  unsigned long callCount = 0;
  unsigned long matchLimit = 10000000;
  unsigned long recursionLimit = 10000000;
  int* offsetVector = nullptr;
  int offsetEnd = 0;  // ocount: the vector size in use (a multiple of 3)
  int offsetMax = 0;  // usable part: two thirds of offsetEnd
  NewlineConvention newline;
  const std::uint8_t* lcc = nullptr;
  const std::uint8_t* ctypes = nullptr;
  bool offsetOverflow = false;
  bool notBol = false;
  bool notEol = false;
  bool utf8 = false;
  bool endOnly = false;
  bool notEmpty = false;
  bool partial = false;
  bool hitEnd = false;
  const std::uint8_t* startCode = nullptr;
  const std::uint8_t* startSubject = nullptr;
  const std::uint8_t* endSubject = nullptr;
  const std::uint8_t* startMatchPtr = nullptr;
  const std::uint8_t* endMatchPtr = nullptr;
  int endOffsetTop = 0;
  int highestTop = 2;
  int captureLast = -1;
  // Ints of the vector that hold the groups' pairs: 2 * top_bracket + 2,
  // within the usable part.
  int captureEnd = 2;
  int startOffset = 0;
  int initialIms = 0;
  RecursionInfo* recursive = nullptr;
  RegexFrameArena* arena = nullptr;
};

// True when the code certainly cannot match at eptr (its first item fails).
bool regexQuickReject(MatchData* md, const std::uint8_t* code, const std::uint8_t* eptr, int ims,
                      int depth);

// When regexQuickReject at depth 0 on `code` comes down to one class that
// must match at least once (inside single-branch groups), that class's
// bitmap; otherwise null. With the bitmap, regexQuickReject (not partial)
// rejects the end of the subject, and a byte below 0x80 (any byte outside
// UTF-8) exactly when its bit is clear: the start-of-match loop tests that
// inline.
const std::uint8_t* regexQuickRejectClass(const std::uint8_t* code);

// Length of the newline at p (before end) under the match's convention, or 0.
int regexNewlineAt(const MatchData* md, const std::uint8_t* p);
// True when a newline ends just before p.
bool regexNewlineBefore(const MatchData* md, const std::uint8_t* p);
