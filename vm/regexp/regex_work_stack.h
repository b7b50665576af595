// vm/regexp/regex_work_stack.h: the explicit stack that the code analyses use
// instead of machine recursion. Entries live in heap blocks of 20 from
// regex_alloc, chained both ways; a block is released as soon as it empties,
// so any nesting depth costs heap only.
#pragma once

#include <cassert>
#include <new>
#include <type_traits>

#include "vm/regexp/regex_memory.h"

template <typename T>
class RegexWorkStack {
  static_assert(std::is_trivially_copyable_v<T>, "entries are copied bytewise");

 public:
  static constexpr int kBlockEntries = 20;

  RegexWorkStack() = default;
  RegexWorkStack(const RegexWorkStack&) = delete;
  RegexWorkStack& operator=(const RegexWorkStack&) = delete;
  ~RegexWorkStack() {
    while (top_ != nullptr) {
      Block* below = top_->below;
      regex_free(top_);
      top_ = below;
    }
  }

  void push(const T& entry) {
    if (top_ == nullptr || top_->count == kBlockEntries) {
      Block* block = new (regex_alloc(sizeof(Block))) Block;
      block->below = top_;
      if (top_ != nullptr) top_->above = block;
      top_ = block;
    }
    top_->entries[top_->count++] = entry;
  }

  [[nodiscard]] bool empty() const { return top_ == nullptr; }

  T& top() {
    assert(top_ != nullptr && top_->count > 0 && "top of an empty work stack");
    return top_->entries[top_->count - 1];
  }

  T pop() {
    assert(top_ != nullptr && top_->count > 0 && "pop from an empty work stack");
    T entry = top_->entries[--top_->count];
    if (top_->count == 0) {
      Block* below = top_->below;
      regex_free(top_);
      top_ = below;
      if (top_ != nullptr) top_->above = nullptr;
    }
    return entry;
  }

 private:
  struct Block {
    Block* below = nullptr;
    Block* above = nullptr;
    int count = 0;
    T entries[kBlockEntries];
  };
  Block* top_ = nullptr;
};
