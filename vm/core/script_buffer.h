// vm/core/script_buffer.h: the bytes of an ABC block as the reader and its
// pool see them. ConstDataScriptBufferImpl lies over bytes that outlive it
// (the blocks compiled into the executable, content handed to the loader for
// the length of a load) and frees nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gc/gc_object.h"

namespace zemplar {

class ScriptBufferImpl : public Vxgc::GCFinalizedObject {
 public:
  [[nodiscard]] const std::uint8_t* data() const { return m_data; }
  [[nodiscard]] std::size_t length() const { return m_length; }

 protected:
  ScriptBufferImpl(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length) {}

 private:
  const std::uint8_t* m_data;
  std::size_t m_length;
};

class ConstDataScriptBufferImpl : public ScriptBufferImpl {
 public:
  // Make with new (gc, 0): the object holds no managed pointers.
  ConstDataScriptBufferImpl(const std::uint8_t* data, std::size_t length, bool fromLoader = true)
      : ScriptBufferImpl(data, length), m_fromLoader(fromLoader) {}
  [[nodiscard]] bool fromLoader() const { return m_fromLoader; }

 private:
  bool m_fromLoader;
};

}  // namespace zemplar
